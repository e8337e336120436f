// Source kinds 10 and 11: lead-in and lead-out sectors for the writers that want the host to
// send them in Disc-At-Once mode. Each buffer is zero-filled and handed to the writer's sector
// encoder with its address, the mode pair of the neighbouring track and the lead-in flag.
#include <cstring>

#include "cdformat/sector_sizes.h"
#include "ops/track_producer.h"
#include "ops/write_recorder.h"

namespace vantrel::engine {

namespace {

// The mode pair of a track type: audio (0, 0), Mode 1 (1, 2), Mode 2 (3, 4), XA (6, 8).
int LeadMode(int track_type) {
    if (track_type == 0) return 0;
    if (track_type == 1 || track_type == 2) return 1;
    if (track_type == 3 || track_type == 4) return 3;
    return 6;
}

class CLeadProducer final : public CTrackProducer {
public:
    CLeadProducer(const CTrackDescriptor& track, CWriteRecorder& recorder)
        : recorder_(recorder), lead_in_(track.sourceKind == kSourceKindLeadIn),
          mode_(LeadMode(track.trackType)), lba_(static_cast<int32_t>(track.startSector)) {}

    int64_t Fill(uint8_t* data, size_t length) override {
        std::memset(data, 0, length);
        const int count = static_cast<int>(length / cdformat::kRawSectorSize);
        if (count > 0 && recorder_.EncodeLeadSectors(data, count, lba_, mode_, lead_in_) != 0) {
            failed_after_ = 0;
            return -1;
        }
        lba_ += count;
        return static_cast<int64_t>(length);
    }

private:
    CWriteRecorder& recorder_;
    bool lead_in_;
    int mode_;
    int32_t lba_;
};

}  // namespace

std::unique_ptr<CTrackProducer> CreateLeadProducer(const CTrackDescriptor& track, CWriteRecorder& recorder) {
    return std::make_unique<CLeadProducer>(track, recorder);
}

}  // namespace vantrel::engine
