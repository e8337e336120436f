// Source kind 2: the volume builder's sectors, copied from its buffers into the pump's. The
// builder keeps a few buffers in flight, so the file reads of the build overlap the writes.
#include <algorithm>
#include <cstring>

#include "ops/track_producer.h"
#include "ops/volume_track_source.h"

namespace vantrel::engine {

namespace {
// Four buffers circulate between the builder's worker and this source. Plan hands them all over so
// the builder can fill ahead while the pump writes what was already built.
constexpr int kBuilderBuffers = 4;
// Each buffer holds 512 KiB, that is 524,288 bytes.
constexpr size_t kBuilderBufferBytes = 512u << 10;
}  // namespace

CVolumeTrackSource::CVolumeTrackSource(const iso::CVolumeOptions& options, const iso::CVolumeTree& tree)
    : builder_(options, tree) {}

// The builder is stopped here, in the destructor body, so its worker ends before the members,
// including a buffer still held in current_, are destroyed.
CVolumeTrackSource::~CVolumeTrackSource() { builder_.Stop(); }

int CVolumeTrackSource::Plan(COpWindowLink* link, const std::string& abort_text,
                             const std::string& out_of_memory_text, int line) {
    // A builder that cannot start fails the plan with 1. Otherwise the plan pass's own result (3
    // when aborted) is returned as it stands.
    if (!builder_.Start(link, abort_text, out_of_memory_text, 0, line)) return 1;
    const int planned = builder_.Plan({});
    if (planned != 0) return planned;
    for (int i = 0; i < kBuilderBuffers; ++i) {
        WorkerMessagePtr buffer = CWorkerMessage::Create(kCodeNormal, kBuilderBufferBytes);
        // The plan fails with 1 when not even the first buffer can be allocated at full size.
        if (!buffer || buffer->Capacity() < kBuilderBufferBytes) return i == 0 ? 1 : 0;
        builder_.Worker().Send(std::move(buffer));
    }
    started_ = true;
    return 0;
}

// Hands the used buffer back to the builder, emptied so it can be refilled, and then waits for the
// next filled one. A null reply, an end notice or any result other than ok or end sets failed_ for
// good.
bool CVolumeTrackSource::NextReply() {
    if (current_) {
        current_->Reset();
        builder_.Worker().Send(std::move(current_));
    }
    offset_ = 0;
    current_ = builder_.Worker().WaitReply();
    if (!current_ || current_->endNotice ||
        (current_->result != kResultOk && current_->result != kResultEnd)) {
        current_.reset();
        failed_ = true;
        return false;
    }
    // The buffer marked as the end still carries sectors, so Fill drains it before it pads with
    // zeros.
    if (current_->result == kResultEnd) ended_ = true;
    return true;
}

// Copies from offset_ in the current buffer and fetches the next one when that buffer runs out.
// For example, asked for 2048 bytes with 1000 left, it copies 1000, fetches the next buffer and
// copies 1048.
int64_t CVolumeTrackSource::Fill(uint8_t* data, size_t length) {
    if (failed_ || !started_) return -1;
    size_t done = 0;
    while (done < length) {
        const size_t held = current_ ? static_cast<size_t>(current_->dataLength) : 0;
        if (offset_ < held) {
            const size_t n = std::min(length - done, held - offset_);
            std::memcpy(data + done, current_->Payload() + offset_, n);
            offset_ += n;
            done += n;
            continue;
        }
        if (ended_) break;
        if (!NextReply()) return -1;
    }
    std::memset(data + done, 0, length - done);
    return static_cast<int64_t>(length);
}

namespace {

class CVolumeProducer final : public CTrackProducer {
public:
    explicit CVolumeProducer(std::shared_ptr<CVolumeTrackSource> source) : source_(std::move(source)) {}
    int64_t Fill(uint8_t* data, size_t length) override {
        const int64_t filled = source_->Fill(data, length);
        if (filled < 0) fatal_ = true;
        return filled;
    }

private:
    std::shared_ptr<CVolumeTrackSource> source_;
};

}  // namespace

std::unique_ptr<CTrackProducer> CreateVolumeProducer(const CTrackDescriptor& track, std::string& error) {
    // A track of this source kind with no volume source cannot produce anything, so no producer is
    // made.
    if (!track.volumeSource) {
        error = "Error initializing";
        return nullptr;
    }
    return std::make_unique<CVolumeProducer>(track.volumeSource);
}

}  // namespace vantrel::engine
