// The engine side of the operation window: display commands posted by the operation and its
// workers, executed in order by the window thread on whichever window form is in use.
#include "frame/op_window_link.h"

#include <algorithm>
#include <cstring>

#include "platform/utf8.h"

namespace vantrel::engine {
namespace {

// Guards g_default_factory. DefaultOpWindowFactory returns a copy taken under this lock, so a
// caller keeps a usable factory even if another one is installed afterwards.
std::mutex g_factory_mutex;
OpWindowFactory g_default_factory;

}  // namespace

void SetDefaultOpWindowFactory(OpWindowFactory factory) {
    std::lock_guard lock(g_factory_mutex);
    g_default_factory = std::move(factory);
}

OpWindowFactory DefaultOpWindowFactory() {
    std::lock_guard lock(g_factory_mutex);
    return g_default_factory;
}

// Traced: done 512 of total 2048 gives 51200 / 2048 = 25. Done 0 of total 0 gives 0 from the first
// test. Done 5 of total 0 gives 100 from the second test. A negative done gives 0.
int ProgressPercent(int64_t done, int64_t total) {
    if (done <= 0) return 0;
    if (done >= total) return 100;
    // done < total here; done * 100 cannot overflow for any size a disc or file can have
    int64_t percent = done * 100 / total;
    return static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
}

// Advances by the byte length of each decoded character, so the cut always falls on a character
// boundary. The loop stops at the end of the text even when limit is larger; for example, two
// two-byte characters with limit 1 keep only the first two bytes.
std::string CutText(std::string_view text, size_t limit) {
    size_t at = 0;
    for (size_t chars = 0; chars < limit && at < text.size(); ++chars) at += platform::DecodeUtf8(text, at).length;
    return std::string(text.substr(0, at));
}

// ---------------------------------------------------------------- COpWindowLink

COpWindowLink::COpWindowLink(OpWindowFactory factory) : factory_(std::move(factory)) {}

// Destroying a link whose window is open closes it as CloseNow does, waiting for the end notice.
// Resetting thread_ afterwards destroys the worker, whose destructor calls Stop.
COpWindowLink::~COpWindowLink() {
    if (open_.load()) EndWindow(kCmdCloseNow, {}, 0);
    thread_.reset();
}

void COpWindowLink::SetBarMode(int bar, int mode) {
    if (bar >= 1 && bar <= 3) bar_modes_[bar - 1] = mode;
}

bool COpWindowLink::Create(const char* title, const char* bar1, const char* bar2, const char* bar3,
                           const char* line1, const char* line2, const char* line3, const char* line4) {
    // A link drives one window at a time, so a Create while a window is open fails without
    // touching it.
    if (open_.load()) return false;
    // The previous window's thread is destroyed and the abort state is cleared, so CheckAbort can
    // report an abort again for the new window.
    thread_.reset();
    state_ = kStateRunning;
    abort_reported_ = false;
    // A factory given to the constructor takes precedence over the process default. With neither,
    // the state becomes kStateGone and CheckAbort reports 1.
    OpWindowFactory factory = factory_ ? factory_ : DefaultOpWindowFactory();
    std::shared_ptr<COpWindowBackend> backend = factory ? factory() : nullptr;
    if (!backend) {
        state_ = kStateGone;
        return false;
    }
    OpWindowDescription description;
    description.kind = kind_;
    description.title = title ? title : "";
    const char* bars[3] = {bar1, bar2, bar3};
    const char* lines[4] = {line1, line2, line3, line4};
    for (int i = 0; i < 3; ++i) {
        if (bars[i]) description.bars[i] = bars[i];
        description.barModes[i] = bar_modes_[i];
    }
    for (int i = 0; i < 4; ++i)
        if (lines[i]) description.lines[i] = lines[i];
    description.ofText = of_text_;
    description.parent = parent_;

    // The thread gets its own copy of the description, so bar modes and the of-text are fixed
    // here; a later SetBarMode only affects the next Create.
    thread_ = std::make_unique<COpWindowThread>(*this, std::move(backend), std::move(description));
    COpWindowThread* thread = thread_.get();
    if (!thread->Start([thread](CWorker&) { thread->Run(); })) {
        thread_.reset();
        state_ = kStateGone;
        return false;
    }
    // kCmdCreate travels as the message code with no payload. Run tests the code before it reads
    // any payload, so this is the one request that needs none.
    WorkerMessagePtr request = CWorkerMessage::Create(kCmdCreate, 0);
    if (!request || thread->Send(std::move(request)) < 0) {
        state_ = kStateGone;
        thread_.reset();
        return false;
    }
    // Waits at most create_bound_ for the reply. An end notice or kResultEnd means the backend's
    // Open failed and Run has already returned.
    WorkerMessagePtr reply = thread->WaitReplyFor(create_bound_);
    if (!reply || reply->endNotice || reply->result != kResultOk) {
        state_ = kStateGone;
        if (reply) thread_.reset();  // the thread answered, so it can be joined
        return false;
    }
    // open_ is set only once the window exists, so Post and EndWindow ignore calls made before a
    // successful Create.
    open_ = true;
    return true;
}

// Messages are taken from the free list that the window thread refills through Recycle, so steady
// posting reuses messages instead of allocating a new one each time.
void COpWindowLink::Post(DisplayCommand command) {
    if (!open_.load() || state_.load() == kStateGone || !thread_) return;
    WorkerMessagePtr message;
    {
        std::lock_guard lock(mutex_);
        if (!free_list_.empty()) {
            message = std::move(free_list_.back());
            free_list_.pop_back();
        }
    }
    // The command travels in the payload; the code stays "normal" so that command 1 (status)
    // is never taken for the quit request.
    if (!message) message = CWorkerMessage::Create(kCodeNormal, sizeof(DisplayCommand));
    if (!message || message->Capacity() < sizeof(DisplayCommand)) return;  // dropped silently
    // The code is written again after Reset so that a recycled message always carries kCodeNormal.
    message->Reset();
    message->code = kCodeNormal;
    std::memcpy(message->Payload(), &command, sizeof(DisplayCommand));
    thread_->Send(std::move(message));
}

// At most 64 messages are kept; any extra one is destroyed when `message` goes out of scope.
void COpWindowLink::Recycle(WorkerMessagePtr message) {
    if (!message) return;
    std::lock_guard lock(mutex_);
    if (free_list_.size() < 64) free_list_.push_back(std::move(message));
}

static DisplayCommand MakeCommand(int32_t code, int32_t index, std::string_view text = {}, bool has_text = false) {
    DisplayCommand command;
    command.command = code;
    command.index = index;
    if (has_text) {
        // The cut text always fits: 100 characters take at most 400 UTF-8 bytes, and text[] has
        // 401 bytes, which leaves room for the terminating NUL.
        std::string cut = CutText(text);
        std::memcpy(command.text, cut.data(), cut.size());
        command.text[cut.size()] = '\0';
        command.hasText = true;
    }
    return command;
}

// The two parts are joined before cutting, so the 100-character limit applies to their sum; for
// example, 70 plus 50 characters show as the first 100.
void COpWindowLink::Status(std::string_view text, std::string_view second) {
    std::string whole(text);
    whole.append(second);
    Post(MakeCommand(kCmdStatus, 0, whole, true));
}

void COpWindowLink::Text(int line, std::string_view text) { Post(MakeCommand(kCmdText, line, text, true)); }
void COpWindowLink::PathText(int line, std::string_view text) { Post(MakeCommand(kCmdPathText, line, text, true)); }
void COpWindowLink::Ghost(int line) { Post(MakeCommand(kCmdGhost, line)); }
void COpWindowLink::Unghost(int line) { Post(MakeCommand(kCmdUnghost, line)); }

// A plain progress command carries no text. Execute passes the of-text as the word between the
// numbers only for bars whose mode is 1.
void COpWindowLink::Progress(int64_t done, int64_t total, int bar) {
    DisplayCommand command = MakeCommand(kCmdProgress, bar);
    command.done = done;
    command.total = total;
    Post(command);
}

// The caller's text goes to the bar, and the of-text is never passed, whatever the bar mode.
void COpWindowLink::ProgressText(int64_t done, int64_t total, int bar, std::string_view text) {
    DisplayCommand command = MakeCommand(kCmdProgressText, bar, text, true);
    command.done = done;
    command.total = total;
    Post(command);
}

void COpWindowLink::ProgressClear(int bar) { Post(MakeCommand(kCmdProgressClear, bar)); }
void COpWindowLink::DisableAbort() { Post(MakeCommand(kCmdDisableAbort, 0)); }

// EnableAbort posts the caller's flag to the same backend call that DisableAbort uses with flag 1.
void COpWindowLink::EnableAbort(int flag) {
    DisplayCommand command = MakeCommand(kCmdEnableAbort, 0);
    command.value = flag;
    Post(command);
}

void COpWindowLink::Help(int topic) {
    DisplayCommand command = MakeCommand(kCmdHelp, 0);
    command.value = topic;
    Post(command);
}

// The exchange makes the Status and DisableAbort posts happen once per window, even when several
// threads poll. Later calls still return 4. State 1 is returned before a successful Create and
// after a failed one.
int COpWindowLink::CheckAbort(std::string_view text) {
    int state = state_.load();
    if (state == kStateAbort && !abort_reported_.exchange(true)) {
        Status(text);
        DisableAbort();
    }
    return state;
}

// The waiters are copied under the lock and woken outside it, so each Wake runs without mutex_
// held.
void COpWindowLink::ReportAbort() {
    state_ = kStateAbort;
    std::vector<std::shared_ptr<platform::WaitObject>> waiters;
    {
        std::lock_guard lock(mutex_);
        waiters = abort_waiters_;
    }
    for (auto& w : waiters) w->Wake();
}

// The state is read under the same lock as the push. So an abort is never missed: either
// ReportAbort's copy of the list already includes this waiter, or `aborted` is true here.
void COpWindowLink::AttachAbortWaiter(std::shared_ptr<platform::WaitObject> waiter) {
    bool aborted;
    {
        std::lock_guard lock(mutex_);
        abort_waiters_.push_back(waiter);
        aborted = state_.load() == kStateAbort;
    }
    if (aborted) waiter->Wake();
}

void COpWindowLink::DetachAbortWaiter(const std::shared_ptr<platform::WaitObject>& waiter) {
    std::lock_guard lock(mutex_);
    abort_waiters_.erase(std::remove(abort_waiters_.begin(), abort_waiters_.end(), waiter), abort_waiters_.end());
}

// open_ is cleared only after posting, because Post refuses commands once open_ is false. The
// final command therefore still goes out, and nothing posted later does.
void COpWindowLink::EndWindow(int32_t code, std::string_view text, int line) {
    if (!open_.load() || !thread_) return;
    Post(MakeCommand(code, line, text, !text.empty()));
    open_ = false;
    // The window thread always posts its end notice, even when its window side went away,
    // so this wait ends once the window has closed or the thread has gone.
    while (WorkerMessagePtr reply = thread_->WaitReply()) {
        if (reply->endNotice) break;
    }
    // thread_ is reset only once the end notice has arrived or WaitReply has returned nothing.
    thread_.reset();
}

void COpWindowLink::Finish(std::string_view text, int line) { EndWindow(kCmdFinish, text, line); }
void COpWindowLink::CloseNow(std::string_view text, int line) { EndWindow(kCmdCloseNow, text, line); }

// ---------------------------------------------------------------- COpWindowThread

COpWindowThread::COpWindowThread(COpWindowLink& link, std::shared_ptr<COpWindowBackend> backend,
                                 OpWindowDescription description)
    : link_(link), backend_(std::move(backend)), description_(std::move(description)) {}

COpWindowThread::~COpWindowThread() { Stop(); }

// Called by the window side. Setting window_status_ to 4 lets Run repeat the report after later
// commands whenever the link's state no longer shows an abort.
void COpWindowThread::ReportAbort() {
    window_status_ = 4;
    link_.ReportAbort();
}

// On every return from Run, including a failed creation and a final command, an open window is
// force-closed and waited for.
void COpWindowThread::Run() {
    struct CloseOnExit {
        COpWindowThread* self;
        ~CloseOnExit() {
            if (self->window_open_) {
                self->backend_->ForceClose();
                self->backend_->WaitClosed();
                self->window_open_ = false;
            }
        }
    } close_on_exit{this};
    for (;;) {
        CWorkerMessage* message = GetRequest();
        // Only the create request is answered with a result; an executed display command gets no
        // reply, so posting never waits for the window.
        if (message->code == kCmdCreate) {
            bool ok = backend_->Open(description_, *this);
            window_open_ = ok;
            window_status_ = ok ? 0 : 1;
            Reply(ok ? kResultOk : kResultEnd);
            // After a failed Open the thread ends right after replying, and Create sees
            // kResultEnd.
            if (!ok) return;
            continue;
        }
        DisplayCommand command;
        // A payload too small to hold a command is answered with kResultFailed and is not
        // executed.
        if (message->Capacity() < sizeof(DisplayCommand)) {
            Reply(kResultFailed);
            continue;
        }
        // The command is copied out so that the message can go back to the link's free list before
        // the next request.
        std::memcpy(&command, message->Payload(), sizeof(DisplayCommand));
        Execute(command);
        link_.Recycle(TakeRequest());
        // These three commands end the window, so Run returns and the window thread ends.
        if (command.command == kCmdFinish || command.command == kCmdCloseNow || command.command == kCmdEnd) return;
        // If the window side asked for an abort but the link's state does not show it, the report
        // is repeated after each command.
        if (window_status_.load() == 4 && link_.state_.load() != COpWindowLink::kStateAbort) link_.ReportAbort();
    }
}

// Commands that arrive while no window is open do nothing.
void COpWindowThread::Execute(const DisplayCommand& command) {
    if (!window_open_) return;
    COpWindowBackend& w = *backend_;
    // Gives the of-text only for bars 1..3 whose mode is 1; for example, SetBarMode(2, 1) before
    // Create makes bar 2 read "done of total".
    auto between = [&](int bar) -> const char* {
        return bar >= 1 && bar <= 3 && description_.barModes[bar - 1] == 1 ? description_.ofText.c_str() : nullptr;
    };
    switch (command.command) {
        case kCmdEnd:
            w.ForceClose();
            w.WaitClosed();
            window_open_ = false;
            break;
        case kCmdStatus: if (window_status_.load() != 1) w.StatusMessage(command.text); break;
        case kCmdText: w.Text(command.text, command.index, false); break;
        case kCmdPathText: w.Text(command.text, command.index, true); break;
        case kCmdGhost: w.GhostText(command.index); break;
        case kCmdUnghost: w.UnGhostText(command.index); break;
        case kCmdProgress: w.Progress(command.done, command.total, command.index, between(command.index), nullptr); break;
        case kCmdProgressClear: w.ProgressClear(command.index); break;
        case kCmdDisableAbort: w.DisableAbort(1); break;
        case kCmdFinish:
        case kCmdCloseNow:
            // The first bar, when it exists, is shown full before the final text appears and the
            // window closes.
            if (description_.bars[0]) w.Progress(100, 100, 1, between(1), nullptr);
            if (command.hasText) w.Text(command.text, command.index, false);
            // Finish lets the user close the window, while CloseNow forces it closed. In both
            // cases WaitClosed holds the thread here until the window is gone.
            if (command.command == kCmdFinish) w.UnGhostClose(); else w.ForceClose();
            w.WaitClosed();
            window_open_ = false;
            break;
        case kCmdProgressText: w.Progress(command.done, command.total, command.index, nullptr, command.text); break;
        // Shares the backend call with kCmdDisableAbort; only the flag differs.
        case kCmdEnableAbort: w.DisableAbort(command.value); break;
        case kCmdHelp: w.DisplayHelp(command.value); break;
        default: break;
    }
}

}  // namespace vantrel::engine
