// Running the outside tools that check what the writers put on a disc: the exported BIN/CUE
// through cd-info (track list, catalogue number) and bchunk (the tracks split back out).
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include "tests/support/run_shell.h"

namespace vantrel::testing {

struct ToolRun {
    int exit_code = -1;
    std::string output;
};

inline ToolRun RunCommand(const std::string& command) {
    const auto run = vantrel::test_process::RunShell(command + " 2>&1");
    return ToolRun{run.exit_code, run.output};
}

inline std::string Quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (const char c : path.string()) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

inline bool HaveCommand(const std::string& name) {
    return RunCommand("command -v " + name + " >/dev/null").exit_code == 0;
}

struct CdInfoTrack {
    int number = 0;
    int lsn = 0;
    std::string type;  // "audio", "data", "leadout"
};

// cd-info's track list of a cue sheet, and its catalogue number line.
inline std::vector<CdInfoTrack> CdInfoTrackList(const std::filesystem::path& cue, std::string* mcn = nullptr) {
    const ToolRun run = RunCommand("cd-info --no-device-info --no-cddb --cue-file " + Quoted(cue));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::vector<CdInfoTrack> tracks;
    std::istringstream lines(run.output);
    std::string line;
    bool in_list = false;
    while (std::getline(lines, line)) {
        if (line.rfind("CD-ROM Track List", 0) == 0) in_list = true;
        if (mcn != nullptr && line.rfind("Media Catalog Number (MCN): ", 0) == 0) *mcn = line.substr(28);
        if (!in_list) continue;
        CdInfoTrack t;
        char msf[16] = {};
        char type[16] = {};
        if (std::sscanf(line.c_str(), " %d: %15s %d %15s", &t.number, msf, &t.lsn, type) < 4) continue;
        t.type = type;
        tracks.push_back(t);
        if (t.number == 170) in_list = false;
    }
    return tracks;
}

inline std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vantrel::testing
