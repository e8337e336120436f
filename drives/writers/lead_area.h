// The lead-in and lead-out a Disc-At-Once writer wants from the host. Writers that build the
// lead areas themselves (the MMC cue sheet writers) report a size of 0 and nothing is made;
// the others get a record of kind 3 in front of the cue list or of kind 4 behind it, and the
// sectors, zero-filled and passed through the writer's encode operation, from the lead-in or
// lead-out source of the writing operation.
#pragma once

#include <cstdint>

#include "drives/writers/cd_writer.h"
#include "drives/writers/cue_list.h"

namespace vantrel::drives {

struct LeadAreaPlan {
    bool lead_in = true;
    std::int32_t sectors = 0;  // 0: the drive makes this area itself
    int mode = 0;              // track type the sectors are encoded as
    int raw_mode = 0;          // its raw counterpart
};

// Why a plan could not be made.
enum class LeadAreaError {
    kNone,
    kSize,         // the writer could not tell the size ("Error getting Lead-In size" / "...Lead-Out size")
    kNoCueRecord,  // the cue list is empty ("Error - no Lead-In source detected" / "...Lead-Out...")
    kPrepare,      // the writer refused to prepare the generation
};

// Asks the writer for the size of the area, prepares its generation (the build flag is set
// for the lead-in) and picks the mode from the first (lead-in) or last (lead-out) cue record.
LeadAreaError PlanLeadArea(CCDWriter& writer, bool lead_in, int toc_type, const CueList& cues,
                           const CatalogueNumber& catalogue, LeadAreaPlan& plan);

// The mode pair of a track type: audio (0, 0); Mode 1 (1, 2); Mode 2 (3, 4); XA (6, 8).
void LeadModeFor(int track_type, int& mode, int& raw_mode);

// Puts the area's record (kind 3 at the head, kind 4 at the tail; length = the size, sector
// size 2352) into the cue list. Nothing for a size of 0.
void InsertLeadRecord(CueList& cues, const LeadAreaPlan& plan);

// Fills count sectors of the area from lba: zeros, then the writer's encode operation. The
// buffer holds `capacity` bytes: count * 2352, or count * DaoBlockBytes() for a writer of its
// own blocks (status 1506 when it is short).
int FillLeadSectors(CCDWriter& writer, const LeadAreaPlan& plan, std::uint8_t* buffer, std::size_t capacity,
                    std::uint32_t count, std::int32_t lba);

}  // namespace vantrel::drives
