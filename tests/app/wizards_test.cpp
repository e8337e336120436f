// The audio CD, copy, erase and system test wizards driven through their pages against the
// virtual drives, each running its operation to the end: the discs they leave are compared
// with what vantrel-cli makes of the same sources.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QPushButton>

#include "app/audio_cd_wizard.h"
#include "app/data_cd_wizard.h"
#include "app/copy_wizard.h"
#include "app/erase_wizard.h"
#include "app/system_test_wizard.h"
#include "app/data_layout_window.h"
#include "app/track_views.h"
#include "layout/audio_file_probe.h"
#include "layout/project_file.h"
#include "frame/event_log.h"
#include "opwindow/brasket/op_dialog.h"
#include "tests/app/app_test_support.h"
#include "tests/support/file_bytes.h"

namespace vantrel::app {
namespace {

using test_process::ShellQuote;

QPushButton* OpCloseButton() {
    auto* dialog = FindVisibleTopLevel<brasket::COpDialog>();
    return dialog ? dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose)) : nullptr;
}

// Waits for the operation window to end, keeps its status lines and closes it.
Script::Step CloseOperationWindow(QStringList& status) {
    return {[] { return OpCloseButton() && OpCloseButton()->isEnabled(); },
            [&status] {
                if (auto* list = FindVisibleTopLevel<brasket::COpDialog>()->findChild<QListWidget*>())
                    for (int i = 0; i < list->count(); ++i) status << list->item(i)->text();
                OpCloseButton()->click();
            }};
}

// The reader (target 1) in a list of units.
void ChooseReader(QComboBox* units) {
    const int reader = units->findText("VIRTUAL CD-ROM", Qt::MatchContains);
    ASSERT_GE(reader, 0);
    units->setCurrentIndex(reader);
}

// Next through every page, then Finish.
void FinishWizard(QWizard* wizard) {
    while (wizard->nextId() != -1) wizard->next();
    WizardButton(wizard, QWizard::FinishButton)->click();
}

class WizardsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        fs::create_directories(dir_ / "src");
        test_files::WriteText(dir_ / "src" / "readme.txt", "the pressed disc\n");
        test_files::WriteBytes(dir_ / "src" / "noise.bin", test_files::Noise(300000, 7));
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << Disc().string()
                                        << "\"\nblank_seconds_per_minute = 0.01\n[target 1]\nprofile = mmc-cdrom\n"
                                        << "disc = \"" << (dir_ / "pressed.vdisc").string() << "\"\n"
                                        << "[target 2]\nprofile = mmc-dvdrw\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
        Run("iso -o " + ShellQuote(dir_ / "pressed.iso") + " -V PRESSED " + ShellQuote(dir_ / "src"));
        Run("vdisc import --iso " + ShellQuote(dir_ / "pressed.iso") + " " + ShellQuote(dir_ / "pressed.vdisc"));
        FreshDisc();
    }
    void TearDown() override {
        AppTest::TearDown();
        ::unsetenv("VANTREL_VIRTUAL_BUS");
    }
    fs::path Disc() const { return dir_ / "disc.vdisc"; }
    static void Run(const std::string& args) {
        const auto run = Cli(args);
        ASSERT_EQ(run.exit_code, 0) << args << "\n" << run.output;
    }
    // A blank CD-RW in the recorder.
    void FreshDisc() {
        fs::remove(Disc());
        Run("vdisc create --type cdrw74 " + ShellQuote(Disc()));
    }
    std::string DiscInfo() const { return Cli("vdisc info " + ShellQuote(Disc())).output; }
    std::vector<uint8_t> ExportBin(const std::string& name) const {
        const fs::path cue = dir_ / (name + ".cue");
        const auto run = Cli("vdisc export " + ShellQuote(Disc()) + " --cue " + ShellQuote(cue));
        EXPECT_EQ(run.exit_code, 0) << run.output;
        return test_files::ReadBytes(dir_ / (name + ".bin"));
    }
};

// Two audio files through the audio CD wizard ("Create CD now") give the disc vantrel-cli write
// gives of the same files; the track page refuses to go on without a track.
TEST_F(WizardsTest, AudioCdWizardWritesTheDiscOfCliWrite) {
    std::vector<uint8_t> tone(44100 * 4 * 5);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<uint8_t>(i * 13 + i / 4093);
    test_files::WriteBytes(dir_ / "a.wav", test_files::CdWave(tone));
    test_files::WriteBytes(dir_ / "b.wav", test_files::CdWave(test_files::Noise(44100 * 4 * 6 + 1000, 3)));
    Start();
    QString refusal;
    QStringList status;
    CAudioCdWizard wizard(*app_, &Frame());
    Script script({
        When<CAudioCdWizard>([](CAudioCdWizard* w) {
            w->next();
            w->next();  // the track page without tracks
        }),
        AnswerBox("OK", &refusal),
        When<CAudioCdWizard>([this](CAudioCdWizard* w) {
            EXPECT_EQ(w->currentPage(), w->TracksPage());
            EXPECT_TRUE(w->TracksPage()->AddFile(QString::fromStdString((dir_ / "a.wav").string())));
            EXPECT_TRUE(w->TracksPage()->AddFile(QString::fromStdString((dir_ / "b.wav").string())));
            // The write options page's verify box: the disc is read back after the write.
            QCheckBox* verify = nullptr;
            for (auto* box : w->findChildren<QCheckBox*>())
                if (box->text() == "&Verify the disc after writing") verify = box;
            ASSERT_NE(verify, nullptr);
            verify->setChecked(true);
            FinishWizard(w);
        }),
        CloseOperationWindow(status),
    });
    EXPECT_EQ(wizard.Execute(), WizardEnd::kStartScreen);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(refusal, kNoTracks);
    EXPECT_TRUE(status.contains("Operation was successful.")) << status.join("\n").toStdString();
    EXPECT_FALSE(status.filter(QRegularExpression("^Verified: ")).isEmpty()) << status.join("\n").toStdString();
    const std::string wizard_info = DiscInfo();
    const auto wizard_bin = ExportBin("wizard");

    FreshDisc();
    Run("write --recorder vcd0 --yes --finalize close-session " + ShellQuote(dir_ / "a.wav") + " " +
        ShellQuote(dir_ / "b.wav"));
    EXPECT_EQ(wizard_info, DiscInfo());
    EXPECT_NE(wizard_info.find("AUDIO"), std::string::npos) << wizard_info;
    const auto cli_bin = ExportBin("cli");
    ASSERT_FALSE(cli_bin.empty());
    EXPECT_TRUE(wizard_bin == cli_bin);
}

// A direct copy of the pressed disc in the reader onto the blank disc in the recorder: the copy
// holds the same volume; the wizard then asks whether to copy again.
TEST_F(WizardsTest, CopyWizardCopiesTheDiscInTheReader) {
    Start();
    QStringList status;
    QString again;
    CCopyWizard wizard(*app_, &Frame());
    Script script({
        When<CCopyWizard>([](CCopyWizard* w) {
            w->ProcedureButton(kCopyDirect)->setChecked(true);
            w->next();
            ASSERT_EQ(w->currentPage(), w->DrivesPage());
            ChooseReader(w->DrivesPage()->Source()->Units());
            FinishWizard(w);
        }),
        CloseOperationWindow(status),
        AnswerBox("No", &again),
    });
    EXPECT_EQ(wizard.Execute(), engine::kOpSuccess);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(again, kCopyAgainQuestion);
    EXPECT_TRUE(status.contains("Operation was successful.")) << status.join("\n").toStdString();
    const auto run = Cli("vdisc export " + ShellQuote(Disc()) + " --iso " + ShellQuote(dir_ / "copy.iso"));
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_TRUE(test_files::ReadBytes(dir_ / "copy.iso") == test_files::ReadBytes(dir_ / "pressed.iso"));
}

// The copy wizard's pages for each procedure: the source drive and the recorder share one page,
// which shows only the drives the procedure uses.
TEST_F(WizardsTest, CopyWizardPagesFollowTheProcedure) {
    struct Case {
        int procedure;
        QStringList pages;
        bool source, recorder;
    };
    const QString drives = "Source and Destination";
    const Case cases[] = {
        {kCopyDirect, {"Copy Procedure", drives, "Write Options", "Ready to Copy"}, true, true},
        {kCopyBuffered, {"Copy Procedure", "CD Image File", drives, "Write Options", "Ready to Copy"}, true, true},
        {kCopyFromImage, {"Copy Procedure", "Source Image File", drives, "Write Options", "Ready to Copy"}, false, true},
        {kCopyToImage, {"Copy Procedure", "CD Image File", drives, "Ready to Copy"}, true, false},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        CCopyWizard wizard(*app_, &Frame());
        wizard.ProcedureButton(c.procedure)->setChecked(true);
        wizard.SourceImageEdit()->setText("saved.cdi");
        wizard.show();
        QStringList pages = {wizard.currentPage()->title()};
        while (wizard.nextId() != -1) {
            wizard.next();
            pages << wizard.currentPage()->title();
            if (wizard.currentPage() != wizard.DrivesPage()) continue;
            EXPECT_EQ(wizard.DrivesPage()->Source()->isVisible(), c.source);
            EXPECT_EQ(wizard.DrivesPage()->Recorder()->isVisible(), c.recorder);
            EXPECT_TRUE(wizard.DrivesPage()->isComplete());
        }
        EXPECT_EQ(pages, c.pages);
        wizard.hide();
    }
}

// The start page's two simulation choices reach the copy: "Simulate the copy only" leaves the
// recorder's disc blank, "Simulate the copy first, then copy" simulates and then writes the copy.
// The disc stays in the recorder between the two (eject after writing is off).
TEST_F(WizardsTest, CopyWizardSimulationChoices) {
    struct Case {
        const char* name;
        QRadioButton* (CCopyWizard::*choice)() const;
        bool written;
    };
    const Case cases[] = {{"simulate only", &CCopyWizard::SimulateOnlyButton, false},
                          {"simulate, then copy", &CCopyWizard::SimulateThenCopyButton, true}};
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string blank = DiscInfo();  // the simulation before leaves the disc blank
        QStringList status;
        QString again;
        CCopyWizard wizard(*app_, &Frame());
        Script script({
            When<CCopyWizard>([&c](CCopyWizard* w) {
                w->ProcedureButton(kCopyDirect)->setChecked(true);
                w->next();
                ASSERT_EQ(w->currentPage(), w->DrivesPage());
                ChooseReader(w->DrivesPage()->Source()->Units());
                while (w->nextId() != -1) {
                    w->next();
                    for (auto* box : w->currentPage()->findChildren<QCheckBox*>())
                        if (box->text() == "&Eject the disc after writing") box->setChecked(false);
                }
                (w->*c.choice)()->setChecked(true);
                WizardButton(w, QWizard::FinishButton)->click();
            }),
            CloseOperationWindow(status),
            AnswerBox("No", &again),
        });
        EXPECT_EQ(wizard.Execute(), engine::kOpSuccess);
        EXPECT_TRUE(script.Finished());
        EXPECT_EQ(again, kCopyAgainQuestion);
        const std::string lines = status.join("\n").toStdString();
        EXPECT_TRUE(status.contains("Simulated write mode enabled")) << lines;
        EXPECT_EQ(status.contains("Performing real write operation"), c.written) << lines;
        EXPECT_TRUE(status.contains("Operation was successful.")) << lines;
        if (!c.written) {
            EXPECT_EQ(DiscInfo(), blank);
            continue;
        }
        const auto run = Cli("vdisc export " + ShellQuote(Disc()) + " --iso " + ShellQuote(dir_ / "copy.iso"));
        ASSERT_EQ(run.exit_code, 0) << run.output;
        EXPECT_TRUE(test_files::ReadBytes(dir_ / "copy.iso") == test_files::ReadBytes(dir_ / "pressed.iso"));
    }
}

// The widget of the active layout window.
template <typename Window>
Window* ActiveLayoutWindow(CMainFrame& frame) {
    QMdiSubWindow* active = frame.MdiArea()->activeSubWindow();
    return active ? dynamic_cast<Window*>(active->widget()) : nullptr;
}

// On to the write options page of a data or audio CD wizard with the layout window chosen on
// its action page; there the speed is chosen and the page is the last.
template <typename Wizard>
void ChooseLayoutManager(Wizard* w, const QString& speed) {
    while (w->currentPage() != w->ActionPage()) w->next();
    w->ActionPage()->LayoutManagerButton()->setChecked(true);
    w->next();
    ASSERT_EQ(w->currentPage(), w->OptionsPage());
    ASSERT_EQ(w->nextId(), -1);
    const int index = w->OptionsPage()->Speed()->findText(speed);
    ASSERT_GE(index, 0);
    w->OptionsPage()->Speed()->setCurrentIndex(index);
    WizardButton(w, QWizard::FinishButton)->click();
}

// "Enter the CD-ROM Layout Manager" at the end of the data CD wizard: the layout window that
// opens holds the chosen files, label, file system and speed (its project is the one the model
// makes of the same choices), and the recorder shown on the wizard's first page becomes the
// selected one, also when nothing was selected before.
TEST_F(WizardsTest, DataCdWizardHandsItsChoicesToTheLayoutWindow) {
    Start();
    Frame().show();
    app_->Select(kRoleCdr, devices::CSCSIAddress());
    const fs::path src = dir_ / "src";
    devices::CSCSIAddress recorder;
    Script script({
        When<CStartScreen>([](CStartScreen* s) { ClickArea(s, 0); }),
        When<CDataCdWizard>([&](CDataCdWizard* w) {
            recorder = w->RecorderPage()->Unit();
            w->next();
            w->FilesPage()->AddPath(QString::fromStdString(src.string()));
            w->LabelEdit()->setText("WIZARD DISC");
            w->JolietBox()->setChecked(false);
            ChooseLayoutManager(w, "4x");
        }),
    });
    Frame().RunStartScreenLoop();
    EXPECT_TRUE(script.Finished());
    auto* window = ActiveLayoutWindow<CDataLayoutWindow>(Frame());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->SaveProject(QString::fromStdString((dir_ / "wizard.vtp").string())));

    layout::CDataLayout model;
    layout::CQuietQuestions quiet;
    model.BeginBatch();
    ASSERT_TRUE(model.AddCommandLinePath({false, "", src.string()}, kFixedDate, quiet));
    model.EndBatch();
    engine::COptionRecord options = engine::COptionRecord::New(clock_);
    options.volumeTexts[0] = "WIZARD DISC";
    options.jolietTexts = options.volumeTexts;
    options.optionFlags &= ~engine::kOptJoliet;
    options.writeSpeedChoice = 3;  // 4x
    options.discFormat = 0;
    EXPECT_TRUE(test_files::ReadBytes(dir_ / "wizard.vtp") == layout::SaveDataProject(options, model));
    EXPECT_EQ(window->Layout().FileCount(), 2u);
    EXPECT_EQ(recorder.ToText(), app_->Units(kRoleCdr).front().address.ToText());
    EXPECT_EQ(app_->Selection(kRoleCdr).ToText(), recorder.ToText());
}

// "Enter the Audio Layout Manager" at the end of the audio CD wizard: the layout window holds
// the chosen tracks in their order and the chosen speed.
TEST_F(WizardsTest, AudioCdWizardHandsItsChoicesToTheLayoutWindow) {
    const fs::path a = dir_ / "b-second.wav", b = dir_ / "a-first.wav";  // added out of name order
    test_files::WriteBytes(a, test_files::CdWave(test_files::Noise(44100 * 4 * 5, 1)));
    test_files::WriteBytes(b, test_files::CdWave(test_files::Noise(44100 * 4 * 6, 2)));
    Start();
    Frame().show();
    Script script({
        When<CStartScreen>([](CStartScreen* s) { ClickArea(s, 1); }),
        When<CAudioCdWizard>([&](CAudioCdWizard* w) {
            w->next();
            EXPECT_TRUE(w->TracksPage()->AddFile(QString::fromStdString(a.string())));
            EXPECT_TRUE(w->TracksPage()->AddFile(QString::fromStdString(b.string())));
            ChooseLayoutManager(w, "2x");
        }),
    });
    Frame().RunStartScreenLoop();
    EXPECT_TRUE(script.Finished());
    auto* window = ActiveLayoutWindow<CTrackLayoutWindow>(Frame());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->SaveProject(QString::fromStdString((dir_ / "wizard.vtp").string())));

    layout::CCDRDoc model(layout::kLayoutAudioCD, layout::kTrackAtOnce);
    model.SetAudioProber(layout::AudioFileProber());
    ASSERT_TRUE(model.AddAudioFile(a.string(), layout::kSourceAudioFile, 0, 0));
    ASSERT_TRUE(model.AddAudioFile(b.string(), layout::kSourceAudioFile, 0, 0));
    engine::COptionRecord options = engine::COptionRecord::New(clock_);
    options.writeSpeedChoice = 2;  // 2x
    options.discFormat = 0;
    EXPECT_TRUE(test_files::ReadBytes(dir_ / "wizard.vtp") == layout::SaveTrackProject(options, model));
    ASSERT_EQ(window->Doc().Sources().size(), 2u);
}

// The write speed box: the design's six choices, and beside them the speeds above 8x that the
// chosen recorder reports (the recorder of today at target 2 lists 48x, 40x, 32x, 24x, 16x, 10x
// and 4x; the older recorder at target 0 none), stored as vantrel-cli --speed stores them.
TEST_F(WizardsTest, SpeedBoxOffersTheRecordersSpeeds) {
    const QStringList design = {"Fastest", "1x", "2x", "4x", "6x", "8x"};
    struct Case {
        const char* recorder;
        QStringList today;
    };
    const Case cases[] = {{"0:0:0:0", {}}, {"0:0:2:0", {"10x", "16x", "24x", "32x", "40x", "48x"}}};
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorder);
        CDataCdWizard wizard(*app_, &Frame());
        QComboBox* units = wizard.RecorderPage()->Units();
        const int index = units->findText(c.recorder, Qt::MatchContains);
        ASSERT_GE(index, 0);
        units->setCurrentIndex(index);
        wizard.show();
        while (wizard.currentPage() != wizard.OptionsPage()) wizard.next();
        CSpeedBox* speed = wizard.OptionsPage()->Speed();
        QStringList items;
        for (int i = 0; i < speed->count(); ++i) items << speed->itemText(i);
        EXPECT_EQ(items, design + c.today);
        speed->setCurrentIndex(speed->count() - 1);
        const int factor = speed->currentText().chopped(1).toInt();
        EXPECT_EQ(speed->Choice(), engine::CCDRJob::SpeedChoiceOf(factor));
        wizard.hide();
    }
}

// A stored speed choice keeps its meaning in the speed box whatever the recorder offers; one
// that is no speed shows as the fastest.
TEST(SpeedBox, KeepsTheStoredChoice) {
    testing_qt::App();
    struct Case {
        int32_t stored;
        std::vector<int> offered;
        QString shown;
        int32_t choice;
    };
    const Case cases[] = {{3, {16}, "4x", 3}, {148, {}, "48x", 148}, {116, {16, 24}, "16x", 116},
                          {7, {}, "Fastest", 0}, {172, {}, "Fastest", 0}};  // 72x is a read speed only
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CSpeedBox box(c.stored);
        box.Offer(c.offered);
        EXPECT_EQ(box.currentText(), c.shown);
        EXPECT_EQ(box.Choice(), c.choice);
    }
}

// A quick erase of a written CD-RW leaves it blank.
TEST_F(WizardsTest, EraseWizardBlanksTheDisc) {
    Run("data --recorder vcd0 --yes " + ShellQuote(dir_ / "src"));
    ASSERT_EQ(DiscInfo().find("State:     blank"), std::string::npos);
    Start();
    QStringList status;
    CEraseWizard wizard(*app_, &Frame());
    Script script({
        When<CEraseWizard>([](CEraseWizard* w) {
            w->TypeButton(1)->setChecked(true);
            FinishWizard(w);
        }),
        CloseOperationWindow(status),
    });
    EXPECT_EQ(wizard.Execute(), engine::kOpSuccess);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(status.contains("Operation was successful.")) << status.join("\n").toStdString();
    EXPECT_NE(DiscInfo().find("State:     blank"), std::string::npos) << DiscInfo();
}

// The CD-ROM drive check reads the pressed disc and names a speed.
TEST_F(WizardsTest, SystemTestWizardChecksTheReader) {
    Start();
    QStringList status;
    CSystemTestWizard wizard(*app_, &Frame());
    Script script({
        When<CSystemTestWizard>([](CSystemTestWizard* w) {
            w->ChoiceButton(kCheckCdrom)->setChecked(true);
            w->next();
            ASSERT_EQ(w->currentPage(), w->CdromPage());
            ChooseReader(w->CdromPage()->Units());
            FinishWizard(w);
        }),
        CloseOperationWindow(status),
    });
    EXPECT_EQ(wizard.Execute(), engine::kOpSuccess);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(status.contains("Operation was successful.")) << status.join("\n").toStdString();
    EXPECT_FALSE(status.filter("This CD-ROM drive is").isEmpty()) << status.join("\n").toStdString();
}

// Each wizard's caption, with " (Log)" while the event log is on.
TEST_F(WizardsTest, CaptionsNameTheLog) {
    Start();
    const auto captions = [this] {
        return std::vector<QString>{CDataCdWizard(*app_).windowTitle(), CAudioCdWizard(*app_).windowTitle(),
                                    CCopyWizard(*app_).windowTitle(), CEraseWizard(*app_).windowTitle(),
                                    CSystemTestWizard(*app_).windowTitle()};
    };
    const std::vector<QString> plain = {"Create a Data CD Wizard", "Create an Audio CD Wizard", "Copy a CD Wizard",
                                        "Erase a CD-RW Disc Wizard", "Perform a System Test Wizard"};
    EXPECT_EQ(captions(), plain);
    ASSERT_TRUE(engine::CEventLog::StartLog(dir_ / "vantrel.log", 4));
    std::vector<QString> logged;
    for (const QString& caption : plain) logged.push_back(caption + " (Log)");
    EXPECT_EQ(captions(), logged);
    engine::CEventLog::StopLog();
}

}  // namespace
}  // namespace vantrel::app
