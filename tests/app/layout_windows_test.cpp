// The data layout window and its find sheet through their real widgets, offscreen: a layout
// made by dropping folders from the file manager, dragging an entry onto a folder and editing
// a name saves the project the model makes of the same steps; find lists the matches of a
// table of names, types, sizes and dates; the build dialog makes the image vantrel-cli iso
// makes of the saved project.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/cdr_app.h"
#include "app/data_layout_dialogs.h"
#include "app/data_layout_window.h"
#include "app/find_dialog.h"
#include "app/main_frame.h"
#include "layout/project_file.h"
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

// The program started as the other widget tests start it, with no start screen.
class LayoutWindows : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        Start();
    }
};

QTreeWidgetItem* Named(QTreeWidget* view, const QString& name) {
    for (QTreeWidgetItemIterator it(view); *it; ++it)
        if ((*it)->text(0) == name) return *it;
    return nullptr;
}

// A drag that ends over `item` of `view`: enter, move and drop events with `data`, as the
// window system delivers them.
void DropOn(QTreeWidget* view, QTreeWidgetItem* item, QMimeData* data) {
    const QPoint at = item ? view->visualItemRect(item).center() : QPoint(5, view->viewport()->height() - 5);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    delete data;
}

void ClickRow(QTreeWidget* view, QTreeWidgetItem* item) {
    ASSERT_NE(item, nullptr);
    view->scrollToItem(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(item).center());
}

// Source: alpha/a.txt, alpha/b.txt, beta/c.txt.
void MakeSource(const fs::path& src) {
    fs::create_directories(src / "alpha");
    fs::create_directories(src / "beta");
    std::ofstream(src / "alpha" / "a.txt") << "aaa";
    std::ofstream(src / "alpha" / "b.txt") << std::string(5000, 'b');
    std::ofstream(src / "beta" / "c.txt") << "c";
    // Listed once now, so that the folders' access times (which the records keep) are the same
    // for every later listing.
    for (const char* folder : {"alpha", "beta"})
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(src / folder)) {
        }
}

TEST_F(LayoutWindows, DropDragAndRenameSaveTheProjectOfTheModel) {
    MakeSource(dir_ / "src");
    CDataLayoutWindow* window = Frame().OpenDataLayout();
    Frame().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame()));
    CCDFileTreeView* tree = window->TreeView();
    CCDFileListView* list = window->ListView();

    // Both folders dropped from the file manager onto the root.
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(QString::fromStdString((dir_ / "src" / "alpha").string())),
                    QUrl::fromLocalFile(QString::fromStdString((dir_ / "src" / "beta").string()))});
    DropOn(tree, tree->topLevelItem(0), files);
    ASSERT_NE(Named(tree, "alpha"), nullptr);
    ASSERT_NE(Named(tree, "beta"), nullptr);

    // a.txt dragged from alpha's contents onto beta in the tree.
    ClickRow(tree, Named(tree, "alpha"));
    ClickRow(list, Named(list, "a.txt"));
    DropOn(tree, Named(tree, "beta"), window->DragData(list->selectedItems()));
    ClickRow(tree, Named(tree, "beta"));
    EXPECT_NE(Named(list, "a.txt"), nullptr);

    // beta renamed in the root's contents: F2, the new name, Enter.
    ClickRow(tree, tree->topLevelItem(0));
    ClickRow(list, Named(list, "beta"));
    QTest::keyClick(list, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "gamma");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return Named(tree, "gamma") != nullptr; }));

    const fs::path saved = dir_ / "window.vtp";
    ASSERT_TRUE(window->SaveProject(QString::fromStdString(saved.string())));

    // The same steps on the model.
    layout::CDataLayout model;
    layout::CQuietQuestions quiet;
    model.Root().date = window->Layout().Root().date;
    const std::string src = (dir_ / "src").string();
    layout::CFileTrack* alpha = model.AddNameFromDisk(model.Root(), src, "alpha", quiet);
    layout::CFileTrack* beta = model.AddNameFromDisk(model.Root(), src, "beta", quiet);
    ASSERT_TRUE(alpha && beta);
    layout::CFileTrack* a = nullptr;
    for (layout::CFileTrack* e : model.Children(alpha->id))
        if (e->DisplayName() == "a.txt") a = e;
    ASSERT_NE(a, nullptr);
    model.BeginBatch();
    ASSERT_EQ(model.Move(*a, *beta, quiet), layout::MoveResult::kMoved);
    ASSERT_TRUE(model.Rename(*beta, "gamma"));
    EXPECT_TRUE(test_files::ReadBytes(saved) == layout::SaveDataProject(window->Options(), model));
}

TEST_F(LayoutWindows, FindListsTheMatchesOfEachCriterion) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    CDataLayoutWindow* window = Frame().OpenDataLayout();
    layout::CDataLayout& data = window->Layout();
    layout::CQuietQuestions quiet;
    const auto add = [&](layout::CFileTrack& parent, const char* name, uint32_t size, std::time_t date, bool folder) {
        auto e = std::make_unique<layout::CFileTrack>();
        e->diskName = name;
        e->size = size;
        e->date = date;
        e->attributes = folder ? layout::fattr::kFolder | layout::fattr::kVirtualFolder : 0;
        return data.AddEntry(parent, std::move(e), "", quiet);
    };
    const std::time_t now = 1617192000;  // 2021-03-31 12:00 UTC
    const std::time_t day = 86400;
    layout::CFileTrack* docs = add(data.Root(), "Docs", 0, now - 40 * day, true);
    add(*docs, "Report.doc", 1500, now - 2 * day, false);          // 29 March
    add(*docs, "ORT.TXT", 1024, now - 31 * day - 12 * 3600, false);  // 28 February, midnight
    add(data.Root(), "readme.txt", 2048, now - 32 * day, false);     // 27 February
    add(data.Root(), "big.bin", 10 * 1024, now - 400 * day, false);
    window->Refresh();

    CFindFiles find(data, window);
    find.SetNow([now] { return now; });
    find.show();
    const auto search = [&](const std::function<void()>& criteria) {
        QTest::mouseClick(find.NewSearch(), Qt::LeftButton);
        criteria();
        QTest::mouseClick(find.FindNow(), Qt::LeftButton);
        EXPECT_TRUE(PumpUntil([&] { return find.FindNow()->isEnabled(); }));
        QStringList names;
        for (int i = 0; i < find.Results()->topLevelItemCount(); ++i)
            names << find.Results()->topLevelItem(i)->text(1) + find.Results()->topLevelItem(i)->text(0);
        return names;
    };
    const struct {
        const char* what;
        std::function<void()> criteria;
        QStringList found;
    } cases[] = {
        {"named ort (case counts)", [&] { QTest::keyClicks(find.Named(), "ort"); }, {"\\Docs\\Report.doc"}},
        {"of type .TXT", [&] { QTest::keyClicks(find.OfType(), ".TXT"); }, {"\\readme.txt", "\\Docs\\ORT.TXT"}},
        {"approximately 1 KB",
         [&] {
             find.SizeIs()->setCurrentIndex(3);
             find.SizeKb()->setValue(1);
         },
         {"\\Docs\\Report.doc", "\\Docs\\ORT.TXT"}},
        {"at least 2 KB",
         [&] {
             find.SizeIs()->setCurrentIndex(1);
             find.SizeKb()->setValue(2);
         },
         {"\\readme.txt", "\\big.bin"}},
        // From 31 March one month back is 28 February (not 3 March).
        {"during the previous month",
         [&] {
             find.Pages()->setCurrentIndex(1);
             find.PreviousMonths()->click();
             find.MonthCount()->setValue(1);
         },
         {"\\Docs\\Report.doc", "\\Docs\\ORT.TXT"}},
        {"during the previous 3 days",
         [&] {
             find.Pages()->setCurrentIndex(1);
             find.PreviousDays()->click();
             find.DayCount()->setValue(3);
         },
         {"\\Docs\\Report.doc"}},
        {"in Docs without subfolders of a name",
         [&] {
             find.LookIn()->setText("\\docs");
             find.Subfolders()->setChecked(false);
         },
         {"\\docsReport.doc", "\\docsORT.TXT"}},
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.criteria), c.found) << c.what;

    // A Look-in path naming a file is reported.
    QString text;
    Script script({AnswerBox("OK", &text)});
    search([&] { find.LookIn()->setText("\\readme.txt"); });
    EXPECT_TRUE(PumpUntil([&] { return script.Finished(); }));
    EXPECT_EQ(text, "Cannot find '\\readme.txt'.  Make sure that the path name is correct.");
    ::unsetenv("TZ");
    ::tzset();
}

TEST_F(LayoutWindows, BuildDialogMakesTheImageOfCliIso) {
    MakeSource(dir_ / "src");
    CDataLayoutWindow* window = Frame().OpenDataLayout();
    window->AddPaths({QString::fromStdString((dir_ / "src" / "alpha").string()),
                      QString::fromStdString((dir_ / "src" / "beta").string())},
                     window->Layout().Root());
    window->Options().volumeTexts[0] = "WINDOWS";
    const fs::path project = dir_ / "layout.vtp";
    ASSERT_TRUE(window->SaveProject(QString::fromStdString(project.string())));
    const fs::path image = dir_ / "window";  // the dialog appends ".iso"

    QString missing;
    Script script({
        When<CBuildImageDialog>([&](CBuildImageDialog* d) {
            d->FileName()->clear();
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }),
        AnswerBox("OK", &missing),
        When<CBuildImageDialog>([&](CBuildImageDialog* d) {
            d->FileName()->setText(QString::fromStdString(image.string()));
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }),
        {[] {
             auto* dialog = FindVisibleTopLevel<brasket::COpDialog>();
             auto* close = dialog ? dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose)) : nullptr;
             return close && close->isEnabled();
         },
         [] { FindVisibleTopLevel<brasket::COpDialog>()->findChild<QPushButton*>(QString::number(brasket::kIdClose))->click(); }},
    });
    window->BuildImage();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(missing, "You must specify an image file name.");
    const fs::path built = dir_ / "window.iso";
    ASSERT_TRUE(fs::exists(built));

    const auto run = test_process::RunShellMerged(std::string("'") + VANTREL_CLI + "' iso --project " +
                                                  test_process::ShellQuote(project) + " -o " +
                                                  test_process::ShellQuote(dir_ / "cli.iso") + " </dev/null");
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const auto from_cli = test_files::ReadBytes(dir_ / "cli.iso");
    ASSERT_FALSE(from_cli.empty());
    EXPECT_TRUE(test_files::ReadBytes(built) == from_cli);
}

}  // namespace
}  // namespace vantrel::app
