// vantrel-cli toc, read, eject and load as real processes against the virtual bus, with
// discs imported from an ISO image and from a BIN/CUE; cd-info and bchunk check the same
// images from the outside.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cdformat/sector_encoder.h"
#include "tests/support/cd_info.h"
#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
namespace cdformat = vantrel::cdformat;
namespace test_files = vantrel::test_files;
namespace test_process = vantrel::test_process;

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

class CliReader : public ::testing::Test {
protected:
    Outcome Shell(const std::string& command) {
        const auto err_file = dir_ / "stderr.txt";
        Outcome run;
        const auto shell = test_process::RunShell(command + " 2>" + test_process::ShellQuote(err_file));
        run.out = shell.output;
        run.exit_code = shell.exit_code;
        std::ifstream in(err_file);
        run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return run;
    }
    Outcome Cli(const std::string& args) {
        return Shell("cd " + test_process::ShellQuote(dir_) + " && VANTREL_VIRTUAL_BUS=" + test_process::ShellQuote(Bus()) +
                     " XDG_CONFIG_HOME=" + test_process::ShellQuote(dir_ / "config") + " " + VANTREL_CLI + " " + args);
    }
    fs::path Bus() const { return dir_ / "bus.ini"; }
    // The built-in bus with a disc in the reader (target 1).
    void InsertInReader(const fs::path& disc) {
        std::ofstream(Bus()) << "[target 0]\nprofile=mmc-cdrw\n[target 1]\nprofile=mmc-cdrom\ndisc=\"" << disc.string()
                             << "\"\n";
    }

    // An ISO-sized image of `sectors` 2048-byte blocks with recognisable contents.
    fs::path MakeIso(int sectors) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(sectors) * 2048);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + i / 2048) & 0xFF);
        const fs::path iso = dir_ / "image.iso";
        test_files::WriteBytes(iso, bytes);
        return iso;
    }

    const test_files::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
};

// Start LBA and kind of every track (170 for the lead-out) as one tool lists them.
using TrackTable = std::vector<std::tuple<int, long, std::string>>;

TrackTable ParseOurToc(const std::string& out) {
    TrackTable table;
    std::istringstream in(out);
    const std::regex track(R"(^\s*(\d+)\s+(Audio|CD-ROM Mode 1|CD-ROM Mode 2|XA Mode 2 Mix)\s+(-?\d+)\s+(\d+)\s+\d\d:\d\d:\d\d\s+\d+\s*$)");
    const std::regex lead_out(R"(^Lead-out:\s+(\d+) )");
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, track)) {
            table.emplace_back(std::stoi(m[1]), std::stol(m[3]), m[2] == "Audio" ? "audio" : "data");
        } else if (std::regex_search(line, m, lead_out)) {
            table.emplace_back(170, std::stol(m[1]), "leadout");
        }
    }
    return table;
}

TrackTable CdInfoTable(const std::vector<test_process::CdInfoTrack>& listed) {
    TrackTable table;
    for (const auto& t : listed) table.emplace_back(t.number, t.lsn, t.type);
    return table;
}

TEST_F(CliReader, IsoDiscReadsBackByteIdenticalAndRawSectorsAreWhole) {
    const fs::path iso = MakeIso(600);
    ASSERT_EQ(Cli("vdisc import --iso image.iso pressed.vdisc").exit_code, 0);
    InsertInReader(dir_ / "pressed.vdisc");

    const Outcome toc = Cli("toc vcd1");
    ASSERT_EQ(toc.exit_code, 0) << toc.err;
    EXPECT_NE(toc.out.find("Disc state:  closed"), std::string::npos) << toc.out;
    EXPECT_EQ(ParseOurToc(toc.out), (TrackTable{{1, 0, "data"}, {170, 600, "leadout"}})) << toc.out;
    EXPECT_NE(toc.out.find("CD-ROM Mode 1"), std::string::npos);
    EXPECT_NE(toc.out.find("00:02:00"), std::string::npos);

    const Outcome rd = Cli("read 0:0:1:0 --lba 0 --count 600 -o back.iso");
    ASSERT_EQ(rd.exit_code, 0) << rd.err;
    EXPECT_EQ(test_files::ReadBytes(dir_ / "back.iso"), test_files::ReadBytes(iso));

    // Raw: sync, the BCD address of each LBA and mode 1, around the cooked bytes.
    ASSERT_EQ(Cli("read vcd1 --lba 98 --count 3 --raw -o raw.bin").exit_code, 0);
    const auto raw = test_files::ReadBytes(dir_ / "raw.bin");
    ASSERT_EQ(raw.size(), 3u * 2352);
    const auto cooked = test_files::ReadBytes(iso);
    for (int i = 0; i < 3; ++i) {
        const std::uint8_t* s = &raw[static_cast<std::size_t>(i) * 2352];
        const int frames = 98 + i + 150;
        EXPECT_EQ(s[1], 0xFF);
        auto bcd = [](int v) { return ((v / 10) << 4) | (v % 10); };
        EXPECT_EQ(s[12], 0x00);
        EXPECT_EQ(s[13], bcd(frames / 75));
        EXPECT_EQ(s[14], bcd(frames % 75));
        EXPECT_EQ(s[15], 1);
        EXPECT_EQ(std::memcmp(s + 16, &cooked[static_cast<std::size_t>(98 + i) * 2048], 2048), 0);
    }
}

TEST_F(CliReader, BinCueDiscShowsTheTracksCdInfoShows) {
    if (!test_process::RequireTool("cd-info")) return;
    // Track 1 Mode 1 (300 sectors), audio tracks 2 and 3 with 2-second pregaps.
    std::vector<std::uint8_t> bin;
    cdformat::CSectorEncoder encoder;
    for (int lba = 0; lba < 300; ++lba) {
        std::vector<std::uint8_t> s(2352, 0);
        for (int i = 0; i < 2048; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(lba + i);
        encoder.Encode(s.data(), lba, 1, cdformat::CSectorEncoder::kTypeMode1);
        bin.insert(bin.end(), s.begin(), s.end());
    }
    for (int i = 0; i < 550 + 450; ++i) bin.insert(bin.end(), 2352, static_cast<std::uint8_t>(i));
    test_files::WriteBytes(dir_ / "mixed.bin", bin);
    std::ofstream(dir_ / "mixed.cue") << "CATALOG 0012000000345\nFILE \"mixed.bin\" BINARY\n"
                                         "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n    ISRC USABC9900001\n    INDEX 00 00:04:00\n    INDEX 01 00:06:00\n"
                                         "  TRACK 03 AUDIO\n    INDEX 00 00:13:25\n    INDEX 01 00:15:25\n";
    const test_process::CdInfoListing info = test_process::ListWithCdInfo(dir_ / "mixed.cue");
    const TrackTable outside = CdInfoTable(info.tracks);
    ASSERT_EQ(outside.size(), 4u) << info.output;

    const Outcome import = Cli("vdisc import --cue mixed.cue mixed.vdisc");
    ASSERT_EQ(import.exit_code, 0) << import.err;
    InsertInReader(dir_ / "mixed.vdisc");
    const Outcome toc = Cli("toc vcd1");
    ASSERT_EQ(toc.exit_code, 0) << toc.err;
    EXPECT_EQ(ParseOurToc(toc.out), outside) << toc.out << info.output;
    // Catalogue number and ISRC as the drive finds them in the subchannel.
    EXPECT_NE(toc.out.find("Catalogue:   0012000000345\n"), std::string::npos) << toc.out;
    EXPECT_NE(toc.out.find("ISRC:        track 2 USABC9900001\n"), std::string::npos) << toc.out;
    EXPECT_EQ(toc.out.find("ISRC:        track 3"), std::string::npos) << toc.out;

    // Audio reads only raw; the data track reads back the sectors' user data.
    const Outcome cooked_audio = Cli("read vcd1 --lba 500 --count 1 -o a.bin");
    EXPECT_NE(cooked_audio.exit_code, 0);
    EXPECT_NE(cooked_audio.err.find("track 2 is audio"), std::string::npos) << cooked_audio.err;
    EXPECT_FALSE(fs::exists(dir_ / "a.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "a.bin.part"));
    ASSERT_EQ(Cli("read vcd1 --lba 460 --count 2 --raw -o a.bin").exit_code, 0);
    const auto audio = test_files::ReadBytes(dir_ / "a.bin");
    ASSERT_EQ(audio.size(), 2u * 2352);
    EXPECT_EQ(std::vector<std::uint8_t>(audio.begin(), audio.end()),
              std::vector<std::uint8_t>(bin.begin() + 460 * 2352, bin.begin() + 462 * 2352));
    // A raw read takes any written sector, as a real drive does: the audio pregap right
    // after the data track, ranges across the data/audio boundary and through the gap.
    const struct {
        int lba, count;
    } raw_ranges[] = {{300, 1}, {290, 20}, {250, 260}, {449, 2}, {0, 1000}};
    for (const auto& range : raw_ranges) {
        const std::string args = "read vcd1 --lba " + std::to_string(range.lba) + " --count " + std::to_string(range.count) +
                                 " --raw -o r.bin";
        const Outcome raw = Cli(args);
        ASSERT_EQ(raw.exit_code, 0) << args << "\n" << raw.err;
        EXPECT_EQ(test_files::ReadBytes(dir_ / "r.bin"),
                  std::vector<std::uint8_t>(bin.begin() + range.lba * 2352, bin.begin() + (range.lba + range.count) * 2352))
            << args;
    }
    // Ranges whose sum would wrap a 64-bit number are refused before anything is read.
    const struct {
        const char* range;
        const char* refusal;
    } huge_ranges[] = {{"--lba 9223372036854775807 --count 1", "--lba and --count must stay within the disc"},
                       {"--lba 1 --count 9223372036854775807", "--count must be 1 to 450000"}};
    for (const auto& [range, refusal] : huge_ranges) {
        const Outcome huge = Cli(std::string("read vcd1 ") + range + " --raw -o huge.bin");
        EXPECT_EQ(huge.exit_code, 2) << range << "\n" << huge.err;
        EXPECT_NE(huge.err.find(refusal), std::string::npos) << range << "\n" << huge.err;
        EXPECT_FALSE(fs::exists(dir_ / "huge.bin")) << range;
    }
    // The first track's pregap reads raw too; a cooked read of the gap says what to do.
    EXPECT_EQ(Cli("read vcd1 --lba -150 --count 151 --raw -o p.bin").exit_code, 0);
    const Outcome gap = Cli("read vcd1 --lba 290 --count 20 -o g.bin");
    EXPECT_EQ(gap.exit_code, 1);
    EXPECT_NE(gap.err.find("read with --raw"), std::string::npos) << gap.err;
    ASSERT_EQ(Cli("read vcd1 --lba 7 --count 1 -o d.bin").exit_code, 0);
    EXPECT_EQ(test_files::ReadBytes(dir_ / "d.bin"), std::vector<std::uint8_t>(bin.begin() + 7 * 2352 + 16, bin.begin() + 7 * 2352 + 2064));
}

TEST_F(CliReader, ExportedImageOfAReadDiscConvertsBackWithBchunk) {
    if (!test_process::RequireTool("bchunk")) return;
    const fs::path iso = MakeIso(400);
    ASSERT_EQ(Cli("vdisc import --iso image.iso pressed.vdisc").exit_code, 0);
    InsertInReader(dir_ / "pressed.vdisc");
    // The whole track read raw through the drive is a MODE1/2352 image bchunk understands.
    ASSERT_EQ(Cli("read vcd1 --lba 0 --count 400 --raw -o track.bin").exit_code, 0);
    std::ofstream(dir_ / "track.cue") << "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    const Outcome b = Shell("cd " + test_process::ShellQuote(dir_) + " && bchunk track.bin track.cue out");
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_EQ(test_files::ReadBytes(dir_ / "out01.iso"), test_files::ReadBytes(iso));
}

TEST_F(CliReader, EjectEmptiesTheVirtualTrayForLaterCommands) {
    MakeIso(100);
    ASSERT_EQ(Cli("vdisc import --iso image.iso pressed.vdisc").exit_code, 0);
    InsertInReader(dir_ / "pressed.vdisc");
    ASSERT_EQ(Cli("toc vcd1").exit_code, 0);
    const Outcome eject = Cli("eject vcd1");
    ASSERT_EQ(eject.exit_code, 0) << eject.err;
    std::ifstream in(Bus());
    const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ini.find("disc"), std::string::npos) << ini;
    EXPECT_NE(ini.find("mmc-cdrom"), std::string::npos) << ini;  // the rest of the bus stays

    const Outcome toc = Cli("toc vcd1");
    EXPECT_EQ(toc.exit_code, 1);
    // A reader is no CD-R/RW drive: the command says in its own words that the tray is empty.
    EXPECT_EQ(toc.err, "vantrel-cli: toc: the drive is not ready: no disc in vcd1 (vantrel-cli vdisc insert vcd1 FILE puts one in)\n");
    // Loading closes the tray; there is still no disc in it.
    ASSERT_EQ(Cli("load vcd1").exit_code, 0);
    EXPECT_EQ(Cli("toc vcd1").exit_code, 1);
    // The disc file itself is untouched.
    EXPECT_TRUE(fs::exists(dir_ / "pressed.vdisc"));
}

TEST_F(CliReader, InsertWritesTheBuiltInBusWithTheDiscInTheDrive) {
    MakeIso(80);
    ASSERT_EQ(Cli("vdisc import --iso image.iso pressed.vdisc").exit_code, 0);
    ASSERT_FALSE(fs::exists(Bus()));
    const Outcome insert = Cli("vdisc insert vcd0 pressed.vdisc");
    ASSERT_EQ(insert.exit_code, 0) << insert.err;
    ASSERT_TRUE(fs::exists(Bus()));
    // Both built-in drives are still there, the recorder now holding the disc.
    const Outcome scan = Cli("scan");
    EXPECT_NE(scan.out.find("VIRTUAL CD-RW"), std::string::npos) << scan.out;
    EXPECT_NE(scan.out.find("VIRTUAL CD-ROM"), std::string::npos) << scan.out;
    const Outcome toc = Cli("toc 0:0:0:0");
    ASSERT_EQ(toc.exit_code, 0) << toc.err;
    EXPECT_EQ(ParseOurToc(toc.out), (TrackTable{{1, 0, "data"}, {170, 80, "leadout"}}));
    EXPECT_EQ(Cli("toc vcd1").exit_code, 1);  // the reader stays empty
    // A blank disc in the recorder has no table of contents, and says so.
    ASSERT_EQ(Cli("vdisc create --type cdr80 blank.vdisc").exit_code, 0);
    ASSERT_EQ(Cli("vdisc insert vcd0 blank.vdisc").exit_code, 0);
    const Outcome blank = Cli("toc vcd0");
    EXPECT_EQ(blank.exit_code, 0) << blank.err;
    EXPECT_NE(blank.out.find("Disc state:  blank"), std::string::npos) << blank.out;
    // A file that is no disc, and a drive that does not exist, are refused.
    std::ofstream(dir_ / "junk.vdisc") << "junk";
    const Outcome junk = Cli("vdisc insert vcd1 junk.vdisc");
    EXPECT_EQ(junk.exit_code, 1);
    EXPECT_NE(junk.err.find("vdisc insert: "), std::string::npos) << junk.err;
    EXPECT_EQ(Cli("vdisc insert vcd7 pressed.vdisc").exit_code, 1);
    EXPECT_EQ(Cli("toc vcd1").exit_code, 1);
}

// Why a drive has no disc: each cause is named, not just "not ready".
TEST_F(CliReader, AConfiguredDiscThatDoesNotLoadSaysWhy) {
    MakeIso(50);
    ASSERT_EQ(Cli("vdisc import --iso image.iso pressed.vdisc").exit_code, 0);
    std::ofstream(dir_ / "junk.vdisc") << "junk";
    const struct {
        std::string disc_line;
        std::string says;
    } cases[] = {
        {"disc = \"" + (dir_ / "missing.vdisc").string() + "\"", "no disc in vcd1: its disc file did not load: cannot open " + (dir_ / "missing.vdisc").string()},
        {"disc = \"" + (dir_ / "junk.vdisc").string() + "\"", "no disc in vcd1: its disc file did not load: "},
        {"disc = \"" + (dir_ / "pressed.vdisc").string() + "\"   ; the pressed one", ""},
    };
    for (const auto& c : cases) {
        std::ofstream(Bus()) << "[target 1]\nprofile = mmc-cdrom\n" << c.disc_line << "\n";
        const Outcome toc = Cli("toc vcd1");
        if (c.says.empty()) {
            EXPECT_EQ(toc.exit_code, 0) << c.disc_line << "\n" << toc.err;
            continue;
        }
        EXPECT_EQ(toc.exit_code, 1) << c.disc_line;
        EXPECT_NE(toc.err.find(c.says), std::string::npos) << c.disc_line << "\n" << toc.err;
        EXPECT_EQ(toc.err.find("(I.5)"), std::string::npos) << toc.err;
    }
    // A bus file the user names must exist.
    const Outcome missing = Shell("VANTREL_VIRTUAL_BUS=" + test_process::ShellQuote(dir_ / "nothing.ini") + " " + VANTREL_CLI + " toc vcd1");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("nothing.ini (VANTREL_VIRTUAL_BUS) does not exist"), std::string::npos) << missing.err;
}

// vdisc insert and eject change only the disc line of their target; the user's comments,
// spacing and other keys stay, and the target's section is found as the bus finds it.
TEST_F(CliReader, InsertAndEjectKeepTheRestOfTheBusFile) {
    MakeIso(50);
    ASSERT_EQ(Cli("vdisc import --iso image.iso pressed.vdisc").exit_code, 0);
    const std::string before =
        "; drives of my test bench\n[target 0]\nprofile = mmc-cdrw   ; the recorder\n\n[target  1]\n"
        "# the reader\nprofile   =   mmc-cdrom\n";
    std::ofstream(Bus()) << before;
    ASSERT_EQ(Cli("vdisc insert vcd1 pressed.vdisc").exit_code, 0);
    const auto read_bus = [&] {
        std::ifstream in(Bus());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read_bus(), before + "disc = \"" + (dir_ / "pressed.vdisc").string() + "\"\n");
    ASSERT_EQ(Cli("toc vcd1").exit_code, 0);
    ASSERT_EQ(Cli("eject vcd1").exit_code, 0);
    EXPECT_EQ(read_bus(), before);
}

TEST_F(CliReader, UsageAndDriveErrorsAreOneClearLine) {
    MakeIso(50);
    ASSERT_EQ(Cli("vdisc import --iso image.iso pressed.vdisc").exit_code, 0);
    InsertInReader(dir_ / "pressed.vdisc");
    const struct {
        const char* args;
        int exit_code;
        const char* text;
    } cases[] = {
        {"toc", 2, "usage: vantrel-cli toc DRIVE"},
        {"toc vcd9", 1, "cannot open 'vcd9'"},
        {"read vcd1 --lba 0 -o x.bin", 2, "--count"},
        {"read vcd1 --lba zero --count 1 -o x.bin", 2, "--lba takes a whole number, not 'zero'"},
        {"read vcd1 --lba 0 --count 0 -o x.bin", 2, "--count must be"},
        {"read vcd1 --lba 40 --count 20 -o x.bin", 1, "LBA 50 lies in no track"},
        {"eject", 2, "usage: vantrel-cli eject DRIVE"},
    };
    for (const auto& c : cases) {
        const Outcome r = Cli(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.args << "\n" << r.err;
    }
    // The failed read left nothing behind.
    EXPECT_FALSE(fs::exists(dir_ / "x.bin"));
    EXPECT_FALSE(fs::exists(dir_ / "x.bin.part"));
}

}  // namespace
