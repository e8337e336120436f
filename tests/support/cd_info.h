// cd-info's reading of a BIN/CUE image: its track list (number, start, kind, and the copy and
// pre-emphasis flags) and the catalogue number, taken from the text it prints. The tests that
// use it call RequireTool("cd-info") first.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_shell.h"

namespace vantrel::test_process {

struct CdInfoTrack {
    int number = 0;           // 170 for the lead-out
    int lsn = 0;
    std::string type;         // "audio", "data", "leadout"
    std::string copy;         // "yes" or "no"; empty for the lead-out
    std::string preemphasis;  // "yes" or "no" for audio tracks, else empty
    bool operator==(const CdInfoTrack&) const = default;
};

inline void PrintTo(const CdInfoTrack& t, std::ostream* os) {
    *os << "{" << t.number << " lsn " << t.lsn << " " << t.type << " copy " << t.copy << " pre " << t.preemphasis << "}";
}

struct CdInfoListing {
    std::vector<CdInfoTrack> tracks;  // in order, the lead-out last
    std::string mcn;                  // empty when cd-info shows none
    std::string output;               // all it printed, for failure messages
};

// Runs cd-info on a cue sheet (its BIN named inside it) and reads the listing.
inline CdInfoListing ListWithCdInfo(const std::filesystem::path& cue) {
    const ShellRun run = RunShellMerged("cd-info --no-device-info --no-cddb --cue-file " + ShellQuote(cue));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    CdInfoListing listing;
    listing.output = run.output;
    std::istringstream lines(run.output);
    std::string line;
    bool in_list = false;
    while (std::getline(lines, line)) {
        if (line.rfind("CD-ROM Track List", 0) == 0) in_list = true;
        if (line.rfind("Media Catalog Number (MCN): ", 0) == 0) listing.mcn = line.substr(28);
        if (!in_list) continue;
        // "  2: 00:06:00  000300 audio  false  no    2        no"
        CdInfoTrack t;
        char msf[16] = {}, type[16] = {}, green[16] = {}, copy[16] = {}, channels[16] = {}, pre[16] = {};
        const int n = std::sscanf(line.c_str(), " %d: %15s %d %15s %15s %15s %15s %15s", &t.number, msf, &t.lsn, type,
                                  green, copy, channels, pre);
        if (n < 4) continue;
        t.type = type;
        if (t.number == 170) {
            listing.tracks.push_back(t);
            in_list = false;
            continue;
        }
        if (n >= 6) t.copy = copy;
        if (n >= 8) t.preemphasis = pre;
        listing.tracks.push_back(t);
    }
    return listing;
}

}  // namespace vantrel::test_process
