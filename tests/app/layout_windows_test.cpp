// The data layout window and its find sheet through their real widgets, offscreen: a layout
// made by dropping folders from the file manager, dragging an entry onto a folder and editing
// a name saves the project the model makes of the same steps; find lists the matches of a
// table of names, types, sizes and dates; the build dialog makes the image vantrel-cli iso
// makes of the saved project.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListWidget>
#include <QTimeEdit>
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
#include "app/add_progress_window.h"
#include "app/data_layout_browse.h"
#include "app/data_layout_date_sheet.h"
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

    // "Browse folders" lists the layout's folders and puts the chosen one's path in Look in.
    Script browse({When<CBrowseLayoutFolderDialog>([](CBrowseLayoutFolderDialog* d) {
        EXPECT_EQ(d->Folders()->topLevelItem(0)->childCount(), 1);  // Docs; files are not listed
        d->Folders()->setCurrentItem(Named(d->Folders(), "Docs"));
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    })});
    find.Pages()->setCurrentIndex(0);
    QTest::mouseClick(find.Browse(), Qt::LeftButton);
    EXPECT_TRUE(browse.Finished());
    EXPECT_EQ(find.LookIn()->text(), "\\Docs");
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

// Chooses `names` in the add dialog's list (files and folders alike) and presses OK.
void ChooseInAddDialog(CAddFilesDialog* d, const QString& folder, const QStringList& names) {
    ASSERT_TRUE(d->Open(folder));
    for (const QString& name : names) {
        const auto found = d->Entries()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        found.front()->setSelected(true);
    }
    d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// The add dialog takes folders with their trees and files together, refuses an empty choice,
// and opens in the folder it showed last.
TEST_F(LayoutWindows, AddDialogAddsFoldersWithTheirTrees) {
    MakeSource(dir_ / "src");
    std::ofstream(dir_ / "src" / "top.txt") << "top";
    const QString src = QString::fromStdString((dir_ / "src").string());
    CDataLayoutWindow* window = Frame().OpenDataLayout();
    QString refusal;
    Script script({
        When<CAddFilesDialog>([](CAddFilesDialog* d) {
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        }),
        AnswerBox("OK", &refusal),
        When<CAddFilesDialog>([&](CAddFilesDialog* d) { ChooseInAddDialog(d, src, {"alpha", "top.txt"}); }),
    });
    window->AddFilesAndFolders();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(refusal, "No files were selected!");
    layout::CDataLayout& data = window->Layout();
    QStringList names;
    for (const auto& e : data.Entries()) names << QString::fromStdString(data.FullPath(*e));
    names.removeFirst();  // the root
    EXPECT_EQ(names, QStringList({src + "/alpha", src + "/alpha/a.txt", src + "/alpha/b.txt", src + "/top.txt"}));

    QString shown;
    Script again({When<CAddFilesDialog>([&](CAddFilesDialog* d) {
        shown = d->Folder();
        d->reject();
    })});
    window->AddFilesAndFolders();
    EXPECT_EQ(shown, src);
}

// Closes the add progress window's way out as soon as it appears: the add stops after the
// entry that brought it up.
class CancelOnShow : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* window = dynamic_cast<CAddProgressWindow*>(object)) {
                path = window->Path()->text();
                window->Cancel()->click();
            }
        return false;
    }
    QString path;
};

// A large paste shows the progress window, and its Cancel stops the paste.
TEST_F(LayoutWindows, LargePasteStopsAtTheProgressWindowsCancel) {
    constexpr int kFiles = 100;
    fs::create_directories(dir_ / "src" / "many");
    for (int i = 0; i < kFiles; ++i) std::ofstream(dir_ / "src" / "many" / ("f" + std::to_string(1000 + i))) << i;
    CDataLayoutWindow* window = Frame().OpenDataLayout();
    layout::CDataLayout& data = window->Layout();
    layout::CQuietQuestions quiet;
    layout::CFileTrack* many = data.AddNameFromDisk(data.Root(), (dir_ / "src").string(), "many", quiet);
    layout::CFileTrack* target = data.NewFolder(data.Root(), quiet);
    ASSERT_TRUE(many && target);
    const uint32_t targetId = target->id;
    window->Refresh();
    ClickRow(window->ListView(), Named(window->ListView(), "many"));
    window->Copy();
    window->SetCurrentFolder(targetId);

    CancelOnShow cancel;
    qApp->installEventFilter(&cancel);
    window->Paste();
    qApp->removeEventFilter(&cancel);
    const std::vector<layout::CFileTrack*> pasted = data.Children(targetId);
    ASSERT_EQ(pasted.size(), 1u);
    // The window came up with the 64th entry (the folder and 63 files) and the paste ended there.
    EXPECT_EQ(data.Children(pasted.front()->id).size(), size_t(CAddWithProgress::kShowAfter - 1));
    EXPECT_TRUE(cancel.path.endsWith("f1062")) << cancel.path.toStdString();
}

// Closes the operation window once it has finished, keeping its message lines in `status`.
Script::Step CloseOperationWindow(QStringList& status) {
    return {[] {
                auto* dialog = FindVisibleTopLevel<brasket::COpDialog>();
                auto* close = dialog ? dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose)) : nullptr;
                return close && close->isEnabled();
            },
            [&status] {
                auto* dialog = FindVisibleTopLevel<brasket::COpDialog>();
                if (auto* lines = dialog->findChild<QListWidget*>())
                    for (int i = 0; i < lines->count(); ++i) status << lines->item(i)->text();
                dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose))->click();
            }};
}

// xorriso's and isoinfo's reading of an image.
std::string Tool(const std::string& command) {
    const auto run = test_process::RunShellMerged("TZ=UTC " + command + " </dev/null");
    EXPECT_EQ(run.exit_code, 0) << command << "\n" << run.output;
    return run.output;
}

long VolumeSectors(const fs::path& image) {
    const std::string info = Tool("isoinfo -d -i " + test_process::ShellQuote(image));
    const size_t at = info.find("Volume size is: ");
    return at == std::string::npos ? -1 : std::stol(info.substr(at + 16));
}

// The Date && Time sheet, the ISO 9660 page's dates, the Joliet same-date option, the end
// padding and the custom disc size all reach the image the build dialog makes, as outside
// readers see it.
TEST_F(LayoutWindows, DatesPaddingAndDiscSizeReachTheImage) {
    if (::system("command -v isoinfo >/dev/null && command -v xorriso >/dev/null") != 0) {
        if (std::getenv("CI")) FAIL() << "isoinfo and xorriso are needed (scripts/install-deps.sh)";
        GTEST_SKIP() << "isoinfo or xorriso is missing";
    }
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    MakeSource(dir_ / "src");
    test_files::WriteBytes(dir_ / "src" / "alpha" / "big.bin", test_files::Noise(700 * 1024, 5));
    CDataLayoutWindow* window = Frame().OpenDataLayout();
    Frame().show();
    window->AddPaths({QString::fromStdString((dir_ / "src" / "alpha").string())}, window->Layout().Root());
    CCDFileTreeView* tree = window->TreeView();
    CCDFileListView* list = window->ListView();
    ClickRow(tree, Named(tree, "alpha"));
    ClickRow(list, Named(list, "a.txt"));

    // a.txt dated 31 December 1999, 23:59:58 after a refused year.
    QString range;
    const auto ok = [](QDialog* d) { d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); };
    Script dateSheet({
        When<CDateTimeSheet>([&](CDateTimeSheet* d) {
            d->Year()->setValue(1977);
            ok(d);
        }),
        AnswerBox("OK", &range),
        When<CDateTimeSheet>([&](CDateTimeSheet* d) {
            d->Year()->setValue(1999);
            d->Month()->setCurrentIndex(11);
            d->Days()->setSelectedDate(QDate(1999, 12, 31));
            d->Time()->setTime(QTime(23, 59, 58));
            ok(d);
        }),
    });
    window->SetDateAndTime();
    EXPECT_TRUE(dateSheet.Finished());
    EXPECT_EQ(range, "An invalid year has been entered.\n\nThe valid range is 1978 to 2037.");

    // Volume options: a copyright file from a subfolder is refused by its chooser; creation and
    // expiry dates; Joliet files all dated 5 May 2005; 500 sectors of end padding; 1 MB discs.
    QString notInRoot;
    Script options({
        When<CVolumeOptionsSheet>([&](CVolumeOptionsSheet* d) {
            d->IsoField(6)->parentWidget()->findChild<QPushButton*>()->click();
        }),
        When<CSelectLayoutFileDialog>([&](CSelectLayoutFileDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Select Copyright File");
            d->Entries()->setCurrentItem(Named(d->Entries(), "a.txt"));
            ok(d);
        }),
        AnswerBox("OK", &notInRoot),
        When<CSelectLayoutFileDialog>([](CSelectLayoutFileDialog* d) { d->reject(); }),
        When<CVolumeOptionsSheet>([&](CVolumeOptionsSheet* d) {
            EXPECT_TRUE(d->IsoField(6)->text().isEmpty());
            d->IsoDate(0)->setDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
            d->IsoDate(2)->setDateTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0, 0)));
            d->JolietSameDate()->setChecked(true);
            d->JolietDate()->setDateTime(QDateTime(QDate(2005, 5, 5), QTime(5, 5, 5)));
            d->EndPadding()->setValue(500);
            d->DiscSize(3)->setChecked(true);
            d->CustomMB()->setValue(1);
            ok(d);
        }),
    });
    window->ShowVolumeOptions(0);
    EXPECT_TRUE(options.Finished());
    EXPECT_EQ(notInRoot, "The file 'a.txt' does not exist in the root directory.");

    const fs::path project = dir_ / "dated.vtp";
    ASSERT_TRUE(window->SaveProject(QString::fromStdString(project.string())));
    const fs::path image = dir_ / "dated.iso";
    QStringList status;
    Script build({
        When<CBuildImageDialog>([&](CBuildImageDialog* d) {
            d->FileName()->setText(QString::fromStdString(image.string()));
            ok(d);
        }),
        CloseOperationWindow(status),
    });
    window->BuildImage();
    EXPECT_TRUE(build.Finished());
    ASSERT_TRUE(fs::exists(image));

    const std::string q = test_process::ShellQuote(image);
    const std::string primary = Tool("isoinfo -l -i " + q);
    EXPECT_NE(primary.find("3 Dec 31 1999 [") , std::string::npos) << primary;  // a.txt, 3 bytes
    const std::string joliet = Tool("isoinfo -J -l -i " + q);
    EXPECT_NE(joliet.find("3 May  5 2005 ["), std::string::npos) << joliet;
    EXPECT_EQ(joliet.find("Dec 31 1999"), std::string::npos) << joliet;
    const std::string pvd = Tool("xorriso -indev " + q + " -pvd_info");
    EXPECT_NE(pvd.find("Creation Time: 2001020304050600"), std::string::npos) << pvd;
    EXPECT_NE(pvd.find("Expir. Time  : 2030010100000000"), std::string::npos) << pvd;
    // The padding: 468 sectors more than the 32 of the same project built by vantrel-cli iso.
    const auto run = Cli("iso --project " + test_process::ShellQuote(project) + " -o " +
                         test_process::ShellQuote(dir_ / "cli.iso"));
    ASSERT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(VolumeSectors(image) - VolumeSectors(dir_ / "cli.iso"), 468);
    // A 1 MB disc cannot hold the volume: the build says so.
    EXPECT_TRUE(status.contains("Warning - Requested image is too large")) << status.join("\n").toStdString();
    ::unsetenv("TZ");
    ::tzset();
}

// A blank CD-RW in the virtual recorder (target 0) before the program starts, and a recorder
// of today (target 2) with no disc.
class ImageWrite : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        std::ofstream(dir_ / "bus.ini") << "[target 0]\ndisc = \"" << (dir_ / "disc.vdisc").string()
                                        << "\"\nblank_seconds_per_minute = 0.01\n[target 2]\nprofile = mmc-dvdrw\n";
        ::setenv("VANTREL_VIRTUAL_BUS", (dir_ / "bus.ini").c_str(), 1);
        const auto blank = Cli("vdisc create --type cdrw74 " + test_process::ShellQuote(dir_ / "disc.vdisc"));
        ASSERT_EQ(blank.exit_code, 0) << blank.output;
        Start();
    }
    void TearDown() override {
        AppTest::TearDown();
        ::unsetenv("VANTREL_VIRTUAL_BUS");
    }
};

// "Write a CD from an ISO Image File": the chosen image, the recorder, the review of the Part's
// rows, and the disc then holds the image as its data track.
TEST_F(ImageWrite, WritesTheChosenImageFileToTheDisc) {
    MakeSource(dir_ / "src");
    const fs::path image = dir_ / "source.iso";
    const auto built = Cli("iso -o " + test_process::ShellQuote(image) + " -V IMAGE " +
                           test_process::ShellQuote(dir_ / "src"));
    ASSERT_EQ(built.exit_code, 0) << built.output;
    CDataLayoutWindow* window = Frame().OpenDataLayout();
    QString sheetTitle;
    std::vector<std::pair<QString, QString>> rows;
    QStringList status;
    const auto ok = [](QDialog* d) { d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); };
    Script script({
        When<QFileDialog>([&](QFileDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Select ISO Image File");
            // Typed into the name field, as the dialog's folder list fills in the background.
            d->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(image.string()));
            static_cast<QDialog*>(d)->accept();  // the file dialog's own accept checks the choice
        }),
        When<CWriteCdDialog>([&](CWriteCdDialog* d) {
            sheetTitle = d->windowTitle();
            ok(d);
        }),
        When<CReviewDialog>([&](CReviewDialog* d) {
            auto* list = d->findChild<QTreeWidget*>();
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                rows.emplace_back(list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1));
            ok(d);
        }),
        CloseOperationWindow(status),
    });
    window->WriteImageFile();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(sheetTitle, "Write a CD from an ISO Image File");
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], std::make_pair(QString("Source image file:"), QString::fromStdString(image.string())));
    ASSERT_EQ(fs::file_size(image), 614400u);  // 300 sectors, the least a volume has
    EXPECT_EQ(rows[1], std::make_pair(QString("Image size:"), QString("600 KB  (614,400 bytes)")));
    EXPECT_TRUE(status.contains("Operation was successful.")) << status.join("\n").toStdString();
    const auto exported = Cli("vdisc export " + test_process::ShellQuote(dir_ / "disc.vdisc") + " --iso " +
                              test_process::ShellQuote(dir_ / "copy.iso"));
    ASSERT_EQ(exported.exit_code, 0) << exported.output;
    EXPECT_TRUE(test_files::ReadBytes(dir_ / "copy.iso") == test_files::ReadBytes(image));
}

// "Write the image to a CD after it is built": the button turns to "Start", the image file is
// built and the disc in the chosen recorder then holds it as its data track.
TEST_F(ImageWrite, BuildDialogWritesTheImageAfterTheBuild) {
    MakeSource(dir_ / "src");
    CDataLayoutWindow* window = Frame().OpenDataLayout();
    window->AddPaths({QString::fromStdString((dir_ / "src" / "alpha").string())}, window->Layout().Root());
    const fs::path image = dir_ / "built.iso";
    QString okText;
    QStringList status;
    Script script({
        When<CBuildImageDialog>([&](CBuildImageDialog* d) {
            ASSERT_TRUE(d->WriteAfter()->isEnabled());
            d->WriteAfter()->setChecked(true);
            d->Recorders()->setCurrentIndex(d->Recorders()->findText("0:0:0:0", Qt::MatchContains));
            d->FileName()->setText(QString::fromStdString(image.string()));
            QPushButton* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
            okText = ok->text();
            ok->click();
        }),
        CloseOperationWindow(status),  // one window for the build and the write
    });
    window->BuildImage();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(okText, "Start");
    EXPECT_TRUE(status.contains("Operation was successful.")) << status.join("\n").toStdString();
    ASSERT_TRUE(fs::exists(image));
    const auto exported = Cli("vdisc export " + test_process::ShellQuote(dir_ / "disc.vdisc") + " --iso " +
                              test_process::ShellQuote(dir_ / "copy.iso"));
    ASSERT_EQ(exported.exit_code, 0) << exported.output;
    const auto built = test_files::ReadBytes(image);
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(test_files::ReadBytes(dir_ / "copy.iso") == built);
}

// The speed box of the write dialog: the chosen recorder's speeds of today are offered, and a
// stored speed of today is kept when the dialog is closed with OK, whatever the recorder offers.
TEST_F(ImageWrite, WriteDialogOffersTheRecordersSpeedsAndKeepsTheStoredOne) {
    struct Case {
        const char* recorder;
        int32_t stored;
        bool offersToday;
        QString shown;
    };
    const Case cases[] = {{"0:0:0:0", 3, false, "4x"},
                          {"0:0:0:0", 116, false, "16x"},
                          {"0:0:2:0", 0, true, "Maximum"},
                          {"0:0:2:0", 148, true, "48x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.recorder) + " " + std::to_string(c.stored));
        engine::COptionRecord options = engine::COptionRecord::New(clock_);
        options.writeSpeedChoice = c.stored;
        CWriteCdDialog dialog(*app_, options, nullptr);
        QComboBox* recorders = dialog.Recorders();
        const int index = recorders->findText(c.recorder, Qt::MatchContains);
        ASSERT_GE(index, 0);
        recorders->setCurrentIndex(index);
        EXPECT_EQ(dialog.Speed()->findText("10x") >= 0, c.offersToday);
        EXPECT_EQ(dialog.Speed()->currentText(), c.shown);
        dialog.accept();
        EXPECT_EQ(options.writeSpeedChoice, c.stored);
    }
}

}  // namespace
}  // namespace vantrel::app
