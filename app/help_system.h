// Help of the desktop program: a folder of HTML pages, one per context id ("<id>.html", the
// default topic "index.html"), shown in one QTextBrowser window. Help is suspended while an
// operation runs; the operation window's own help requests still get their page.
#pragma once

#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QWidget>

#include "frame/app_settings.h"

namespace vantrel::app {

class CHelpSystem {
public:
    // The folder is the settings' help file value (`HTML_Help`).
    explicit CHelpSystem(engine::CAppSettings& settings) : settings_(settings) {}
    ~CHelpSystem();

    // Shows the page of the context id, or the default page when it has none or the id is 0.
    // Nothing while help is suspended; false then.
    bool ShowHelp(int context_id);
    void SuspendHelp(int flag) { settings_.SuspendHelp(flag); }
    bool Suspended() const { return settings_.helpSuspended != 0; }
    // Closes the help window unless help is suspended.
    void CloseHelpWindows();

    // The modal window (wizard, start screen) that owns help windows while it is open.
    void SetHelpParent(QWidget* parent) { help_parent_ = parent; }
    QWidget* HelpParent() const { return help_parent_; }
    void SetMainWindow(QWidget* main_window) { main_window_ = main_window; }

    // A help request of the operation window: its topic mapped to a context id, shown with the
    // asking window as owner for the moment. Help is let through for this one request and then
    // suspended again as it was, so the rest of the operation still shows no help.
    void HandleOpWindowRequest(int topic, QWidget* asking_window);

    // The page file of a context id (the default page for 0).
    QString TopicPath(int context_id) const;
    // The help window while it exists (tests read the page it shows).
    QTextBrowser* Window() const { return window_; }

private:
    engine::CAppSettings& settings_;
    QPointer<QWidget> help_parent_;
    QPointer<QWidget> main_window_;
    QPointer<QTextBrowser> window_;
};

}  // namespace vantrel::app
