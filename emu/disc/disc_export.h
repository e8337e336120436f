// Export of a virtual disc for outside tools: a raw BIN/CUE of every track (MODE1/2352,
// MODE2/2352, AUDIO, with pregaps as INDEX 00, index marks, flags, catalogue number and
// ISRCs, and the sessions of a multisession disc), an ISO image of one data track's
// 2048-byte user data, and one of the whole disc's. An export that fails leaves no file behind.
#pragma once

#include <filesystem>

#include "emu/disc/disc_model.h"
#include "emu/disc/virtual_disc.h"

namespace vantrel::emu {

// The BIN goes next to the cue with the same stem and ".bin". The BIN holds every sector from
// LBA 0 (or a later pregap start) to the end of the last track at its own address, the gaps
// between sessions included; sectors never written are exported as zeros. Each later session
// is led by "REM LEAD-OUT mm:ss:ff" (where the session before it ends in the BIN) and
// "REM SESSION nn".
DiscStatus ExportCue(const VirtualDisc& disc, const std::filesystem::path& cue, const DiscProgress& progress = {});

// The user data of a data track (Mode 1, or Mode 2 XA Form 1). trackNumber 0 picks the only
// data track of the disc.
DiscStatus ExportIso(const VirtualDisc& disc, const std::filesystem::path& iso, int trackNumber = 0,
                     const DiscProgress& progress = {});

// The user data of every data sector of the disc at its own LBA, from LBA 0 to the end of the
// last track: audio tracks, the gaps between tracks and sessions and sectors never written are
// zeros. A reader opens a later session of it with that session's start as its offset.
DiscStatus ExportWholeIso(const VirtualDisc& disc, const std::filesystem::path& iso, const DiscProgress& progress = {});

}  // namespace vantrel::emu
