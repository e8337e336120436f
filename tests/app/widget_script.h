// A script of what the user does while the code under test sits in its modal loops (dialogs,
// message boxes, operation windows), shared by the desktop program's widget tests.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <vector>

#include "opwindow/brasket/op_dialog.h"
#include "tests/opwindow/qt_test_support.h"

namespace vantrel::app {

using testing_qt::FindVisibleTopLevel;
using testing_qt::TryAnswerMessageBox;

// What the user does while the code under test sits in its modal loops: each step waits until
// `ready` holds, then acts. The step is taken off the list before it acts, so an action that
// opens a loop of its own lets the next steps run inside it.
//
// A step that is not ready within the bound fails the test, and the script then backs out of
// every modal loop (Abort, No or Cancel on what is open, the operation window closed once it
// can be), so that a window nobody expected ends the test instead of hanging it.
class Script {
public:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    static constexpr int kStepBoundMs = 90000;
    explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(10);
        waiting_.start();
    }
    bool Finished() const { return next_ == steps_.size(); }

private:
    void Tick() {
        if (giving_up_) return BackOut();
        if (next_ >= steps_.size()) return;
        if (!steps_[next_].ready()) {
            if (waiting_.elapsed() < kStepBoundMs) return;
            ADD_FAILURE() << "step " << next_ + 1 << " of " << steps_.size() << " of the script was not ready within "
                          << kStepBoundMs / 1000 << " s: a window the script does not answer is open";
            giving_up_ = true;
            return BackOut();
        }
        waiting_.restart();
        // Queued: a timer does not fire again while its own timeout runs, and the action may
        // open a loop in which the next steps have to run.
        QMetaObject::invokeMethod(&timer_, steps_[next_++].act, Qt::QueuedConnection);
    }
    // One step out of the innermost modal loop: never pumps events, so it runs under any loop.
    static void BackOut() {
        if (QMessageBox* box = FindVisibleTopLevel<QMessageBox>()) {
            QAbstractButton* no = box->buttons().isEmpty() ? nullptr : box->buttons().last();
            for (QAbstractButton* b : box->buttons()) {
                const auto role = box->buttonRole(b);
                if (role == QMessageBox::RejectRole || role == QMessageBox::NoRole) no = b;
            }
            if (no) no->click();
            return;
        }
        if (auto* op = FindVisibleTopLevel<brasket::COpDialog>()) {
            for (int id : {brasket::kIdClose, brasket::kIdAbort})
                if (auto* b = op->findChild<QPushButton*>(QString::number(id)); b && b->isEnabled()) return b->click();
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(QDialog::Rejected);
    }
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool giving_up_ = false;
    QElapsedTimer waiting_;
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
