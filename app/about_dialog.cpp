// The About dialog and its logging switch.
#include "app/about_dialog.h"

#include "app/disc_picture.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadialGradient>
#include <QSysInfo>
#include <QVBoxLayout>

namespace vantrel::app {

CAboutPicture::CAboutPicture(QWidget* parent) : QWidget(parent) { setMinimumSize(300, 130); }

// Paints in layers, each over the one before: a sky gradient over the whole widget, then the disc
// at the left, then the product name and tag line to its right.
void CAboutPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient runs straight down from the top edge to the bottom edge, dark blue at the top
    // and lighter blue at the bottom.
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(24, 48, 96));
    sky.setColorAt(1, QColor(70, 120, 180));
    painter.fillRect(rect(), sky);
    // The disc: a silver face with a sheen, the clear ring and the hole.
    const int d = height() - 20;
    // The disc is a square of side height minus 20, set 14 from the left and 10 from the top, so
    // it keeps a 10-pixel margin above and below. At the 150-pixel hinted height it is 130 across.
    const QRectF disc(14, 10, d, d);
    // DrawDisc from disc_picture.h draws the disc into that square.
    DrawDisc(painter, disc, 30, QColor(40, 70, 120));
    // The name beside it.
    QFont name = font();
    name.setPointSize(24);
    name.setBold(true);
    painter.setFont(name);
    painter.setPen(Qt::white);
    // The text area starts 16 pixels right of the disc and ends 8 pixels before the right edge,
    // over the full height. At 360 by 150 the disc ends at 144, so the area runs from 160 and is
    // 192 wide.
    const QRectF text_area(disc.right() + 16, 0, width() - disc.right() - 24, height());
    painter.drawText(text_area, Qt::AlignLeft | Qt::AlignVCenter, "Vantrel");
    QFont tag = font();
    tag.setPointSize(9);
    painter.setFont(tag);
    painter.setPen(QColor(210, 225, 245));
    // The tag line uses the same area, nudged 2 right with its bottom raised by 18, and is
    // bottom-aligned. It therefore sits below the vertically centred name.
    painter.drawText(text_area.adjusted(2, 0, 0, -18), Qt::AlignLeft | Qt::AlignBottom, "CD recording for Linux");
}

// The settings are held by reference, so they must outlive the dialog. Top to bottom it shows the
// picture, the version label and the button row. OK accepts, and System Info opens a message box.
CAboutDialog::CAboutDialog(engine::CAppSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
    setWindowTitle("About Vantrel");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new CAboutPicture);
    auto* version = new QLabel("Vantrel v1.0\nRight-click this window to switch the event log on or off.");
    version->setObjectName("version");
    layout->addWidget(version);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QPushButton* info = buttons->addButton("&System Info...", QDialogButtonBox::ActionRole);
    connect(info, &QPushButton::clicked, this, &CAboutDialog::ShowSystemInfo);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// The menu holds exactly one action, chosen by the current log state. When logging is on it offers
// disabling, and when off it offers the file chooser. exec blocks until an action is picked or the
// menu is dismissed.
void CAboutDialog::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    if (settings_.logEnabled)
        menu.addAction("Disable logging", this, &CAboutDialog::DisableLogging);
    else
        menu.addAction("Enable logging...", this, &CAboutDialog::ChooseLogFile);
    menu.exec(event->globalPos());
}

// The dialog starts at the currently stored log file. Save mode lets a new name be typed, and a
// name typed without a suffix gets ".log". Cancelling, or accepting with nothing selected, leaves
// the settings untouched.
void CAboutDialog::ChooseLogFile() {
    QFileDialog dialog(this, QString(), QString::fromStdString(settings_.logFile),
                       "Vantrel Log Files(*.LOG) (*.log);;All Files(*.*) (*)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("log");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    EnableLoggingTo(dialog.selectedFiles().front());
}

// The folder is taken from the absolute form of the path. A missing folder is created only after a
// Yes, and mkpath also creates any missing parents. A failed creation reports the error and
// returns false. The final question defaults to No, and only Yes stores the path.
bool CAboutDialog::EnableLoggingTo(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists()) {
        const auto create = QMessageBox::question(
            this, "Vantrel",
            QString("The folder '%1' does not exist.\n\nWould you like to create this folder?").arg(folder),
            QMessageBox::Yes | QMessageBox::No);
        if (create != QMessageBox::Yes) return false;
        if (!QDir().mkpath(folder)) {
            QMessageBox::critical(this, "Vantrel", "The folder cannot be created!");
            return false;
        }
    }
    const auto sure = QMessageBox::question(this, "Vantrel",
                                            QString("The next time you start Vantrel, the logfile '%1' will be "
                                                    "created.\n\nAre you sure you would like to enable this option?")
                                                .arg(path),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (sure != QMessageBox::Yes) return false;
    settings_.EnableLogging(path.toStdString());
    return true;
}

// Only the stored setting changes here; the message reports that the change applies from the next
// start.
void CAboutDialog::DisableLogging() {
    settings_.DisableLogging();
    QMessageBox::information(this, "Vantrel", "The logging facility will be disabled the next time you start Vantrel.");
}

// Five values from QSysInfo and qVersion are filled into one information box, in the order of the
// %1 to %5 placeholders.
void CAboutDialog::ShowSystemInfo() {
    QMessageBox::information(this, "System Info",
                             QString("System: %1\nKernel: %2 %3\nProcessor: %4\nQt: %5")
                                 .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                      QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture(), qVersion()));
}

}  // namespace vantrel::app
