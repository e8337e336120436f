// The GUI thread's wait for a job thread: the main window is disabled and help suspended while
// the thread runs; events keep being dispatched, so windows repaint, timers run and the
// operation window (whose widgets live on this thread) stays usable.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "frame/job_thread.h"

namespace vantrel::opwindow {

struct HelpHooks {
    std::function<void()> closeHelpWindows;   // unless help is suspended
    std::function<void(int)> suspendHelp;     // SuspendHelp(flag)
};

class CGuiJobThreadWaiter : public engine::CJobThreadWaiter {
public:
    // Create on the GUI thread.
    CGuiJobThreadWaiter(QWidget* main_window, HelpHooks hooks);
    void Wait(platform::Event& ended) override;
    void Wake() override;

private:
    QPointer<QWidget> main_window_;
    HelpHooks hooks_;
    QObject waker_;
};

}  // namespace vantrel::opwindow
