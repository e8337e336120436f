// vantrel-cli --transport: the same layouts written through ASPI (libkvr.so and the ATAPI
// access driver) and through the pass-through give byte-identical disc files, the scans list
// the same drives with the same identification, and the choice is refused when it names no
// transport.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using test_process::ShellQuote;
using test_process::ShellRun;

// Every run of the CLI goes through the shared helper with the built binary's path, and inherits
// the environment variables this fixture sets.
ShellRun Cli(const std::string& args) {
    return test_process::RunCli(VANTREL_CLI, args);
}

// Builds a 44.1 kHz, 16-bit stereo WAV of `frames` sample pairs, 4 bytes each, behind a 44-byte
// header.
void WriteWave(const fs::path& path, int frames) {
    std::vector<std::uint8_t> pcm;
    for (int i = 0; i < frames; ++i) {
        // Amplitudes of 8000 and 6000 fit in int16, and the sine and cosine give fixed, non-silent
        // samples, so both transports get the same audio.
        const auto l = static_cast<std::int16_t>(8000 * std::sin(i / 20.0));
        const auto r = static_cast<std::int16_t>(6000 * std::cos(i / 33.0));
        for (const auto s : {l, r}) {
            // Each sample is stored little-endian, low byte first, as WAV PCM requires.
            pcm.push_back(static_cast<std::uint8_t>(s));
            pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
        }
    }
    const auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    std::ofstream out(path, std::ios::binary);
    // The RIFF size is 36 plus the data: 4 bytes of "WAVE", the 24-byte fmt chunk and the 8-byte
    // data header. The fmt fields give PCM format 1, 2 channels, 44100 Hz, 176400 bytes a second,
    // 4-byte blocks and 16 bits.
    out << "RIFF" << le32(static_cast<std::uint32_t>(36 + pcm.size())) << "WAVEfmt " << le32(16)
        << std::string{1, 0, 2, 0} << le32(44100) << le32(44100 * 4) << std::string{4, 0, 16, 0} << "data"
        << le32(static_cast<std::uint32_t>(pcm.size()));
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
}

class TransportChoice : public ::testing::Test {
protected:
    void SetUp() override {
        // A write holds its recorder against every other process of the machine: the cases
        // of this program, run side by side, each get a machine of their own.
        ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        // 44100*5 frames fill exactly 375 audio sectors of 588 frames (2352 bytes); the extra 123
        // leave the last sector partly filled.
        WriteWave(dir_ / "a.wav", 44100 * 5 + 123);
        fs::create_directories(dir_ / "files" / "folder");
        std::ofstream(dir_ / "files" / "readme.txt") << "written through both transports\n";
        std::ofstream big(dir_ / "files" / "folder" / "data.bin", std::ios::binary);
        // The 700000 bytes span over 340 sectors of 2048 bytes, in a fixed pattern, so every write
        // reads the same content.
        for (std::uint32_t i = 0; i < 700000; ++i) big.put(static_cast<char>((i * 7919u) >> 3));
        big.close();
        // Every file and folder gets one fixed modification time, so the times recorded on the
        // data CD do not depend on when the test runs.
        for (const auto& entry : fs::recursive_directory_iterator(dir_ / "files"))
            fs::last_write_time(entry.path(), fs::file_time_type(std::chrono::seconds(0)) + std::chrono::hours(24 * 11000));
    }
    // Only the bus variable is dropped; XDG_RUNTIME_DIR keeps pointing into this case's scratch
    // directory.
    void TearDown() override { ::unsetenv("VANTREL_VIRTUAL_BUS"); }

    // Writes with `args` through `transport` onto a new blank CD-R and gives its disc file.
    fs::path WriteThrough(const std::string& transport, const std::string& name, const std::string& args) {
        // Each transport writes onto a disc file of its own, named by case and transport, so the
        // two results can be compared byte for byte.
        const fs::path disc = dir_ / (name + "-" + transport + ".vdisc");
        EXPECT_EQ(Cli("vdisc create --type cdr74 " + ShellQuote(disc)).exit_code, 0);
        const fs::path bus = dir_ / ("bus-" + transport + ".ini");
        // Target 0 holds the blank disc the write goes to; target 1 is a plain CD-ROM drive.
        std::ofstream(bus) << "[target 0]\ndisc = \"" << disc.string() << "\"\n[target 1]\nprofile = mmc-cdrom\n";
        ::setenv("VANTREL_VIRTUAL_BUS", bus.c_str(), 1);
        // The transport option comes before the command, and the child process inherits
        // VANTREL_VIRTUAL_BUS, set just above.
        const ShellRun run = Cli("--transport " + transport + " " + args);
        EXPECT_EQ(run.exit_code, 0) << transport << ": " << run.output;
        return disc;
    }

    test_files::ScratchDir dir_;
};

TEST_F(TransportChoice, LayoutsWrittenThroughBothGiveTheSameDiscFiles) {
    const std::string wav = ShellQuote(dir_ / "a.wav");
    const std::string data = "data:" + ShellQuote(dir_ / "files" / "folder" / "data.bin");
    const std::string files = ShellQuote(dir_ / "files");
    struct Case {
        const char* name;
        std::string args;
    };
    const Case cases[] = {
        {"audio-dao", "write --recorder vcd0 --yes --dao " + wav + " " + wav},
        {"audio-tao", "write --recorder vcd0 --yes --tao " + wav},
        {"mixed-dao", "write --recorder vcd0 --yes --dao --finalize close-disc " + data + " " + wav},
        {"data-cd", "data --recorder vcd0 --yes --date @1000000000 -V BOTH " + files},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pass-through is written first, then ASPI, each onto a fresh blank disc made by
        // WriteThrough.
        const auto through_pass = WriteThrough("passthrough", c.name, c.args);
        const auto through_aspi = WriteThrough("aspi", c.name, c.args);
        const auto a = test_files::ReadBytes(through_pass);
        const auto b = test_files::ReadBytes(through_aspi);
        // Two untouched blank discs would also compare equal; the size check shows the write
        // really landed.
        ASSERT_GT(a.size(), 1'000'000u) << "the disc holds the write";
        // Using == inside EXPECT_TRUE keeps a failure from printing both megabyte-sized byte
        // vectors.
        EXPECT_TRUE(a == b) << "the disc files differ";
    }
}

TEST_F(TransportChoice, ScansListTheSameDrives) {
    // Targets 0, 2 and 3 leave a gap at 1. Target 2 carries its own vendor and product, so the
    // identification strings are compared too.
    std::ofstream(dir_ / "bus.ini") << "[target 0]\nprofile = mmc-cdrw\n[target 2]\nprofile = mmc-cdr\nvendor = YAMAHA\n"
                                       "product = CDR400t\n[target 3]\nprofile = mmc-cdrom\n";
    ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    const ShellRun pass = Cli("--transport passthrough scan --cdrom --cdr --cdrw");
    // The attached --transport=aspi form is used here, so both spellings of the option are
    // covered.
    const ShellRun aspi = Cli("--transport=aspi scan --cdrom --cdr --cdrw");
    ASSERT_EQ(pass.exit_code, 0) << pass.output;
    ASSERT_EQ(aspi.exit_code, 0) << aspi.output;
    // The output must list the drive at target 2, so that two equal but empty or failed scans
    // cannot pass the comparison below.
    EXPECT_NE(pass.output.find("vcd2"), std::string::npos) << pass.output;
    EXPECT_EQ(aspi.output, pass.output);
}

TEST_F(TransportChoice, RefusedChoices) {
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--transport", "--transport needs a value: aspi or passthrough"},
        {"--transport scsi scan", "unknown transport 'scsi': use aspi or passthrough"},
    };
    // Both are usage errors and must exit with code 2.
    for (const auto& c : cases) {
        const ShellRun run = Cli(c.args);
        EXPECT_EQ(run.exit_code, 2) << c.args;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

// A copy of vantrel-cli without the library beside it says so once and fails.
TEST_F(TransportChoice, MissingLibraryIsReportedOnce) {
    const fs::path alone = dir_ / "alone";
    fs::create_directories(alone);
    // The copied binary sits alone in its directory, so the library is not beside it.
    fs::copy_file(VANTREL_CLI, alone / "vantrel-cli");
    // Stdin is /dev/null so nothing can wait for input. Stdout and stderr are merged so the
    // message is counted wherever it is printed.
    const ShellRun run = test_process::RunShellMerged(ShellQuote(alone / "vantrel-cli") + " --transport aspi scan </dev/null");
    EXPECT_EQ(run.exit_code, 1) << run.output;
    const std::string message = "Cannot open the required KVR DLL";
    const auto first = run.output.find(message);
    ASSERT_NE(first, std::string::npos) << run.output;
    // Searching again from just after the first hit must find nothing, so the message appears
    // exactly once.
    EXPECT_EQ(run.output.find(message, first + 1), std::string::npos) << "once: " << run.output;
}

}  // namespace
}  // namespace vantrel::testing
