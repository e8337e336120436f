// vantrel-cli copy as a real process between two virtual drives. The source disc is pressed
// from a BIN/CUE: two audio tracks with ISRCs, a catalogue number, INDEX 00 pregaps (the
// first track's longer than the 150 sectors before LBA 0) and an INDEX 02 mark, a Mode 1
// track and a Mode 2 XA track of Form 1 and Form 2 sectors. Copied
// directly, buffered, Track-At-Once and through a saved CD image file onto a blank CD-R, it
// exports to the same BIN and the same cue (indexes, ISRCs, catalogue number; a CD image file
// has no catalogue number, and the run that makes one says so), and the copy's Q subchannel
// carries the same catalogue number and ISRCs. The temporary track files are gone afterwards;
// an unreadable sector is skipped as zeros and named only when asked, and otherwise fails the
// copy without leaving an image or track file behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/xa_track.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using test_files::Noise;
using test_process::ShellQuote;
using test_process::ShellRun;

std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The track lines of cd-info's listing: number, start and kind of every track.
std::string TrackLines(const std::string& listing) {
    static const std::regex line(R"(^\s+\d+: \d\d:\d\d:\d\d\s+\d+ \S+.*$)", std::regex::multiline);
    std::string out;
    for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it) out += it->str() + "\n";
    return out;
}

// One track row of `vdisc info`.
struct TrackRow {
    int number = 0, session = 0;
    std::string mode;
    long start = 0, length = 0;
    std::string isrc;
};

std::vector<TrackRow> TrackRows(const std::string& info) {
    static const std::regex row(R"(^\s+(\d+)\s+(\d+)\s+(\S+)\s+(\d+)\s+\S+\s+(\d+)\s+\S+\s+\d+ ?(\S*)\s*$)",
                                std::regex::multiline);
    std::vector<TrackRow> rows;
    for (std::sregex_iterator it(info.begin(), info.end(), row), end; it != end; ++it) {
        const std::smatch& m = *it;
        rows.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3], std::stol(m[4]), std::stol(m[5]), m[6]});
    }
    return rows;
}

class CliCopyTest : public ::testing::Test {
protected:
    // The source disc in reader vcd1, a blank CD-R in recorder target 0; `fault` is a rule of
    // the reader.
    void SetUpDrives(const std::string& fault = {}) {
        test_files::WriteBytes(dir_ / "a.bin", Noise(2352 * (300 + 250), 7));
        test_files::WriteBytes(dir_ / "d.iso", Noise(2048 * 200, 5));
        test_files::WriteBytes(dir_ / "x.bin", test_files::XaTrack2336(120, 9));
        test_files::WriteText(dir_ / "src.cue",
                              "CATALOG 1234567890128\n"
                              "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    ISRC USABC1234567\n    INDEX 00 00:00:00\n"
                              "    INDEX 01 00:01:00\n"
                              "  TRACK 02 AUDIO\n    ISRC GBXYZ7654321\n    INDEX 00 00:03:00\n    INDEX 01 00:04:00\n"
                              "    INDEX 02 00:05:10\n"
                              "FILE \"d.iso\" BINARY\n  TRACK 03 MODE1/2048\n    PREGAP 00:02:00\n"
                              "    INDEX 01 00:00:00\n"
                              "FILE \"x.bin\" BINARY\n  TRACK 04 MODE2/2336\n    PREGAP 00:02:00\n"
                              "    INDEX 01 00:00:00\n");
        ASSERT_EQ(Cli("vdisc import --cue " + ShellQuote(dir_ / "src.cue") + " " + ShellQuote(source_)).exit_code, 0);
        NewBlank();
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << target_.string()
                                        << "\"\n[target 1]\nprofile = mmc-cdrom\ndisc = \"" << source_.string()
                                        << "\"\n" << fault;
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }
    void NewBlank() {
        fs::remove(target_);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(target_)).exit_code, 0);
    }
    static ShellRun Cli(const std::string& args) {
        return test_process::RunCli(VANTREL_CLI, args);
    }
    // Exports a disc to NAME.bin/NAME.cue.
    void Export(const fs::path& disc, const std::string& name) {
        const ShellRun run = Cli("vdisc export " + ShellQuote(disc) + " --cue " + ShellQuote(dir_ / (name + ".cue")));
        ASSERT_EQ(run.exit_code, 0) << run.output;
    }
    // The exported cue without its FILE line (the BIN's name), and without the CATALOG line
    // when `catalogue` is false.
    std::string CueOf(const std::string& name, bool catalogue) {
        std::ifstream in(dir_ / (name + ".cue"));
        std::string line, out;
        while (std::getline(in, line))
            if (line.rfind("FILE ", 0) != 0 && (catalogue || line.rfind("CATALOG ", 0) != 0)) out += line + "\n";
        return out;
    }
    // The catalogue number and ISRC lines of `toc`: what the drive reads from the Q subchannel.
    static std::string QLines(const std::string& drive) {
        const ShellRun run = Cli("toc " + drive);
        static const std::regex line(R"(^(Catalogue|ISRC):.*$)", std::regex::multiline);
        std::string out;
        for (std::sregex_iterator it(run.output.begin(), run.output.end(), line), end; it != end; ++it)
            out += it->str() + "\n";
        return out;
    }
    // The copy on the recorder equals the source: the same BIN bytes, the same cue (indexes,
    // ISRCs and, unless it went through a CD image file, the catalogue number), the same tracks
    // in cd-info, and the same catalogue number and ISRCs in its Q subchannel.
    void ExpectTargetEqualsSource(bool catalogue = true) {
        Export(source_, "src-exp");
        Export(target_, "copy-exp");
        EXPECT_EQ(test_files::ReadBytes(dir_ / "copy-exp.bin"), test_files::ReadBytes(dir_ / "src-exp.bin"));
        const std::string source_cue = CueOf("src-exp", catalogue);
        EXPECT_NE(source_cue.find("INDEX 02"), std::string::npos) << source_cue;
        EXPECT_NE(source_cue.find("ISRC GBXYZ7654321"), std::string::npos) << source_cue;
        EXPECT_EQ(CueOf("copy-exp", true), source_cue);
        const std::string source_q = QLines("vcd1");
        EXPECT_NE(source_q.find("USABC1234567"), std::string::npos) << source_q;
        if (catalogue) EXPECT_EQ(QLines("vcd0"), source_q);
        else EXPECT_EQ(QLines("vcd0"), source_q.substr(source_q.find("ISRC:")));
        if (!test_process::RequireTool("cd-info")) return;
        const auto info = [&](const std::string& name) {
            return TrackLines(test_process::RunShellMerged("cd-info --no-device-info --no-cddb --cue-file " +
                                                           ShellQuote(dir_ / (name + ".cue")))
                                  .output);
        };
        const std::string source_tracks = info("src-exp");
        EXPECT_NE(source_tracks.find(" 4: "), std::string::npos) << source_tracks;
        EXPECT_EQ(info("copy-exp"), source_tracks);
    }

    // A copy whose tracks lie elsewhere than the source's (Track-At-Once makes its own gaps):
    // every track has the source's mode, length, session, ISRC and sectors; the copy's Q
    // subchannel carries the source's catalogue number and ISRCs.
    void ExpectSameTracksElsewhere() {
        Export(source_, "src-exp");
        Export(target_, "copy-exp");
        const std::vector<TrackRow> source = TrackRows(Cli("vdisc info " + ShellQuote(source_)).output);
        const std::vector<TrackRow> copy = TrackRows(Cli("vdisc info " + ShellQuote(target_)).output);
        ASSERT_EQ(copy.size(), source.size());
        ASSERT_FALSE(source.empty());
        const std::vector<std::uint8_t> source_bin = test_files::ReadBytes(dir_ / "src-exp.bin");
        const std::vector<std::uint8_t> copy_bin = test_files::ReadBytes(dir_ / "copy-exp.bin");
        // Both BINs begin at LBA 0. A data sector's header (and a Mode 1 sector's EDC and ECC,
        // which cover it) holds its address: only what follows the header is the track's own.
        const auto sectors = [](const std::vector<std::uint8_t>& bin, const TrackRow& t) {
            const size_t begin = t.mode == "AUDIO" ? 0 : 16, end = t.mode == "MODE1" ? 2064 : 2352;
            std::vector<std::uint8_t> out;
            if (static_cast<size_t>(t.start + t.length) * 2352 > bin.size()) return out;
            for (long lba = t.start; lba < t.start + t.length; ++lba) {
                const auto sector = bin.begin() + static_cast<std::ptrdiff_t>(lba * 2352);
                out.insert(out.end(), sector + static_cast<std::ptrdiff_t>(begin), sector + static_cast<std::ptrdiff_t>(end));
            }
            return out;
        };
        for (size_t i = 0; i < source.size(); ++i) {
            SCOPED_TRACE("track " + std::to_string(source[i].number));
            EXPECT_EQ(copy[i].mode, source[i].mode);
            EXPECT_EQ(copy[i].length, source[i].length);
            EXPECT_EQ(copy[i].session, source[i].session);
            EXPECT_EQ(copy[i].isrc, source[i].isrc);
            const std::vector<std::uint8_t> expected = sectors(source_bin, source[i]);
            EXPECT_FALSE(expected.empty());
            EXPECT_TRUE(sectors(copy_bin, copy[i]) == expected);
        }
        EXPECT_EQ(QLines("vcd0"), QLines("vcd1"));
    }

    test_files::ScratchDir dir_;
    fs::path source_ = dir_ / "source.vdisc";
    fs::path target_ = dir_ / "target.vdisc";
};

TEST_F(CliCopyTest, EveryProcedureWritesTheSourceDisc) {
    SetUpDrives();
    const fs::path temp = dir_ / "tmp";
    fs::create_directories(temp);
    ::setenv("TMPDIR", temp.c_str(), 1);
    struct Case {
        const char* name;
        std::string args;
    };
    const Case cases[] = {
        {"direct", "copy --from vcd1 --to vcd0 --yes"},
        {"buffered", "copy --from vcd1 --to vcd0 --buffered --yes"},
        {"direct, explicitly Disc-At-Once", "copy --from vcd1 --to vcd0 --dao --yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewBlank();
        const ShellRun run = Cli(c.args);
        ASSERT_EQ(run.exit_code, 0) << run.output;
        ExpectTargetEqualsSource();
        EXPECT_TRUE(fs::is_empty(temp)) << "temporary track files left";
    }
    // Two copies are two discs: the recorder's disc is closed after the first, so the second
    // has no disc to go on; the copy says so, fails, and still removes its track files.
    NewBlank();
    const ShellRun two = Cli("copy --from vcd1 --to vcd0 --buffered --copies 2 --yes");
    EXPECT_EQ(two.exit_code, 1) << two.output;
    EXPECT_NE(two.output.find("Copies: 2 of 2"), std::string::npos) << two.output;
    EXPECT_NE(two.output.find("Copies written: 1 of 2."), std::string::npos) << two.output;
    ExpectTargetEqualsSource();
    EXPECT_TRUE(fs::is_empty(temp)) << "temporary track files left";
    ::unsetenv("TMPDIR");
}

TEST_F(CliCopyTest, TrackAtOnceCopyHasTheSourceTracks) {
    SetUpDrives();
    const ShellRun run = Cli("copy --from vcd1 --to vcd0 --tao --yes");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("Write Track-At-Once disc"), std::string::npos) << run.output;
    ExpectSameTracksElsewhere();
}

// Two sessions of data: Track-At-Once asks nothing and writes two sessions; Disc-At-Once asks
// first, writes nothing when the answer is no, and one session with both tracks on a yes.
TEST_F(CliCopyTest, MultisessionSourceIsCopiedAsThePartAllows) {
    test_files::WriteBytes(dir_ / "s1.iso", Noise(2048 * 300, 11));
    test_files::WriteBytes(dir_ / "s2.iso", Noise(2048 * 200, 12));
    test_files::WriteText(dir_ / "two.cue",
                          "FILE \"s1.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\nREM SESSION 02\n"
                          "FILE \"s2.iso\" BINARY\n  TRACK 02 MODE1/2048\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(Cli("vdisc import --cue " + ShellQuote(dir_ / "two.cue") + " " + ShellQuote(source_)).exit_code, 0);
    NewBlank();
    std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << target_.string()
                                    << "\"\n[target 1]\nprofile = mmc-cdrom\ndisc = \"" << source_.string() << "\"\n";
    ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);

    const ShellRun tao = Cli("copy --from vcd1 --to vcd0 --tao --yes");
    ASSERT_EQ(tao.exit_code, 0) << tao.output;
    EXPECT_EQ(tao.output.find("Multisession disc"), std::string::npos) << tao.output;
    EXPECT_NE(Cli("vdisc info " + ShellQuote(target_)).output.find("Sessions:  2"), std::string::npos);
    ExpectSameTracksElsewhere();

    NewBlank();
    const ShellRun refused = Cli("copy --from vcd1 --to vcd0");
    EXPECT_EQ(refused.exit_code, 1) << refused.output;
    EXPECT_NE(refused.output.find("A multisession disc was detected.  Vantrel may not be"), std::string::npos)
        << refused.output;
    EXPECT_NE(refused.output.find("Operation aborted by user"), std::string::npos) << refused.output;
    EXPECT_NE(Cli("vdisc info " + ShellQuote(target_)).output.find("State:     blank"), std::string::npos);

    const ShellRun dao = Cli("copy --from vcd1 --to vcd0 --yes");
    ASSERT_EQ(dao.exit_code, 0) << dao.output;
    const std::vector<TrackRow> rows = TrackRows(Cli("vdisc info " + ShellQuote(target_)).output);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].session, 1);
    EXPECT_EQ(rows[0].length + rows[1].length, 500);
}

TEST_F(CliCopyTest, SavedImageWritesTheSourceDisc) {
    SetUpDrives();
    const ShellRun create = Cli("copy --from vcd1 --image-out " + ShellQuote(dir_ / "img" / "disc.CDI"));
    // The image has every sector, index mark and ISRC, but no catalogue number: the run says so.
    EXPECT_EQ(create.exit_code, 1) << create.output;
    EXPECT_NE(create.output.find("A CD image file has no catalogue number (MCN): a disc written from it has none"),
              std::string::npos)
        << create.output;
    EXPECT_NE(create.output.find("Copying track  3"), std::string::npos) << create.output;
    EXPECT_EQ(Files(dir_ / "img"),
              (std::vector<std::string>{"disc.CDI", "disc_01.raw", "disc_02.raw", "disc_03.raw", "disc_04.raw"}));
    const ShellRun info = Cli("image info " + ShellQuote(dir_ / "img" / "disc.CDI"));
    EXPECT_EQ(info.exit_code, 0) << info.output;
    // The image is dated when it was made and lists the disc's three tracks.
    EXPECT_EQ(info.output.find("1978"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Number of tracks:    4 tracks"), std::string::npos) << info.output;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        NewBlank();
        const ShellRun write = Cli("copy --image " + ShellQuote(dir_ / "img" / "disc.CDI") + " --to vcd0 --yes");
        ASSERT_EQ(write.exit_code, 0) << write.output;
        ExpectTargetEqualsSource(false);
    }
}

TEST_F(CliCopyTest, ReadErrorIsSkippedOnlyWhenAsked) {
    // An unreadable sector inside track 3 (LBA 700 to 899).
    SetUpDrives("fault1 = \"be 3/11/00 lba=777\"\n");
    const ShellRun failed = Cli("copy --from vcd1 --image-out " + ShellQuote(dir_ / "img" / "disc.CDI"));
    EXPECT_NE(failed.exit_code, 0) << failed.output;
    EXPECT_NE(failed.output.find("Error reading from the CD-ROM disc"), std::string::npos) << failed.output;
    EXPECT_TRUE(!fs::exists(dir_ / "img") || fs::is_empty(dir_ / "img")) << "image or track files left";

    const ShellRun skipped =
        Cli("copy --from vcd1 --image-out " + ShellQuote(dir_ / "img" / "disc.CDI") + " --skip-read-errors");
    // The image is whole but for the zeros, and the run says so and ends non-zero.
    EXPECT_EQ(skipped.exit_code, 1) << skipped.output;
    EXPECT_NE(skipped.output.find("Skipping read error at sector 777"), std::string::npos) << skipped.output;
    EXPECT_NE(skipped.output.find("1 sectors were written as zeros"), std::string::npos) << skipped.output;
    EXPECT_TRUE(fs::exists(dir_ / "img" / "disc.CDI"));
}

}  // namespace
}  // namespace vantrel::testing
