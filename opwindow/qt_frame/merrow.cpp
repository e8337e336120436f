// Qt form of VS_DoDialog.
#include "opwindow/qt_frame/merrow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace vantrel::opwindow {

static bool AskHere(const engine::VerifyRequest& request) {
    // The error kind maps to Critical and the warning kind to Warning; any other value shows as
    // Information.
    QMessageBox::Icon icon = request.icon == engine::kIconError     ? QMessageBox::Critical
                             : request.icon == engine::kIconWarning ? QMessageBox::Warning
                                                                    : QMessageBox::Information;
    QStringList lines;
    // Empty lines are skipped, so filling only line1 and line3 gives a two-line message with no
    // blank line between them.
    for (const std::string* line : {&request.line1, &request.line2, &request.line3})
        if (!line->empty()) lines << QString::fromStdString(*line);
    QMessageBox box(icon, QString::fromStdString(request.caption), lines.join(QLatin1Char('\n')), QMessageBox::NoButton,
                    QApplication::activeWindow());
    QPushButton* first = box.addButton(QString::fromStdString(request.button1), QMessageBox::AcceptRole);
    QPushButton* second = box.addButton(QString::fromStdString(request.button2), QMessageBox::RejectRole);
    box.setDefaultButton(first);
    // Escape or closing the box counts as the second button, so the result is false.
    box.setEscapeButton(second);
    box.exec();
    return box.clickedButton() == first;
}

bool AskWithMessageBox(const engine::VerifyRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    // On the GUI thread the box is shown directly. A blocking queued call made from this same
    // thread would wait on itself forever.
    if (QThread::currentThread() == app->thread()) return AskHere(request);
    bool first = false;
    // Blocks this job thread until AskHere has run on the application's thread, so first is
    // written before it is returned.
    QMetaObject::invokeMethod(app, [&] { first = AskHere(request); }, Qt::BlockingQueuedConnection);
    return first;
}

}  // namespace vantrel::opwindow

bool InitMerrow() {
    QCoreApplication* app = QCoreApplication::instance();
    // Refused before a QApplication exists or from any other thread; in that case no handler is
    // installed.
    if (!app || QThread::currentThread() != app->thread()) return false;
    vantrel::engine::SetVerifyHandler(&vantrel::opwindow::AskWithMessageBox);
    return true;
}
