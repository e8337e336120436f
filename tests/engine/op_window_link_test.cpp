// The operation frame seen through the recording window: the display commands of the standard
// skeleton, aborts, cut texts, percentages, the disc wait, and the blocking Finish.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "frame/operation.h"
#include "frame/recording_op_window.h"
#include "platform/clock.h"
#include "platform/event.h"

namespace vantrel::engine {
namespace {

using Lines = std::vector<std::string>;

// Runs a test-supplied body as Perform and makes the frame's protected helpers public so the
// bodies can call them.
class TestOperation : public COperation {
public:
    using Body = std::function<int(TestOperation&, CCDRJob&)>;
    TestOperation(OpWindowFactory factory, Body body) : COperation(std::move(factory)), body_(std::move(body)) {}
    using COperation::Aborted;
    using COperation::ShowElapsed;
    using COperation::StartElapsed;
    using COperation::WaitForDisc;

protected:
    WindowSetup Window(const CCDRJob&) const override {
        WindowSetup s;
        s.kind = kKindWriteDataCd;
        s.title = "Test operation";
        s.bars[0] = "Progress:";
        s.lines[0] = "Elapsed time:";
        s.lines[1] = "Operation:";
        s.barModes[0] = 1;
        // operationLine 2 is the line the frame's "Text 2" commands (Initializing, Finished, the
        // disc wait texts) write to.
        s.operationLine = 2;
        return s;
    }
    int Perform(CCDRJob& job) override { return body_(*this, job); }

private:
    Body body_;
};

// The verify handler routes WaitForDisc's questions to the window's queued answers. TearDown
// clears it so no later test reaches a destroyed window.
class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_shared<CRecordingOpWindow>();
        window->SetAutoClose(true);
        SetVerifyHandler(window->QuestionHandler());
    }
    void TearDown() override { SetVerifyHandler(nullptr); }
    std::shared_ptr<CRecordingOpWindow> window;
    CCDRJob job;
};

TEST_F(FrameTest, SuccessfulOperationShowsTheSkeletonInOrder) {
    TestOperation op(window->Factory(), [](TestOperation& self, CCDRJob&) {
        self.Link().Status("step one");
        self.Link().Progress(3, 10, 1);
        return kOpSuccess;
    });
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpSuccess);
    // The frame shows "Initializing" before Perform, then the body's own commands. After Perform
    // it disables abort, shows the verdict, fills the bar to 100 of 100, writes "Finished." and
    // unghosts Close. Auto-close then closes the window.
    EXPECT_EQ(window->Transcript(), (Lines{
        "Open Test operation",
        "Text 2 Initializing",
        "Status step one",
        "Progress 1 3 10 between=of",
        "DisableAbort 1",
        "Status Operation was successful.",
        "Progress 1 100 100 between=of",
        "Text 2 Finished.",
        "UnGhostClose",
        "Closed",
    }));
    EXPECT_EQ(window->Description().bars[0], "Progress:");
    EXPECT_FALSE(window->Description().bars[1].has_value());
}

TEST_F(FrameTest, AbortPressedTwiceIsReportedOnce) {
    TestOperation op(window->Factory(), [this](TestOperation& self, CCDRJob& job) {
        window->PressAbort();
        window->PressAbort();
        int seen = 0;
        // Aborted stays true on every call after the presses, yet the transcript holds a single
        // "aborted by user" status. The kOpAborted result still gets the not-successful verdict.
        for (int i = 0; i < 3; ++i) seen += self.Aborted(job) ? 1 : 0;
        EXPECT_EQ(seen, 3);
        return kOpAborted;
    });
    op.Run(job);
    EXPECT_EQ(window->Transcript(), (Lines{
        "Open Test operation",
        "Text 2 Initializing",
        "Status Operation aborted by user",
        "DisableAbort 1",
        "DisableAbort 1",
        "Status Error - operation was not successful.",
        "Progress 1 100 100 between=of",
        "Text 2 Finished.",
        "UnGhostClose",
        "Closed",
    }));
}

TEST_F(FrameTest, ResultSevenHasNoVerdictAndTextsAreCutAt100Characters) {
    std::string long_text(120, 'x');
    TestOperation op(window->Factory(), [&](TestOperation& self, CCDRJob&) {
        self.Link().Status(long_text);
        // The two parts are joined before the cut, so 90 a's keep only 10 b's.
        self.Link().Status(std::string(90, 'a'), std::string(20, 'b'));
        self.Link().Text(1, std::string(99, 'y') + "\xC3\xA9\xC3\xA9");  // never split a character
        return kOpNoVerdict;
    });
    op.Run(job);
    Lines t = window->Transcript();
    EXPECT_EQ(t[2], "Status " + std::string(100, 'x'));
    EXPECT_EQ(t[3], "Status " + std::string(90, 'a') + std::string(10, 'b'));
    // The cut counts characters, not bytes: 99 y's plus one two-byte é make 100 characters, and
    // the second é is dropped whole.
    EXPECT_EQ(t[4], "Text 1 " + std::string(99, 'y') + "\xC3\xA9");
    EXPECT_EQ(t[5], "DisableAbort 1");
    EXPECT_EQ(t[6], "Progress 1 100 100 between=of") << "no verdict line for result 7";
}

TEST(ProgressPercent, SixtyFourBitAndEdges) {
    struct Case { int64_t done, total; int percent; };
    // A zero total gives 0 when nothing is done but 100 otherwise, and results are clamped to
    // 0..100. The math is 64-bit, so 350,000,000 * 100 does not overflow.
    for (const Case& c : {Case{0, 0, 0}, Case{0, 10, 0}, Case{3, 10, 30}, Case{10, 10, 100}, Case{5, 0, 100},
                          Case{12, 10, 100}, Case{-3, 10, 0},
                          // 32-bit done * 100 overflows past 21 MB; these are bytes of a 700 MB disc
                          Case{350'000'000, 700'000'000, 50}, Case{6'000'000'000, 8'000'000'000, 75}})
        EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent) << c.done << " of " << c.total;
}

// With auto-close off, Run stays in Finish after UnGhostClose until the user presses Close, so it
// runs on a separate thread here.
TEST_F(FrameTest, FinishBlocksUntilTheUserPressesClose) {
    window->SetAutoClose(false);
    std::atomic<bool> returned{false};
    TestOperation op(window->Factory(), [](TestOperation&, CCDRJob&) { return kOpSuccess; });
    std::thread runner([&] {
        op.Run(job);
        returned = true;
    });
    ASSERT_TRUE(window->WaitFor("UnGhostClose"));
    EXPECT_FALSE(returned.load()) << "Finish returned before the window was closed";
    EXPECT_TRUE(window->PressClose());
    runner.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(window->Transcript().back(), "Closed");
}

TEST_F(FrameTest, CloseWindowAtEndDoesNotWaitForTheUser) {
    window->SetAutoClose(false);
    // closeWindowAtEnd makes the frame force the window closed right after "Finished." instead of
    // unghosting Close and waiting.
    job.closeWindowAtEnd = 1;
    TestOperation op(window->Factory(), [](TestOperation&, CCDRJob&) { return kOpSuccess; });
    op.Run(job);
    Lines t = window->Transcript();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[t.size() - 3], "Text 2 Finished.");
    EXPECT_EQ(t[t.size() - 2], "ForceClose");
    EXPECT_EQ(t.back(), "Closed");
}

TEST_F(FrameTest, NoWindowMeansNothingRunsAndNothingIsAsked) {
    // If the window cannot open, Perform is never called, the result stays kOpNotRun and not even
    // an Open line is recorded.
    window->FailOpen(true);
    bool ran = false;
    TestOperation op(window->Factory(), [&](TestOperation&, CCDRJob&) {
        ran = true;
        return kOpSuccess;
    });
    op.Run(job);
    EXPECT_FALSE(ran);
    EXPECT_EQ(op.Result(), kOpNotRun);
    EXPECT_TRUE(window->Transcript().empty());
}

// A window side that never answers: creation must give up after its bound.
class StuckBackend : public COpWindowBackend {
public:
    // A manual-reset event that Open blocks on, so the link's creation bound is all that can end
    // Create.
    platform::Event release{platform::Event::Reset::kManual};
    bool Open(const OpWindowDescription&, COpWindowOwner&) override {
        release.Wait();
        return false;
    }
    void Text(std::string_view, int, bool) override {}
    void GhostText(int) override {}
    void UnGhostText(int) override {}
    void Progress(int64_t, int64_t, int, const char*, const char*) override {}
    void ProgressClear(int) override {}
    void StatusMessage(std::string_view) override {}
    void DisableAbort(int) override {}
    void DisplayHelp(int) override {}
    void UnGhostClose() override {}
    void ForceClose() override {}
    void WaitClosed() override {}
};

TEST(WindowCreation, GivesUpWhenTheWindowSideNeverAnswers) {
    auto stuck = std::make_shared<StuckBackend>();
    {
        COpWindowLink link([stuck] { return stuck; });
        link.SetCreateBound(std::chrono::milliseconds(20));
        // Create gives up after the 20 ms bound and the link goes to kStateGone. Display commands
        // after that are dropped.
        EXPECT_FALSE(link.Create("t", nullptr, nullptr, nullptr, "Operation:", nullptr, nullptr, nullptr));
        EXPECT_EQ(link.GetState(), COpWindowLink::kStateGone);
        link.Status("ignored");  // a failed link ignores display commands
        // Releasing the event before the scope ends lets the still-blocked Open return before the
        // link and backend are destroyed.
        stuck->release.Set();
    }
}

// Each round tries the unit 20 times with one clock sleep per try, then asks the user. "Ok" starts
// a second round and "Abort" ends it, giving 40 tries, 40 sleeps and the waiting text twice.
TEST_F(FrameTest, DiscWaitPromptsAfterTwentyTriesAndAbortEndsTheOperation) {
    platform::ManualClock clock;
    window->QueueAnswer(true);   // "Ok": try again
    window->QueueAnswer(false);  // "Abort"
    int tries = 0;
    DiscWaitTexts texts{"Examining disc type", "Waiting for a blank CD-R disc", "Please insert a blank CD-R disc",
                        "into the selected drive."};
    TestOperation op(window->Factory(), [&](TestOperation& self, CCDRJob& job) {
        return self.WaitForDisc(job, 2, texts, [&] {
            ++tries;
            return false;
        });
    });
    op.SetClock(&clock);
    op.Run(job);
    EXPECT_EQ(tries, 40);
    EXPECT_EQ(clock.SleepCount(), 40);
    Lines t = window->Transcript();
    auto count = [&](const std::string& line) { return std::count(t.begin(), t.end(), line); };
    EXPECT_EQ(count("Ask Insert disc|Please insert a blank CD-R disc|into the selected drive.| -> Ok"), 1);
    EXPECT_EQ(count("Ask Insert disc|Please insert a blank CD-R disc|into the selected drive.| -> Abort"), 1);
    EXPECT_EQ(count("Text 2 Waiting for a blank CD-R disc"), 2);
    auto aborted = std::find(t.begin(), t.end(), "Status Operation aborted by user");
    ASSERT_NE(aborted, t.end());
    // Two lines after the abort status comes the not-successful verdict, so an abort from the
    // prompt ends the operation like an abort press.
    EXPECT_EQ(*(aborted + 2), "Status Error - operation was not successful.");
}

TEST_F(FrameTest, DiscWaitReturnsAsSoonAsTheUnitIsReady) {
    platform::ManualClock clock;
    int tries = 0;
    TestOperation op(window->Factory(), [&](TestOperation& self, CCDRJob& job) {
        // The unit is ready on the third try, so there are only two sleeps, one after each failed
        // try and none after success.
        return self.WaitForDisc(job, 2, {"Examining disc type", "w", "p1", "p2"}, [&] { return ++tries == 3; });
    });
    op.SetClock(&clock);
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpSuccess);
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(clock.SleepCount(), 2);
}

TEST_F(FrameTest, WorkerEndsWithResultThreeOnAbortAndReportsProgress) {
    TestOperation op(window->Factory(), [this](TestOperation& self, CCDRJob& job) {
        CWorker producer;
        // The producer keeps filling and committing 2048-byte blocks and checking for abort. Only
        // the abort pressed once the bar shows 4096 of 4096 ends its loop.
        EXPECT_TRUE(producer.Start([](CWorker& w) {
            w.SetTotal(4096);
            w.EnableProgress(true);
            for (;;) {
                auto block = w.GetOutputBlock(2048, true);
                w.AddProgress(static_cast<int64_t>(block.size));
                w.CommitOutput(2048);
                w.CheckAbort(true);
            }
        }, &self.Link(), job.texts.aborted, job.texts.outOfMemory, 1, 0));
        window->AbortWhen("Progress 1 4096 4096");
        producer.Send(CWorkerMessage::Create(kCodeNormal, 2048));
        producer.Send(CWorkerMessage::Create(kCodeNormal, 2048));
        int last = kResultOk;
        // Replies are reset and sent back until one carries a result other than ok or an end
        // notice. The loop also stops when no message comes back.
        while (WorkerMessagePtr m = producer.WaitReplyOrAbort()) {
            if (m->endNotice) break;
            last = m->result;
            if (last != kResultOk) break;
            m->Reset();
            producer.Send(std::move(m));
        }
        // After Stop, the last result must be the abort result, and the frame still shows a single
        // "aborted by user" status.
        producer.Stop();
        EXPECT_EQ(last, kResultAborted);
        return self.Aborted(job) ? kOpAborted : kOpSuccess;
    });
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpAborted);
    Lines t = window->Transcript();
    EXPECT_EQ(std::count(t.begin(), t.end(), "Status Operation aborted by user"), 1);
}

TEST(Formats, ElapsedTimeAndScsiErrorLine) {
    EXPECT_EQ(FormatElapsed(0), "0:00");
    EXPECT_EQ(FormatElapsed(65), "1:05");
    // Minutes are not folded into hours, so 3600 seconds shows as 60:00.
    EXPECT_EQ(FormatElapsed(3600), "60:00");
    GeneralTexts texts;
    // The error code is written in lowercase hex (1004 is 3ec), and the command, code and
    // qualifier bytes as two hex digits each.
    EXPECT_EQ(FormatScsiErrorLine(texts, 1004, 0x2A, 0x0C, 0x09), "SCSI error (3ec):  Cmd 2a, Code 0c, Qualifier 09");
}

}  // namespace
}  // namespace vantrel::engine
