// The start-up screen-saver warning: a screen saver that starts during a write can starve the
// recorder. The desktop's screen saver is asked over the session D-Bus; where there is no
// session bus or no screen saver on it, there is nothing to warn about.
#pragma once

#include <QDBusConnection>
#include <QString>
#include <optional>

class QWidget;

namespace vantrel::app {

inline constexpr char kScreenSaverService[] = "org.freedesktop.ScreenSaver";

// True when a screen saver answers on `bus` (the session bus) under `service`; false where
// there is no bus.
bool ScreenSaverPresent(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                        const QString& service = kScreenSaverService);

// Shows the "Screen Saver Enabled" dialog when a screen saver is present; the state of its
// "Do not show this dialog next time" box (1 ticked), or none when nothing was shown.
std::optional<unsigned> AskScreenSaverWarning(QWidget* parent,
                                              const QDBusConnection& bus = QDBusConnection::sessionBus());

}  // namespace vantrel::app
