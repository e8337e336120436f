// The track layout views and the utilities window through their real widgets, offscreen: in
// the disc view a track is split and merged and an index mark is added, dragged with the mouse,
// moved with the keys and merged, and the layout holds the values of those rules; an audio
// layout made by dropping files writes the disc vantrel-cli write writes of the same files;
// the utilities window lists a virtual disc's tracks, copies two of them into the WAVE files
// vantrel-cli rip makes, and finalize closes the open disc. The M:S:F control answers its keys
// field by field; sources are reordered (Move Up, Move Down, dragged rows) and travel through
// the clipboard, and the layout holds the sources in the new order; the add dialogs and the
// source sheet show and add what the layout rules say.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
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
#include "app/device_property_pages.h"
#include "app/main_frame.h"
#include "app/msf_ctrl.h"
#include "app/track_source_dialogs.h"
#include "app/track_views.h"
#include "app/utilities_window.h"
#include "layout/disc_view_scale.h"
#include "layout/track_clipboard.h"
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
    // Each CD sector holds 588 stereo 16-bit sample frames (2352 bytes), so a count of sectors
    // becomes a count of frames. For example, 3000 sectors give 1,764,000 frames, which is 40
    // seconds at 75 sectors a second.
    app::WriteWave(path, 44100, static_cast<uint32_t>(sectors) * 588, seed);
}

// Runs the command-line tool and returns what it printed. A non-zero exit is recorded as a failure
// showing the arguments and output, but it does not end the test, so callers go on and their own
// checks report what differs.
std::string Cli(const std::string& args) {
    const auto run = test_process::RunCli(VANTREL_CLI, args);
    EXPECT_EQ(run.exit_code, 0) << args << "\n" << run.output;
    return run.output;
}

// A script step whose first function tells when it may act and whose second acts. It waits until
// the visible operation window's close button is enabled, meaning the operation has ended, then
// clicks it so the modal run returns.
Script::Step CloseOperationWindow() {
    return {[] {
                auto* dialog = FindVisibleTopLevel<brasket::COpDialog>();
                auto* close = dialog ? dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose)) : nullptr;
                return close && close->isEnabled();
            },
            [] { FindVisibleTopLevel<brasket::COpDialog>()->findChild<QPushButton*>(QString::number(brasket::kIdClose))->click(); }};
}

// Sends a drag-enter and then a drop carrying the files as local URLs, in the order a real drag
// delivers them. Both go through sendEvent, so the view handles them before this returns. That
// matters because the mime data lives on this function's stack.
void DropFiles(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    // A fixed point inside the viewport, away from its edges.
    const QPoint at(20, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The application fixture, with one virtual-bus helper and one helper for a fresh disc. The bus
// variable it sets is cleared again in TearDown, so later tests start without a virtual bus.
class TrackWindows : public AppTest {
protected:
    // The program with its main window on screen, for the drops and mouse work of the views.
    void Start() {
        AppTest::Start();
        // The views' sizes, mouse positions and drops only make sense once the main window is
        // shown and exposed, so Start waits for that before any test touches a widget.
        app_->MainFrame()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app_->MainFrame()));
    }
    void TearDown() override {
        AppTest::TearDown();
        ::unsetenv("VANTREL_VIRTUAL_BUS");
    }
    // A virtual bus whose recorder (vcd0) holds `disc`.
    void UseDisc(const fs::path& disc) {
        // Target 0 holds the disc image; target 1 is a plain CD-ROM drive with no disc named.
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << disc.string() << "\"\n[target 1]\nprofile = mmc-cdrom\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
    }
    void FreshDisc(const fs::path& disc) {
        // Removing the file first makes vdisc create start from a blank 74-minute CD-R. That way
        // the window's write and the command-line write each begin from the same state.
        fs::remove(disc);
        Cli("vdisc create --type cdr74 " + test_process::ShellQuote(disc));
    }
};

TEST_F(TrackWindows, FitZoomOfAnEmptyLayoutStaysAHundred) {
    Start();
    CTrackLayoutWindow* window = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kDiscAtOnce);
    CDiscView* view = window->DiscView();
    // FitToWindow divides by the viewport's width, so the test first pumps events until the layout
    // has given the view a real size.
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
    // The y centres of the track band and the index band, so clicks land on one band or the other.
    // XForSector gives the x of a sector at the view's current zoom and scroll.
    const auto trackY = view->BandRect(DiscSelection::kTrack).center().y();
    const auto indexY = view->BandRect(DiscSelection::kIndex).center().y();
    const auto xOf = [&](int64_t sector) { return view->XForSector(sector); };

    // Split: the selected track is halved.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(xOf(750), trackY));
    ASSERT_EQ(view->Selection(), DiscSelection::kTrack);
    // Halving the 3150-sector track gives 1575 + 1575, so the second track starts at sector 1575.
    MenuAction(window->Menus(), "Add Track &Mark")->trigger();
    ASSERT_EQ(doc.DiscTracks().size(), 2u);
    EXPECT_EQ(doc.DiscTracks()[0].length, 1575);
    EXPECT_EQ(doc.DiscTracks()[1].length, 1575);
    EXPECT_EQ(doc.DiscTrackStart(1), 1575);

    // Merge: the second track selected by the mouse, then Delete.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(xOf(2250), trackY));
    ASSERT_EQ(view->SelectedTrack(), 1u);
    // Delete on a selected track that is not the first merges it into the track before it, giving
    // back one track of 3150 sectors.
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(doc.DiscTracks().size(), 1u);
    EXPECT_EQ(doc.DiscTracks()[0].length, 3150);

    // An index mark: the longest index is halved.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(xOf(750), trackY));
    // Index 0 is the 150-sector pregap and index 1 holds the 3000 sectors of sound. The longer
    // one, 3000, is halved into 1500 + 1500, putting the new mark at 150 + 1500 = 1650.
    MenuAction(window->Menus(), "Add &Index Mark")->trigger();
    const std::vector<int32_t> before = doc.DiscTracks()[0].indices;
    EXPECT_EQ(before, (std::vector<int32_t>{150, 1500, 1500}));
    const int64_t mark = doc.DiscTracks()[0].GetIndexStart(2);
    EXPECT_EQ(mark, before[0] + before[1]);

    // Dragged with the mouse 40 units to the right: the mark lands at the sector under the pointer.
    const int from = xOf(mark);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(from, indexY));
    // A move event built by hand, so that it carries the held left button; the view reads that
    // button to keep dragging the mark.
    QMouseEvent move(QEvent::MouseMove, QPointF(from + 40, indexY), view->viewport()->mapToGlobal(QPointF(from + 40, indexY)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(from + 40, indexY));
    // The expected sector comes from the pointer's x at the release: units converted to sectors at
    // the current zoom, plus the sectors scrolled out of sight. It is not the old mark plus a
    // fixed step.
    const int64_t dropped = layout::SectorsForUnits(from + 40, view->Zoom()) + view->ScrollSectors();
    EXPECT_EQ(doc.DiscTracks()[0].GetIndexStart(2), dropped);

    // Selected, then moved by the keys: a frame right, a second left.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(xOf(dropped) + 10, indexY));
    ASSERT_EQ(view->Selection(), DiscSelection::kIndex);
    ASSERT_EQ(view->SelectedIndex(), 2);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(doc.DiscTracks()[0].GetIndexStart(2), dropped + 1);
    // Right moves the mark one frame; Shift+Left moves it one second, which is 75 frames, hence
    // dropped + 1 - 75.
    QTest::keyClick(view, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(doc.DiscTracks()[0].GetIndexStart(2), dropped + 1 - 75);

    // Delete merges the index into the one before it.
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_EQ(doc.DiscTracks()[0].IndexCount(), 2u);
    // The expected length uses the lengths from before the drag. Merging joins indices 1 and 2
    // back together, so the sum is 1500 + 1500 = 3000 wherever the mark had been moved.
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
    // The files are dropped in the reverse order of the command-line write that follows. The view
    // still lists one.wav first, so both discs get the same track order.
    DropFiles(window->TrackView()->viewport(), {QString::fromStdString((dir_ / "two.wav").string()),
                                                QString::fromStdString((dir_ / "one.wav").string())});
    ASSERT_EQ(window->TrackView()->topLevelItemCount(), 2);
    EXPECT_EQ(window->TrackView()->topLevelItem(0)->text(3), "one.wav");  // sorted by name

    // While the write runs modally, the first step answers the write dialog with the first speed
    // and OK. The second step then closes the operation window once the write has ended.
    Script script({
        When<CWriteCdDialog>([](CWriteCdDialog* d) {
            d->Speed()->setCurrentIndex(0);
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }),
        CloseOperationWindow(),
    });
    window->WriteThisCd();
    EXPECT_TRUE(script.Finished());
    // The export writes a cue sheet and its .bin image next to it; only the images are compared
    // below.
    Cli("vdisc export " + test_process::ShellQuote(disc) + " --cue " + test_process::ShellQuote(dir_ / "window.cue"));

    // A new blank disc, so the command-line write does not append to the disc the window just
    // wrote.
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
    // The disc is left open so that finalizing it from the window later has something to close.
    Cli("write --recorder vcd0 --yes --finalize leave-open " + test_process::ShellQuote(dir_ / "one.wav") + " " +
        test_process::ShellQuote(dir_ / "two.wav") + " " + test_process::ShellQuote(dir_ / "three.wav"));
    fs::create_directories(dir_ / "cli");
    // The command-line rip of tracks 1 and 3 gives the reference files disc_01.wav and disc_03.wav
    // that the window's copy must match byte for byte.
    Cli("rip vcd0 --track 1,3 --base disc -o " + test_process::ShellQuote(dir_ / "cli"));
    Start();

    CUtilityWindow* window = Frame().OpenUtilities();
    ASSERT_TRUE(window->Drive().IsSelected());
    QTreeWidget* tracks = window->Tracks();
    ASSERT_EQ(tracks->topLevelItemCount(), 3);
    EXPECT_EQ(tracks->topLevelItem(0)->text(0), "#1");
    EXPECT_EQ(tracks->topLevelItem(0)->text(1), "Audio");
    // Track 1 starts after the 150-sector pregap (00:02:00). Its 600 sectors last 600 / 75 = 8
    // seconds, shown as 00:08:00.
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
            // The resulting names below show the ".wav" of the base name taken off and the dot of
            // "v1.2" kept as part of the folder. The track number is then added as _01 and _03.
            d->BaseName()->setText(QString::fromStdString((dir_ / "v1.2" / "disc.wav").string()));
            // The box's first button starts the copy; the following step closes the operation
            // window when the copy ends.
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

    // Returns the "State:" line of vdisc info, or the whole output if there is none. When that
    // line is the last one, find gives npos, and npos - at still reaches to the end of the text.
    const auto state = [&] {
        const std::string info = Cli("vdisc info " + test_process::ShellQuote(disc));
        const size_t at = info.find("State:");
        return at == std::string::npos ? info : info.substr(at, info.find('\n', at) - at);
    };
    EXPECT_EQ(state().find("closed"), std::string::npos) << state();
    // Finalizing needs no answer here beyond closing the operation window when it ends.
    Script finalize({CloseOperationWindow()});
    EXPECT_TRUE(window->Finalize());
    EXPECT_NE(state().find("closed"), std::string::npos) << state();
}

// The M:S:F control: each key acts on the field with the caret, wraps or stops at the field's
// limits, and the owner's refusal keeps the old value.
TEST(MsfCtrl, KeysActOnTheFieldWithTheCaret) {
    testing_qt::App();
    const struct {
        const char* name;
        int32_t start;
        CMsfCtrl::Field field;
        Qt::Key key;
        const char* shown;
    } cases[] = {
        {"up on frames 74 wraps to 0", 74, CMsfCtrl::kFrames, Qt::Key_Up, "00:00:00"},
        {"down on seconds 0 wraps to 59", 0, CMsfCtrl::kSeconds, Qt::Key_Down, "00:59:00"},
        {"end on minutes gives 99", 75, CMsfCtrl::kMinutes, Qt::Key_End, "99:01:00"},
        {"home on seconds gives 0", 4500 + 30 * 75 + 5, CMsfCtrl::kSeconds, Qt::Key_Home, "01:00:05"},
        {"page up steps by 2", 70, CMsfCtrl::kFrames, Qt::Key_PageUp, "00:00:72"},
        {"page up stops at the maximum", 73, CMsfCtrl::kFrames, Qt::Key_PageUp, "00:00:74"},
        {"page down stops at 0", 75 + 1, CMsfCtrl::kFrames, Qt::Key_PageDown, "00:01:00"},
        {"up on minutes", 0, CMsfCtrl::kMinutes, Qt::Key_Up, "01:00:00"},
    };
    // Sector values read as minutes × 4500 + seconds × 75 + frames. For example, 4500 + 30 × 75 +
    // 5 shows 01:30:05, and Home on the seconds field makes it 01:00:05. Each case starts from a
    // new control, so none depends on another.
    for (const auto& c : cases) {
        CMsfCtrl msf;
        msf.SetSectors(c.start);
        msf.SetCurrentField(c.field);
        QTest::keyClick(&msf, c.key);
        EXPECT_EQ(msf.text(), c.shown) << c.name;
        EXPECT_EQ(msf.CurrentField(), c.field) << c.name;  // the caret stays in its field
    }
    // A value the owner refuses is not kept.
    CMsfCtrl msf;
    msf.SetSectors(74);
    // With the owner accepting only 10 sectors or more, Up on frame 74 would wrap to 0 and is
    // refused, keeping 74. Down gives 73 and is kept.
    msf.SetValidator([](int32_t sectors) { return sectors >= 10; });
    msf.SetCurrentField(CMsfCtrl::kFrames);
    QTest::keyClick(&msf, Qt::Key_Up);
    EXPECT_EQ(msf.Sectors(), 74);
    QTest::keyClick(&msf, Qt::Key_Down);
    EXPECT_EQ(msf.Sectors(), 73);
    // A typed number over the field's maximum is refused, one within it is taken.
    msf.SetSectors(0);
    msf.SetCurrentField(CMsfCtrl::kSeconds);
    // On an empty seconds field, the 7 would make the field greater than 59 and is refused. The 4
    // then gives 40 seconds, 40 × 75 = 3000 sectors.
    QTest::keyClicks(&msf, "7");
    EXPECT_EQ(msf.Sectors(), 0) << msf.text().toStdString();
    QTest::keyClicks(&msf, "4");
    EXPECT_EQ(msf.text(), "00:40:00");
    EXPECT_EQ(msf.Sectors(), 40 * 75);
}

TEST_F(TrackWindows, BlankSpaceOfFourSecondsAtLeast) {
    Start();
    // An Advanced layout, whose blank-space dialog offers data track types; the first item of the
    // type list is not used here.
    CTrackLayoutWindow* window = Frame().OpenTrackLayout(layout::kLayoutAdvancedCD, layout::kDiscAtOnce);
    const struct {
        int32_t sectors;
        bool added;
    } cases[] = {{300, true}, {299, false}};  // 0:04:00 and 0:03:74
    for (const auto& c : cases) {
        const size_t before = window->Doc().Sources().size();
        QString message;
        std::vector<Script::Step> steps = {When<CBlankSpaceDialog>([&](CBlankSpaceDialog* d) {
            d->TrackType()->setCurrentIndex(1);
            d->Length()->SetSectors(c.sectors);
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        })};
        // A refused length shows a message box over the dialog. This second step takes its text
        // and then rejects the dialog, so AddBlankSpace returns and the script can end.
        if (!c.added)
            steps.push_back(Script::Step{[] { return FindVisibleTopLevel<QMessageBox>() != nullptr; }, [&] {
                                             TryAnswerMessageBox("OK", &message);
                                             FindVisibleTopLevel<CBlankSpaceDialog>()->reject();
                                         }});
        Script script(std::move(steps));
        window->AddBlankSpace();
        EXPECT_TRUE(script.Finished()) << c.sectors;
        if (c.added) {
            // Two sources: the blank space itself and the blank pregap the layout puts before a
            // data track.
            ASSERT_EQ(window->Doc().Sources().size(), before + 2) << "a data track gets its pregap";
            EXPECT_EQ(window->Doc().Sources().back().type, layout::kSourceBlankSpace);
            EXPECT_EQ(window->Doc().Sources().back().mode, 1);
            EXPECT_EQ(window->Doc().Sources().back().length, c.sectors);
        } else {
            EXPECT_EQ(window->Doc().Sources().size(), before);
            EXPECT_EQ(message, "The blank space must be a minimum of 4 seconds, or 300 sectors, in length.");
        }
    }
}

// The names of a layout's sources, in order.
std::vector<std::string> Names(const layout::CCDRDoc& doc) {
    std::vector<std::string> names;
    // Only the file names are compared. A blank source has an empty name and so shows as "".
    for (const auto& s : doc.Sources()) names.push_back(fs::path(s.name).filename().string());
    return names;
}

TEST_F(TrackWindows, SourcesReorderedByMoveAndDragHoldTheirNewPlaces) {
    // Each file is 300 sectors plus its letter's code, so every length differs and their sum is
    // checked after each move. The letter also seeds the pattern.
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) WriteWave(dir_ / name, 300 + name[0], name[0]);
    Start();
    CTrackLayoutWindow* window = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kTrackAtOnce);
    CTrackView* view = window->TrackView();
    DropFiles(view->viewport(), {QString::fromStdString((dir_ / "a.wav").string()), QString::fromStdString((dir_ / "b.wav").string()),
                                 QString::fromStdString((dir_ / "c.wav").string()), QString::fromStdString((dir_ / "d.wav").string())});
    layout::CCDRDoc& doc = window->Doc();
    ASSERT_EQ(doc.Sources().size(), 4u);
    // A copy of the disc tracks as they were before any move, to check that moving sources leaves
    // them alone.
    const std::vector<layout::CDiscTrack> discTracks = doc.DiscTracks();
    const auto select = [&](std::initializer_list<int> rows) {
        view->clearSelection();
        for (int row : rows) view->topLevelItem(row)->setSelected(true);
    };
    // Checks one state of the list in both the layout and the view: names in order, each source's
    // list_position equal to its row, the selection following the moved rows, and the space used
    // unchanged.
    const auto check = [&](const std::vector<std::string>& names, std::vector<int> selected, const char* step) {
        EXPECT_EQ(Names(doc), names) << step;
        ASSERT_EQ(view->topLevelItemCount(), 4) << step;
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(view->topLevelItem(row)->text(3).toStdString(), names[static_cast<size_t>(row)]) << step;
            EXPECT_EQ(doc.Sources()[static_cast<size_t>(row)].list_position, row) << step;
        }
        std::vector<int> rows;
        for (size_t r : view->SelectedSources()) rows.push_back(static_cast<int>(r));
        EXPECT_EQ(rows, selected) << step;
        EXPECT_EQ(doc.SpaceUsed(), 300 * 4 + 'a' + 'b' + 'c' + 'd') << step;
    };

    select({2});
    // Row 2 (c) moves above row 1 (b), and the selection follows it to row 1.
    MenuAction(window->Menus(), "Move &Up")->trigger();
    check({"a.wav", "c.wav", "b.wav", "d.wav"}, {1}, "move up");
    select({0});
    MenuAction(window->Menus(), "Move Do&wn")->trigger();
    check({"c.wav", "a.wav", "b.wav", "d.wav"}, {1}, "move down");
    select({0});
    MenuAction(window->Menus(), "Move &Up")->trigger();  // the top row stays
    check({"c.wav", "a.wav", "b.wav", "d.wav"}, {0}, "move up at the top");

    // Rows 0 and 3 dragged onto row 2: both go just before it, in the order of the records.
    select({0, 3});
    // The payload the view would start a drag with. The test owns it because no real drag takes it
    // over, and it is reused below for the other window.
    std::unique_ptr<QMimeData> data(view->DragData());
    const QPoint onRow2 = view->visualItemRect(view->topLevelItem(2)).center();
    QDragEnterEvent enter(onRow2, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    QDropEvent drop(onRow2, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    // With c and d taken out, a and b remain. The two go in before b in their list order, giving a
    // c d b with c and d selected at rows 1 and 2.
    check({"a.wav", "c.wav", "d.wav", "b.wav"}, {1, 2}, "drag");
    EXPECT_TRUE(doc.Modified());
    // Moving sources leaves the disc tracks as they were.
    ASSERT_EQ(doc.DiscTracks().size(), discTracks.size());
    for (size_t t = 0; t < discTracks.size(); ++t) EXPECT_EQ(doc.DiscTracks()[t].length, discTracks[t].length);

    // Rows another view dragged are not taken.
    CTrackLayoutWindow* other = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kTrackAtOnce);
    QDragEnterEvent foreign(onRow2, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(other->TrackView()->viewport(), &foreign);
    EXPECT_FALSE(foreign.isAccepted());
}

TEST_F(TrackWindows, SourcesTravelThroughTheClipboard) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) WriteWave(dir_ / name, 300 + name[0], name[0]);
    Start();
    CTrackLayoutWindow* from = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kTrackAtOnce);
    DropFiles(from->TrackView()->viewport(),
              {QString::fromStdString((dir_ / "a.wav").string()), QString::fromStdString((dir_ / "b.wav").string()),
               QString::fromStdString((dir_ / "c.wav").string())});
    ASSERT_EQ(from->Doc().Sources().size(), 3u);

    // Copy of rows 2 and 0: the block holds them in list order with their list positions.
    from->TrackView()->topLevelItem(2)->setSelected(true);
    from->TrackView()->topLevelItem(0)->setSelected(true);
    MenuAction(from->Menus(), "&Copy\tCtrl+C")->trigger();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->hasFormat(layout::kTrackObjectFormat));
    // Decodes the block of source records in the track-object format; an empty result means it
    // could not be read.
    const auto records = TrackObjects(*clip);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].list_position, 0);
    EXPECT_EQ((*records)[1].list_position, 2);

    // Pasted into a Track-At-Once layout: each source with its disc track, as the layout adds any.
    CTrackLayoutWindow* tao = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kTrackAtOnce);
    MenuAction(tao->Menus(), "&Paste\tCtrl+V")->trigger();
    EXPECT_EQ(Names(tao->Doc()), (std::vector<std::string>{"a.wav", "c.wav"}));
    EXPECT_EQ(tao->TrackView()->topLevelItemCount(), 2);
    EXPECT_EQ(tao->Doc().DiscTracks().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const layout::CTrack& pasted = tao->Doc().Sources()[i];
        const layout::CTrack& copied = from->Doc().Sources()[i * 2];
        EXPECT_EQ(pasted.length, copied.length);
        EXPECT_EQ(pasted.format_name, copied.format_name);
        EXPECT_EQ(pasted.list_position, static_cast<int32_t>(i));
    }

    // Pasted into the disc view of a Disc-At-Once layout: the first track gets its pregap.
    CTrackLayoutWindow* dao = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kDiscAtOnce);
    MenuAction(dao->Menus(), "&Paste\tCtrl+V")->trigger();
    // The empty first name is the blank pregap source the Disc-At-Once layout adds before its
    // first track.
    EXPECT_EQ(Names(dao->Doc()), (std::vector<std::string>{"", "a.wav", "c.wav"}));
    EXPECT_EQ(dao->Doc().DiscTracks().size(), 2u);
    // The disc view copies the one source selected.
    CDiscView* disc = dao->DiscView();
    ASSERT_TRUE(PumpUntil([&] { return disc->viewport()->width() > 100; }));
    // Source 2 of the Disc-At-Once layout is c.wav, after the pregap and a.wav. Two units past its
    // start, on the source band, selects it alone.
    QTest::mouseClick(disc->viewport(), Qt::LeftButton, {},
                      QPoint(disc->XForSector(dao->Doc().SourceStart(2)) + 2, disc->BandRect(DiscSelection::kSource).center().y()));
    ASSERT_EQ(disc->Selection(), DiscSelection::kSource);
    MenuAction(dao->Menus(), "&Copy\tCtrl+C")->trigger();
    const auto one = TrackObjects(*QApplication::clipboard()->mimeData());
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ(fs::path(one->front().name).filename(), "c.wav");

    // Cut in the track view: copied, then gone from the layout.
    from->TrackView()->clearSelection();
    from->TrackView()->topLevelItem(1)->setSelected(true);
    MenuAction(from->Menus(), "Cu&t\tCtrl+X")->trigger();
    EXPECT_EQ(Names(from->Doc()), (std::vector<std::string>{"a.wav", "c.wav"}));
    const auto cut = TrackObjects(*QApplication::clipboard()->mimeData());
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(fs::path(cut->front().name).filename(), "b.wav");

    // A broken block pastes nothing.
    const std::vector<uint8_t> good = layout::EncodeTrackObjects(*records);
    const struct {
        const char* name;
        std::vector<uint8_t> block;
    } broken[] = {
        {"short", std::vector<uint8_t>(good.begin(), good.end() - 3)},
        {"count past the end", [&] { auto b = good; b[0] = 0x7f; return b; }()},
        {"bytes after the records", [&] { auto b = good; b.push_back(0); return b; }()},
    };
    for (const auto& b : broken) {
        EXPECT_FALSE(layout::DecodeTrackObjects(b.block).has_value()) << b.name;
        // The clipboard takes ownership of the mime data it is given, which is why it is created
        // with new.
        auto* data = new QMimeData;
        data->setData(layout::kTrackObjectFormat, QByteArray(reinterpret_cast<const char*>(b.block.data()),
                                                             static_cast<qsizetype>(b.block.size())));
        QApplication::clipboard()->setMimeData(data);
        MenuAction(tao->Menus(), "&Paste\tCtrl+V")->trigger();
        // Each failed paste must leave the two sources pasted earlier untouched.
        EXPECT_EQ(tao->Doc().Sources().size(), 2u) << b.name;
    }
}

TEST_F(TrackWindows, DataFilesAddedWithTheChosenTrackType) {
    // Names that sort differently with and without regard to case.
    std::ofstream(dir_ / "b.dat") << std::string(5000, 'b');
    // A.dat is one byte over 299 sectors of 2336 bytes, so it needs 300 sectors. c.dat fills
    // exactly 301. b.dat is never chosen.
    std::ofstream(dir_ / "A.dat") << std::string(2336 * 299 + 1, 'a');
    std::ofstream(dir_ / "c.dat") << std::string(2336 * 301, 'c');
    Start();
    // The dialog starts in the remembered folder of audio files.
    app_->Settings().SetRememberedFolder(engine::kFolderAudioFiles, (dir_ / "A.dat").string());
    CTrackLayoutWindow* window = Frame().OpenTrackLayout(layout::kLayoutAdvancedCD, layout::kTrackAtOnce);
    QString title, typeShown;
    bool typeEnabled = false;
    Script script({When<CAddTrackFilesDialog>([&](CAddTrackFilesDialog* d) {
        title = d->windowTitle();
        typeShown = d->TrackType()->currentText();
        typeEnabled = d->TrackType()->isEnabled();
        d->TrackType()->setCurrentIndex(3);  // CD-ROM Mode 2: 2336-byte sectors
        // The names typed into the dialog's own name field, as a user would.
        d->findChild<QLineEdit*>("fileNameEdit")->setText("\"c.dat\" \"A.dat\"");
        static_cast<QDialog*>(d)->accept();
    })});
    MenuAction(window->Menus(), "Add Data &Files...")->trigger();
    ASSERT_TRUE(script.Finished());
    EXPECT_EQ(title, "Add Data Files to the CD Layout");
    EXPECT_EQ(typeShown, "CD-ROM Mode 1");
    EXPECT_TRUE(typeEnabled);
    const auto& sources = window->Doc().Sources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(Names(window->Doc()), (std::vector<std::string>{"A.dat", "c.dat"}));
    for (const auto& s : sources) {
        EXPECT_EQ(s.type, layout::kSourceDataFile);
        EXPECT_EQ(s.mode, 3);
    }
    EXPECT_EQ(sources[0].length, 300);  // a byte past 299 sectors of 2336 bytes
    EXPECT_EQ(sources[1].length, 301);

    // The audio files' dialog keeps its list at "Audio".
    Script audio({When<CAddTrackFilesDialog>([&](CAddTrackFilesDialog* d) {
        title = d->windowTitle();
        typeShown = d->TrackType()->currentText();
        typeEnabled = d->TrackType()->isEnabled();
        d->reject();
    })});
    // The dialog is rejected, so nothing is added; only what it showed is checked.
    MenuAction(window->Menus(), "Add &Audio Files...")->trigger();
    EXPECT_EQ(title, "Add Audio Files to the CD Layout");
    EXPECT_EQ(typeShown, "Audio");
    EXPECT_FALSE(typeEnabled);
    // Audio layouts have no data files.
    CTrackLayoutWindow* audioLayout = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kTrackAtOnce);
    // MenuAction gives nullptr when the menus have no such command.
    EXPECT_EQ(MenuAction(audioLayout->Menus(), "Add Data &Files..."), nullptr);
    EXPECT_EQ(MenuAction(audioLayout->Menus(), "Add SCSI &Image..."), nullptr);
}

TEST_F(TrackWindows, ScsiImageNeedsAHardDriveAndAddsItsLength) {
    Start();
    devices::CDeviceRecord disk;
    disk.address = {1, 0, 4, 0};
    disk.description = "VIRTUAL DISK";
    disk.device_kind = 5;
    CScsiImageDialog dialog({disk}, nullptr);
    EXPECT_EQ(dialog.TrackType()->currentText(), "CD-ROM Mode 1");
    dialog.Length()->SetSectors(4500);
    QString message;
    Script refuse({AnswerBox("OK", &message)});
    // Accepting without a hard drive shows a message box and leaves the dialog open and rejected.
    // The Script answers that box with OK and keeps its text.
    dialog.accept();  // no hard drive chosen yet
    EXPECT_TRUE(refuse.Finished());
    EXPECT_FALSE(message.isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    dialog.ChooseHardDrive(0);
    EXPECT_TRUE(dialog.HardDrive()->text().contains("VIRTUAL DISK"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.HardDriveAddress() == disk.address);
    EXPECT_EQ(dialog.Length()->Sectors(), 4500);
}

TEST_F(TrackWindows, SourceSheetShowsWhatTheSourceIs) {
    Start();
    layout::CTrack audio;
    audio.name = "/music/song.wav";
    // 3 × 4500 + 2 × 75 + 7 = 13657 sectors, shown as 3:02:07 in minutes, seconds and frames.
    audio.length = 4500 * 3 + 75 * 2 + 7;
    audio.sample_rate = 22050;
    audio.channels = 1;
    audio.byte_order = 1;
    audio.format_name = "Microsoft WAVE";
    layout::CTrack eight = audio;
    eight.bytes_per_sample = 1;
    layout::CTrack rawData;
    rawData.type = layout::kSourceDataFile;
    rawData.name = "/data/track.cdda";
    rawData.length = 600;
    layout::CTrack data = rawData;
    data.mode = 1;
    const layout::CTrack blank = layout::CTrack::Blank(2, 300);
    layout::CTrack image = layout::CTrack::Blank(1, 450);
    image.type = layout::kSourceScsiImage;
    image.name = "SCSI Image";
    const struct {
        const char* name;
        const layout::CTrack& source;
        bool dao;
        int recorderOrder;
        std::vector<std::pair<QString, QString>> rows;
    } cases[] = {
        {"audio file", audio, false, 0,
         {{"Track number:", "2"}, {"File:", "/music/song.wav"}, {"Format:", "Microsoft WAVE"}, {"Length:", "3:02:07"},
          {"Rate:", "22050 Hz"}, {"Bits:", "16 bits"}, {"Channels:", "1 channel -- Mono"}, {"Byte order:", "Most significant byte"}}},
        {"8-bit audio", eight, true, 0, {{"Source number:", "2"}, {"Bits:", "8 bits"}, {"Byte order:", ""}}},
        {"data file of type Audio", rawData, false, 1,
         {{"Channels:", "2 channels -- Sterero"}, {"Byte order:", "Most significant byte (drive ordering)"}}},
        {"same, recorder LSB first", rawData, false, 0, {{"Byte order:", "Least significant byte (drive ordering)"}}},
        {"data file", data, true, 0,
         {{"Source number:", "2"}, {"Track type:", "CD-ROM Mode 1"}, {"Length:", "0:08:00"}, {"File:", "/data/track.cdda"}, {"Rate:", ""}}},
        {"blank space", blank, false, 0, {{"Track type:", "CD-ROM Mode 1 Raw"}, {"Length:", "0:04:00"}, {"File:", ""}}},
        {"SCSI image", image, false, 0, {{"Track type:", "CD-ROM Mode 1"}, {"File:", "SCSI Image"}}},
    };
    for (const auto& c : cases) {
        // The arguments are the source, its number 2, whether the layout is Disc-At-Once, the
        // recorder's byte order, and no parent.
        CSourcePropertiesSheet sheet(c.source, 2, c.dao, c.recorderOrder, nullptr);
        for (const auto& [label, value] : c.rows) EXPECT_EQ(sheet.Value(label), value) << c.name << " " << label.toStdString();
    }
    // A blank space says so where a file would be named.
    CSourcePropertiesSheet sheet(blank, 1, false, 0, nullptr);
    bool captioned = false;
    for (QLabel* label : sheet.findChildren<QLabel*>()) captioned = captioned || label->text() == "Blank space";
    EXPECT_TRUE(captioned);
}

TEST_F(TrackWindows, TrackPropertiesMoveMarksThroughTheTimeCells) {
    WriteWave(dir_ / "song.wav", 3000, 1);
    Start();
    CTrackLayoutWindow* window = Frame().OpenTrackLayout(layout::kLayoutAudioCD, layout::kDiscAtOnce);
    layout::CCDRDoc& doc = window->Doc();
    DropFiles(window->DiscView()->viewport(), {QString::fromStdString((dir_ / "song.wav").string())});
    // The split leaves two tracks of 1575 sectors, so the second starts at 1575. The cases below
    // work on the track list and on the first track's indices.
    ASSERT_TRUE(doc.SplitTrack(0));
    ASSERT_TRUE(doc.AddIndex(1));
    ASSERT_EQ(doc.DiscTrackStart(1), 1575);
    const struct {
        const char* name;
        bool track;  // the track list, else the indices of the shown track
        int row, column;
        int32_t typed;
        std::function<int64_t()> result;
        int64_t expected;
    } cases[] = {
        {"track 2 start", true, 1, 2, 1500, [&] { return doc.DiscTrackStart(1); }, 1500},
        {"track 1 length", true, 0, 3, 1600, [&] { return doc.DiscTrackStart(1); }, 1600},
        {"index 1 start", false, 1, 1, 300, [&] { return int64_t{doc.DiscTracks()[0].GetIndexStart(1)}; }, 300},
        {"index 0 length", false, 0, 2, 200, [&] { return int64_t{doc.DiscTracks()[0].GetIndexStart(1)}; }, 200},
    };
    for (const auto& c : cases) {
        Script script({When<CTrackPropertiesDialog>([&](CTrackPropertiesDialog* d) {
            QTreeWidget* list = c.track ? d->Tracks() : d->Indices();
            QTreeWidgetItem* item = list->topLevelItem(c.row);
            ASSERT_NE(item, nullptr);
            // Opening the editor of a cell puts an M:S:F control inside the list. Return commits
            // the typed value, and the loop then pumps until the layout holds it or 2 seconds
            // pass, before accepting.
            list->editItem(item, c.column);
            auto* editor = list->findChild<CMsfCtrl*>();
            ASSERT_NE(editor, nullptr) << c.name;
            editor->SetSectors(c.typed);
            QTest::keyClick(editor, Qt::Key_Return);
            PumpUntil([&] { return c.result() == c.expected; }, 2000);
            d->accept();
        })});
        window->ShowTrackProperties();
        EXPECT_TRUE(script.Finished()) << c.name;
        EXPECT_EQ(c.result(), c.expected) << c.name;
    }
    // Cells that are not marks get no editor: the first track's start, the last track's
    // length, index 0's start, the type and ISRC columns.
    Script fixed({When<CTrackPropertiesDialog>([&](CTrackPropertiesDialog* d) {
        // The cells are, in order: the first track's start, the last track's length, the first
        // track's type and ISRC columns, and index 0's start. None may open either kind of editor.
        for (auto [list, row, column] : {std::tuple{d->Tracks(), 0, 2}, {d->Tracks(), 1, 3}, {d->Tracks(), 0, 1},
                                         {d->Tracks(), 0, 4}, {d->Indices(), 0, 1}}) {
            list->editItem(list->topLevelItem(row), column);
            EXPECT_EQ(list->findChild<CMsfCtrl*>(), nullptr) << row << "," << column;
            EXPECT_EQ(list->findChild<QLineEdit*>(), nullptr) << row << "," << column;
        }
        d->accept();
    })});
    window->ShowTrackProperties();
    EXPECT_TRUE(fixed.Finished());
}

TEST_F(TrackWindows, UtilitiesShowTheDrivesProperties) {
    WriteWave(dir_ / "one.wav", 300, 1);
    const fs::path disc = dir_ / "disc.vdisc";
    FreshDisc(disc);
    UseDisc(disc);
    Cli("write --recorder vcd0 --yes " + test_process::ShellQuote(dir_ / "one.wav"));
    Start();
    CUtilityWindow* window = Frame().OpenUtilities();
    // At least the recorder and the CD-ROM drive of the virtual bus are listed, and the disc
    // written above shows one track.
    ASSERT_GE(window->Drives()->count(), 2);
    ASSERT_EQ(window->Tracks()->topLevelItemCount(), 1);
    QStringList units, pages;
    QString title;
    Script sheet({When<CDevicePropertiesDialog>([&](CDevicePropertiesDialog* d) {
        for (int i = 0; i < d->UnitList()->count(); ++i) units << d->UnitList()->item(i)->text();
        for (int i = 0; i < d->Pages()->count(); ++i) pages << d->Pages()->tabText(i);
        title = d->windowTitle();
        d->accept();
    })});
    MenuAction(window->Menus(), "Device &Properties...")->trigger();
    ASSERT_TRUE(sheet.Finished());
    EXPECT_EQ(title, "Device Properties");
    // The pages of the chosen drive alone: the recorder holding the written disc.
    ASSERT_EQ(units.size(), 1);
    // The drive list's text before "  (" is the drive's name. The sheet's single unit must contain
    // it, showing that it is the drive chosen in the window.
    EXPECT_TRUE(units.front().contains(window->Drives()->currentText().section("  (", 0, 0))) << units.front().toStdString();
    EXPECT_EQ(pages, (QStringList{"Settings", "Content", "Capabilities", "General"}));
}

}  // namespace
}  // namespace vantrel::app
