// OpWindowStub and InitBrasket: the exported interface of the operation window library, and the
// hand-over of every call onto the GUI thread where the dialog's widgets live.
#include "opwindow/brasket/op_window_stub.h"

#include <QApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "opwindow/brasket/op_dialog.h"

using brasket::COpDialog;
using brasket::DialogSession;

namespace {

// The object on the GUI thread through which other threads reach it; dies with the application.
std::atomic<QObject*> g_host{nullptr};

QObject* Host() { return g_host.load(); }

// True only when a host exists and the caller runs on the thread that owns it; with no host
// (InitBrasket never ran, or the application is gone) every caller counts as off the GUI thread.
bool OnGuiThread(QObject* host) { return host && QThread::currentThread() == host->thread(); }

// A null pointer becomes nullopt, so a missing bar or line stays distinct from an empty one, which
// the dialog counts for its template but hides.
std::optional<QString> FromText(const char* text) {
    if (!text) return std::nullopt;
    return QString::fromUtf8(text);
}

// Deletes the dialog on the GUI thread, but never while its abort question is open (the
// question runs a nested loop inside the dialog's own handler).
void DeleteWhenIdle(const std::shared_ptr<DialogSession>& session, COpDialog* dialog) {
    {
        std::lock_guard lock(session->mutex);
        if (!session->alive) return;  // already gone with its parent window
    }
    // While the abort question's nested loop is running, deletion is retried every 10 ms through
    // the host; with no host the retry is not scheduled.
    if (dialog->Busy()) {
        if (QObject* host = Host())
            QTimer::singleShot(10, host, [session, dialog] { DeleteWhenIdle(session, dialog); });
        return;
    }
    // Reached only on the GUI thread, because both callers reach DeleteWhenIdle there, directly or
    // through the host's queue.
    delete dialog;
}

}  // namespace

// ---------------------------------------------------------------- BrasketEvent

void BrasketEvent::Set() {
    // Setting set_ under the mutex means a waiter cannot miss the notification between checking
    // the flag and going to sleep.
    std::lock_guard lock(mutex_);
    set_ = true;
    cv_.notify_all();
}

bool BrasketEvent::WaitFor(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and a Set made before the wait began; false only when
    // the whole bound passes unsignalled.
    if (!cv_.wait_for(lock, bound, [this] { return set_; })) return false;
    // Resetting makes the event auto-reset: notify_all wakes every waiter, but only the first sees
    // set_ true and the rest keep waiting.
    set_ = false;
    return true;
}

// ---------------------------------------------------------------- library

int HelpContextForTopic(HelpingHelp topic) {
    // Topics 3 and 7, zero, negatives and anything above 12 all map to 0.
    switch (topic) {
        case 1: return 208;
        case 2: return 209;
        case 4: return 210;
        case 5: return 211;
        case 6: return 212;
        case 8: return 213;
        case 9: return 214;
        case 10: return 215;
        case 11: return 216;
        case 12: return 217;
        default: return 0;
    }
}

bool InitBrasket() {
    QCoreApplication* app = QCoreApplication::instance();
    // The host is parented to the application, and its thread becomes the one OnGuiThread compares
    // against, so this must run on the application's thread.
    if (!app || QThread::currentThread() != app->thread()) return false;
    // A repeated call succeeds without creating a second host.
    if (Host()) return true;
    auto* host = new QObject(app);
    host->setObjectName(QStringLiteral("brasket-host"));
    // When the application deletes the host, g_host is cleared, so BrasketReady turns false and
    // OPD_CreateDialog signals the event with no dialog.
    QObject::connect(host, &QObject::destroyed, [] { g_host.store(nullptr); });
    g_host.store(host);
    return true;
}

bool BrasketReady() { return Host() != nullptr; }

// ---------------------------------------------------------------- OpWindowStub

OpWindowStub::OpWindowStub() = default;

// Schedules deletion of any dialog this stub still holds, so dropping the stub without
// OPD_DestroyDialog does not leave it behind.
OpWindowStub::~OpWindowStub() { OPD_DestroyDialog(); }

// Delegates to operator=, which never touches session_, so the copy starts with no dialog.
OpWindowStub::OpWindowStub(const OpWindowStub& other) { *this = other; }

OpWindowStub& OpWindowStub::operator=(const OpWindowStub& other) {
    if (this == &other) return *this;
    // status_ is atomic and not copyable, so its value is loaded and stored.
    status_ = other.status_.load();
    title_ = other.title_;
    for (int i = 0; i < 4; ++i) lines_[i] = other.lines_[i];
    for (int i = 0; i < 3; ++i) bars_[i] = other.bars_[i];
    large_animation_ = other.large_animation_;
    small_animation_ = other.small_animation_;
    return *this;
}

// Returns a copy of the shared_ptr, so the session outlives a concurrent OPD_DestroyDialog for as
// long as the caller holds it.
std::shared_ptr<DialogSession> OpWindowStub::Session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

template <typename F>
void OpWindowStub::OnDialog(F&& action) {
    std::shared_ptr<DialogSession> session = Session();
    if (!session) return;
    std::unique_lock lock(session->mutex);
    COpDialog* dialog = session->dialog;
    if (!dialog) return;
    // On the GUI thread the action runs synchronously, before OnDialog returns.
    if (QThread::currentThread() == dialog->thread()) {
        lock.unlock();  // only the GUI thread deletes the dialog, so it stays valid here
        action(*dialog);
        return;
    }
    // Queued on the dialog itself: executed in posting order, dropped if the dialog is deleted.
    // The session lock keeps the dialog from being deleted while the call is posted.
    QMetaObject::invokeMethod(
        dialog, [dialog, action = std::forward<F>(action)]() mutable { action(*dialog); }, Qt::QueuedConnection);
}

void OpWindowStub::OPD_SetTitles(unsigned large_animation, unsigned small_animation, const char* title,
                                 const char* bar1, const char* bar2, const char* bar3, const char* line1,
                                 const char* line2, const char* line3, const char* line4) {
    large_animation_ = large_animation;
    small_animation_ = small_animation;
    title_ = FromText(title);
    bars_[0] = FromText(bar1);
    bars_[1] = FromText(bar2);
    bars_[2] = FromText(bar3);
    lines_[0] = FromText(line1);
    lines_[1] = FromText(line2);
    lines_[2] = FromText(line3);
    lines_[3] = FromText(line4);
    // Resets status so a reused stub reports 0 until the new dialog's abort is confirmed.
    status_ = 0;
}

void OpWindowStub::OPD_CreateDialog(std::shared_ptr<BrasketEvent> event, QWidget* parent, CDStream_OpWindow& owner) {
    // A fresh session per dialog, so a cancelled or ended earlier session never sees this dialog's
    // state.
    auto session = std::make_shared<DialogSession>();
    session->event = event;
    {
        std::lock_guard lock(mutex_);
        session_ = session;
    }
    QObject* host = Host();
    // With no host there is no route to the GUI thread; the session keeps a null dialog, so
    // OPD_WaitTillCreated returns a null window.
    if (!host || !event) {
        if (event) event->Set();  // the waiter learns at once that there is no dialog
        return;
    }
    // The setup is captured by value because the lambda may run later on the GUI thread, while
    // OPD_SetTitles could change the stub's members meanwhile.
    brasket::DialogSetup setup;
    setup.title = title_;
    for (int i = 0; i < 3; ++i) setup.bars[i] = bars_[i];
    for (int i = 0; i < 4; ++i) setup.lines[i] = lines_[i];
    setup.largeAnimation = large_animation_;
    setup.smallAnimation = small_animation_;
    CDStream_OpWindow* owner_ptr = &owner;

    // run_here is true when this call already runs on the GUI thread and will exec() the dialog
    // itself; otherwise the lambda shows it application-modal.
    auto make = [session, setup, parent, owner_ptr](bool run_here) -> COpDialog* {
        {
            std::lock_guard lock(session->mutex);
            // Checked before construction so a request arriving after the bound has expired
            // creates nothing.
            if (session->cancelled) return nullptr;
        }
        auto* dialog = new COpDialog(setup, session, owner_ptr, parent);
        {
            std::lock_guard lock(session->mutex);
            session->dialog = dialog;
            session->alive = true;
            session->created = true;
            session->cv.notify_all();
        }
        if (!run_here) {
            dialog->setWindowModality(Qt::ApplicationModal);
            dialog->show();
        }
        // Set only after session->dialog is filled, so OPD_WaitTillCreated reads the new dialog
        // rather than null.
        session->event->Set();
        return dialog;
    };

    if (OnGuiThread(host)) {
        // On the GUI thread the dialog's own modal loop runs here, and the call returns when exec
        // does, without waiting for ended.
        QPointer<COpDialog> dialog = make(true);
        if (dialog) dialog->exec();
        return;
    }
    QMetaObject::invokeMethod(host, [make] { make(false); }, Qt::QueuedConnection);
    std::unique_lock lock(session->mutex);
    // Waits at most kCreateBound (30000 ms) for the GUI thread to construct the dialog.
    if (!session->cv.wait_for(lock, kCreateBound, [&] { return session->created; })) {
        // The GUI thread never took the request up: give up, and make a late request a no-op.
        session->cancelled = true;
        lock.unlock();
        event->Set();
        return;
    }
    // Once created, the wait has no bound: it ends only when the dialog side sets ended and
    // notifies.
    session->cv.wait(lock, [&] { return session->ended; });
}

void OpWindowStub::OPD_WaitTillCreated(const std::shared_ptr<BrasketEvent>& event, QWidget*& window,
                                       std::chrono::milliseconds bound) {
    // Cleared first so every early return reports no dialog.
    window = nullptr;
    if (!event || !event->WaitFor(bound)) return;
    std::shared_ptr<DialogSession> session = Session();
    if (!session) return;
    std::lock_guard lock(session->mutex);
    // Can still be null, because the event is also set when no host exists or the request timed
    // out.
    window = session->dialog;
}

void OpWindowStub::OPD_DestroyDialog() {
    std::shared_ptr<DialogSession> session;
    {
        std::lock_guard lock(mutex_);
        // Moving session_ out makes a second call, such as the destructor after an explicit call,
        // return at once.
        session = std::move(session_);
    }
    if (!session) return;
    COpDialog* dialog;
    {
        std::lock_guard lock(session->mutex);
        dialog = session->dialog;
        // Once this is cleared under the session lock, OnDialog can post nothing further to this
        // dialog.
        session->dialog = nullptr;
        session->event.reset();
    }
    if (!dialog) return;
    QObject* host = Host();
    // Deletion happens only on the GUI thread; with no host the dialog is not deleted here.
    if (OnGuiThread(host)) DeleteWhenIdle(session, dialog);
    else if (host) QMetaObject::invokeMethod(host, [session, dialog] { DeleteWhenIdle(session, dialog); }, Qt::QueuedConnection);
}

int OpWindowStub::OPD_Status() {
    std::shared_ptr<DialogSession> session = Session();
    // Only a status of 0 is promoted to 2, so a value set through the protected setter takes
    // precedence over a confirmed abort.
    if (status_.load() == 0 && session && session->abortConfirmed.load()) status_ = 2;
    return status_.load();
}

void OpWindowStub::OPD_Text(const char* text, int line, int path) {
    if (line < 1 || line > 4 || !text) return;
    // Truncated to kTextLimit (100) UTF-16 code units before queuing.
    QString value = QString::fromUtf8(text).left(kTextLimit);
    OnDialog([value, line, path](COpDialog& d) { d.Text(value, line, path != 0); });
}

void OpWindowStub::OPD_GhostText(int line) {
    if (line < 1 || line > 4) return;
    OnDialog([line](COpDialog& d) { d.SetGhost(line, true); });
}

void OpWindowStub::OPD_UnGhostText(int line) {
    if (line < 1 || line > 4) return;
    OnDialog([line](COpDialog& d) { d.SetGhost(line, false); });
}

void OpWindowStub::OPD_Progress(int64_t done, int64_t total, int bar, const char* between, const char* text) {
    if (bar < 1 || bar > 3) return;
    // Both strings are copied at call time, so the caller's buffers may be freed on return; a null
    // stays nullopt.
    OnDialog([done, total, bar, b = FromText(between), t = FromText(text)](COpDialog& d) {
        d.Progress(done, total, bar, b, t);
    });
}

void OpWindowStub::OPD_ProgressClear(int bar) {
    if (bar < 1 || bar > 3) return;
    OnDialog([bar](COpDialog& d) { d.ProgressClear(bar); });
}

void OpWindowStub::OPD_StatusMessage(const char* text) {
    // A null text is shown as an empty string instead of being dropped.
    OnDialog([value = QString::fromUtf8(text ? text : "")](COpDialog& d) { d.StatusMessage(value); });
}

void OpWindowStub::OPD_DisableAbort(int flag) {
    OnDialog([flag](COpDialog& d) { d.DisableAbort(flag); });
}

void OpWindowStub::OPD_UnGhostClose() {
    OnDialog([](COpDialog& d) { d.UnGhostClose(); });
}

void OpWindowStub::OPD_ForceCloseDialog() {
    OnDialog([](COpDialog& d) { d.ForceClose(); });
}

void OpWindowStub::OPD_DisplayHelp(HelpingHelp topic) {
    OnDialog([topic](COpDialog& d) { d.DisplayHelp(topic); });
}
