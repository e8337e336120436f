// vantrel-cli as real processes sharing one disc file: readers that look while a write starts,
// writers that meet another writer, one file named by two drives of the bus, and a disc put
// in from another shell while a write of several copies waits for one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
using emu::VirtualDisc;
using test_process::ShellQuote;
using test_process::ShellRun;

std::string ReadText(const fs::path& p) {
    const auto bytes = test_files::ReadBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

class ConcurrentRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        disc_ = dir_ / "disc.vdisc";
        ASSERT_EQ(Cli("vdisc create --type cdr80 " + ShellQuote(disc_)).exit_code, 0);
        WriteBus("");
        std::ofstream(data_, std::ios::binary) << std::string(2048 * 300, 'D');
    }
    // Target 0 records on the disc; `more` adds to the bus file.
    void WriteBus(const std::string& more) {
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc_.string() << "\"\n" << more;
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }
    static std::string CliPath() { return ShellQuote(VANTREL_CLI); }
    static ShellRun Cli(const std::string& args) { return test_process::RunShellMerged(CliPath() + " " + args); }
    std::string WriteArgs() const { return "write --recorder vcd0 --yes data:" + ShellQuote(data_); }

    // Starts vantrel-cli in the background with its output in `log`.
    pid_t Start(const std::string& args, const fs::path& log) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", ("exec " + CliPath() + " " + args + " >" + ShellQuote(log) + " 2>&1").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }
    static int Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::size_t TracksOn(const fs::path& disc) {
        emu::DiscStatus status;
        auto opened = VirtualDisc::Open(disc, VirtualDisc::OpenMode::kReadOnly, status);
        EXPECT_TRUE(opened) << status.message;
        return opened ? opened->Tracks().size() : 0;
    }

    test_files::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
    fs::path disc_;
    fs::path data_ = dir_ / "data.bin";
};

// Another process holding the disc file as the write starts: a reader's short look is waited
// out; a reader that stays, another writer, or a second drive of the bus with the same file
// end the write with a message that names the cause, a non-zero exit and the disc untouched.
TEST_F(ConcurrentRunsTest, AnotherHolderOfTheDiscEitherWaitsOutOrIsNamed) {
    struct Case {
        const char* name;
        VirtualDisc::OpenMode hold;
        int hold_ms;            // how long the other process keeps the file; 0: through the write
        const char* more_bus;   // added to the bus file
        bool written;
        const char* text;       // in the output when not written
    };
    const Case cases[] = {
        {"a reader's look as the write starts", VirtualDisc::OpenMode::kReadOnly, 500, "", true, ""},
        {"a reader that stays", VirtualDisc::OpenMode::kReadOnly, 0, "", false, "The disc is in use by another program"},
        {"another writer", VirtualDisc::OpenMode::kReadWrite, 0, "", false, "is in use by another program"},
        {"the same disc in two targets", VirtualDisc::OpenMode::kReadOnly, -1, "[target 1]\nprofile = mmc-cdrom\ndisc = \"",
         false, "The disc is in use by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(disc_);
        ASSERT_EQ(Cli("vdisc create --type cdr80 " + ShellQuote(disc_)).exit_code, 0);
        WriteBus(std::string(c.more_bus).empty() ? "" : c.more_bus + disc_.string() + "\"\n");
        std::unique_ptr<VirtualDisc> held;
        std::thread release;
        if (c.hold_ms >= 0) {
            emu::DiscStatus status;
            held = VirtualDisc::Open(disc_, c.hold, status);
            ASSERT_TRUE(held) << status.message;
            if (c.hold_ms > 0)
                release = std::thread([&held, ms = c.hold_ms] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    held.reset();
                });
        }
        const ShellRun run = Cli(WriteArgs());
        if (release.joinable()) release.join();
        held.reset();
        if (c.written) {
            EXPECT_EQ(run.exit_code, 0) << run.output;
            EXPECT_EQ(TracksOn(disc_), 1u);
        } else {
            EXPECT_NE(run.exit_code, 0) << run.output;
            EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
            EXPECT_EQ(run.output.find("Operation aborted by user"), std::string::npos) << run.output;
            EXPECT_EQ(TracksOn(disc_), 0u);
        }
    }
}

// Two writes started together: one writes the disc, the other says the disc is in use, also
// when the first ends while the second waits for the disc (the second must not write at the
// address it planned from the disc it saw before).
TEST_F(ConcurrentRunsTest, TwoWritesStartedTogetherWriteOnceAndNameTheOther) {
    // A reader's look holds the disc as both start, so both plan from the blank disc (a second
    // writer that starts once the first has the disc waits for it and writes after it, rightly).
    emu::DiscStatus status;
    auto look = VirtualDisc::Open(disc_, VirtualDisc::OpenMode::kReadOnly, status);
    ASSERT_TRUE(look) << status.message;
    const pid_t first = Start(WriteArgs(), dir_ / "first.log");
    const pid_t second = Start(WriteArgs(), dir_ / "second.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    look.reset();
    const int codes[] = {Wait(first), Wait(second)};
    const std::string logs[] = {ReadText(dir_ / "first.log"), ReadText(dir_ / "second.log")};
    EXPECT_EQ((codes[0] == 0) + (codes[1] == 0), 1) << logs[0] << "\n----\n" << logs[1];
    const std::string& loser = codes[0] == 0 ? logs[1] : logs[0];
    EXPECT_NE(loser.find("in use by another program"), std::string::npos) << loser;
    EXPECT_EQ(TracksOn(disc_), 1u);
}

// With --copies 2 and no terminal, a blank disc inserted from another shell while the second
// copy waits is seen and written, and the summary counts both copies.
TEST_F(ConcurrentRunsTest, DiscInsertedFromAnotherShellTakesTheNextCopy) {
    const fs::path second = dir_ / "second.vdisc", log = dir_ / "copies.log";
    ASSERT_EQ(Cli("vdisc create --type cdr80 " + ShellQuote(second)).exit_code, 0);
    const pid_t pid = Start(WriteArgs() + " --copies 2 --finalize close-disc", log);
    // The first copy is done once the second is under way: it waits for a blank disc.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (ReadText(log).find("Copies: 2 of 2") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(Cli("vdisc insert vcd0 " + ShellQuote(second)).exit_code, 0);
    const int code = Wait(pid);
    const std::string out = ReadText(log);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("Copies written: 2 of 2."), std::string::npos) << out;
    EXPECT_EQ(TracksOn(disc_), 1u);
    EXPECT_EQ(TracksOn(second), 1u);
}

}  // namespace
}  // namespace vantrel::testing
