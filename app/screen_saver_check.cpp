// The screen-saver question over D-Bus and the warning dialog.
#include "app/screen_saver_check.h"

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel::app {

bool ScreenSaverPresent(const QDBusConnection& bus, const QString& service) {
    // Without a connection, or without a bus interface to ask, the query is not made and the
    // answer is that no screen saver is present.
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(service).value();
}

std::optional<unsigned> AskScreenSaverWarning(QWidget* parent, const QDBusConnection& bus) {
    // nullopt tells the caller that nothing was shown, unlike 0, which means the dialog was shown
    // and its box left unticked.
    if (!ScreenSaverPresent(bus)) return std::nullopt;
    QDialog dialog(parent);
    dialog.setWindowTitle("Screen Saver Enabled");
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(
        "A screen saver is enabled on this desktop. If it starts while a CD is being written, the "
        "recorder can run out of data and the disc is lost.\n\nTurn the screen saver off before you write a CD.");
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* keep_quiet = new QCheckBox("Do not show this dialog next time");
    layout->addWidget(keep_quiet);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // The result of exec() is not looked at: however the dialog is closed, the box's state is what
    // is returned.
    dialog.exec();
    return keep_quiet->isChecked() ? 1u : 0u;
}

}  // namespace vantrel::app
