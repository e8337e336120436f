// The recording operation window used by the tests of operations.
#include "frame/recording_op_window.h"

namespace vantrel::engine {

// Every backend the factory hands out forwards to one shared CRecordingOpWindow, so all state, the
// transcript included, lives in the window and outlasts each backend.
class CRecordingOpWindow::Backend final : public COpWindowBackend {
public:
    explicit Backend(std::shared_ptr<CRecordingOpWindow> window) : w_(std::move(window)) {}

    // Each successful open resets the per-window state: Close disabled, Abort enabled, not closed;
    // FailOpen makes Open return false before anything is recorded or counted.
    bool Open(const OpWindowDescription& description, COpWindowOwner& owner) override {
        {
            std::lock_guard lock(w_->mutex_);
            if (w_->fail_open_) return false;
            w_->description_ = description;
            w_->owner_ = &owner;
            w_->closed_ = false;
            w_->close_enabled_ = false;
            w_->abort_enabled_ = true;
            ++w_->opened_;
        }
        // Recorded after the lock is released: Record takes mutex_ itself (not recursive) and may
        // call the owner's ReportAbort.
        w_->Record("Open " + description.title);
        return true;
    }
    void Text(std::string_view text, int line, bool path) override {
        w_->Record((path ? "PathText " : "Text ") + std::to_string(line) + " " + std::string(text));
    }
    void GhostText(int line) override { w_->Record("Ghost " + std::to_string(line)); }
    void UnGhostText(int line) override { w_->Record("Unghost " + std::to_string(line)); }
    void Progress(int64_t done, int64_t total, int bar, const char* between, const char* text) override {
        std::string line = "Progress " + std::to_string(bar) + " " + std::to_string(done) + " " + std::to_string(total);
        if (between) line += std::string(" between=") + between;
        if (text) line += std::string(" text=") + text;
        w_->Record(line);
    }
    void ProgressClear(int bar) override { w_->Record("ProgressClear " + std::to_string(bar)); }
    void StatusMessage(std::string_view text) override { w_->Record("Status " + std::string(text)); }
    void DisableAbort(int flag) override {
        {
            std::lock_guard lock(w_->mutex_);
            // Flag 0 enables Abort, any other value disables it; Record reads this, so a trigger
            // matching while Abort is disabled is used up without aborting.
            w_->abort_enabled_ = flag == 0;
        }
        w_->Record("DisableAbort " + std::to_string(flag));
    }
    void DisplayHelp(int topic) override { w_->Record("Help " + std::to_string(topic)); }
    // With auto close on, Close is pressed as soon as it is enabled, which wakes WaitClosed; the
    // flag is read under the lock and PressClose called after it, since PressClose locks too.
    void UnGhostClose() override {
        bool auto_close;
        {
            std::lock_guard lock(w_->mutex_);
            w_->close_enabled_ = true;
            auto_close = w_->auto_close_;
        }
        w_->Record("UnGhostClose");
        if (auto_close) w_->PressClose();
    }
    // Unlike PressClose, this closes even when Close was never enabled.
    void ForceClose() override {
        w_->Record("ForceClose");
        {
            std::lock_guard lock(w_->mutex_);
            w_->closed_ = true;
        }
        w_->cv_.notify_all();
    }
    // Blocks until PressClose or ForceClose sets closed_; dropping owner_ then means later
    // PressAbort calls and triggers reach no one.
    void WaitClosed() override {
        {
            std::unique_lock lock(w_->mutex_);
            w_->cv_.wait(lock, [&] { return w_->closed_; });
            w_->owner_ = nullptr;
        }
        w_->Record("Closed");
    }

private:
    std::shared_ptr<CRecordingOpWindow> w_;
};

// The factory holds only a weak pointer: once the window is gone each call returns null, and if
// the window is not owned by a shared_ptr weak_from_this is empty, so every call returns null as
// well.
OpWindowFactory CRecordingOpWindow::Factory() {
    std::weak_ptr<CRecordingOpWindow> weak = weak_from_this();
    return [weak]() -> std::shared_ptr<COpWindowBackend> {
        auto window = weak.lock();
        if (!window) return nullptr;
        return std::make_shared<Backend>(window);
    };
}

// Queued answers are used first in, first out, then the default (first button unless changed):
// QueueAnswer(false) followed by two questions gives button2, then button1; a destroyed window
// answers false.
VerifyHandler CRecordingOpWindow::QuestionHandler() {
    std::weak_ptr<CRecordingOpWindow> weak = weak_from_this();
    return [weak](const VerifyRequest& request) {
        auto window = weak.lock();
        if (!window) return false;
        bool first;
        {
            std::lock_guard lock(window->mutex_);
            if (window->answers_.empty()) {
                first = window->default_answer_;
            } else {
                first = window->answers_.front();
                window->answers_.pop_front();
            }
        }
        window->Record("Ask " + request.caption + "|" + request.line1 + "|" + request.line2 + "|" + request.line3 +
                       " -> " + (first ? request.button1 : request.button2));
        return first;
    };
}

// rfind(prefix, 0) == 0 is a starts-with test; at most one trigger, the first added that matches,
// is consumed per line, even when Abort is off or there is no owner; ReportAbort runs after
// unlocking so the owner may call back in.
void CRecordingOpWindow::Record(std::string line) {
    COpWindowOwner* abort_owner = nullptr;
    {
        std::lock_guard lock(mutex_);
        transcript_.push_back(line);
        for (auto it = abort_triggers_.begin(); it != abort_triggers_.end(); ++it) {
            if (line.rfind(*it, 0) == 0) {
                abort_triggers_.erase(it);
                if (abort_enabled_ && owner_) {
                    abort_enabled_ = false;
                    abort_owner = owner_;
                }
                break;
            }
        }
    }
    // Wakes WaitFor, which rescans the transcript for its prefix.
    cv_.notify_all();
    if (abort_owner) abort_owner->ReportAbort();
}

void CRecordingOpWindow::FailOpen(bool fail) {
    std::lock_guard lock(mutex_);
    fail_open_ = fail;
}

void CRecordingOpWindow::SetAutoClose(bool on) {
    std::lock_guard lock(mutex_);
    auto_close_ = on;
}

bool CRecordingOpWindow::PressClose() {
    {
        std::lock_guard lock(mutex_);
        // Close cannot be pressed before UnGhostClose enabled it, and a second press returns
        // false.
        if (!close_enabled_ || closed_) return false;
        closed_ = true;
    }
    cv_.notify_all();
    return true;
}

// Ignores abort_enabled_, unlike the triggers in Record, and reports straight to the current
// owner, if any.
void CRecordingOpWindow::PressAbort() {
    COpWindowOwner* owner;
    {
        std::lock_guard lock(mutex_);
        owner = owner_;
    }
    // The dialog asks for confirmation; the scripted user confirms.
    if (owner) owner->ReportAbort();
}

void CRecordingOpWindow::AbortWhen(std::string prefix) {
    std::lock_guard lock(mutex_);
    abort_triggers_.push_back(std::move(prefix));
}

void CRecordingOpWindow::QueueAnswer(bool first_button) {
    std::lock_guard lock(mutex_);
    answers_.push_back(first_button);
}

void CRecordingOpWindow::SetDefaultAnswer(bool first_button) {
    std::lock_guard lock(mutex_);
    default_answer_ = first_button;
}

std::vector<std::string> CRecordingOpWindow::Transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_;
}

// The whole transcript is scanned, so a line recorded before the call also counts.
bool CRecordingOpWindow::WaitFor(const std::string& prefix, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, bound, [&] {
        for (const auto& line : transcript_)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    });
}

bool CRecordingOpWindow::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

int CRecordingOpWindow::Opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

}  // namespace vantrel::engine
