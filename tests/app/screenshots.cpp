// Writes pictures of the desktop program's windows (scripts/screenshots.sh runs it offscreen):
// the main window, the start screen, the welcome and About dialogs and every page of the data
// CD wizard. Usage: vantrel_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "app/about_dialog.h"
#include "app/cdr_app.h"
#include "app/data_cd_wizard.h"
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
    return ok ? 0 : 1;
}
