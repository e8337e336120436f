// vantrel-cli vdisc as a user runs it: a real process creating, importing, showing and
// exporting disc files, with bchunk reading what it exported, and its error lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "disc_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"

namespace vantrel::emu {
namespace {

using test_files::ReadBytes;
using test_files::WriteBytes;
using test_files::WriteText;
using test_process::RunShellMerged;
using test_process::ShellQuote;
using testing_support::ScratchDir;

// Runs the CLI binary named by VANTREL_CLI through a shell, with stdout and stderr merged into one
// output. Paths in args must therefore be shell-quoted by the caller.
test_process::ShellRun Cli(const std::string& args) { return RunShellMerged(std::string(VANTREL_CLI) + " " + args); }

TEST(VdiscCli, CreatesABlankDiscAndShowsIt) {
    ScratchDir dir;
    const auto disc = dir / "blank.vdisc";
    auto r = Cli("vdisc create --type cdrw80 " + ShellQuote(disc));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, "created blank CD-RW 80 min disc " + disc.string() + "\n");
    // A blank 80-minute disc stays below 512 KiB, because sector space is only stored once
    // written.
    EXPECT_LT(std::filesystem::file_size(disc), 512u * 1024);
    r = Cli("vdisc info " + ShellQuote(disc));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // 360000 sectors is 80 minutes * 60 seconds * 75 frames, shown as 80:00:00. A blank disc lists
    // no track table.
    EXPECT_EQ(r.output,
              "Kind:      CD-RW 80 min\n"
              "State:     blank\n"
              "Capacity:  360000 sectors (80:00:00)\n"
              "Sessions:  0\n"
              "Tracks:    none\n");
    // A second create on the same path must fail with exit code 1 and report the path and "File
    // exists", leaving the first disc in place.
    r = Cli("vdisc create --type cdr74 " + ShellQuote(disc));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("vantrel-cli: cannot create " + disc.string() + ": File exists"), std::string::npos)
        << r.output;
}

TEST(VdiscCli, ImportsAnIsoAndExportsItForBchunk) {
    // The test ends early when RequireTool reports bchunk missing, because bchunk is what reads
    // the exported image.
    if (!test_process::RequireTool("bchunk")) return;
    ScratchDir dir;
    // Any whole number of 2048-byte sectors is an ISO image as far as the import goes.
    const auto isoBytes = testing_support::Pattern(2048 * 400, 61);
    WriteBytes(dir / "in.iso", isoBytes);
    const auto disc = dir / "pressed.vdisc";
    auto r = Cli("vdisc import --iso " + ShellQuote(dir / "in.iso") + " " + ShellQuote(disc));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = Cli("vdisc info " + ShellQuote(disc));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    // Track 1 starts at LBA 0, shown as 00:02:00 since MSF adds 150 frames. 400 frames is 5
    // seconds and 25 frames, and the lead-out at 400 + 150 = 550 frames is 00:07:25.
    EXPECT_EQ(r.output,
              "Kind:      CD-ROM\n"
              "State:     closed\n"
              "Sessions:  1\n"
              "Session 1: tracks 1-1, closed, lead-out 400 (00:07:25)\n"
              "Track Session Mode      Start LBA Start MSF   Length Length MSF Pregap ISRC\n"
              "    1       1 MODE1             0 00:02:00      400 00:05:25     150 \n"
              "Lead-out:  400 (00:07:25)\n");
    // The export writes the cue, the ISO, and a raw out.bin that the test finds beside the cue.
    // The ISO must equal the input, and the bin must hold 400 sectors of 2352 bytes.
    r = Cli("vdisc export " + ShellQuote(disc) + " --cue " + ShellQuote(dir / "out.cue") + " --iso " + ShellQuote(dir / "out.iso"));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadBytes(dir / "out.iso"), isoBytes);
    EXPECT_EQ(std::filesystem::file_size(dir / "out.bin"), 400u * 2352);
    // bchunk runs inside the scratch directory so the cue's relative file name resolves. Its split
    // ISO must match the original, which proves the raw sectors carry the user data unchanged.
    r = RunShellMerged("cd " + ShellQuote(dir.Path()) + " && bchunk out.bin out.cue split");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(ReadBytes(dir / "split01.iso"), isoBytes);
}

TEST(VdiscCli, ImportsABinCueWithAudioTracks) {
    ScratchDir dir;
    WriteBytes(dir / "a.bin", testing_support::Pattern(2352 * 300, 62));
    // Track 2's INDEX 00 at 00:01:00 is LBA 75, and its INDEX 01 at 00:02:00 is LBA 150.
    WriteText(dir / "a.cue",
                               "CATALOG 0123456789012\nFILE \"a.bin\" BINARY\n"
                               "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                               "TRACK 02 AUDIO\nISRC USRC17607839\nINDEX 00 00:01:00\nINDEX 01 00:02:00\n");
    const auto disc = dir / "a.vdisc";
    auto r = Cli("vdisc import --cue " + ShellQuote(dir / "a.cue") + " " + ShellQuote(disc));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    r = Cli("vdisc info " + ShellQuote(disc));
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("Catalog:   0123456789012\n"), std::string::npos) << r.output;
    // Track 1 runs from LBA 0 up to track 2's INDEX 00 at 75, so its length is 75 frames
    // (00:01:00).
    EXPECT_NE(r.output.find("    1       1 AUDIO             0 00:02:00       75 00:01:00     150 \n"), std::string::npos)
        << r.output;
    // Track 2 starts at INDEX 01, LBA 150 (MSF 150 + 150 = 00:04:00), and runs to the end of the
    // 300-sector bin, giving 150 sectors. Its pregap column is 150 - 75 = 75.
    EXPECT_NE(r.output.find("    2       1 AUDIO           150 00:04:00      150 00:02:00      75 USRC17607839\n"),
              std::string::npos)
        << r.output;
}

TEST(VdiscCli, ErrorsAreOneLineAndNonZero) {
    ScratchDir dir;
    WriteText(dir / "text.vdisc", "hello\n");
    auto damaged = dir / "damaged.vdisc";
    ASSERT_EQ(Cli("vdisc create --type cdr80 " + ShellQuote(damaged)).exit_code, 0);
    auto bytes = ReadBytes(damaged);
    // One flipped header bit at byte 40 must give the "header checksum mismatch" case below.
    bytes[40] ^= 1;
    WriteBytes(damaged, bytes);
    const std::string d = ShellQuote(dir.Path());
    // Exit code 2: a command line the parser refuses; 1: the command itself fails.
    const struct {
        // Appended to the CLI path as typed; directory paths inside it are already quoted.
        std::string args;
        int exitCode;
        // Only a substring of the output must match, so the case passes whatever else the line
        // contains.
        std::string expected;
    } cases[] = {
        {"vdisc", 1, "vantrel-cli: usage: vantrel-cli vdisc create --type"},
        {"vdisc burn x", 1, "vantrel-cli: unknown vdisc command burn (create, import, export, info, insert)"},
        {"vdisc create " + d + "/x.vdisc", 1, "vantrel-cli: usage: vantrel-cli vdisc create --type cdr74|cdr80|cdrw74|cdrw80 FILE"},
        {"vdisc create --type dvd " + d + "/x.vdisc", 1, "vantrel-cli: unknown disc type dvd (cdr74, cdr80, cdrw74 or cdrw80)"},
        {"vdisc create --type cdr80 --type cdr74 " + d + "/x.vdisc", 2,
         "vantrel-cli: vdisc create: --type given twice (see vantrel-cli vdisc create --help)"},
        {"vdisc create " + d + "/x.vdisc --type", 2, "vantrel-cli: vdisc create: --type needs a value"},
        {"vdisc create --colour red " + d + "/x.vdisc", 2,
         "vantrel-cli: vdisc create: unknown option '--colour' (see vantrel-cli vdisc create --help)"},
        // An option of another action is no option of this one.
        {"vdisc create --type cdr74 --iso a.iso " + d + "/x.vdisc", 2, "vantrel-cli: vdisc create: unknown option '--iso'"},
        {"vdisc import --iso a.iso --cue a.cue " + d + "/x.vdisc", 1,
         "vantrel-cli: usage: vantrel-cli vdisc import (--iso IMAGE.iso | --cue IMAGE.cue) FILE"},
        {"vdisc export " + d + "/text.vdisc", 1, "vantrel-cli: usage: vantrel-cli vdisc export FILE"},
        {"vdisc export " + d + "/text.vdisc --iso o.iso --track 0", 1, "vantrel-cli: --track must be a track number from 1 to 99"},
        {"vdisc export " + d + "/text.vdisc --iso o.iso --track 2x", 2,
         "vantrel-cli: vdisc export: --track takes a whole number, not '2x'"},
        {"vdisc info " + d + "/text.vdisc", 1, dir.Path().string() + "/text.vdisc: not a virtual disc file"},
        {"vdisc info " + d + "/damaged.vdisc", 1,
         dir.Path().string() + "/damaged.vdisc: virtual disc file is damaged: header checksum mismatch"},
        {"vdisc info " + d + "/none.vdisc", 1, "vantrel-cli: cannot open " + dir.Path().string() + "/none.vdisc: No such file"},
    };
    // Each case must exit with its code, contain its text, and print exactly one newline, so every
    // error is a single line.
    for (const auto& c : cases) {
        const auto r = Cli(c.args);
        EXPECT_EQ(r.exit_code, c.exitCode) << c.args;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << c.args << "\n  got: " << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.args << "\n  got: " << r.output;
    }
    // Every create case in the table is refused before the file exists, so no x.vdisc is left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.vdisc"));
}

}  // namespace
}  // namespace vantrel::emu
