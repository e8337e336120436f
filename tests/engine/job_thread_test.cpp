// Job threads with the command line's wait: the operation runs on a thread of its own, the
// launcher returns after it; a refused thread shows the stop message and runs nothing.
#include <gtest/gtest.h>

#include <thread>

#include "frame/job_thread.h"
#include "frame/recording_op_window.h"
#include "platform/thread.h"

namespace vantrel::engine {
namespace {

// Records which thread Perform ran on and reports 333000 through ResultWord, the value
// RunVolumeSizing hands back as the size.
class SizingOperation : public COperation {
public:
    explicit SizingOperation(OpWindowFactory factory) : COperation(std::move(factory)) {}
    uint32_t ResultWord() const override { return size_; }
    std::thread::id ranOn;

protected:
    WindowSetup Window(const CCDRJob&) const override {
        WindowSetup s;
        s.title = "Sizing";
        s.lines[0] = "Operation:";
        return s;
    }
    int Perform(CCDRJob&) override {
        ranOn = std::this_thread::get_id();
        size_ = 333000;
        return kOpSuccess;
    }

private:
    uint32_t size_ = 0;
};

// Auto-close keeps Run from waiting for the user at the end. TearDown turns off the thread-failure
// switch so one test's refusal does not reach the next. The launcher's stop callback collects each
// message it shows.
struct JobThreadTest : ::testing::Test {
    void SetUp() override {
        window = std::make_shared<CRecordingOpWindow>();
        window->SetAutoClose(true);
    }
    void TearDown() override { platform::SetThreadCreationFailsForTesting(false); }
    std::shared_ptr<CRecordingOpWindow> window;
    CCDRJob job;
    CPlainJobThreadWaiter waiter;
    std::vector<std::string> stops;
    CJobLauncher launcher{waiter, [this](const std::string& m) { stops.push_back(m); }};
};

TEST_F(JobThreadTest, OperationRunsOnItsOwnThreadAndSizingHandsBackResultAndSize) {
    SizingOperation op(window->Factory());
    EXPECT_TRUE(launcher.RunOperation(&op, &job));
    // A different thread id shows the operation ran on a thread of its own, and the launcher
    // returned only after it had finished.
    EXPECT_NE(op.ranOn, std::this_thread::get_id());
    EXPECT_EQ(op.Result(), kOpSuccess);
    EXPECT_TRUE(window->Closed());

    SizingOperation sizing(window->Factory());
    uint32_t size = 0;
    EXPECT_EQ(launcher.RunVolumeSizing(&sizing, &job, size), kOpSuccess);
    EXPECT_EQ(size, 333000u);
    EXPECT_TRUE(stops.empty());
}

// With thread creation refused, neither launcher call runs the operation. Result stays kOpNotRun,
// sizing returns 1 without touching size (still 7), each call shows the stop message once, and no
// window is opened.
TEST_F(JobThreadTest, RefusedThreadShowsTheStopMessageAndRunsNothing) {
    platform::SetThreadCreationFailsForTesting(true);
    SizingOperation op(window->Factory());
    EXPECT_FALSE(launcher.RunErase(&op, &job));
    EXPECT_EQ(op.Result(), kOpNotRun);
    uint32_t size = 7;
    EXPECT_EQ(launcher.RunVolumeSizing(&op, &job, size), 1);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(stops, (std::vector<std::string>{"Unable to initialize the CD-R/RW engine thread!",
                                               "Unable to initialize the CD-R/RW engine thread!"}));
    EXPECT_EQ(window->Opened(), 0);
}

}  // namespace
}  // namespace vantrel::engine
