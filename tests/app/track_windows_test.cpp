// The track layout views and the utilities window through their real widgets, offscreen: in
// the disc view a track is split and merged and an index mark is added, dragged with the mouse,
// moved with the keys and merged, and the layout holds the values of those rules; an audio
// layout made by dropping files writes the disc vantrel-cli write writes of the same files;
// the utilities window lists a virtual disc's tracks, copies two of them into the WAVE files
// vantrel-cli rip makes, and finalize closes the open disc.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/cdr_app.h"
#include "app/data_layout_dialogs.h"
#include "app/main_frame.h"
#include "app/track_views.h"
#include "app/utilities_window.h"
#include "layout/disc_view_scale.h"
#include "opwindow/brasket/op_dialog.h"
#include "platform/clock.h"
#include "tests/app/app_test_support.h"
#include "tests/app/widget_script.h"
#include "tests/opwindow/qt_test_support.h"
#include "tests/support/file_bytes.h"
#include "tests/support/run_shell.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::app {
namespace {

// A CD-audio WAVE file of `sectors` sectors of a pattern that differs per file.
void WriteWave(const fs::path& path, int sectors, int seed) {
    app::WriteWave(path, 44100, static_cast<uint32_t>(sectors) * 588, seed);
}

std::string Cli(const std::string& args) {
    const auto run = test_process::RunShellMerged(std::string("'") + VANTREL_CLI + "' " + args + " </dev/null");
    EXPECT_EQ(run.exit_code, 0) << args << "\n" << run.output;
    return run.output;
}

Script::Step CloseOperationWindow() {
    return {[] {
                auto* dialog = FindVisibleTopLevel<brasket::COpDialog>();
                auto* close = dialog ? dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose)) : nullptr;
                return close && close->isEnabled();
            },
            [] { FindVisibleTopLevel<brasket::COpDialog>()->findChild<QPushButton*>(QString::number(brasket::kIdClose))->click(); }};
}

void DropFiles(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const QPoint at(20, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

class TrackWindows : public AppTest {
protected:
    // The program with its main window on screen, for the drops and mouse work of the views.
    void Start() {
        AppTest::Start();
        app_->MainFrame()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app_->MainFrame()));
    }
    void TearDown() override {
        AppTest::TearDown();
        ::unsetenv("VANTREL_VIRTUAL_BUS");
    }
    // A virtual bus whose recorder (vcd0) holds `disc`.
    void UseDisc(const fs::path& disc) {
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc.string() << "\"\n[target 1]\nprofile = mmc-cdrom\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }
    void FreshDisc(const fs::path& disc) {
        fs::remove(disc);
        Cli("vdisc create --type cdr74 " + test_process::ShellQuote(disc));
    }
};

TEST_F(TrackWindows, FitZoomOfAnEmptyLayoutStaysAHundred) {
    Start();
    CTrackLayoutWindow* window = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kDiscAtOnce);
    CDiscView* view = window->DiscView();
    ASSERT_TRUE(PumpUntil([&] { return view->viewport()->width() > 100; }));
    EXPECT_TRUE(view->FitToWindow());
    EXPECT_EQ(view->Zoom(), 100);  // an empty layout has nothing to fit: no division by 0
}

TEST_F(TrackWindows, SplitMergeAndMoveAnIndexMarkWithMouseAndKeys) {
    WriteWave(dir_ / "song.wav", 3000, 1);
    Start();
    CTrackLayoutWindow* window = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kDiscAtOnce);
    window->parentWidget()->resize(900, 720);
    layout::CCDRDoc& doc = window->Doc();
    CDiscView* view = window->DiscView();
    DropFiles(view->viewport(), {QString::fromStdString((dir_ / "song.wav").string())});
    // The first track of a Disc-At-Once layout starts with a 2-second pregap of blank space.
    ASSERT_EQ(doc.Sources().size(), 2u);
    ASSERT_EQ(doc.DiscTracks().size(), 1u);
    ASSERT_EQ(doc.DiscTracks()[0].length, 3150);
    ASSERT_TRUE(PumpUntil([&] { return view->viewport()->width() > 300; }));
    const auto trackY = view->BandRect(DiscSelection::kTrack).center().y();
    const auto indexY = view->BandRect(DiscSelection::kIndex).center().y();
    const auto xOf = [&](int64_t sector) { return view->XForSector(sector); };

    // Split: the selected track is halved.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(xOf(750), trackY));
    ASSERT_EQ(view->Selection(), DiscSelection::kTrack);
    MenuAction(window->Menus(), "Add Track &Mark")->trigger();
    ASSERT_EQ(doc.DiscTracks().size(), 2u);
    EXPECT_EQ(doc.DiscTracks()[0].length, 1575);
    EXPECT_EQ(doc.DiscTracks()[1].length, 1575);
    EXPECT_EQ(doc.DiscTrackStart(1), 1575);

    // Merge: the second track selected by the mouse, then Delete.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(xOf(2250), trackY));
    ASSERT_EQ(view->SelectedTrack(), 1u);
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(doc.DiscTracks().size(), 1u);
    EXPECT_EQ(doc.DiscTracks()[0].length, 3150);

    // An index mark: the longest index is halved.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(xOf(750), trackY));
    MenuAction(window->Menus(), "Add &Index Mark")->trigger();
    const std::vector<int32_t> before = doc.DiscTracks()[0].indices;
    EXPECT_EQ(before, (std::vector<int32_t>{150, 1500, 1500}));
    const int64_t mark = doc.DiscTracks()[0].GetIndexStart(2);
    EXPECT_EQ(mark, before[0] + before[1]);

    // Dragged with the mouse 40 units to the right: the mark lands at the sector under the pointer.
    const int from = xOf(mark);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(from, indexY));
    QMouseEvent move(QEvent::MouseMove, QPointF(from + 40, indexY), view->viewport()->mapToGlobal(QPointF(from + 40, indexY)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(from + 40, indexY));
    const int64_t dropped = layout::SectorsForUnits(from + 40, view->Zoom()) + view->ScrollSectors();
    EXPECT_EQ(doc.DiscTracks()[0].GetIndexStart(2), dropped);

    // Selected, then moved by the keys: a frame right, a second left.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(xOf(dropped) + 10, indexY));
    ASSERT_EQ(view->Selection(), DiscSelection::kIndex);
    ASSERT_EQ(view->SelectedIndex(), 2);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(doc.DiscTracks()[0].GetIndexStart(2), dropped + 1);
    QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(doc.DiscTracks()[0].GetIndexStart(2), dropped + 1 - 75);

    // Delete merges the index into the one before it.
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(doc.DiscTracks()[0].IndexCount(), 2u);
    EXPECT_EQ(doc.DiscTracks()[0].GetIndexLength(1), before[1] + before[2]);
}

TEST_F(TrackWindows, AnAudioLayoutWritesTheDiscOfCliWrite) {
    WriteWave(dir_ / "one.wav", 600, 1);
    WriteWave(dir_ / "two.wav", 450, 2);
    const fs::path disc = dir_ / "disc.vdisc";
    FreshDisc(disc);
    UseDisc(disc);
    Start();
    CTrackLayoutWindow* window = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kTrackAtOnce);
    DropFiles(window->TrackView()->viewport(), {QString::fromStdString((dir_ / "two.wav").string()),
                                                QString::fromStdString((dir_ / "one.wav").string())});
    ASSERT_EQ(window->TrackView()->topLevelItemCount(), 2);
    EXPECT_EQ(window->TrackView()->topLevelItem(0)->text(3), "one.wav");  // sorted by name

    Script script({
        When<CWriteCdDialog>([](CWriteCdDialog* d) {
            d->Speed()->setCurrentIndex(0);
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }),
        CloseOperationWindow(),
    });
    window->WriteThisCd();
    EXPECT_TRUE(script.Finished());
    Cli("vdisc export " + test_process::ShellQuote(disc) + " --cue " + test_process::ShellQuote(dir_ / "window.cue"));

    FreshDisc(disc);
    Cli("write --recorder vcd0 --yes " + test_process::ShellQuote(dir_ / "one.wav") + " " +
        test_process::ShellQuote(dir_ / "two.wav"));
    Cli("vdisc export " + test_process::ShellQuote(disc) + " --cue " + test_process::ShellQuote(dir_ / "cli.cue"));
    for (const char* ext : {".bin"}) {
        const auto from_cli = test_files::ReadBytes((dir_ / "cli").string() + ext);
        ASSERT_FALSE(from_cli.empty());
        EXPECT_TRUE(test_files::ReadBytes((dir_ / "window").string() + ext) == from_cli) << ext;
    }
}

TEST_F(TrackWindows, UtilitiesListCopyAndFinalize) {
    WriteWave(dir_ / "one.wav", 600, 1);
    WriteWave(dir_ / "two.wav", 450, 2);
    WriteWave(dir_ / "three.wav", 400, 3);
    const fs::path disc = dir_ / "disc.vdisc";
    FreshDisc(disc);
    UseDisc(disc);
    Cli("write --recorder vcd0 --yes --finalize leave-open " + test_process::ShellQuote(dir_ / "one.wav") + " " +
        test_process::ShellQuote(dir_ / "two.wav") + " " + test_process::ShellQuote(dir_ / "three.wav"));
    fs::create_directories(dir_ / "cli");
    Cli("rip vcd0 --track 1,3 --base disc -o " + test_process::ShellQuote(dir_ / "cli"));
    Start();

    CUtilityWindow* window = Frame().OpenUtilities();
    ASSERT_TRUE(window->Drive().IsSelected());
    QTreeWidget* tracks = window->Tracks();
    ASSERT_EQ(tracks->topLevelItemCount(), 3);
    EXPECT_EQ(tracks->topLevelItem(0)->text(0), "#1");
    EXPECT_EQ(tracks->topLevelItem(0)->text(1), "Audio");
    EXPECT_EQ(tracks->topLevelItem(0)->text(2), "00:02:00");
    EXPECT_EQ(tracks->topLevelItem(0)->text(3), "00:08:00");
    EXPECT_EQ(window->StatusText(), "3 tracks");

    // Tracks 1 and 3, a base name whose folder has a dot and whose name ends in ".wav".
    fs::create_directories(dir_ / "v1.2");
    tracks->topLevelItem(0)->setSelected(true);
    tracks->topLevelItem(2)->setSelected(true);
    EXPECT_EQ(window->StatusText(), "3 tracks, 2 selected");
    Script script({
        When<CCopyTracksDialog>([&](CCopyTracksDialog* d) {
            d->BaseName()->setText(QString::fromStdString((dir_ / "v1.2" / "disc.wav").string()));
            d->findChild<QDialogButtonBox*>()->buttons().front()->click();
        }),
        CloseOperationWindow(),
    });
    MenuAction(window->Menus(), "&Copy...")->trigger();
    EXPECT_TRUE(script.Finished());
    for (const char* name : {"disc_01.wav", "disc_03.wav"}) {
        const auto from_cli = test_files::ReadBytes(dir_ / "cli" / name);
        ASSERT_FALSE(from_cli.empty()) << name;
        EXPECT_TRUE(test_files::ReadBytes(dir_ / "v1.2" / name) == from_cli) << name;
    }

    const auto state = [&] {
        const std::string info = Cli("vdisc info " + test_process::ShellQuote(disc));
        const size_t at = info.find("State:");
        return at == std::string::npos ? info : info.substr(at, info.find('\n', at) - at);
    };
    EXPECT_EQ(state().find("closed"), std::string::npos) << state();
    Script finalize({CloseOperationWindow()});
    EXPECT_TRUE(window->Finalize());
    EXPECT_NE(state().find("closed"), std::string::npos) << state();
}

}  // namespace
}  // namespace vantrel::app
