// The engine frame in the Qt form: a test operation runs on a job thread while the GUI thread
// waits with its main window disabled; its window is the libbrasket dialog, its questions are
// message boxes on the GUI thread.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <atomic>

#include "frame/job_thread.h"
#include "frame/operation.h"
#include "opwindow/brasket/op_dialog.h"
#include "opwindow/brasket/text_progress_ctrl.h"
#include "opwindow/qt_frame/brasket_op_window.h"
#include "opwindow/qt_frame/gui_job_wait.h"
#include "opwindow/qt_frame/merrow.h"
#include "qt_test_support.h"

namespace {

using namespace vantrel;
using brasket::COpDialog;
using vantrel::testing_qt::AnswerMessageBox;
using vantrel::testing_qt::App;
using vantrel::testing_qt::FindVisibleTopLevel;
using vantrel::testing_qt::PumpUntil;
using vantrel::testing_qt::TryAnswerMessageBox;

// TestOperation lets each test supply the operation's work as a lambda, while the window it asks
// for stays fixed. The using-declaration makes Aborted public, so a body that holds only a
// TestOperation reference can poll it from the job thread.
class TestOperation : public engine::COperation {
public:
    using Body = std::function<int(TestOperation&, engine::CCDRJob&)>;
    explicit TestOperation(Body body) : body_(std::move(body)) {}
    using engine::COperation::Aborted;

protected:
    // The window asks for one bar and two lines. The first test expects this layout to choose
    // template 20107, to show bar 1's text in kIdBar1, and to show the final "Finished." in the
    // label kIdLine2.
    WindowSetup Window(const engine::CCDRJob&) const override {
        WindowSetup s;
        s.kind = engine::kKindWriteDataCd;
        s.title = "Test operation";
        s.bars[0] = "Progress:";
        s.lines[0] = "Elapsed time:";
        s.lines[1] = "Operation:";
        s.barModes[0] = 1;
        s.operationLine = 2;
        return s;
    }
    // Perform hands the job to the stored body, and the tests later compare what the body returns
    // with op.Result().
    int Perform(engine::CCDRJob& job) override { return body_(*this, job); }

private:
    Body body_;
};

// Collects the rows of the status list from top to bottom. It expects the dialog to have a
// QListWidget child whose object name is kIdList.
QStringList Messages(COpDialog* dialog) {
    QStringList out;
    auto* list = dialog->findChild<QListWidget*>(QString::number(brasket::kIdList));
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Runs the GUI side of a test as a chain of steps on a timer while the launcher waits.
class Script {
public:
    // Steps run strictly in order. A step that returns false is retried on the next tick, so a
    // step can act as a wait condition before the steps after it.
    void Step(std::function<bool()> step) { steps_.push_back(std::move(step)); }
    // The timer fires only while something processes events on this thread. In these tests that is
    // the wait inside launcher.RunOperation, so Start must be called before the run.
    void Start() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Once every step has passed, later ticks do nothing, but the timer keeps firing until
            // the Script is destroyed.
            if (next_ < steps_.size() && steps_[next_]()) ++next_;
        });
        timer_.start();
    }
    // True only if every step returned true. The tests check it after the run to catch a run that
    // ended before the GUI side finished.
    bool Done() const { return next_ == steps_.size(); }

private:
    std::vector<std::function<bool()>> steps_;
    size_t next_ = 0;
    QTimer timer_;
};

class QtFrameTest : public ::testing::Test {
protected:
    // Creates the shared QApplication once for the suite, before InitMerrow.
    static void SetUpTestSuite() {
        App();
        InitMerrow();
    }
    void SetUp() override {
        main_window.resize(400, 300);
        main_window.show();
        // Each test gets a freshly shown main window, and the op window is installed against it
        // before any run.
        opwindow::InstallBrasketOpWindow(&main_window);
    }
    // Resets the default op-window factory and waits until no operation dialog is visible, so
    // FindVisibleTopLevel in the next test cannot find a dialog left over from this one.
    void TearDown() override {
        engine::SetDefaultOpWindowFactory(nullptr);
        PumpUntil([] { return FindVisibleTopLevel<COpDialog>() == nullptr; });
        QCoreApplication::processEvents();
    }

    QWidget main_window;
    engine::CCDRJob job;
    std::vector<int> help_calls;
    // The first hook ignores its call. The second records each flag it receives, in call order,
    // for the test to compare.
    opwindow::HelpHooks hooks{[] {}, [this](int flag) { help_calls.push_back(flag); }};
};

TEST_F(QtFrameTest, OperationRunsInTheDialogAndAbortPressedTwiceGivesOneAbortLine) {
    // Atomic because the body writes it on the job thread while the first script step reads it on
    // the GUI thread.
    std::atomic<bool> saw_progress{false};
    TestOperation op([&](TestOperation& self, engine::CCDRJob& j) {
        self.Link().Status("step one");
        self.Link().Progress(3, 10, 1);
        saw_progress = true;
        // Work until the user aborts (bounded so that a broken test cannot hang).
        for (int i = 0; i < 2000 && !self.Aborted(j); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Aborted is checked again because the loop can also end at its bound of 2000 × 5 ms,
        // about 10 s, and that case reports kOpSuccess.
        return self.Aborted(j) ? engine::kOpAborted : engine::kOpSuccess;
    });

    COpDialog* dialog = nullptr;
    bool main_disabled_during_run = false;
    QString bar_text;
    Script script;
    // Waits for both the dialog and the body's first progress report, so step two reads a bar that
    // has already been sent "3 of 10".
    script.Step([&] { return (dialog = FindVisibleTopLevel<COpDialog>()) != nullptr && saw_progress; });
    script.Step([&] {
        auto* bar = dialog->findChild<brasket::CTextProgressCtrl*>(QString::number(brasket::kIdBar1));
        bar_text = bar->Text();
        // Sampled while the job is still running, because RunOperation re-enables the main window
        // before it returns.
        main_disabled_during_run = !main_window.isEnabled();
        return bar_text == "3 of 10";
    });
    script.Step([&] {
        EXPECT_EQ(dialog->TemplateId(), 20107);
        // The click blocks in the confirmation box's own loop, so the answer is queued first. A
        // zero-delay timer fires inside that loop and presses OK.
        QTimer::singleShot(0, [] { AnswerMessageBox("OK"); });
        dialog->findChild<QPushButton*>(QString::number(brasket::kIdAbort))->click();
        // A second press: Abort is disabled now, and the close box does nothing.
        dialog->findChild<QPushButton*>(QString::number(brasket::kIdAbort))->click();
        // With Abort already disabled and Close not yet enabled, the close box is expected to do
        // nothing, so the dialog is still there for step four.
        dialog->close();
        return true;
    });
    script.Step([&] {
        auto* close = dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose));
        // Close is enabled only once the operation has ended, so this step is retried until then.
        if (!close->isEnabled()) return false;
        EXPECT_EQ(dialog->findChild<QLabel*>(QString::number(brasket::kIdLine2))->text(), "Finished.");
        // Two Abort presses must give exactly one abort line, followed by the failure verdict.
        EXPECT_EQ(Messages(dialog), (QStringList{"step one", "Operation aborted by user",
                                                "Error - operation was not successful."}));
        close->click();
        return true;
    });
    script.Start();

    // RunOperation blocks here. The job runs on a job thread while the waiter processes GUI
    // events, and that is what drives the script's timer.
    opwindow::CGuiJobThreadWaiter waiter(&main_window, hooks);
    std::vector<std::string> stops;
    engine::CJobLauncher launcher(waiter, [&](const std::string& m) { stops.push_back(m); });
    EXPECT_TRUE(launcher.RunOperation(&op, &job));
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(main_disabled_during_run);
    EXPECT_TRUE(main_window.isEnabled());
    // The second hook is expected to be called with 1 and then with 0 during one run.
    EXPECT_EQ(help_calls, (std::vector<int>{1, 0}));
    EXPECT_EQ(op.Result(), engine::kOpAborted);
    EXPECT_TRUE(stops.empty());
}

TEST_F(QtFrameTest, SuccessfulOperationShowsTheVerdictAndWaitsForClose) {
    TestOperation op([](TestOperation& self, engine::CCDRJob&) {
        // The body only reports 0 of 0. The test expects the finished success to fill bar 1
        // anyway: "100 of 100" at kRangeHigh.
        self.Link().Progress(0, 0, 1);
        return engine::kOpSuccess;
    });
    COpDialog* dialog = nullptr;
    Script script;
    script.Step([&] {
        dialog = FindVisibleTopLevel<COpDialog>();
        return dialog && dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose))->isEnabled();
    });
    script.Step([&] {
        auto* bar = dialog->findChild<brasket::CTextProgressCtrl*>(QString::number(brasket::kIdBar1));
        EXPECT_EQ(bar->Text(), "100 of 100");
        EXPECT_EQ(bar->Pos(), brasket::CTextProgressCtrl::kRangeHigh);
        EXPECT_EQ(Messages(dialog), (QStringList{"Operation was successful."}));
        EXPECT_FALSE(dialog->findChild<QPushButton*>(QString::number(brasket::kIdAbort))->isEnabled());
        dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose))->click();
        return true;
    });
    script.Start();
    opwindow::CGuiJobThreadWaiter waiter(&main_window, hooks);
    // A null stop callback is accepted when the test does not check stop messages.
    engine::CJobLauncher launcher(waiter, nullptr);
    EXPECT_TRUE(launcher.RunOperation(&op, &job));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(op.Result(), engine::kOpSuccess);
}

TEST_F(QtFrameTest, QuestionFromTheJobThreadIsAMessageBoxOnTheGuiThread) {
    int answer = -1;
    TestOperation op([&](TestOperation&, engine::CCDRJob&) {
        // Ask is called on the job thread. The test expects it to appear as a QMessageBox on the
        // GUI thread and to return the index of the pressed button.
        engine::CMessageDialog dialog(engine::kIconWarning);
        answer = dialog.Ask("Continue", "Abort", "Multisession error", "Error reading the existing multisession tree.",
                            "Continue with writing operation?");
        return engine::kOpSuccess;
    });
    QString text;
    QMessageBox::Icon icon{};
    Script script;
    // TryAnswerMessageBox does not pump events, so the timer polls it until a box is open. The two
    // question parts are expected to be joined with a newline.
    script.Step([&] { return TryAnswerMessageBox("Continue", &text, &icon); });
    script.Step([&] {
        COpDialog* dialog = FindVisibleTopLevel<COpDialog>();
        // The dialog may not exist yet on a given tick, so each lookup is guarded and the step
        // returns false until Close is enabled.
        auto* close = dialog ? dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose)) : nullptr;
        if (!close || !close->isEnabled()) return false;
        close->click();
        return true;
    });
    script.Start();
    opwindow::CGuiJobThreadWaiter waiter(&main_window, hooks);
    engine::CJobLauncher launcher(waiter, nullptr);
    EXPECT_TRUE(launcher.RunOperation(&op, &job));
    // "Continue" is the first button passed to Ask, so its expected answer is 0.
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(text, "Error reading the existing multisession tree.\nContinue with writing operation?");
    EXPECT_EQ(icon, QMessageBox::Warning);
}

}  // namespace
