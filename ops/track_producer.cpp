// The choice of producer by source kind and the worker loop every producer runs in.
#include "ops/track_producer.h"

#include "ops/cd_track_producer.h"
#include "ops/write_recorder.h"

namespace vantrel::engine {

std::unique_ptr<CTrackProducer> CreateTrackProducer(const CTrackDescriptor& track, CWriteRecorder& recorder,
                                                    bool dao, std::string& error) {
    switch (track.sourceKind) {
    case kSourceKindFile:
        return CreateFileProducer(track, error);
    case kSourceKindBlank:
        return CreateBlankProducer(track);
    case kSourceKindIsoVolume:
        return CreateVolumeProducer(track, error);
    case kSourceKindAudioFile:
        return CreateAudioProducer(track, recorder.AudioByteOrder(dao), error);
    case kSourceKindCdTrack:
        return CreateCdTrackProducer(track, error);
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
