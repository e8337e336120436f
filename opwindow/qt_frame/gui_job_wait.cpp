// WaitForJobThread on the GUI thread.
#include "opwindow/qt_frame/gui_job_wait.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace vantrel::opwindow {

CGuiJobThreadWaiter::CGuiJobThreadWaiter(QWidget* main_window, HelpHooks hooks)
    : main_window_(main_window), hooks_(std::move(hooks)) {}

void CGuiJobThreadWaiter::Wait(platform::Event& ended) {
    if (main_window_) main_window_->setEnabled(false);
    if (hooks_.closeHelpWindows) hooks_.closeHelpWindows();
    if (hooks_.suspendHelp) hooks_.suspendHelp(1);
    // Each pass sleeps until an event arrives; the job thread's Wake posts one when it ends.
    while (!ended.IsSet()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // A main window destroyed while the operation ran is not enabled again.
    if (main_window_) main_window_->setEnabled(true);
    if (hooks_.suspendHelp) hooks_.suspendHelp(0);
    if (hooks_.closeHelpWindows) hooks_.closeHelpWindows();
}

void CGuiJobThreadWaiter::Wake() {
    QMetaObject::invokeMethod(&waker_, [] {}, Qt::QueuedConnection);
}

}  // namespace vantrel::opwindow
