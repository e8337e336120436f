// Writes pictures of the desktop program's windows (scripts/screenshots.sh runs it offscreen):
// the main window, the start screen, the welcome and About dialogs, every page of every
// wizard, the property pages of each unit the scan lists, an operation window in progress
// (an erase of the CD-RW in target 2), the data layout window with a tree, its option pages
// and find sheet, the track and disc views of an audio layout with their dialogs (blank
// space, SCSI image, add data files, track and index properties, the source sheets), and the
// utilities window and its Device Properties sheet (with the disc of the virtual bus the
// script sets up). Usage: vantrel_screenshots OUTPUT_FOLDER
// SCRATCH_FOLDER
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>

#include "app/about_dialog.h"
#include "app/audio_cd_wizard.h"
#include "app/cdr_app.h"
#include "app/copy_wizard.h"
#include "app/data_cd_wizard.h"
#include "app/add_progress_window.h"
#include "app/data_layout_browse.h"
#include "app/data_layout_date_sheet.h"
#include "app/data_layout_dialogs.h"
#include "app/data_layout_window.h"
#include "app/find_dialog.h"
#include "app/track_source_dialogs.h"
#include "app/track_views.h"
#include "app/utilities_window.h"
#include "app/device_property_pages.h"
#include "app/erase_wizard.h"
#include "app/main_frame.h"
#include "app/start_screen.h"
#include "app/system_test_wizard.h"
#include "app/welcome_dialog.h"
#include "drives/drive_factory.h"
#include "opwindow/brasket/op_dialog.h"
#include "ops/data_cd_write.h"
#include "ops/erase_operation.h"

namespace {

using namespace vantrel::app;

bool Save(QWidget& widget, const QDir& folder, const QString& name) {
    widget.show();
    QCoreApplication::processEvents();
    const bool saved = widget.grab().save(folder.filePath(name + ".png"));
    if (!saved) std::fprintf(stderr, "cannot write %s.png\n", qPrintable(name));
    return saved;
}

// A small tree of files for the data layout pictures.
QString MakeSampleTree(const QTemporaryDir& dir) {
    const QString root = dir.filePath("Holiday 2021");
    for (const char* path : {"Photos/Beach", "Photos/Mountains", "Documents", "Music"}) QDir(root).mkpath(path);
    const struct {
        const char* path;
        int size;
    } files[] = {{"Photos/Beach/sunset.jpg", 245000},  {"Photos/Beach/waves.jpg", 198000},
                 {"Photos/Mountains/peak.jpg", 310500}, {"Documents/itinerary.txt", 1536},
                 {"Documents/budget.csv", 4200},        {"Music/playlist.m3u", 420},
                 {"readme.txt", 1}};
    for (const auto& f : files) {
        QFile file(root + "/" + f.path);
        if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(f.size, 'x'));
    }
    return root;
}

// An audio layout of named sources (their lengths given, no files read).
void FillAudioLayout(vantrel::layout::CCDRDoc& doc) {
    const struct {
        const char* name;
        int32_t seconds;
    } songs[] = {{"/music/Intro.wav", 95}, {"/music/Morning Light.wav", 241}, {"/music/Harbour.wav", 187},
                 {"/music/Long Road Home.wav", 305}};
    for (const auto& song : songs) {
        vantrel::layout::CTrack source;
        source.name = song.name;
        source.length = song.seconds * 75;
        doc.AddSourceWithTrack(source);
    }
}

// Every page the wizard shows from its first one with the choices made so far, each page once
// over all the calls (`saved` remembers them), numbered in the order they were reached.
bool SaveWizardPages(QWizard& wizard, const QDir& folder, const QString& name, std::set<int>& saved) {
    bool ok = true;
    wizard.show();
    for (;;) {
        if (saved.insert(wizard.currentId()).second)
            ok = Save(wizard, folder, QString("%1-%2").arg(name).arg(saved.size())) && ok;
        if (wizard.nextId() == -1) break;
        wizard.next();
    }
    return ok;
}

// Five seconds of a square tone as CD audio in a WAVE file.
void WriteTone(const QString& path) {
    std::ofstream out(path.toStdString(), std::ios::binary);
    const uint32_t bytes = 44100 * 4 * 5;
    const auto le = [&out](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.put(static_cast<char>(v >> (8 * i)));
    };
    out << "RIFF";
    le(36 + bytes, 4);
    out << "WAVEfmt ";
    le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
    out << "data";
    le(bytes, 4);
    for (uint32_t i = 0; i < bytes / 4; ++i) {
        const auto sample = static_cast<int16_t>(8000 * ((i / 50) % 2 ? 1 : -1));
        le(static_cast<uint16_t>(sample), 2), le(static_cast<uint16_t>(sample), 2);
    }
}

// An erase of the disc in `recorder` (a slow one: the bus file sets its pace), its window
// grabbed a second and a half into the operation.
bool SaveOperationInProgress(CCDRApp& app, const QDir& folder, const vantrel::devices::CSCSIAddress& recorder) {
    bool grabbed = false;
    QElapsedTimer since_shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        brasket::COpDialog* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<brasket::COpDialog*>(w); d && d->isVisible()) dialog = d;
        if (!dialog) return;
        if (!since_shown.isValid()) since_shown.start();
        auto* close = dialog->findChild<QPushButton*>(QString::number(brasket::kIdClose));
        if (!grabbed && since_shown.elapsed() >= 1500 && close && !close->isEnabled())
            grabbed = dialog->grab().save(folder.filePath("operation-window.png"));
        if (close && close->isEnabled()) close->click();
    });
    poll.start(20);
    vantrel::engine::CCDRJob& job = app.GetJob();
    job.writerUnit = recorder;
    job.eraseType = 0;
    vantrel::engine::CEraseOperation erase;
    app.RunOperationCommand([&] { app.RunOnJobThread([&] { erase.Run(job); }); });
    if (!grabbed) std::fprintf(stderr, "the operation window could not be pictured while it ran\n");
    return grabbed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vantrel_screenshots OUTPUT_FOLDER SCRATCH_FOLDER\n");
        return 2;
    }
    QApplication qt_app(argc, argv);
    const QDir folder(argv[1]);
    const QString scratch = argv[2];
    vantrel::drives::RegisterDriveFamilies();
    CCDRApp app;
    AppStartOptions options;
    options.startScreen = false;
    if (!app.InitInstance(options)) return 1;
    bool ok = Save(*app.MainFrame(), folder, "main-window");

    CStartScreen start(app.MainFrame());
    start.SetPicturesForDisplay();
    ok = Save(start, folder, "start-screen") && ok;
    start.hide();
    CWelcomeDialog welcome(app.MainFrame());
    ok = Save(welcome, folder, "welcome") && ok;
    CAboutDialog about(app.Settings(), app.MainFrame());
    ok = Save(about, folder, "about") && ok;

    {
        CDataCdWizard wizard(app, app.MainFrame());
        wizard.LoadPictures();
        wizard.FilesPage()->AddPath(QDir::homePath());
        std::set<int> saved;
        ok = SaveWizardPages(wizard, folder, "data-cd-wizard", saved) && ok;
    }
    {
        CAudioCdWizard wizard(app, app.MainFrame());
        wizard.LoadPictures();
        const QString tone = QDir(scratch).filePath("Tone.wav");
        WriteTone(tone);
        wizard.TracksPage()->AddFile(tone);
        std::set<int> saved;
        ok = SaveWizardPages(wizard, folder, "audio-cd-wizard", saved) && ok;
    }
    {
        CCopyWizard wizard(app, app.MainFrame());
        wizard.LoadPictures();
        std::set<int> saved;
        // The buffered copy reaches every page but the source image file's.
        wizard.ProcedureButton(kCopyBuffered)->setChecked(true);
        ok = SaveWizardPages(wizard, folder, "copy-wizard", saved) && ok;
        wizard.restart();
        wizard.ProcedureButton(kCopyFromImage)->setChecked(true);
        wizard.SourceImageEdit()->setText(QDir(scratch).filePath("Saved copy.cdi"));
        ok = SaveWizardPages(wizard, folder, "copy-wizard", saved) && ok;
    }
    {
        CEraseWizard wizard(app, app.MainFrame());
        wizard.LoadPictures();
        std::set<int> saved;
        ok = SaveWizardPages(wizard, folder, "erase-wizard", saved) && ok;
    }
    {
        CSystemTestWizard wizard(app, app.MainFrame());
        wizard.LoadPictures();
        std::set<int> saved;
        for (int check : {kCheckCdrom, kCheckWriter, kCheckHardDrive}) {
            wizard.restart();
            wizard.ChoiceButton(check)->setChecked(true);
            ok = SaveWizardPages(wizard, folder, "system-test-wizard", saved) && ok;
        }
    }
    {
        const auto units = ScannedUnits(app.Units(kRoleCdrom), app.Units(kRoleCdr), app.Units(kRoleCdrw));
        CDevicePropertiesDialog dialog(units, app.MainFrame());
        for (int unit = 0; unit < dialog.UnitList()->count(); ++unit) {
            dialog.UnitList()->setCurrentRow(unit);
            for (int page = 0; page < dialog.Pages()->count(); ++page) {
                dialog.Pages()->setCurrentIndex(page);
                ok = Save(dialog, folder,
                          QString("properties-%1-%2").arg(unit + 1).arg(dialog.Pages()->tabText(page).toLower())) &&
                     ok;
            }
        }
    }
    ok = SaveOperationInProgress(app, folder, vantrel::devices::CSCSIAddress(0, 0, 2, 0)) && ok;

    // The data layout window with a tree, its dialogs and the find sheet.
    QTemporaryDir samples;
    vantrel::app::CDataLayoutWindow data(app);
    data.resize(780, 460);
    data.AddPaths({MakeSampleTree(samples)}, data.Layout().Root());
    data.SetCurrentFolder(data.Layout().Children(data.Layout().Root().id).front()->id);
    data.TreeView()->expandAll();
    ok = Save(data, folder, "data-layout") && ok;
    vantrel::app::CVolumeOptionsSheet sheet(data.Layout(), data.Options(), data.DiscTarget(), &data);
    for (int page = 0; page < sheet.Pages()->count(); ++page) {
        sheet.SetPage(page);
        ok = Save(sheet, folder, QString("volume-options-%1").arg(page + 1)) && ok;
    }
    sheet.hide();
    vantrel::app::CVolumePropertySheet volume(data.Layout(), data.Options(), &data);
    ok = Save(volume, folder, "volume-properties") && ok;
    volume.hide();
    vantrel::app::CFindFiles find(data.Layout(), &data);
    find.Named()->setText(".jpg");
    find.FindNow()->click();
    for (int i = 0; i < 50 && find.Searching(); ++i) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ok = Save(find, folder, "find") && ok;
    find.hide();
    // The choosers, the date sheet, the add progress window and the image write's dialogs.
    vantrel::app::CAddFilesDialog add(samples.path(), &data);
    if (add.Entries()->count() > 0) add.Entries()->item(0)->setSelected(true);
    ok = Save(add, folder, "add-files-and-folders") && ok;
    add.hide();
    vantrel::app::CSelectLayoutFileDialog copyright(data.Layout(), "Copyright", &data);
    ok = Save(copyright, folder, "select-copyright-file") && ok;
    copyright.hide();
    vantrel::app::CBrowseLayoutFolderDialog browse(data.Layout(), &data);
    ok = Save(browse, folder, "browse-folders") && ok;
    browse.hide();
    vantrel::app::CDateTimeSheet date(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)), QDate(2021, 3, 4), &data);
    ok = Save(date, folder, "date-time-properties") && ok;
    date.Pages()->setCurrentIndex(1);
    ok = Save(date, folder, "date-time-properties-time") && ok;
    date.hide();
    vantrel::app::CAddProgressWindow progress(&data);
    progress.Path()->setText(samples.path() + "/pictures/holiday.jpg");
    ok = Save(progress, folder, "add-progress") && ok;
    progress.hide();
    vantrel::app::CWriteCdDialog imageSheet(app, data.Options(), &data, "Write a CD from an ISO Image File");
    ok = Save(imageSheet, folder, "write-iso-image") && ok;
    imageSheet.hide();
    const vantrel::iso::CVolumeTree noTree;
    vantrel::layout::CDataCdWriter imageWriter(noTree, data.Options());
    vantrel::app::CReviewDialog review("Create CD from an Image File",
                                       imageWriter.ImageWriteRows("/home/user/images/holiday.iso", 73400320), &data);
    ok = Save(review, folder, "write-iso-image-review") && ok;
    review.hide();
    data.hide();

    // The audio layout in both views.
    vantrel::app::CTrackLayoutWindow tao(app, vantrel::layout::kLayoutAudioCD, vantrel::layout::kTrackAtOnce);
    tao.resize(700, 360);
    FillAudioLayout(tao.Doc());
    tao.Refresh();
    ok = Save(tao, folder, "track-view") && ok;
    tao.hide();
    vantrel::app::CTrackLayoutWindow dao(app, vantrel::layout::kLayoutAudioCD, vantrel::layout::kDiscAtOnce);
    dao.resize(900, 640);
    FillAudioLayout(dao.Doc());
    dao.Doc().AddIndex(1);
    dao.Refresh();
    ok = Save(dao, folder, "disc-view") && ok;

    // The dialogs of the track layouts.
    vantrel::app::CBlankSpaceDialog blank(true, &dao);
    ok = Save(blank, folder, "add-blank-space") && ok;
    blank.hide();
    vantrel::devices::CDeviceRecord disk;
    disk.address = vantrel::devices::CSCSIAddress(0, 0, 5, 0);
    disk.description = "VIRTUAL DISK";
    vantrel::app::CScsiImageDialog image({disk}, &dao);
    image.ChooseHardDrive(0);
    ok = Save(image, folder, "add-scsi-image") && ok;
    image.hide();
    vantrel::app::CAddTrackFilesDialog files(true, QDir::tempPath(), &dao);
    files.resize(720, 440);
    ok = Save(files, folder, "add-data-files") && ok;
    files.hide();
    vantrel::app::CTrackPropertiesDialog properties(dao.Doc(), 1, &dao);
    ok = Save(properties, folder, "track-properties") && ok;
    properties.hide();
    vantrel::app::CSourcePropertiesSheet song(dao.Doc().Sources()[1], 2, true, 0, &dao);
    ok = Save(song, folder, "source-properties-audio") && ok;
    song.hide();
    vantrel::app::CSourcePropertiesSheet gap(dao.Doc().Sources()[0], 1, true, 0, &dao);
    ok = Save(gap, folder, "source-properties-blank") && ok;
    gap.hide();
    dao.hide();

    // The utilities window with the disc in the first drive.
    vantrel::app::CUtilityWindow utilities(app);
    utilities.resize(620, 360);
    utilities.show();
    utilities.ReadContents();
    utilities.Tracks()->topLevelItem(0) ? utilities.Tracks()->topLevelItem(0)->setSelected(true) : void();
    ok = Save(utilities, folder, "utilities") && ok;
    // Its Device Properties sheet: the pages of the drive the window shows.
    std::unique_ptr<vantrel::app::CDevicePropertiesDialog> device(utilities.DevicePropertiesSheet());
    ok = Save(*device, folder, "utilities-device-properties") && ok;
    return ok ? 0 : 1;
}
