// vantrel: the desktop program.
#include <QApplication>

#include "app/cdr_app.h"

int main(int argc, char** argv) {
    QApplication qt_app(argc, argv);
    QApplication::setApplicationName("Vantrel");
    vantrel::app::CCDRApp app;
    if (!app.InitInstance()) return 1;
    const int code = QApplication::exec();
    return app.ExitInstance() != 0 ? 1 : code;
}
