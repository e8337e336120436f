// Export of a virtual disc for outside tools: a raw BIN/CUE of every track (MODE1/2352,
// MODE2/2352, AUDIO, with pregaps as INDEX 00, index marks, flags, catalogue number and
// ISRCs), and an ISO image of one data track's 2048-byte user data.
#pragma once

#include <filesystem>

#include "emu/disc/disc_model.h"
#include "emu/disc/virtual_disc.h"

namespace vantrel::emu {

// The BIN goes next to the cue with the same stem and ".bin". The BIN holds the sectors from
// LBA 0 (or a later pregap start) to the end of each track; sectors never written are exported
// as zeros. Tracks of later sessions follow each other in the BIN, each session led by a
// "REM SESSION nn" line.
DiscStatus ExportCue(const VirtualDisc& disc, const std::filesystem::path& cue, const DiscProgress& progress = {});

// The user data of a data track (Mode 1, or Mode 2 XA Form 1). trackNumber 0 picks the only
// data track of the disc.
DiscStatus ExportIso(const VirtualDisc& disc, const std::filesystem::path& iso, int trackNumber = 0,
                     const DiscProgress& progress = {});

}  // namespace vantrel::emu
