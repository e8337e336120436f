// The operation dialog with real widgets (offscreen): template choice and rows, bar texts and
// drawing, line texts, help requests, animations, and the user's Abort, close box, Close and
// Enter, with the stub driven from other threads as the engine does.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QtTest/QTest>
#include <atomic>
#include <thread>

#include "opwindow/brasket/animation_ctrl.h"
#include "opwindow/brasket/op_dialog.h"
#include "opwindow/brasket/text_progress_ctrl.h"
#include "qt_test_support.h"

namespace {

using namespace brasket;
using vantrel::testing_qt::AnswerMessageBox;
using vantrel::testing_qt::App;
using vantrel::testing_qt::FindVisibleTopLevel;
using vantrel::testing_qt::PumpUntil;

// Counts ReportAbort calls. The counter is atomic so the test can read it whatever thread made the
// call.
struct CountingOwner : CDStream_OpWindow {
    void ReportAbort() override { ++aborts; }
    std::atomic<int> aborts{0};
};

class DialogTest : public ::testing::Test {
protected:
    // DialogTest only makes sure the shared QApplication exists before any widget is built.
    static void SetUpTestSuite() { App(); }
};

template <typename T>
T* Child(QWidget* dialog, int id) {
    // Finds a control by its object name, which is its control id written in decimal. That is how
    // every lookup in these tests reaches the dialog's widgets.
    return dialog->findChild<T*>(QString::number(id));
}

DialogSetup Labels(std::initializer_list<const char*> bars, std::initializer_list<const char*> lines) {
    DialogSetup setup;
    setup.title = QStringLiteral("Test");
    int i = 0;
    for (const char* b : bars) {
        if (b) setup.bars[i] = QString::fromUtf8(b);
        ++i;
    }
    i = 0;
    for (const char* l : lines) {
        if (l) setup.lines[i] = QString::fromUtf8(l);
        ++i;
    }
    return setup;
}

TEST_F(DialogTest, TemplateFollowsTheLabelCountAndEveryPresentRowIsShownOnItsOwnRow) {
    struct Case {
        DialogSetup setup;
        int templateId;
        int bars;
        int lines;
    };
    // Each case gives the labels, the expected template id, and how many bar and line rows should
    // be visible. In the last case the empty first bar still counts toward the template, yet only
    // one bar row shows.
    const Case cases[] = {
        {Labels({}, {"Elapsed time:", "Operation:"}), 20108, 0, 2},
        {Labels({"Progress:"}, {"Elapsed time:", "Operation:"}), 20107, 1, 2},
        {Labels({"a", "b", "c"}, {"d", "e", "f", "g"}), 20103, 3, 4},
        {Labels({"a", "b", "c"}, {"d", "e", "f"}), 20104, 3, 3},
        {Labels({"a", "b"}, {"d", "e", "f"}), 20105, 2, 3},
        {Labels({"a", "b"}, {"d", "e"}), 20109, 2, 2},
        {Labels({}, {"Operation:"}), 20103, 0, 1},
        {Labels({}, {}), 20103, 0, 0},
        // An empty label counts for the template but hides its row.
        {Labels({"", "b"}, {"d"}), 20107, 1, 1},
    };
    const int bar_ids[3] = {kIdBar1, kIdBar2, kIdBar3};
    const int line_ids[4] = {kIdLine1, kIdLine2, kIdLine3, kIdLine4};
    for (const Case& c : cases) {
        auto session = std::make_shared<DialogSession>();
        COpDialog dialog(c.setup, session, nullptr, nullptr);
        // Shown first, because isVisible on a child is true only when its top-level window is
        // shown.
        dialog.show();
        EXPECT_EQ(dialog.TemplateId(), c.templateId);
        std::vector<int> rows;
        int bars = 0, lines = 0;
        for (int id : bar_ids)
            if (Child<QWidget>(&dialog, id)->isVisible()) ++bars, rows.push_back(Child<QWidget>(&dialog, id)->y());
        for (int id : line_ids)
            if (Child<QWidget>(&dialog, id)->isVisible()) ++lines, rows.push_back(Child<QWidget>(&dialog, id)->y());
        EXPECT_EQ(bars, c.bars) << c.templateId;
        EXPECT_EQ(lines, c.lines) << c.templateId;
        std::sort(rows.begin(), rows.end());
        // After sorting, adjacent_find returns end only when no two visible fields share a y
        // coordinate, that is, when each field sits on its own row.
        EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end()) << "two fields share a row";
        // Close starts disabled, Abort enabled, and the group box reads "Information".
        EXPECT_FALSE(Child<QPushButton>(&dialog, kIdClose)->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(&dialog, kIdAbort)->isEnabled());
        EXPECT_EQ(Child<QGroupBox>(&dialog, kIdGroup)->title(), "Information");
    }
}

TEST_F(DialogTest, WindowOfTwoLabelsShowsTheLabelsAndTitle) {
    auto session = std::make_shared<DialogSession>();
    DialogSetup setup = Labels({}, {"Elapsed time:", "Operation:"});
    setup.title = QStringLiteral("Writing Data CD");
    COpDialog dialog(setup, session, nullptr, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Writing Data CD");
    // In the two-line template, the two labels are looked up by their raw ids 21013 and 21014.
    EXPECT_EQ(Child<QLabel>(&dialog, 21013)->text(), "Elapsed time:");
    EXPECT_EQ(Child<QLabel>(&dialog, 21014)->text(), "Operation:");
}

TEST_F(DialogTest, BarTextAndPosition) {
    struct Case {
        int64_t done, total;
        const char* between;
        const char* text;
        QString shown;
        int pos;
    };
    // Each case gives done, total, an optional word to put between the numbers, an optional
    // explicit text, the expected text and the expected position. With a word, the text reads
    // "done word total"; with neither option it is a percentage. 3 of 10 gives 30, and 10 of 10
    // gives 99, the top of the range. 0 of 0 gives 0% and 0, while 5 of 0 gives 100% and 99. An
    // explicit text replaces the numbers but the position is still computed (1 of 3 gives 33).
    const Case cases[] = {
        {3, 10, "of", nullptr, "3 of 10", 30},
        {3, 10, nullptr, nullptr, "30%", 30},
        {10, 10, nullptr, nullptr, "100%", 99},         // the bar's range ends at 99: drawn full
        {0, 0, nullptr, nullptr, "0%", 0},              // nothing of nothing is 0 %
        {5, 0, nullptr, nullptr, "100%", 99},           // no division by zero
        {1, 3, nullptr, "Track 1", "Track 1", 33},      // a given text wins
        // Byte counts of a whole disc: done * 100 passes 32 bits.
        {int64_t(700) << 20, int64_t(1400) << 20, nullptr, nullptr, "50%", 50},
        {int64_t(3) << 40, int64_t(4) << 40, "of", nullptr, QString::number(int64_t(3) << 40) + " of " +
                                                       QString::number(int64_t(4) << 40), 75},
    };
    auto session = std::make_shared<DialogSession>();
    // A one-bar, one-line dialog. Its bar 1 must start at position 0 before any Progress call.
    COpDialog dialog(Labels({"Progress:"}, {"Operation:"}), session, nullptr, nullptr);
    auto* bar = Child<CTextProgressCtrl>(&dialog, kIdBar1);
    EXPECT_EQ(bar->Pos(), 0);
    for (const Case& c : cases) {
        // The third argument selects the bar; 1 is kIdBar1. The two optionals stay empty unless
        // the case sets them.
        dialog.Progress(c.done, c.total, 1,
                        c.between ? std::optional<QString>(c.between) : std::nullopt,
                        c.text ? std::optional<QString>(c.text) : std::nullopt);
        EXPECT_EQ(bar->Text(), c.shown);
        EXPECT_EQ(bar->Pos(), c.pos) << c.shown.toStdString();
    }
    // The same value again does not repaint; bars that are not there are ignored.
    const int changes = bar->ChangeCount();
    // ChangeCount counts visible updates. The first 1 of 4 must raise it, and the identical second
    // call must leave it unchanged.
    dialog.Progress(1, 4, 1, std::nullopt, std::nullopt);
    const int after_first = bar->ChangeCount();
    dialog.Progress(1, 4, 1, std::nullopt, std::nullopt);
    EXPECT_GT(after_first, changes);
    EXPECT_EQ(bar->ChangeCount(), after_first);
    // Bars 2 and 4 do not exist in this layout, so these calls are expected to have no effect.
    dialog.Progress(1, 4, 2, std::nullopt, std::nullopt);
    dialog.Progress(1, 4, 4, std::nullopt, std::nullopt);
    // Clearing bar 1 is expected to empty its text and set its position back to 0.
    dialog.ProgressClear(1);
    EXPECT_EQ(bar->Text(), "");
    EXPECT_EQ(bar->Pos(), 0);
}

TEST_F(DialogTest, BarIsNavyOnWhiteWithTheTextInvertedOverTheFill) {
    CTextProgressCtrl bar;
    bar.resize(200, 20);
    // Position 50 on a 200 px bar fills about the left half. So pixel (3, 3) must be navy (0, 0,
    // 128) and pixel (196, 3) white.
    bar.SetPos(50);
    bar.SetText(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWW"));  // wide enough to cross the edge of the fill
    QImage image = bar.grab().toImage();
    const QColor navy(0, 0, 128);
    EXPECT_EQ(image.pixelColor(3, 3), navy);
    EXPECT_EQ(image.pixelColor(196, 3), QColor(Qt::white));
    // Text pixels: white ones inside the filled half, navy ones inside the empty half.
    bool white_in_fill = false, navy_in_empty = false;
    // The scan skips a 2 px margin. It also leaves x 97 to 102 unchecked around the fill edge at
    // about x 100, so antialiasing at the edge cannot decide the result.
    for (int y = 2; y < 18; ++y) {
        for (int x = 2; x < 97; ++x) white_in_fill |= image.pixelColor(x, y) == QColor(Qt::white);
        for (int x = 103; x < 198; ++x) navy_in_empty |= image.pixelColor(x, y) == navy;
    }
    // The colour checks apply only when the text is wider than 100 px in the bar's font, because
    // only then does it reach both halves.
    if (QFontMetrics(bar.font()).horizontalAdvance(bar.Text()) > 100) {
        EXPECT_TRUE(white_in_fill);
        EXPECT_TRUE(navy_in_empty);
    }
    // Full at the end of the range.
    bar.SetPos(99);
    bar.SetText(QString());
    image = bar.grab().toImage();
    EXPECT_EQ(image.pixelColor(197, 10), navy);
}

TEST_F(DialogTest, LinesTakeAtMostHundredCharactersAndPathsAreShortenedKeepingTheFileName) {
    auto session = std::make_shared<DialogSession>();
    COpDialog dialog(Labels({}, {"Source:", "Operation:"}), session, nullptr, nullptr);
    auto* line1 = Child<QLabel>(&dialog, kIdLine1);
    dialog.Text(QString(150, QLatin1Char('x')), 1, false);
    EXPECT_EQ(line1->text().size(), 100);
    dialog.Text(QStringLiteral("ignored"), 5, false);
    dialog.Text(QStringLiteral("ignored"), 0, false);
    EXPECT_EQ(line1->text().size(), 100);

    const QString path = QStringLiteral("/home/user/projects/very/deep/folder/structure/of/many/levels/disc-image-final.iso");
    // The third argument asks for path shortening. The result must keep "/disc-image-final.iso" at
    // the end, contain "..." and be shorter than the input.
    dialog.Text(path, 1, true);
    const QString shown = line1->text();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/disc-image-final.iso"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("..."))) << shown.toStdString();
    EXPECT_LT(shown.size(), path.size());
    // A short path stays as it is.
    dialog.Text(QStringLiteral("/a/b.iso"), 1, true);
    EXPECT_EQ(line1->text(), "/a/b.iso");

    dialog.SetGhost(1, true);
    EXPECT_FALSE(line1->isEnabled());
    dialog.SetGhost(1, false);
    EXPECT_TRUE(line1->isEnabled());
}

TEST_F(DialogTest, AnimationByWindowKindAndControlHeight) {
    EXPECT_EQ(LargeClipForKind(14), 20154u);
    EXPECT_EQ(SmallClipForKind(14), 20169u);
    // Kinds 6 and 15 have no clips; every other kind from 0 to 14 has both a large and a small
    // clip.
    for (int kind : {6, 15}) {
        EXPECT_FALSE(HasClip(LargeClipForKind(kind)));
        EXPECT_FALSE(HasClip(SmallClipForKind(kind)));
    }
    for (int kind : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14}) {
        EXPECT_TRUE(HasClip(LargeClipForKind(kind))) << kind;
        EXPECT_TRUE(HasClip(SmallClipForKind(kind))) << kind;
    }
    CAnimationCtrl control;
    // Opening a held clip starts playing it. Opening 20142, which is not held, returns false and
    // leaves nothing playing.
    EXPECT_TRUE(control.Open(20154));
    EXPECT_TRUE(control.IsPlaying());
    EXPECT_FALSE(control.Open(20142));  // not held: empty area
    EXPECT_FALSE(control.IsPlaying());

    for (int kind : {14, 6}) {
        DialogSetup setup = Labels({"Progress:"}, {"Operation:"});
        setup.largeAnimation = LargeClipForKind(kind);
        setup.smallAnimation = SmallClipForKind(kind);
        auto session = std::make_shared<DialogSession>();
        COpDialog dialog(setup, session, nullptr, nullptr);
        auto* animation = Child<CAnimationCtrl>(&dialog, kIdAnimation);
        // Expected clip: none for kind 6. Otherwise the large clip if the animation control is at
        // least kLargeClipMinHeight tall, and the small one if not.
        const unsigned expected = kind == 6 ? 0u
                                  : animation->height() >= CAnimationCtrl::kLargeClipMinHeight ? setup.largeAnimation
                                                                                               : setup.smallAnimation;
        EXPECT_EQ(dialog.PlayingClip(), expected) << kind;
        // With argument 0, DisableAbort stops the animation but is expected to leave Abort
        // enabled.
        dialog.DisableAbort(0);
        EXPECT_EQ(dialog.PlayingClip(), 0u);  // every DisableAbort stops the animation
        EXPECT_TRUE(Child<QPushButton>(&dialog, kIdAbort)->isEnabled());
    }
}

TEST_F(DialogTest, HelpRequestsGoToTheMainWindowWithTheirTopic) {
    struct MainWindow : QWidget {
        // Takes each help event, records its topic and the window that sent it, and returns true
        // so the base class never sees it.
        bool event(QEvent* e) override {
            if (e->type() == OpdHelpEvent::kType) {
                auto* help = static_cast<OpdHelpEvent*>(e);
                topics.push_back(help->topic);
                windows.push_back(help->window);
                return true;
            }
            return QWidget::event(e);
        }
        std::vector<int> topics;
        std::vector<QWidget*> windows;
    } main;
    auto session = std::make_shared<DialogSession>();
    COpDialog dialog(Labels({}, {"Operation:"}), session, nullptr, &main);
    dialog.DisplayHelp(1);
    dialog.DisplayHelp(3);
    // The help events are seen only after events are processed, so the test pumps until both have
    // arrived.
    ASSERT_TRUE(PumpUntil([&] { return main.topics.size() == 2; }));
    EXPECT_EQ(main.topics, (std::vector<int>{1, 3}));
    EXPECT_EQ(main.windows[0], &dialog);
    // Topics 3, 7 and 13 map to context 0; every other topic from 1 to 13 has its own context id.
    const std::pair<int, int> contexts[] = {{1, 208}, {2, 209}, {3, 0}, {4, 210}, {5, 211}, {6, 212}, {7, 0},
                                            {8, 213}, {9, 214}, {10, 215}, {11, 216}, {12, 217}, {13, 0}};
    for (auto [topic, context] : contexts) EXPECT_EQ(HelpContextForTopic(topic), context) << topic;
}

TEST_F(DialogTest, MinimisingTheDialogMinimisesTheMainWindowAndRestoringRestoresIt) {
    QWidget main;
    main.show();
    auto session = std::make_shared<DialogSession>();
    COpDialog dialog(Labels({}, {"Operation:"}), session, nullptr, &main);
    dialog.show();
    // Minimising and restoring the dialog is expected to apply the same state change to the main
    // window.
    dialog.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(main.windowState() & Qt::WindowMinimized);
    dialog.setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(main.windowState() & Qt::WindowMinimized);
}

// ---------------------------------------------------------------- the stub across threads

class StubTest : public DialogTest {
protected:
    // Sets the titles, then runs create and destroy on a separate thread. That thread sets ui_done
    // once OPD_CreateDialog and OPD_DestroyDialog have both returned, and the tests take ui_done
    // as the end of the dialog.
    void Open(QWidget* parent = nullptr) {
        stub.OPD_SetTitles(LargeClipForKind(14), SmallClipForKind(14), "Writing", "Progress:", nullptr, nullptr,
                           "Elapsed time:", "Operation:", nullptr, nullptr);
        ui = std::thread([this, parent] {
            stub.OPD_CreateDialog(event, parent, owner);
            stub.OPD_DestroyDialog();
            ui_done = true;
        });
        QWidget* window = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            // A zero timeout keeps each poll from blocking, so the GUI thread goes on pumping
            // events until the stub can report the window.
            stub.OPD_WaitTillCreated(event, window, std::chrono::milliseconds(0));
            return window != nullptr;
        }));
        // The window the stub reports is expected to be the COpDialog itself.
        dialog = dynamic_cast<COpDialog*>(window);
        ASSERT_NE(dialog, nullptr);
    }
    void TearDown() override {
        // If a test left the dialog running, it is force-closed first. The test then waits for
        // ui_done so that join cannot block forever.
        if (ui.joinable()) {
            stub.OPD_ForceCloseDialog();
            PumpUntil([&] { return ui_done.load(); });
            ui.join();
        }
        QCoreApplication::processEvents();
    }
    // The engine's window thread: display calls come from a thread other than the GUI's.
    void FromWindowThread(const std::function<void()>& calls) {
        // Joined at once, so the calls have finished before the test goes on. Their effect reaches
        // the widgets only when the GUI thread later processes events.
        std::thread t(calls);
        t.join();
    }
    bool WaitEnded() {
        bool ok = PumpUntil([&] { return ui_done.load(); });
        // Joins only if ui_done was seen within PumpUntil's bound, so a hung dialog fails the
        // check instead of blocking the test.
        if (ok) ui.join();
        return ok;
    }

    OpWindowStub stub;
    std::shared_ptr<BrasketEvent> event = std::make_shared<BrasketEvent>();
    CountingOwner owner;
    std::thread ui;
    std::atomic<bool> ui_done{false};
    COpDialog* dialog = nullptr;
};

TEST_F(StubTest, DisplayCallsFromAnotherThreadReachTheWidgetsInOrder) {
    Open();
    EXPECT_EQ(dialog->TemplateId(), 20107);
    FromWindowThread([&] {
        stub.OPD_Text("Initializing", 2, 0);
        stub.OPD_StatusMessage("first");
        stub.OPD_StatusMessage("second");
        stub.OPD_Progress(3, 10, 1, "of", nullptr);
        stub.OPD_Text("Writing", 2, 0);
        stub.OPD_Text("never shown", 5, 0);
        stub.OPD_ProgressClear(7);
    });
    auto* list = Child<QListWidget>(dialog, kIdList);
    // Once the last valid Text has arrived, the ordered delivery means the status messages and the
    // bar update have arrived too.
    ASSERT_TRUE(PumpUntil([&] { return Child<QLabel>(dialog, kIdLine2)->text() == "Writing"; }));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "first");
    EXPECT_EQ(list->item(1)->text(), "second");
    EXPECT_EQ(Child<CTextProgressCtrl>(dialog, kIdBar1)->Text(), "3 of 10");
    // No abort has been confirmed, so the status must still be 0.
    EXPECT_EQ(stub.OPD_Status(), 0);
}

TEST_F(StubTest, AbortAsksForConfirmationAndOnlyOkAborts) {
    Open();
    auto* abort = Child<QPushButton>(dialog, kIdAbort);
    QString question;
    QMessageBox::Icon icon{};
    // click() blocks in the question's own loop, so the answer runs from a zero-delay timer inside
    // that loop.
    QTimer::singleShot(0, [&] { AnswerMessageBox("Cancel", &question, &icon); });
    abort->click();
    EXPECT_EQ(question, "Are you sure you would like to abort the procedure?");
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(owner.aborts.load(), 0);
    EXPECT_EQ(stub.OPD_Status(), 0);
    EXPECT_TRUE(abort->isEnabled());
    EXPECT_NE(dialog->PlayingClip(), 0u);

    QTimer::singleShot(0, [&] { AnswerMessageBox("OK"); });
    abort->click();
    // Only the OK answer aborts. One abort is reported, the status becomes 2, Abort is disabled
    // and the animation stops.
    EXPECT_EQ(owner.aborts.load(), 1);
    EXPECT_EQ(stub.OPD_Status(), 2);
    EXPECT_FALSE(abort->isEnabled());
    EXPECT_EQ(dialog->PlayingClip(), 0u);
    EXPECT_TRUE(dialog->isVisible());  // the operation still has to end
}

TEST_F(StubTest, CloseBoxAsksLikeAbortThenDoesNothingUntilCloseIsEnabled) {
    Open();
    QTimer::singleShot(0, [&] { AnswerMessageBox("OK"); });
    // While Abort is enabled, the close box asks the same question as Abort. Answering OK reports
    // one abort.
    dialog->close();  // the close box while Abort is enabled
    EXPECT_EQ(owner.aborts.load(), 1);

    // Abort disabled, Close still disabled: the close box does nothing, and asks nothing.
    dialog->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(FindVisibleTopLevel<QMessageBox>(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(ui_done.load());

    // DisableAbort(1) and then UnGhostClose, sent from the window thread, enable the Close button.
    FromWindowThread([&] {
        stub.OPD_DisableAbort(1);
        stub.OPD_UnGhostClose();
    });
    ASSERT_TRUE(PumpUntil([&] { return Child<QPushButton>(dialog, kIdClose)->isEnabled(); }));
    // Enter does nothing, even with Close enabled.
    QTest::keyClick(dialog, Qt::Key_Return);
    QTest::keyClick(dialog, Qt::Key_Enter);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(ui_done.load());

    // With Close enabled, the close box ends the dialog without reporting a second abort.
    dialog->close();
    EXPECT_TRUE(WaitEnded());
    EXPECT_EQ(owner.aborts.load(), 1);
}

TEST_F(StubTest, CloseButtonEndsTheDialogWithItsCode) {
    Open();
    int code = -1;
    QObject::connect(dialog, &QDialog::finished, [&](int c) { code = c; });
    FromWindowThread([&] {
        stub.OPD_DisableAbort(1);
        stub.OPD_UnGhostClose();
    });
    auto* close = Child<QPushButton>(dialog, kIdClose);
    ASSERT_TRUE(PumpUntil([&] { return close->isEnabled(); }));
    close->click();
    // Clicking Close is expected to end the dialog with result code 21000, and no abort is
    // reported.
    EXPECT_EQ(code, 21000);
    EXPECT_TRUE(WaitEnded());
    EXPECT_EQ(owner.aborts.load(), 0);
}

TEST_F(StubTest, ForceCloseEndsTheDialogEvenWhileTheAbortQuestionIsOpen) {
    Open();
    QTimer::singleShot(0, [&] {
        // This lambda runs inside the question's loop, which the click below starts. It waits for
        // the box, force-closes from another thread, then pumps until the ui thread ends.
        ASSERT_TRUE(PumpUntil([] { return FindVisibleTopLevel<QMessageBox>() != nullptr; }));
        std::thread([&] { stub.OPD_ForceCloseDialog(); }).join();
        PumpUntil([&] { return ui_done.load(); });
    });
    Child<QPushButton>(dialog, kIdAbort)->click();
    EXPECT_TRUE(WaitEnded());
    // The question was dismissed by the close, not answered: no abort reaches the owner.
    EXPECT_EQ(owner.aborts.load(), 0);
    EXPECT_TRUE(PumpUntil([] { return FindVisibleTopLevel<COpDialog>() == nullptr; }));
}

TEST_F(StubTest, CopyOfAStubTakesTheTitlesButNotTheDialog) {
    Open();
    {
        OpWindowStub copy(stub);
        OpWindowStub assigned;
        assigned = stub;
        // Starts with a non-null value so the test can see that the call sets it to null.
        QWidget* window = reinterpret_cast<QWidget*>(1);
        copy.OPD_WaitTillCreated(event, window, std::chrono::milliseconds(0));
        EXPECT_EQ(window, nullptr);
    }  // destroying the copies leaves the dialog alone
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    // Destroying the copies must not detach the original stub, which still reaches the dialog.
    FromWindowThread([&] { stub.OPD_StatusMessage("still here"); });
    EXPECT_TRUE(PumpUntil([&] { return Child<QListWidget>(dialog, kIdList)->count() == 1; }));
}

TEST_F(StubTest, WaitTillCreatedWithoutADialogGivesNullWithinItsBound) {
    OpWindowStub lonely;
    QWidget* window = reinterpret_cast<QWidget*>(1);
    // With no dialog, the call is expected to give null within its 10 ms bound instead of
    // blocking.
    lonely.OPD_WaitTillCreated(std::make_shared<BrasketEvent>(), window, std::chrono::milliseconds(10));
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(lonely.OPD_Status(), 0);
    lonely.OPD_Text("nothing to show", 1, 0);  // no dialog: no effect, no crash
}

}  // namespace
