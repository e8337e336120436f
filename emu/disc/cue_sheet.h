// Cue sheet text (the companion of a BIN image): files, tracks with their modes, indexes,
// pregaps and postgaps, flags, catalogue number and ISRCs, and sessions ("REM SESSION nn",
// with "REM LEAD-OUT mm:ss:ff" where the file holds the gap between two sessions). The
// parser takes text from outside, so it bounds everything and reports the first problem with
// its line number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "emu/disc/disc_model.h"

namespace vantrel::emu {

enum class CueTrackMode : std::uint8_t {
    kAudio,       // AUDIO
    kMode1Cooked, // MODE1/2048
    kMode1Raw,    // MODE1/2352
    kMode2Cooked, // MODE2/2336
    kMode2Raw,    // MODE2/2352
};

struct CueIndex {
    int number = 1;
    std::int32_t position = 0;  // frames from the start of the track's file
};

struct CueTrack {
    int number = 1;
    CueTrackMode mode = CueTrackMode::kMode1Raw;
    std::size_t file = 0;        // index into CueSheet::files
    std::int32_t pregap = 0;     // PREGAP frames (not in the file)
    std::int32_t postgap = 0;    // POSTGAP frames (not in the file)
    std::vector<CueIndex> indexes;  // ascending; index 1 always present
    std::uint8_t control = 0;    // from FLAGS (and the data bit from the mode)
    std::string isrc;
    int line = 0;
    int session = 1;              // from REM SESSION
    // REM LEAD-OUT on the last track of a session: where in the track's file that session's
    // lead-out begins. The sectors from there to the next session's first track are the
    // gap between the sessions (lead-out, lead-in), kept in the file so that every address
    // keeps its place; -1 when the file holds no gap.
    std::int32_t leadOut = -1;

    std::int32_t FirstPosition() const { return indexes.front().position; }
    std::int32_t Index1Position() const;
};

struct CueSheet {
    std::string catalog;
    std::vector<std::string> files;  // names as written
    std::vector<CueTrack> tracks;
};

constexpr std::size_t kMaxCueSheetBytes = 1 << 20;

std::size_t SectorSize(CueTrackMode mode);
std::string_view CueModeName(CueTrackMode mode);
bool IsDataMode(CueTrackMode mode);

// Parses the text; kBadImage with "cue sheet line N: ..." on the first problem.
DiscStatus ParseCueFile(std::string_view text, CueSheet& out);

}  // namespace vantrel::emu
