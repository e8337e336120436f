// Pressed discs from images: an ISO image becomes one Mode 1 data track (sectors encoded
// with sync, header, EDC and ECC); a BIN/CUE becomes its tracks with their pregaps, indexes,
// flags, catalogue number and ISRCs. Both get the program-area subchannel generated. On
// failure no disc file is left behind.
#pragma once

#include <filesystem>

#include "cdformat/sector_sizes.h"
#include "emu/disc/cue_sheet.h"
#include "emu/disc/disc_model.h"

namespace vantrel::emu {

DiscStatus ImportIso(const std::filesystem::path& iso, const std::filesystem::path& discFile,
                     const DiscProgress& progress = {});
DiscStatus ImportCue(const std::filesystem::path& cue, const std::filesystem::path& discFile,
                     const DiscProgress& progress = {});

// Where each track of a cue sheet lands on the disc. Exposed for tests and the command line.
struct CuePlacement {
    struct Track {
        TrackInfo info;
        std::size_t file = 0;
        std::uint64_t fileOffset = 0;   // byte offset of the first sector taken from the file
        std::int32_t fileFirstLba = 0;  // LBA of that sector
        std::int32_t fileSectors = 0;   // sectors taken from the file
        std::size_t sectorSize = cdformat::kRawSectorSize;
        CueTrackMode mode = CueTrackMode::kMode1Raw;
    };
    std::vector<Track> tracks;
    std::vector<SessionInfo> sessions;  // closed, with their lead-in and lead-out
    std::int32_t leadOut = 0;
};

// fileSizes[i] is the byte size of cue.files[i].
DiscStatus PlaceCueSheet(const CueSheet& cue, const std::vector<std::uint64_t>& fileSizes, CuePlacement& out);

}  // namespace vantrel::emu
