// The help window and the suspended state of help.
#include "app/help_system.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "opwindow/brasket/op_window_stub.h"

namespace vantrel::app {

// Deletes the help window if it still exists. The window deletes itself on close, so after a close
// the QPointer reads null and nothing is deleted twice.
CHelpSystem::~CHelpSystem() { delete window_.data(); }

// Joins the page name to the folder from the settings. For example, folder "/opt/help" and id 42
// give "/opt/help/42.html"; 0 and negative ids both give index.html.
QString CHelpSystem::TopicPath(int context_id) const {
    const QDir folder(QString::fromStdString(settings_.helpFile));
    return folder.filePath(context_id > 0 ? QString("%1.html").arg(context_id) : QString("index.html"));
}

bool CHelpSystem::ShowHelp(int context_id) {
    // Returns before the wait cursor is set, so every set cursor is restored at the end.
    if (settings_.helpSuspended) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A help parent that has been destroyed reads as null through its QPointer, and then the main
    // window owns the help window.
    QWidget* owner = help_parent_ ? help_parent_.data() : main_window_.data();
    if (!window_) {
        window_ = new QTextBrowser(owner);
        window_->setWindowFlags(Qt::Window);
        window_->setAttribute(Qt::WA_DeleteOnClose);
        window_->setOpenExternalLinks(true);
        window_->resize(640, 480);
    } else if (window_->parentWidget() != owner) {
        // Passing Qt::Window keeps the help window top level under its new owner; setParent with
        // no flags would reset them.
        window_->setParent(owner, Qt::Window);
    }
    QString page = TopicPath(context_id);
    // A missing topic page falls back to index.html. When that is missing too, the window shows
    // the notice below instead of a page.
    if (!QFileInfo::exists(page)) page = TopicPath(0);
    if (QFileInfo::exists(page)) {
        window_->setSource(QUrl::fromLocalFile(page));
    } else {
        window_->setPlainText(QString("No help is installed: the help folder \"%1\" has no index.html.\n"
                                      "Set HTML_Help in the machine settings to the folder of the help pages.")
                                  .arg(QString::fromStdString(settings_.helpFile)));
    }
    window_->setWindowTitle("Vantrel Help");
    window_->show();
    window_->raise();
    QApplication::restoreOverrideCursor();
    return true;
}

void CHelpSystem::CloseHelpWindows() {
    if (!settings_.helpSuspended && window_) window_->close();
}

void CHelpSystem::HandleOpWindowRequest(int topic, QWidget* asking_window) {
    // Both the owner and the suspended flag are put back afterwards, so a running operation stays
    // suspended after its one request.
    const QPointer<QWidget> previous_parent = help_parent_;
    const int previous_suspended = settings_.helpSuspended;
    help_parent_ = asking_window;
    SuspendHelp(0);
    ShowHelp(HelpContextForTopic(topic));
    SuspendHelp(previous_suspended);
    help_parent_ = previous_parent;
}

}  // namespace vantrel::app
