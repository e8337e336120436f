// vantrel: the desktop program.
#include <QApplication>

#include "app/cdr_app.h"
#include "drives/drive_factory.h"

int main(int argc, char** argv) {
    QApplication qt_app(argc, argv);
    QApplication::setApplicationName("Vantrel");
    // The units the scan finds are opened through the drive families.
    vantrel::drives::RegisterDriveFamilies();
    vantrel::app::CCDRApp app;
    if (!app.InitInstance()) return 1;
    const int code = QApplication::exec();
    return app.ExitInstance() != 0 ? 1 : code;
}
