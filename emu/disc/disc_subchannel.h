// The P-W subchannel a disc carries in its program area, generated from the track layout:
// P set in pregaps, Q mode 1 positions, and Q mode 2 (catalogue number) and mode 3 (ISRC)
// frames in place of one position frame in every hundred. Import uses it for pressed discs;
// a recorder that receives cooked data uses it for the sectors it writes.
#pragma once

#include <cstdint>
#include <string_view>

#include "cdformat/subcode.h"
#include "emu/disc/disc_model.h"

namespace vantrel::emu {

cdformat::subcode::PwBlock ProgramAreaSubchannel(const TrackInfo& track, std::int32_t lba, std::string_view mcn);

// Index number of lba within the track: 0 in the pregap, 1 from the start, 2... at the marks.
int IndexAt(const TrackInfo& track, std::int32_t lba);

}  // namespace vantrel::emu
