// The audio file writer of the track copy.
#include "ops/audio_file_writer.h"

#include <cerrno>
#include <cstring>

#include "audio/audio_source.h"
#include "audio/disk_stream.h"
#include "frame/cdr_job.h"

namespace vantrel::engine {

namespace {
// 16-bit stereo at 44 100 Hz, so one frame is 4 bytes.
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBytesPerSample = 2;
constexpr uint32_t kFrameBytes = kChannels * kBytesPerSample;
constexpr uint32_t kRate = 44100;
}  // namespace

CAudioFileWriter::CAudioFileWriter(int format_number, int byte_order)
    : format_number_(format_number), byte_order_(byte_order) {}

CAudioFileWriter::~CAudioFileWriter() { Stop(); }

// Byte order and rate are set before Create; on failure the error text is kept and the target
// released, so Complete then returns true.
bool CAudioFileWriter::Create(const std::string& path, int64_t total_bytes) {
    target_ = std::make_unique<audio::CAudioSource>();
    target_->SetOutputByteOrder(byte_order_);
    target_->SetOutputRate(kRate);
    // Whole frames only: 176 401 bytes give 44 100 frames.
    const auto frames = static_cast<uint32_t>(total_bytes / kFrameBytes);
    if (target_->Create(audio::CDiskStream(path), format_number_, frames, kRate, kChannels, kBytesPerSample,
                        byte_order_) == audio::kAudioOk)
        return true;
    error_detail_ = audio::AudioSourceErrorText(target_->GetError());
    target_.reset();
    return false;
}

bool CAudioFileWriter::Write(const uint8_t* data, size_t bytes) {
    // Only whole frames are written; a trailing partial frame, such as the last 2 of 10 bytes, is
    // dropped, not carried into the next call.
    const auto frames = static_cast<uint32_t>(bytes / kFrameBytes);
    if (frames == 0) return true;
    block_.assign(data, data + size_t{frames} * kFrameBytes);
    // Cleared so that a nonzero errno after the write comes from this write.
    errno = 0;
    if (target_->Write(block_.data(), frames) == audio::kAudioOk) return true;
    // The system's reason (a full disk) says more than the audio source's error number.
    error_detail_ = errno != 0 ? std::strerror(errno) : audio::AudioSourceErrorText(target_->GetError());
    return false;
}

bool CAudioFileWriter::Complete() {
    // Nothing open, after Abandon or a failed Create, counts as success.
    if (!target_) return true;
    target_->Close();
    const int error = target_->GetError();
    target_.reset();
    if (error == audio::kAudioOk) return true;
    error_detail_ = audio::AudioSourceErrorText(error);
    return false;
}

// Releases the target without the Close that Complete calls.
void CAudioFileWriter::Abandon() { target_.reset(); }

std::string CAudioFileWriter::OpenFailureText(const std::string& shown_path) const {
    return GeneralTexts{}.errorOpeningAudioDestination + shown_path;
}

std::string CAudioFileWriter::WriteFailureText() const { return GeneralTexts{}.errorWritingAudio; }

}  // namespace vantrel::engine
