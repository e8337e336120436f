// The terminal operation window: plain lines when not on a terminal, in-place drawing, Ctrl+C
// confirmation and questions under a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "frame/operation.h"
#include "frame/terminal_op_window.h"

namespace vantrel::engine {
namespace {

// An operation whose work is the lambda handed to it, so each test scripts the progress, questions
// and result while COperation drives the window.
class ScriptedOperation : public COperation {
public:
    using Body = std::function<int(ScriptedOperation&, CCDRJob&)>;
    ScriptedOperation(OpWindowFactory f, Body body) : COperation(std::move(f)), body_(std::move(body)) {}
    using COperation::Aborted;

protected:
    // These labels start the lines of the expected output: the title, "Progress:" for the bar, and
    // "Elapsed time:" and "Operation:" for the text lines.
    WindowSetup Window(const CCDRJob&) const override {
        WindowSetup s;
        s.title = "Erase CD-RW";
        s.bars[0] = "Progress:";
        s.lines[0] = "Elapsed time:";
        s.lines[1] = "Operation:";
        s.operationLine = 2;
        return s;
    }
    // The body's return value is the operation's result, which the pseudo-terminal test reads back
    // through Result.
    int Perform(CCDRJob& job) override { return body_(*this, job); }

private:
    Body body_;
};

// Reads what is available on fd until `want` has been seen (or 10 s passed).
bool ReadUntil(int fd, std::string& seen, const std::string& want) {
    // One deadline bounds the whole wait, so a window that never prints the text fails the test
    // instead of hanging it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The search also covers text read by earlier calls on the same string.
    while (seen.find(want) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p{fd, POLLIN, 0};
        // The 100 ms poll lets the deadline be checked again while nothing arrives.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// Runs with assumeYes false and then true: without a terminal the question is answered from the
// flag, and every display change is its own line.
TEST(TerminalWindow, PlainModeAppendsLinesAndAnswersFromTheFlag) {
    for (bool yes : {false, true}) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        CTerminalOpWindow::Options options;
        options.outFd = out[1];
        options.inFd = out[0];
        options.mode = CTerminalOpWindow::Mode::kPlain;
        options.assumeYes = yes;
        options.handleInterrupt = false;
        auto terminal = std::make_shared<CTerminalOpWindow>(options);
        EXPECT_FALSE(terminal->IsTty());
        // Routes CMessageDialog::Ask to this window until the reset after the run.
        SetVerifyHandler(terminal->QuestionHandler());
        int answer = -1;
        CCDRJob job;
        ScriptedOperation op(terminal->Factory(), [&](ScriptedOperation& self, CCDRJob&) {
            for (int64_t done = 0; done <= 10; ++done) self.Link().Progress(done, 10, 1);
            CMessageDialog ask(kIconWarning);
            answer = ask.Ask("Ok", "Abort", "Insert disc", "Please insert a blank CD-R disc", "into the selected drive.");
            self.Link().Status("Erasing disc");
            return kOpSuccess;
        });
        op.Run(job);
        SetVerifyHandler(nullptr);
        ::close(out[1]);
        std::string text;
        char buf[4096];
        // End of file comes only because the write end was just closed; with it still open this
        // read would block.
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        ::close(out[0]);
        EXPECT_EQ(answer, yes ? 0 : 1);
        // The question is asked on the operation's thread while display commands are still on
        // their way, so its place among the progress lines is not fixed.
        std::string question = std::string("Insert disc: Please insert a blank CD-R disc into the selected drive. ") +
                               (yes ? "-> Ok\n" : "-> Abort\n");
        size_t at = text.find(question);
        ASSERT_NE(at, std::string::npos) << text;
        text.erase(at, question.size());
        EXPECT_EQ(text,
                  "Erase CD-RW\n"
                  "Operation: Initializing\n"
                  "Progress: 0%\nProgress: 10%\nProgress: 20%\nProgress: 30%\nProgress: 40%\nProgress: 50%\n"
                  "Progress: 60%\nProgress: 70%\nProgress: 80%\nProgress: 90%\nProgress: 100%\n"
                  "Erasing disc\n"
                  "Operation was successful.\n"
                  "Operation: Finished.\n");
    }
}

// A unit word gives "3 of 10", no unit gives a percentage (3 of 10 is 30%), a zero total gives 0%,
// and a non-null last text replaces everything.
TEST(TerminalWindow, BarTextFollowsTheWindowRules) {
    EXPECT_EQ(BarText(3, 10, "of", nullptr), "3 of 10");
    EXPECT_EQ(BarText(3, 10, nullptr, nullptr), "30%");
    EXPECT_EQ(BarText(0, 0, nullptr, nullptr), "0%");
    EXPECT_EQ(BarText(7, 7, nullptr, nullptr), "100%");
    EXPECT_EQ(BarText(3, 10, "of", "Track 2"), "Track 2");
}

// The slave side is handed to the window as its terminal, while the test types into and reads from
// the master side.
class PseudoTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
    }
    void TearDown() override {
        ::close(slave);
        ::close(master);
    }
    int master = -1, slave = -1;
};

TEST_F(PseudoTerminal, CtrlCAsksAndAbortsOnYesAndQuestionsAreAskedOnTheTerminal) {
    CTerminalOpWindow::Options options;
    options.outFd = slave;
    options.inFd = slave;
    auto terminal = std::make_shared<CTerminalOpWindow>(options);
    ASSERT_TRUE(terminal->IsTty());
    SetVerifyHandler(terminal->QuestionHandler());
    CCDRJob job;
    int answer = -1;
    bool aborted = false;
    // Polls Aborted up to 10000 times at 1 ms, about 10 seconds, so the body still ends if no
    // abort comes.
    ScriptedOperation op(terminal->Factory(), [&](ScriptedOperation& self, CCDRJob& job) {
        self.Link().Progress(3, 10, 1);
        CMessageDialog ask(kIconWarning);
        answer = ask.Ask("Ok", "Abort", "Insert disc", "Please insert a blank CD-R disc", "into the selected drive.");
        self.Link().Text(1, "0:05");
        for (int i = 0; i < 10000 && !aborted; ++i) {
            aborted = self.Aborted(job);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return aborted ? kOpAborted : kOpSuccess;
    });
    // The operation runs on its own thread because this thread plays the user at the master side.
    std::thread runner([&] { op.Run(job); });
    std::string seen;
    ASSERT_TRUE(ReadUntil(master, seen, "[1/2] ")) << seen;
    // Typing 2 picks the second button, which Ask returns as 1.
    ASSERT_EQ(::write(master, "2\n", 2), 2);
    // This text is set only after Ask returns, so seeing it proves the answer went through.
    ASSERT_TRUE(ReadUntil(master, seen, "Elapsed time: 0:05")) << seen;
    // The question is asked on the operation's thread while display commands travel through the
    // window thread, so the bar may be drawn after the question; it is drawn before the later text.
    EXPECT_NE(seen.find("Progress: [#########.....................] 30%"), std::string::npos) << seen;
    // Ctrl+C: first refused, then confirmed.
    ::kill(::getpid(), SIGINT);
    // The signal makes the window ask for confirmation; answering n lets the operation keep
    // polling.
    ASSERT_TRUE(ReadUntil(master, seen, "Are you sure you would like to abort the procedure? [y/N] ")) << seen;
    ASSERT_EQ(::write(master, "n\n", 2), 2);
    // Later output goes to rest, so the second prompt cannot match the first one that is still in
    // seen.
    size_t after_first = seen.size();
    ::kill(::getpid(), SIGINT);
    std::string rest;
    ASSERT_TRUE(ReadUntil(master, rest, "Are you sure you would like to abort the procedure? [y/N] ")) << rest;
    // Confirming makes Aborted return true, so the body returns kOpAborted.
    ASSERT_EQ(::write(master, "y\n", 2), 2);
    ASSERT_TRUE(ReadUntil(master, rest, "Operation: Finished.")) << rest;
    runner.join();
    SetVerifyHandler(nullptr);
    EXPECT_GT(after_first, 0u);
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(aborted);
    EXPECT_EQ(op.Result(), kOpAborted);
    EXPECT_NE(rest.find("Operation aborted by user\r\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("Error - operation was not successful.\r\n"), std::string::npos) << rest;
    EXPECT_NE(seen.find("\x1b["), std::string::npos) << "a TTY is redrawn in place";
}

}  // namespace
}  // namespace vantrel::engine
