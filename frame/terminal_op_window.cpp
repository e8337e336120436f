// The terminal operation window: in-place redraw on a TTY, plain lines elsewhere, Ctrl+C as the
// Abort button, questions on the terminal or from --yes.
#include "frame/terminal_op_window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <vector>

namespace vantrel::engine {
namespace {

// Write end of the current wake pipe, or -1 without a watch; a global so the signal handler can
// reach it, and atomic so it needs no lock.
std::atomic<int> g_interrupt_fd{-1};
// Set once a signal ends the program: questions get their safe answer and Abort needs no yes.
std::atomic<bool> g_end_requested{false};
// Write end of the end pipe of the terminal whose watch is running, -1 otherwise.
std::atomic<int> g_end_fd{-1};

// The single bytes the watcher reads: stop ends the watcher thread, interrupt calls
// Interrupt(true), end calls Interrupt(false).
constexpr char kWakeStop = 0;
constexpr char kWakeInterrupt = 1;  // Ctrl+C: asks before aborting on a terminal
constexpr char kWakeEnd = 2;        // a signal that ends the program: aborts at once

// One write(2) of one byte, usable inside a signal handler; the write end is non-blocking, so a
// full pipe drops the byte rather than blocking the handler.
void WakeWatcher(char byte) {
    if (const int fd = g_interrupt_fd.load(); fd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
}

extern "C" void OnInterrupt(int) { WakeWatcher(kWakeInterrupt); }

// Number of cells in a drawn bar: 50% fills 50 * 30 / 100 = 15 with '#' and leaves 15 '.'.
constexpr int kBarWidth = 30;

}  // namespace

// An explicit text wins; without a between word the percent is shown; otherwise done, word, total,
// e.g. 3, "of", 10 gives "3 of 10".
std::string BarText(int64_t done, int64_t total, const char* between, const char* text) {
    if (text) return text;
    if (!between) return std::to_string(ProgressPercent(done, total)) + "%";
    return std::to_string(done) + " " + between + " " + std::to_string(total);
}

// Its own mutex guards owner_, closed_, abort_enabled_ and asking_; the drawing fields are guarded
// by the terminal's output mutex.
class CTerminalOpWindow::Backend final : public COpWindowBackend {
public:
    explicit Backend(std::shared_ptr<CTerminalOpWindow> terminal) : t_(std::move(terminal)) {}

    // The backend becomes the terminal's active one, the target of Ctrl+C and of erasing around
    // questions; on plain output only the title line is printed here.
    bool Open(const OpWindowDescription& description, COpWindowOwner& owner) override {
        {
            std::lock_guard lock(mutex_);
            description_ = description;
            owner_ = &owner;
            closed_ = false;
        }
        {
            std::lock_guard lock(t_->state_mutex_);
            t_->active_ = this;
        }
        if (t_->options_.handleInterrupt) t_->StartInterruptWatch();
        std::lock_guard out(t_->output_mutex_);
        if (t_->tty_) {
            Draw();
        } else if (!description.title.empty()) {
            t_->Write(description.title + "\n");
        }
        return true;
    }

    // Lines outside 1 to 4 are ignored, the path flag is not used, and repeating a line's current
    // text prints nothing.
    void Text(std::string_view text, int line, bool) override {
        if (line < 1 || line > 4) return;
        std::lock_guard out(t_->output_mutex_);
        std::string value(text);
        if (lines_[line - 1] == value) return;
        lines_[line - 1] = value;
        if (t_->tty_) Redraw();
        else t_->Write(Label(description_.lines[line - 1]) + value + "\n");
    }
    void GhostText(int) override {}
    void UnGhostText(int) override {}

    // On plain output a line is printed only on a step: with a text, when that text changes;
    // otherwise on the first report or when the tens digit of the percent changes, so 3%, 7%, 12%
    // print 3% and 12%.
    void Progress(int64_t done, int64_t total, int bar, const char* between, const char* text) override {
        if (bar < 1 || bar > 3) return;
        std::lock_guard out(t_->output_mutex_);
        Bar& b = bars_[bar - 1];
        int percent = ProgressPercent(done, total);
        std::string bar_text = BarText(done, total, between, text);
        if (percent == b.percent && bar_text == b.text) return;
        bool plain_step = text ? bar_text != b.text : (percent / 10 != b.percent / 10 || b.percent < 0);
        b.percent = percent;
        b.text = bar_text;
        if (t_->tty_) Redraw();
        else if (plain_step) t_->Write(Label(description_.bars[bar - 1]) + bar_text + "\n");
    }
    // Reset to percent -1, so the next Progress on this bar counts as a first report; plain output
    // prints nothing for the clear.
    void ProgressClear(int bar) override {
        if (bar < 1 || bar > 3) return;
        std::lock_guard out(t_->output_mutex_);
        bars_[bar - 1] = Bar{};
        if (t_->tty_) Redraw();
    }
    // On a TTY the block is erased, the status printed where it was and the block drawn again
    // below it, so status lines scroll up above the block.
    void StatusMessage(std::string_view text) override {
        std::lock_guard out(t_->output_mutex_);
        if (t_->tty_) {
            Erase();
            t_->Write(std::string(text) + "\n");
            Draw();
        } else {
            t_->Write(std::string(text) + "\n");
        }
    }
    void DisableAbort(int flag) override {
        std::lock_guard lock(mutex_);
        abort_enabled_ = flag == 0;
    }
    void DisplayHelp(int) override {}
    // Both close at once: the terminal has no Close button to wait for.
    void UnGhostClose() override { Close(); }
    void ForceClose() override { Close(); }
    void WaitClosed() override {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return closed_; });
    }

    // Ctrl+C: the Abort button (or the close box while Abort is enabled). `ask` is false for
    // a signal that ends the program: nobody is there to answer, and a question already on
    // the terminal is ended by the same request.
    void Interrupt(bool ask) {
        {
            // asking_ makes any interrupt arriving while the question is open return at once; the
            // lock is released during AskYesNo so Close and DisableAbort can still run meanwhile.
            std::lock_guard lock(mutex_);
            if (!abort_enabled_ || closed_ || asking_) return;
            asking_ = true;
        }
        bool confirmed = true;
        if (ask && t_->tty_) confirmed = t_->AskYesNo("Are you sure you would like to abort the procedure?");
        // A signal ending the program confirms the abort whatever the answer, even a "no" or a
        // question cut short.
        if (g_end_requested.load()) confirmed = true;
        COpWindowOwner* owner = nullptr;
        {
            std::lock_guard lock(mutex_);
            asking_ = false;
            // Re-checked after the question, since Abort may have been disabled or the window
            // closed while it was open.
            if (confirmed && abort_enabled_ && !closed_) {
                abort_enabled_ = false;
                owner = owner_;
            }
        }
        if (owner) owner->ReportAbort();
    }

    // Clears the drawn block so a question can be printed; Draw puts it back.
    void EraseForQuestion() { if (t_->tty_) Erase(); }
    // Redraws the block once a question is done, on a TTY only.
    void DrawAfterQuestion() { if (t_->tty_) Draw(); }

private:
    // percent -1 means nothing reported since Open or ProgressClear; it is drawn as an empty bar.
    struct Bar {
        int percent = -1;
        std::string text;
    };

    // An absent or empty label adds nothing; otherwise the label and one space.
    static std::string Label(const std::optional<std::string>& label) {
        return label && !label->empty() ? *label + " " : std::string();
    }

    // active_ is cleared first so the watcher stops routing interrupts here; closed_ makes a
    // second call return early; drawn_ set to 0 makes the next window draw below this block
    // instead of over it.
    void Close() {
        {
            std::lock_guard lock(t_->state_mutex_);
            if (t_->active_ == this) t_->active_ = nullptr;
        }
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            owner_ = nullptr;
        }
        cv_.notify_all();
        t_->StopInterruptWatch();
        std::lock_guard out(t_->output_mutex_);
        drawn_ = 0;  // the final block stays on screen
    }

    // Title, then each described bar, then each described line; the count depends only on the
    // description, so every redraw covers exactly the rows drawn before.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        if (!description_.title.empty()) rows.push_back(description_.title);
        for (int i = 0; i < 3; ++i) {
            if (!description_.bars[i]) continue;
            const Bar& b = bars_[i];
            int filled = b.percent < 0 ? 0 : b.percent * kBarWidth / 100;
            rows.push_back(Label(description_.bars[i]) + "[" + std::string(filled, '#') +
                           std::string(kBarWidth - filled, '.') + "] " + b.text);
        }
        for (int i = 0; i < 4; ++i)
            if (description_.lines[i]) rows.push_back(Label(description_.lines[i]) + lines_[i]);
        return rows;
    }
    // ANSI escapes: cursor up drawn_ rows, to column 0, then clear to the end of the screen.
    void Erase() {
        if (drawn_ == 0) return;
        t_->Write("\x1b[" + std::to_string(drawn_) + "A\r\x1b[J");
        drawn_ = 0;
    }
    // Each row clears its line before writing, so a shorter row leaves none of the old one behind.
    void Draw() {
        std::string out;
        auto rows = Rows();
        for (const auto& row : rows) out += "\r\x1b[2K" + row + "\n";
        t_->Write(out);
        drawn_ = static_cast<int>(rows.size());
    }
    // Moves up over the old block and draws over it in place.
    void Redraw() {
        if (drawn_ > 0) t_->Write("\x1b[" + std::to_string(drawn_) + "A");
        Draw();
    }

    std::shared_ptr<CTerminalOpWindow> t_;
    std::mutex mutex_;
    std::condition_variable cv_;
    OpWindowDescription description_;
    COpWindowOwner* owner_ = nullptr;
    bool closed_ = false;
    bool abort_enabled_ = true;
    bool asking_ = false;
    // drawing state, under the terminal's output mutex
    std::string lines_[4];
    Bar bars_[3];
    int drawn_ = 0;
};

CTerminalOpWindow::CTerminalOpWindow() : CTerminalOpWindow(Options{}) {}

// Without a forced mode the terminal form is used only when both output and input are terminals;
// the end pipe's write end is non-blocking so EndOperationAtOnce never blocks, and on pipe failure
// both ends stay -1, which poll skips.
CTerminalOpWindow::CTerminalOpWindow(Options options) : options_(options) {
    if (options_.mode == Mode::kTty) tty_ = true;
    else if (options_.mode == Mode::kPlain) tty_ = false;
    else tty_ = ::isatty(options_.outFd) == 1 && ::isatty(options_.inFd) == 1;
    if (::pipe(end_pipe_) == 0) {
        for (int fd : end_pipe_) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(end_pipe_[1], F_SETFL, O_NONBLOCK);
    } else {
        end_pipe_[0] = end_pipe_[1] = -1;
    }
}

CTerminalOpWindow::~CTerminalOpWindow() {
    StopInterruptWatch();
    for (int fd : end_pipe_)
        if (fd >= 0) ::close(fd);
}

// Sets the flag, leaves a byte unread in the end pipe and wakes the watcher with the end byte, so
// the active window aborts without asking.
void EndOperationAtOnce() {
    g_end_requested.store(true);
    // The end pipe stays readable: every question from now on ends at once.
    if (const int fd = g_end_fd.load(); fd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(fd, &kWakeEnd, 1);
    }
    WakeWatcher(kWakeEnd);
}

OpWindowFactory CTerminalOpWindow::Factory() {
    std::weak_ptr<CTerminalOpWindow> weak = weak_from_this();
    return [weak]() -> std::shared_ptr<COpWindowBackend> {
        auto terminal = weak.lock();
        if (!terminal) return nullptr;
        return std::make_shared<Backend>(terminal);
    };
}

// Makes this terminal the default window factory and question handler for the whole program.
void CTerminalOpWindow::Install() {
    SetDefaultOpWindowFactory(Factory());
    SetVerifyHandler(QuestionHandler());
}

// Loops over partial writes and retries on EINTR; any other error or a zero write drops the rest
// silently.
void CTerminalOpWindow::Write(const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(options_.outFd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Reads one byte at a time; '\r' is dropped so "y\r\n" gives "y"; end of input returns a partial
// line, or nullopt when nothing was typed.
std::optional<std::string> CTerminalOpWindow::ReadLine() {
    std::string line;
    for (;;) {
        // A signal that ends the program answers for the user: end of input.
        pollfd p[2] = {{options_.inFd, POLLIN, 0}, {end_pipe_[0], POLLIN, 0}};
        if (g_end_requested.load()) return std::nullopt;
        const int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (g_end_requested.load() || (p[1].revents & POLLIN) != 0) return std::nullopt;
        char c;
        ssize_t n = ::read(options_.inFd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (line.empty()) return std::nullopt;
            return line;
        }
        if (c == '\n') return line;
        if (c != '\r') line.push_back(c);
    }
}

// input_mutex_ allows one question at a time; only an answer starting with y or Y is yes, and an
// empty answer or end of input is no.
bool CTerminalOpWindow::AskYesNo(const std::string& question) {
    std::lock_guard input(input_mutex_);
    Backend* active;
    {
        std::lock_guard lock(state_mutex_);
        active = active_;
    }
    {
        std::lock_guard out(output_mutex_);
        if (active) active->EraseForQuestion();
        Write(question + " [y/N] ");
    }
    std::optional<std::string> answer = ReadLine();
    std::lock_guard out(output_mutex_);
    // Without an answer the prompt line is ended before the block is drawn again.
    if (!answer) Write("\n");
    if (active) active->DrawAfterQuestion();
    return answer && !answer->empty() && (answer->front() == 'y' || answer->front() == 'Y');
}

// Off a TTY nothing is read: assumeYes picks the first button, otherwise the second, and the
// choice is echoed; on a TTY the question repeats until "1", "2" or a button's exact name is
// typed.
VerifyHandler CTerminalOpWindow::QuestionHandler() {
    std::weak_ptr<CTerminalOpWindow> weak = weak_from_this();
    return [weak](const VerifyRequest& request) {
        auto t = weak.lock();
        if (!t) return false;
        std::string text = request.caption + ": " + request.line1;
        for (const std::string* l : {&request.line2, &request.line3})
            if (!l->empty()) text += " " + *l;
        if (!t->tty_) {
            bool first = t->options_.assumeYes;
            std::lock_guard out(t->output_mutex_);
            t->Write(text + " -> " + (first ? request.button1 : request.button2) + "\n");
            return first;
        }
        std::lock_guard input(t->input_mutex_);
        Backend* active;
        {
            std::lock_guard lock(t->state_mutex_);
            active = t->active_;
        }
        {
            std::lock_guard out(t->output_mutex_);
            if (active) active->EraseForQuestion();
        }
        bool first = false;
        for (;;) {
            {
                std::lock_guard out(t->output_mutex_);
                t->Write(text + "\n  1) " + request.button1 + "   2) " + request.button2 + "  [1/2] ");
            }
            std::optional<std::string> answer = t->ReadLine();
            if (!answer) break;  // end of input: the second, safe answer
            if (*answer == "1" || *answer == request.button1) { first = true; break; }
            if (*answer == "2" || *answer == request.button2) break;
        }
        std::lock_guard out(t->output_mutex_);
        if (active) active->DrawAfterQuestion();
        return first;
    };
}

// Any earlier watch is stopped first; if the pipe cannot be made, no handler or thread is set and
// Ctrl+C keeps its current disposition.
void CTerminalOpWindow::StartInterruptWatch() {
    StopInterruptWatch();
    if (::pipe(wake_pipe_) != 0) return;
    for (int fd : wake_pipe_) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(wake_pipe_[1], F_SETFL, O_NONBLOCK);
    g_interrupt_fd.store(wake_pipe_[1]);
    g_end_fd.store(end_pipe_[1]);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    watcher_ = std::thread([this] { WatchInterrupts(); });
}

// SIGINT goes back to its default before the fds are cleared; join is skipped on the watcher's own
// thread, where joining itself would throw.
void CTerminalOpWindow::StopInterruptWatch() {
    if (!watcher_.joinable()) return;
    if (watcher_.get_id() == std::this_thread::get_id()) return;  // closing from the watcher itself
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    g_interrupt_fd.store(-1);
    g_end_fd.store(-1);
    [[maybe_unused]] ssize_t n = ::write(wake_pipe_[1], &kWakeStop, 1);
    watcher_.join();
    ::close(wake_pipe_[0]);
    ::close(wake_pipe_[1]);
    wake_pipe_[0] = wake_pipe_[1] = -1;
}

// Runs interrupts on this thread rather than in the signal handler, so Interrupt may lock and ask;
// a stop byte, a read error or a poll failure ends the thread.
void CTerminalOpWindow::WatchInterrupts() {
    for (;;) {
        pollfd p{wake_pipe_[0], POLLIN, 0};
        int r = ::poll(&p, 1, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        char byte;
        if (::read(wake_pipe_[0], &byte, 1) != 1) return;
        if (byte == kWakeStop) return;
        Backend* active;
        {
            std::lock_guard lock(state_mutex_);
            active = active_;
        }
        // The end byte skips the question, the interrupt byte asks first.
        if (active) active->Interrupt(byte != kWakeEnd);
    }
}

}  // namespace vantrel::engine
