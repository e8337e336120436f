// Writes pictures of the desktop program's windows (scripts/screenshots.sh runs it offscreen):
// the main window, the start screen, the welcome and About dialogs, every page of the data CD
// wizard, the data layout window with a tree, its option pages and find sheet, the track and
// disc views of an audio layout, and the utilities window (with the disc of the virtual bus
// the script sets up). Usage: vantrel_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

#include "app/about_dialog.h"
#include "app/cdr_app.h"
#include "app/data_cd_wizard.h"
#include "app/data_layout_dialogs.h"
#include "app/data_layout_window.h"
#include "app/find_dialog.h"
#include "app/track_views.h"
#include "app/utilities_window.h"
#include "app/main_frame.h"
#include "app/start_screen.h"
#include "app/welcome_dialog.h"
#include "drives/drive_factory.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    QApplication qt_app(argc, argv);
    const QDir folder(argv[1]);
    vantrel::drives::RegisterDriveFamilies();
    vantrel::app::CCDRApp app;
    vantrel::app::AppStartOptions options;
    options.startScreen = false;
    if (!app.InitInstance(options)) return 1;
    bool ok = Save(*app.MainFrame(), folder, "main-window");

    vantrel::app::CStartScreen start(app.MainFrame());
    start.SetPicturesForDisplay();
    ok = Save(start, folder, "start-screen") && ok;
    start.hide();
    vantrel::app::CWelcomeDialog welcome(app.MainFrame());
    ok = Save(welcome, folder, "welcome") && ok;
    vantrel::app::CAboutDialog about(app.Settings(), app.MainFrame());
    ok = Save(about, folder, "about") && ok;

    vantrel::app::CDataCdWizard wizard(app, app.MainFrame());
    wizard.LoadPictures();
    wizard.FilesPage()->AddPath(QDir::homePath());
    wizard.show();
    for (int page = 1;; ++page) {
        ok = Save(wizard, folder, QString("data-cd-wizard-%1").arg(page)) && ok;
        if (wizard.nextId() == -1) break;
        wizard.next();
    }
    wizard.hide();

    // The data layout window with a tree, its dialogs and the find sheet.
    QTemporaryDir samples;
    vantrel::app::CDataLayoutWindow data(app);
    data.resize(780, 460);
    data.AddPaths({MakeSampleTree(samples)}, data.Layout().Root());
    data.SetCurrentFolder(data.Layout().Children(data.Layout().Root().id).front()->id);
    data.TreeView()->expandAll();
    ok = Save(data, folder, "data-layout") && ok;
    vantrel::app::CVolumeOptionsSheet sheet(data.Layout(), data.Options(), &data);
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
    dao.hide();

    // The utilities window with the disc in the first drive.
    vantrel::app::CUtilityWindow utilities(app);
    utilities.resize(620, 360);
    utilities.show();
    utilities.ReadContents();
    utilities.Tracks()->topLevelItem(0) ? utilities.Tracks()->topLevelItem(0)->setSelected(true) : void();
    ok = Save(utilities, folder, "utilities") && ok;
    return ok ? 0 : 1;
}
