// A script of what the user does while the code under test sits in its modal loops (dialogs,
// message boxes, operation windows), shared by the desktop program's widget tests.
#pragma once

#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <vector>

#include "tests/opwindow/qt_test_support.h"

namespace vantrel::app {

using testing_qt::FindVisibleTopLevel;
using testing_qt::TryAnswerMessageBox;

// What the user does while the code under test sits in its modal loops: each step waits until
// `ready` holds, then acts. The step is taken off the list before it acts, so an action that
// opens a loop of its own lets the next steps run inside it.
class Script {
public:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(10);
    }
    bool Finished() const { return next_ == steps_.size(); }

private:
    void Tick() {
        if (next_ >= steps_.size() || !steps_[next_].ready()) return;
        // Queued: a timer does not fire again while its own timeout runs, and the action may
        // open a loop in which the next steps have to run.
        QMetaObject::invokeMethod(&timer_, steps_[next_++].act, Qt::QueuedConnection);
    }
    std::vector<Step> steps_;
    size_t next_ = 0;
    QTimer timer_;
};

template <typename T>
Script::Step When(std::function<void(T*)> act) {
    return {[] { return FindVisibleTopLevel<T>() != nullptr; }, [act] { act(FindVisibleTopLevel<T>()); }};
}

inline Script::Step AnswerBox(const QString& button, QString* text = nullptr) {
    return {[] { return FindVisibleTopLevel<QMessageBox>() != nullptr; },
            [button, text] { TryAnswerMessageBox(button, text); }};
}

}  // namespace vantrel::app
