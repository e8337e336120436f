// Shared pieces of the operation window tests: one QApplication on the test's main thread (the
// GUI thread), event pumping with a bound, and lookup of the windows the user would see.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <functional>

#include "opwindow/brasket/op_window_stub.h"

namespace vantrel::testing_qt {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "opwindow_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Real widgets without a display, also when the test is started by hand.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* a = new QApplication(argc, argv);
        InitBrasket();
        return a;
    }();
    return *app;
}

// Dispatches events until the predicate holds; false after the bound.
inline bool PumpUntil(const std::function<bool()>& done, int bound_ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > bound_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

template <typename T>
T* FindVisibleTopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
    return nullptr;
}

// Clicks the button `button` ("OK", "Cancel", ...) of the message box that is open now; false
// when none is open. Never pumps events, so it can run from a timer that a box's own loop
// would otherwise nest under.
inline bool TryAnswerMessageBox(const QString& button, QString* text = nullptr, QMessageBox::Icon* icon = nullptr) {
    QMessageBox* box = FindVisibleTopLevel<QMessageBox>();
    if (!box) return false;
    if (text) *text = box->text();
    if (icon) *icon = box->icon();
    for (QAbstractButton* b : box->buttons()) {
        if (b->text().remove(QLatin1Char('&')) == button) {
            b->click();
            return true;
        }
    }
    return false;
}

// Waits (pumping events) for a message box and clicks its button. Use it from inside the loop
// of the box (a timer started before the box opens), not from a step that could open it.
inline bool AnswerMessageBox(const QString& button, QString* text = nullptr, QMessageBox::Icon* icon = nullptr) {
    if (!PumpUntil([] { return FindVisibleTopLevel<QMessageBox>() != nullptr; })) return false;
    return TryAnswerMessageBox(button, text, icon);
}

}  // namespace vantrel::testing_qt
