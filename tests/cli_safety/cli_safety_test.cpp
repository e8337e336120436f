// vantrel-cli as real processes under the faults a user meets: writes killed or ended by a
// signal, outputs that name a device, a symlink or the input, a cue sheet whose FILE leads
// out of its folder, and a disc file the host cannot write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emu/disc/virtual_disc.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using test_process::ShellQuote;
using test_process::ShellRun;

std::string ReadText(const fs::path& p) {
    const auto bytes = test_files::ReadBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

// A WAVE file of CD audio, `seconds` long, of a pattern that is not silence.
void WriteWave(const fs::path& p, std::uint32_t seconds) {
    const std::uint32_t bytes = seconds * 44100u * 4u;
    std::ofstream f(p, std::ios::binary);
    auto le32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) f.put(static_cast<char>(v >> (8 * i))); };
    auto le16 = [&](std::uint16_t v) { f.put(static_cast<char>(v)); f.put(static_cast<char>(v >> 8)); };
    f.write("RIFF", 4); le32(36 + bytes); f.write("WAVEfmt ", 8); le32(16); le16(1); le16(2);
    le32(44100); le32(44100 * 4); le16(4); le16(16); f.write("data", 4); le32(bytes);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 1);
    for (std::uint32_t left = bytes; left > 0;) {
        const std::uint32_t n = std::min<std::uint32_t>(left, static_cast<std::uint32_t>(block.size()));
        f.write(block.data(), n);
        left -= n;
    }
}

class CliSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        disc_ = dir_ / "disc.vdisc";
        ASSERT_EQ(Cli("vdisc create --type cdr80 " + ShellQuote(disc_)).exit_code, 0);
        WriteBus("", "");
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }
    // The bus: the recorder (target 0) with the test's disc and `recorder_extra` lines, a reader.
    void WriteBus(const std::string& bus_section, const std::string& recorder_extra) const {
        std::ofstream(dir_ / "bus.ini") << bus_section << "[target 0]\ndisc = \"" << disc_.string() << "\"\n"
                                        << recorder_extra << "[target 1]\nprofile = mmc-cdrom\n";
    }
    static std::string CliPath() { return ShellQuote(VANTREL_CLI); }
    static ShellRun Cli(const std::string& args) { return test_process::RunShellMerged(CliPath() + " " + args); }

    // Track lengths as `vdisc info` prints them, by track number.
    static std::vector<long> InfoLengths(const std::string& info) {
        std::vector<long> lengths;
        const std::regex row(R"(^\s*(\d+)\s+\d+\s+\S+\s+-?\d+\s+\S+\s+(\d+)\s)");
        std::istringstream in(info);
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_search(line, m, row)) lengths.push_back(std::stol(m[2]));
        }
        return lengths;
    }
    // No staging folder or partial file is left beside the outputs.
    void ExpectNoLeftovers() {
        for (const auto& e : fs::directory_iterator(dir_))
            EXPECT_EQ(e.path().filename().string().find(".vantrel-partial"), std::string::npos) << e.path();
    }

    const test_files::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
    fs::path disc_;
};

// A write ended by SIGKILL (a host crash) or SIGTERM at several points, Track-At-Once or
// Disc-At-Once, keeps what it wrote: the track is unfinished with the sectors on the disc,
// info, toc, export and import agree, a Disc-At-Once write is refused on it and the next
// Track-At-Once write continues after it.
TEST_F(CliSafetyTest, InterruptedWriteKeepsItsSectorsAndTheNextWriteContinues) {
    const fs::path wave = dir_ / "long.wav";
    WriteWave(wave, 70 * 60);
    WriteWave(dir_ / "short.wav", 5);
    struct Case { int signal; int delay_ms; bool dao; };
    for (const Case c : {Case{SIGKILL, 700, false}, Case{SIGKILL, 1500, false}, Case{SIGTERM, 1000, false},
                         Case{SIGKILL, 700, true}, Case{SIGKILL, 1500, true}, Case{SIGTERM, 1000, true}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " after " + std::to_string(c.delay_ms) + " ms" +
                     (c.dao ? ", Disc-At-Once" : ""));
        fs::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type cdr80 " + ShellQuote(disc_)).exit_code, 0);
        const auto blank_size = fs::file_size(disc_);
        WriteBus("[bus]\nanswer_timeout_ms = 5000\n", "fault1 = 2a hang lba=20000 times=1\n");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string log = (dir_ / "write.log").string();
            ::execl("/bin/sh", "sh", "-c",
                    ("exec " + CliPath() + " write --recorder vcd0 --yes " + (c.dao ? "--dao " : "") +
                     ShellQuote(wave.string()) + " >" +
                     ShellQuote(log) + " 2>&1").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The recorder holds the write that reaches LBA 20000 without answering, so the signal
        // always lands mid-track, however fast the machine writes the sectors before it.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code size_error;
        while (fs::file_size(disc_, size_error) < blank_size + 15000u * emu::VirtualDisc::kRecordSize &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
        ::kill(pid, c.signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string log = ReadText(dir_ / "write.log");
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) GTEST_SKIP() << "the write ended before the signal";
        if (c.signal == SIGTERM) {
            EXPECT_NE(log.find("SIGTERM received"), std::string::npos) << log;
            EXPECT_NE(log.find("Operation aborted by user"), std::string::npos) << log;
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << log;
        }

        WriteBus("", "");
        const ShellRun info = Cli("vdisc info " + ShellQuote(disc_));
        ASSERT_EQ(info.exit_code, 0) << info.output;
        EXPECT_NE(info.output.find("(unfinished)"), std::string::npos) << info.output;
        const auto lengths = InfoLengths(info.output);
        ASSERT_EQ(lengths.size(), 1u) << info.output;
        // All but the last seconds are there: the file holds about as many sectors.
        emu::DiscStatus opened;
        {
            auto disc = emu::VirtualDisc::Open(disc_, emu::VirtualDisc::OpenMode::kReadOnly, opened);
            ASSERT_TRUE(disc) << opened.message;
            const long stored = static_cast<long>(fs::file_size(disc_) / emu::VirtualDisc::kRecordSize);
            EXPECT_GT(lengths[0], 0);
            EXPECT_GE(lengths[0], stored - 300 - 64 * 17 - 200) << "more than a few seconds were lost";
            std::vector<std::uint8_t> main(2352);
            EXPECT_TRUE(disc->ReadSector(static_cast<std::int32_t>(lengths[0] - 1), main.data(), nullptr).ok());
        }
        const ShellRun toc = Cli("toc vcd0");
        ASSERT_EQ(toc.exit_code, 0) << toc.output;
        EXPECT_NE(toc.output.find("    1  Audio"), std::string::npos) << toc.output;

        const fs::path cue = dir_ / "out.cue", again = dir_ / "again.vdisc";
        fs::remove(cue), fs::remove(dir_ / "out.bin"), fs::remove(again);
        ASSERT_EQ(Cli("vdisc export " + ShellQuote(disc_) + " --cue " + ShellQuote(cue)).exit_code, 0);
        const ShellRun imported = Cli("vdisc import --cue " + ShellQuote(cue) + " " + ShellQuote(again));
        ASSERT_EQ(imported.exit_code, 0) << imported.output;
        EXPECT_EQ(InfoLengths(Cli("vdisc info " + ShellQuote(again)).output), lengths);

        const std::string short_wave = ShellQuote((dir_ / "short.wav").string());
        const ShellRun dao = Cli("write --recorder vcd0 --yes --dao " + short_wave);
        EXPECT_NE(dao.exit_code, 0) << dao.output;
        EXPECT_NE(dao.output.find("Disc-At-Once writes on a blank disc only"), std::string::npos) << dao.output;
        const ShellRun next = Cli("write --recorder vcd0 --yes " + short_wave);
        ASSERT_EQ(next.exit_code, 0) << next.output;
        auto disc = emu::VirtualDisc::Open(disc_, emu::VirtualDisc::OpenMode::kReadOnly, opened);
        ASSERT_TRUE(disc) << opened.message;
        const auto tracks = disc->Tracks();
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[0].length, lengths[0]);
        EXPECT_GE(tracks[1].pregapStart, tracks[0].End());
    }
}

// Runs vantrel-cli on a pseudo-terminal until its write is under way, presses Ctrl+C first when
// asked and waits for the abort question, then sends SIGTERM. Prints "EXIT <code>" or
// "EXIT hung" (still running 20 s later), then what the terminal showed.
constexpr const char* kSigtermOnATerminal = R"(import os, pty, select, signal, sys, time
cli, ctrl_c, args = sys.argv[1], sys.argv[2] == "1", sys.argv[3:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(cli, [cli] + args)
out = b""
def read_until(done, seconds):
    global out
    end = time.time() + seconds
    while time.time() < end and not done(out):
        if select.select([fd], [], [], 0.1)[0]:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                return
            if not chunk:
                return
            out += chunk
read_until(lambda o: b"Write position: sector " in o, 60)
if ctrl_c:
    os.write(fd, b"\x03")
    read_until(lambda o: b"abort the procedure?" in o, 20)
os.kill(pid, signal.SIGTERM)
code = "hung"
end = time.time() + 20
while time.time() < end:
    read_until(lambda o: False, 0.2)
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        code = str(os.waitstatus_to_exitcode(status))
        break
if code == "hung":
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
print("EXIT " + code)
sys.stdout.write(out.decode(errors="replace"))
)";

// SIGTERM to a write on a terminal ends it at once, as Ctrl+C confirmed would: it does not ask
// the abort question, and an abort question already on the screen does not keep it waiting.
TEST_F(CliSafetyTest, SigtermOnATerminalEndsTheWriteWithoutAsking) {
    const fs::path script = dir_ / "sigterm_on_a_terminal.py";
    std::ofstream(script) << kSigtermOnATerminal;
    WriteWave(dir_ / "long.wav", 10 * 60);
    struct Case { const char* what; bool ctrl_c_first; std::size_t questions; };
    for (const Case c : {Case{"during the write", false, 0}, Case{"while the abort question waits", true, 1}}) {
        SCOPED_TRACE(c.what);
        fs::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type cdr80 " + ShellQuote(disc_)).exit_code, 0);
        const ShellRun run = test_process::RunShellMerged(
            "python3 " + ShellQuote(script.string()) + " " + CliPath() + (c.ctrl_c_first ? " 1" : " 0") +
            " write --recorder vcd0 --yes " + ShellQuote((dir_ / "long.wav").string()));
        ASSERT_EQ(run.exit_code, 0) << run.output;
        EXPECT_EQ(run.output.find("EXIT hung"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("EXIT 0"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("SIGTERM received"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Operation aborted by user"), std::string::npos) << run.output;
        std::size_t questions = 0;
        for (auto at = run.output.find("abort the procedure?"); at != std::string::npos;
             at = run.output.find("abort the procedure?", at + 1))
            ++questions;
        EXPECT_EQ(questions, c.questions) << run.output;
    }
}

// Outputs never replace a device node, never follow a planted symlink, never overwrite their
// input, and leave nothing behind when the command fails.
TEST_F(CliSafetyTest, OutputsRefuseDevicesSymlinksAndTheirInput) {
    WriteWave(dir_ / "k.wav", 5);
    std::ofstream(dir_ / "payload.txt") << "data";
    const fs::path iso = dir_ / "in.iso", pressed = dir_ / "pressed.vdisc";
    ASSERT_EQ(Cli("iso -o " + ShellQuote(iso) + " " + ShellQuote(dir_ / "payload.txt")).exit_code, 0);
    ASSERT_EQ(Cli("vdisc import --iso " + ShellQuote(iso) + " " + ShellQuote(pressed)).exit_code, 0);
    std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc_.string() << "\"\n[target 1]\nprofile = mmc-cdrom\ndisc = \""
                                    << pressed.string() << "\"\n";
    const fs::path device = dir_ / "null-node";
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const fs::path victim = dir_ / "victim.txt", link = dir_ / "planted";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, link);

    struct Case { const char* what; std::string args; bool ok; };
    const std::string wav = ShellQuote((dir_ / "k.wav").string());
    const std::vector<Case> cases = {
        {"read into a device node", "read vcd1 --lba 16 --count 1 -o " + ShellQuote(device), true},
        {"read through a planted symlink", "read vcd1 --lba 16 --count 1 -o " + ShellQuote(link), false},
        {"read failing half-way", "read vcd1 --lba 16 --count 400 -o " + ShellQuote(dir_ / "r.bin"), false},
        {"convert onto its input", "audio convert " + wav + " -o " + wav, false},
        {"convert through a planted symlink", "audio convert " + wav + " -o " + ShellQuote(link), false},
        {"export onto its input", "vdisc export " + ShellQuote(pressed) + " --iso " + ShellQuote(pressed), false},
        {"export through a planted symlink", "vdisc export " + ShellQuote(pressed) + " --iso " + ShellQuote(link), false},
        {"export into a device node", "vdisc export " + ShellQuote(pressed) + " --iso " + ShellQuote(device), true},
        {"iso through a planted symlink", "iso -o " + ShellQuote(link) + " " + ShellQuote(dir_ / "payload.txt"), false},
        {"iso into a device node", "iso -o " + ShellQuote(device) + " " + ShellQuote(dir_ / "payload.txt"), true},
    };
    const auto wav_size = fs::file_size(dir_ / "k.wav");
    const auto disc_size = fs::file_size(pressed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ShellRun run = Cli(c.args);
        EXPECT_EQ(run.exit_code == 0, c.ok) << run.output;
        struct stat st {};
        ASSERT_EQ(::lstat(device.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(ReadText(victim), "keep");
        EXPECT_EQ(fs::file_size(dir_ / "k.wav"), wav_size);
        EXPECT_EQ(fs::file_size(pressed), disc_size);
        EXPECT_FALSE(fs::exists(dir_ / "r.bin"));
        ExpectNoLeftovers();
    }
}

// A cue sheet's FILE that reaches outside the cue's folder through a symlink is refused.
TEST_F(CliSafetyTest, CueFileLeadingOutOfItsFolderThroughASymlinkIsRefused) {
    const fs::path folder = dir_ / "a" / "b";
    fs::create_directories(folder / "sub");
    std::ofstream(dir_ / "secret.bin", std::ios::binary) << std::string(2352 * 300, 'S');
    fs::create_symlink("../../../secret.bin", folder / "sub" / "x.bin");
    std::ofstream(folder / "x.cue") << "FILE \"sub/x.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    const ShellRun run = Cli("vdisc import --cue " + ShellQuote(folder / "x.cue") + " " + ShellQuote(dir_ / "x.vdisc"));
    EXPECT_NE(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("leads outside the cue sheet's folder"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir_ / "x.vdisc"));
    ExpectNoLeftovers();
}

// How far this process has read `file` through any of its descriptors (from /proc).
std::uintmax_t FurthestReadOffset(pid_t pid, const fs::path& file) {
    std::uintmax_t furthest = 0;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(fds, ec)) {
        if (fs::read_symlink(fd.path(), ec) != file) continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd.path().filename().string());
        for (std::string key; info >> key;) {
            if (key != "pos:") continue;
            std::uintmax_t pos = 0;
            info >> pos;
            furthest = std::max(furthest, pos);
        }
    }
    return furthest;
}

// Every failure during a write ends it with a non-zero exit and names its cause: the host
// cannot write the disc file, or the source shrinks while it is read (by default the rest is
// written as zeros and counted; with --stop-on-read-error the write ends at the first one).
TEST_F(CliSafetyTest, FailuresDuringAWriteEndNonZeroAndNameTheirCause) {
    constexpr std::uintmax_t kWaveHeader = 44, kSector = 2352, kTrackSectors = 20 * 60 * 75;
    const fs::path wave = dir_ / "source.wav";
    struct Case {
        const char* what;
        const char* shell_prefix;  // before the command line
        const char* options;
        bool shrink_source;        // truncated while the write runs
        const char* text;          // in the output
    };
    const Case cases[] = {
        {"the disc file hits the file size limit", "ulimit -f 20000; ", "", false, "File too large"},
        {"the source shrinks", "", "", true, "sectors were written as zeros after source read errors"},
        {"the source shrinks, stop at the first read error", "", "--stop-on-read-error ", true, "Error reading from source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type cdr80 " + ShellQuote(disc_)).exit_code, 0);
        WriteWave(wave, 20 * 60);
        const fs::path log = dir_ / "write.log";
        fs::remove(log);  // the last case's log must not count as this one's
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c",
                    (std::string(c.shell_prefix) + "exec " + CliPath() + " write --recorder vcd0 --yes " + c.options +
                     ShellQuote(wave.string()) + " >" + ShellQuote(log.string()) + " 2>&1").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::uintmax_t kept_sectors = kTrackSectors;
        if (c.shrink_source) {
            // Stopped while it writes, the writer has read no further than its descriptors say:
            // the source then loses its end well ahead of that point.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (ReadText(log).find("Writing track 1") == std::string::npos && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_EQ(::kill(pid, SIGSTOP), 0);
            const std::uintmax_t read = FurthestReadOffset(pid, wave);
            kept_sectors = (read - std::min(read, kWaveHeader)) / kSector + 2000;
            ASSERT_LT(kept_sectors, kTrackSectors) << "the write had read its source before it could be stopped";
            fs::resize_file(wave, kWaveHeader + kept_sectors * kSector);
            ASSERT_EQ(::kill(pid, SIGCONT), 0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string out = ReadText(log);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << out;
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        EXPECT_EQ(out.find("Operation was successful."), std::string::npos) << out;
        if (!c.shrink_source) {
            EXPECT_NE(out.find("cannot write " + disc_.string() + ": File too large"), std::string::npos) << out;
            continue;
        }
        const auto lengths = InfoLengths(Cli("vdisc info " + ShellQuote(disc_)).output);
        ASSERT_EQ(lengths.size(), 1u) << out;
        if (std::string(c.options).empty()) {
            // Every sector is on the disc, and the verdict counts the ones the source could not
            // give (with the few of a read block that held the end of the file).
            std::smatch counted;
            ASSERT_TRUE(std::regex_search(out, counted, std::regex(R"((\d+) sectors were written as zeros)"))) << out;
            const auto lost = static_cast<long>(kTrackSectors - kept_sectors);
            EXPECT_GE(std::stol(counted[1]), lost) << out;
            EXPECT_LE(std::stol(counted[1]), lost + 75) << out;
            EXPECT_EQ(lengths[0], static_cast<long>(kTrackSectors));
        } else {
            EXPECT_EQ(out.find("written as zeros"), std::string::npos) << out;
            EXPECT_LE(lengths[0], static_cast<long>(kept_sectors));
        }
    }
}

}  // namespace
}  // namespace vantrel::testing
