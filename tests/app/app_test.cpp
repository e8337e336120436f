// The desktop program driven through its real widgets: the start screen loop and its keys, the
// wizard frame's Back and Cancel, help during an operation, one operation at a time, and the
// data CD wizard writing the disc that vantrel-cli data writes of the same files.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/about_dialog.h"
#include "app/cdr_app.h"
#include "app/data_cd_wizard.h"
#include "app/main_frame.h"
#include "app/start_screen.h"
#include "opwindow/brasket/op_dialog.h"
#include "platform/clock.h"
#include "tests/app/widget_script.h"
#include "tests/opwindow/qt_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"
#include "tests/app/app_test_support.h"

namespace vantrel::app {
namespace {

// Every result of the start screen reaches its task: the wizards come back to the start
// screen, the windows and dialogs leave the user in the main window, Exit closes it.
TEST_F(AppTest, StartScreenLoopDispatchesEveryResult) {
    enum class After { kStartScreenAgain, kMainWindow, kClosed };
    struct Case {
        int area;
        std::function<Script::Step()> task;  // what the user meets and how they end it
        After after;
        QString window = {};  // the layout window the task leaves open
    };
    const auto not_built = [] { return AnswerBox("OK"); };
    const auto back_out_of_wizard = [] {
        return When<CWizard>([](CWizard* w) { WizardButton(w, QWizard::CustomButton1)->click(); });
    };
    const auto close_about = [] { return When<CAboutDialog>([](CAboutDialog* d) { d->accept(); }); };
    const Case cases[] = {
        {0, back_out_of_wizard, After::kStartScreenAgain}, {1, back_out_of_wizard, After::kStartScreenAgain},
        {2, back_out_of_wizard, After::kStartScreenAgain}, {3, back_out_of_wizard, After::kStartScreenAgain},
        {4, back_out_of_wizard, After::kStartScreenAgain}, {5, nullptr, After::kMainWindow, "Data CD Layout"},
        {6, nullptr, After::kMainWindow, "Audio CD Layout"}, {7, nullptr, After::kMainWindow, "Advanced CD Layout"},
        // The utilities window reads the disc of the first drive, which holds none.
        {8, [] { return AnswerBox("Cancel"); }, After::kMainWindow, "Utilities"},    {9, not_built, After::kMainWindow},
        {10, close_about, After::kMainWindow},            {11, nullptr, After::kClosed},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.area);
        Frame().show();
        std::vector<Script::Step> steps = {When<CStartScreen>([&c](CStartScreen* s) { ClickArea(s, c.area); })};
        if (c.task) steps.push_back(c.task());
        if (c.after == After::kStartScreenAgain) steps.push_back(PressOnStartScreen(Qt::Key_Escape));
        Script script(std::move(steps));
        Frame().RunStartScreenLoop();
        EXPECT_TRUE(script.Finished());
        PumpUntil([] { return FindVisibleTopLevel<CStartScreen>() == nullptr; }, 200);
        QCoreApplication::processEvents();
        EXPECT_EQ(Frame().isVisible(), c.after != After::kClosed);
        if (!c.window.isEmpty()) {
            QMdiSubWindow* active = Frame().MdiArea()->activeSubWindow();
            EXPECT_EQ(active ? active->widget()->windowTitle() : QString(), c.window);
        }
    }
}

// The keys of the start screen and its pictures: Escape and pictures that cannot be drawn go
// to the main window (not the start screen again for ever); Enter chooses only a highlighted
// area.
TEST_F(AppTest, StartScreenKeysAndMissingPictures) {
    struct Case {
        const char* name;
        bool pictures_fail;
        std::vector<Script::Step> steps;
        int result;
    };
    QString error_text;
    std::vector<Case> cases;
    cases.push_back({"escape", false, {PressOnStartScreen(Qt::Key_Escape)}, kStartMainWindow});
    cases.push_back({"enter without highlight does nothing",
                     false,
                     {PressOnStartScreen(Qt::Key_Return),
                      When<CStartScreen>([](CStartScreen* s) {
                          EXPECT_TRUE(s->isVisible());
                          EXPECT_EQ(s->Highlighted(), -1);
                          Hover(s, 4);
                          EXPECT_EQ(s->Highlighted(), 4);
                          QTest::keyClick(s, Qt::Key_Return);
                      })},
                     kStartSystemTest});
    cases.push_back({"pictures fail", true, {AnswerBox("OK", &error_text)}, kStartMainWindow});
    Start();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStartScreen screen(&Frame(), c.pictures_fail ? CStartScreen::PictureSource([](int) { return QPixmap(); })
                                                      : CStartScreen::PictureSource());
        Script script(std::move(c.steps));
        EXPECT_EQ(screen.Run(), c.result);
        EXPECT_TRUE(script.Finished());
    }
    EXPECT_EQ(error_text, kStartPicturesError);
}

// Cancel asks before the wizard ends; No keeps it open. Back on the first page leaves without
// the question, and the start screen comes back.
TEST_F(AppTest, WizardCancelAsksAndBackOnFirstPageReturnsToStartScreen) {
    Start();
    QString question;
    bool still_open_after_no = false;
    Script script({
        When<CStartScreen>([](CStartScreen* s) { ClickArea(s, 0); }),
        When<CDataCdWizard>([](CDataCdWizard* w) { WizardButton(w, QWizard::CancelButton)->click(); }),
        AnswerBox("No", &question),
        When<CDataCdWizard>([&](CDataCdWizard* w) {
            still_open_after_no = w->isVisible();
            WizardButton(w, QWizard::CancelButton)->click();
        }),
        AnswerBox("Yes"),
        When<CStartScreen>([](CStartScreen* s) { ClickArea(s, 0); }),
        When<CDataCdWizard>([](CDataCdWizard* w) {
            EXPECT_TRUE(WizardButton(w, QWizard::CustomButton1)->isVisible());
            WizardButton(w, QWizard::CustomButton1)->click();
        }),
        PressOnStartScreen(Qt::Key_Escape),
    });
    Frame().RunStartScreenLoop();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(question, kCancelQuestion);
    EXPECT_TRUE(still_open_after_no);
}

// The operation window's help request shows its page while help is suspended for the running
// operation, and leaves help suspended: the rest of the operation still shows no help. A topic
// without a context id opens the default page.
TEST_F(AppTest, OperationWindowHelpLeavesHelpSuspended) {
    fs::create_directories(dir_ / "help");
    std::ofstream(dir_ / "help" / "index.html") << "<p>default page</p>";
    std::ofstream(dir_ / "help" / "208.html") << "<p>page 208</p>";
    Start("HTML_Help=\"" + (dir_ / "help").string() + "\"\n");
    struct Case {
        int topic;
        const char* page;
    };
    for (const Case c : {Case{1, "208.html"}, Case{3, "index.html"}}) {
        SCOPED_TRACE(c.topic);
        app_->Help().SuspendHelp(1);  // as while an operation runs
        app_->Help().HandleOpWindowRequest(c.topic, nullptr);
        ASSERT_NE(app_->Help().Window(), nullptr);
        EXPECT_TRUE(app_->Help().Window()->source().toLocalFile().endsWith(c.page));
        EXPECT_TRUE(app_->Help().Suspended());
        EXPECT_FALSE(app_->Help().ShowHelp(0));
    }
    app_->Help().SuspendHelp(0);
    EXPECT_TRUE(app_->Help().ShowHelp(0));
}

// While an operation runs the GUI keeps dispatching events, so another window can ask for a
// second one: it is refused with a message, and the first goes on.
TEST_F(AppTest, ASecondOperationIsRefusedWhileOneRuns) {
    Start();
    QString message;
    bool second_ran = false;
    bool second_started = true;
    Script script({AnswerBox("OK", &message)});
    const bool first = app_->RunOperationCommand([&] {
        second_started = app_->RunOperationCommand([&] { second_ran = true; });
    });
    EXPECT_TRUE(first);
    EXPECT_FALSE(second_started);
    EXPECT_FALSE(second_ran);
    EXPECT_EQ(message, kOperationRunning);
    EXPECT_TRUE(app_->RunOperationCommand([] {}));
}

// A wizard root folder without the pictures shows the error once per run; the wizards work
// without pictures.
TEST_F(AppTest, MissingWizardPicturesWarnOnce) {
    fs::create_directories(dir_ / "pictures");
    Start("Wizard_Root=\"" + (dir_ / "pictures").string() + "/\"\n");
    int errors = 0;
    for (int run = 0; run < 2; ++run) {
        CDataCdWizard wizard(*app_, &Frame());
        Script script({{[] { return FindVisibleTopLevel<QMessageBox>() != nullptr; },
                        [&errors] {
                            QString text;
                            if (TryAnswerMessageBox("OK", &text) && text == kWizardGraphicsError) ++errors;
                        }}});
        wizard.LoadPictures();
        EXPECT_FALSE(wizard.RecorderPage()->HasPicture());
    }
    EXPECT_EQ(errors, 1);
}

// "Create CD now" on the default virtual recorder writes the disc vantrel-cli data writes of the
// same files on the same date.
TEST_F(AppTest, DataCdWizardWritesTheDiscOfCliData) {
    const fs::path disc = dir_ / "disc.vdisc";
    const auto fresh_disc = [&] {
        fs::remove(disc);
        ASSERT_EQ(Cli("vdisc create --type cdr74 " + test_process::ShellQuote(disc)).exit_code, 0);
    };
    const auto export_disc = [&](const fs::path& out) {
        const auto run = Cli("vdisc export " + test_process::ShellQuote(disc) + " --iso " + test_process::ShellQuote(out));
        EXPECT_EQ(run.exit_code, 0) << run.output;
        return test_files::ReadBytes(out);
    };
    fresh_disc();
    std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc.string() << "\"\n[target 1]\nprofile = mmc-cdrom\n";
    ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    fs::create_directories(dir_ / "src" / "docs");
    std::ofstream(dir_ / "src" / "readme.txt") << "first session\n";
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    std::ofstream(dir_ / "src" / "docs" / "big.bin", std::ios::binary) << big;
    Start();

    CDataCdWizard wizard(*app_, &Frame());
    bool window_closed = false;
    Script script({
        When<CDataCdWizard>([&](CDataCdWizard* w) {
            w->FilesPage()->AddPath(QString::fromStdString((dir_ / "src").string()));
            while (w->nextId() != -1) w->next();
            WizardButton(w, QWizard::FinishButton)->click();
        }),
        {[] {
             auto* dialog = FindVisibleTopLevel<brasket::COpDialog>();
             auto* close = dialog ? dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose)) : nullptr;
             return close && close->isEnabled();
         },
         [&] {
             FindVisibleTopLevel<brasket::COpDialog>()->findChild<QPushButton*>(QString::number(brasket::kIdClose))->click();
             window_closed = true;
         }},
    });
    EXPECT_EQ(wizard.Execute(), WizardEnd::kStartScreen);
    EXPECT_TRUE(window_closed);
    const auto from_wizard = export_disc(dir_ / "wizard.iso");

    fresh_disc();
    const auto run = Cli("data --recorder vcd0 --yes --date @" + std::to_string(kFixedDate) + " " +
                         test_process::ShellQuote(dir_ / "src"));
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const auto from_cli = export_disc(dir_ / "cli.iso");
    ASSERT_FALSE(from_cli.empty());
    EXPECT_TRUE(from_wizard == from_cli);
    ::unsetenv("VANTREL_VIRTUAL_BUS");
}

}  // namespace
}  // namespace vantrel::app
