// Lead-in and lead-out areas made by the host for the writers that need them.
#include "drives/writers/lead_area.h"

#include <algorithm>
#include <cstring>

#include "cdformat/sector_sizes.h"
#include "devices/scsi_unit.h"

namespace vantrel::drives {

using devices::unit_status::kGood;

void LeadModeFor(int track_type, int& mode, int& raw_mode) {
    switch (track_type) {
        case 0: mode = 0, raw_mode = 0; break;
        case 1: case 2: mode = 1, raw_mode = 2; break;
        case 3: case 4: mode = 3, raw_mode = 4; break;
        default: mode = 6, raw_mode = 8; break;
    }
}

LeadAreaError PlanLeadArea(CCDWriter& writer, bool lead_in, int toc_type, const CueList& cues,
                           const CatalogueNumber& catalogue, LeadAreaPlan& plan) {
    plan = LeadAreaPlan{};
    plan.lead_in = lead_in;
    std::int32_t size = 0;
    const int status = lead_in ? writer.LeadInSize(size) : writer.LeadOutSize(size);
    if (status != kGood || size < 0) return LeadAreaError::kSize;
    if (writer.PrepareLeadGeneration(toc_type, cues, catalogue, lead_in) != kGood) return LeadAreaError::kPrepare;
    if (cues.empty()) return LeadAreaError::kNoCueRecord;
    const CCueRecord& from = lead_in ? cues.front() : cues.back();
    LeadModeFor(from.track_type, plan.mode, plan.raw_mode);
    plan.sectors = size;
    return LeadAreaError::kNone;
}

void InsertLeadRecord(CueList& cues, const LeadAreaPlan& plan) {
    if (plan.sectors <= 0) return;
    CCueRecord r;
    r.kind = plan.lead_in ? CCueRecord::kLeadIn : CCueRecord::kLeadOut;
    r.length = plan.sectors;
    r.track_type = plan.mode;
    r.sector_size = cdformat::kRawSectorSize;
    if (plan.lead_in) {
        cues.insert(cues.begin(), r);
    } else {
        cues.push_back(r);
    }
}

int FillLeadSectors(CCDWriter& writer, const LeadAreaPlan& plan, std::uint8_t* buffer, std::size_t capacity,
                    std::uint32_t count, std::int32_t lba) {
    std::memset(buffer, 0, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, std::uint64_t{count} * cdformat::kRawSectorSize)));
    return writer.EncodeDaoBlocks(buffer, capacity, count, lba, plan.mode, plan.lead_in);
}

}  // namespace vantrel::drives
