// Source kind 5: an audio file converted to CD audio (44 100 Hz, 16 bits, stereo) in the byte
// order the recorder wants. The descriptor carries the opened template; the producer opens the
// file again like it, so the template stays untouched for the next copy or attempt.
#include <algorithm>
#include <cstring>

#include "audio/audio_source.h"
#include "ops/track_producer.h"

namespace vantrel::engine {

namespace {

class CAudioProducer final : public CTrackProducer {
public:
    explicit CAudioProducer(std::unique_ptr<audio::CAudioSource> source)
        : source_(std::move(source)), frames_left_(source_->GetLength()) {}

    int64_t Fill(uint8_t* data, size_t length) override {
        const size_t frames = length / 4;
        const auto take = static_cast<uint32_t>(std::min<uint64_t>(frames, frames_left_));
        if (take > 0) {
            if (source_->Read(data, take) != audio::kAudioOk) {
                failed_after_ = 0;
                frames_left_ -= take;
                return -1;
            }
            frames_left_ -= take;
        }
        const size_t used = size_t{take} * 4;
        if (used < length) std::memset(data + used, 0, length - used);
        return static_cast<int64_t>(length);
    }

private:
    std::unique_ptr<audio::CAudioSource> source_;
    uint64_t frames_left_;
};

}  // namespace

std::unique_ptr<CTrackProducer> CreateAudioProducer(const CTrackDescriptor& track, int byte_order,
                                                    std::string& error) {
    if (!track.audioSource) {
        error = "Error opening audio source";
        return nullptr;
    }
    auto source = std::make_unique<audio::CAudioSource>();
    source->SetOutputRate(44100);
    source->SetOutputChannels(2);
    source->SetOutputByteOrder(byte_order);
    if (source->OpenLike(*track.audioSource) != audio::kAudioOk) {
        error = "Error opening audio source";
        return nullptr;
    }
    return std::make_unique<CAudioProducer>(std::move(source));
}

}  // namespace vantrel::engine
