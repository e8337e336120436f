// The choice of producer by source kind and the worker loop every producer runs in.
#include "ops/track_producer.h"

#include <algorithm>

#include "audio/sample_ops.h"
#include "drives/track_types.h"
#include "ops/cd_track_producer.h"
#include "ops/write_recorder.h"

namespace vantrel::engine {

namespace {

// CD audio read from a disc, or kept in a disc's track file, has its samples least significant
// byte first; a writer that wants them the other way round (audio byte order 1) gets every
// 16-bit sample swapped.
class CSampleSwappingProducer final : public CTrackProducer {
public:
    explicit CSampleSwappingProducer(std::unique_ptr<CTrackProducer> inner) : inner_(std::move(inner)) {}

    int64_t Fill(uint8_t* data, size_t length) override {
        const int64_t filled = inner_->Fill(data, length);
        failed_after_ = inner_->FailedAfter();
        fatal_ = inner_->Fatal();
        const int64_t good = std::clamp<int64_t>(filled < 0 ? failed_after_ : filled, 0, static_cast<int64_t>(length));
        audio::CSampleOps::SwapBytes16(data, static_cast<size_t>(good) / 2);
        return filled;
    }

private:
    std::unique_ptr<CTrackProducer> inner_;
};

std::unique_ptr<CTrackProducer> InWriterByteOrder(std::unique_ptr<CTrackProducer> producer, const CTrackDescriptor& track,
                                                  CWriteRecorder& recorder, bool dao) {
    if (!producer || track.trackType != drives::track_type::kAudio || recorder.AudioByteOrder(dao) == 0) return producer;
    return std::make_unique<CSampleSwappingProducer>(std::move(producer));
}

}  // namespace

std::unique_ptr<CTrackProducer> CreateTrackProducer(const CTrackDescriptor& track, CWriteRecorder& recorder,
                                                    bool dao, std::string& error) {
    switch (track.sourceKind) {
    case kSourceKindFile:
        return InWriterByteOrder(CreateFileProducer(track, error), track, recorder, dao);
    case kSourceKindBlank:
        return CreateBlankProducer(track);
    case kSourceKindIsoVolume:
        return CreateVolumeProducer(track, error);
    case kSourceKindAudioFile:
        return CreateAudioProducer(track, recorder.AudioByteOrder(dao), error);
    case kSourceKindCdTrack:
        return InWriterByteOrder(CreateCdTrackProducer(track, error), track, recorder, dao);
    case kSourceKindLeadIn:
    case kSourceKindLeadOut:
        return CreateLeadProducer(track, recorder);
    default:
        error = "An unknown track type has been specified.";
        return nullptr;
    }
}

namespace {
// Filled buffers go to the pump a few at a time while more requests wait (see ReplyGrouped).
constexpr size_t kReplyGroup = 8;
}  // namespace

bool CTrackSourceWorker::Start(COpWindowLink* link, const std::string& abort_text) {
    CTrackProducer* producer = producer_.get();
    return worker_.Start(
        [producer](CWorker& w) {
            for (;;) {
                CWorkerMessage* m = w.GetRequest();
                const auto wanted = static_cast<size_t>(std::max<int64_t>(0, m->dataLength));
                m->data = m->Payload();
                if (wanted > m->Capacity()) {
                    m->dataLength = 0;
                    w.Reply(kResultWriteFailed);
                    continue;
                }
                const int64_t filled = producer->Fill(m->Payload(), wanted);
                if (filled < 0) {
                    m->dataLength = producer->FailedAfter();
                    // A read error may be gone past with zeros; a source that cannot go on
                    // ends the write.
                    w.Reply(producer->Fatal() ? kResultEnd : kResultWriteFailed);
                } else {
                    m->dataLength = filled;
                    w.ReplyGrouped(kResultOk, kReplyGroup);
                }
                w.CheckAbort(true);
            }
        },
        link, abort_text);
}

}  // namespace vantrel::engine
