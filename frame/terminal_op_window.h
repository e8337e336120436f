// The terminal form of the operation window, used by vantrel-cli for every operation.
//
// On a terminal (TTY mode) it draws the title, the labelled lines and the bars and redraws them
// in place; status messages scroll above that block. Elsewhere (plain mode: pipes, logs) it
// appends plain lines: changed line values, bar steps of 10 %, status messages.
// Ctrl+C asks "Are you sure you would like to abort the procedure?" and aborts on yes; without
// a terminal, or for a signal that ends the program (EndOperationAtOnce), it aborts at once. Questions of CMessageDialog are asked on the terminal; without
// one they take the first button when assume_yes is set (--yes), else the second (safe) one.
//
//     CTerminalOpWindow::Options options;
//     options.assumeYes = has_flag("--yes");
//     auto terminal = std::make_shared<CTerminalOpWindow>(options);
//     terminal->Install();   // default window form and question handler of this process
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "frame/message_dialog.h"
#include "frame/op_window_backend.h"

namespace vantrel::engine {

class CTerminalOpWindow : public std::enable_shared_from_this<CTerminalOpWindow> {
public:
    enum class Mode { kAuto, kTty, kPlain };
    struct Options {
        int outFd = 2;
        int inFd = 0;
        Mode mode = Mode::kAuto;   // kAuto: TTY when both descriptors are terminals
        bool assumeYes = false;    // answer questions with the first button when not on a TTY
        bool handleInterrupt = true;  // catch Ctrl+C while a window is open
    };

    CTerminalOpWindow();
    explicit CTerminalOpWindow(Options options);
    ~CTerminalOpWindow();

    OpWindowFactory Factory();
    VerifyHandler QuestionHandler();
    // Makes this the default window form and question handler of the process.
    void Install();
    bool IsTty() const { return tty_; }

private:
    class Backend;
    friend class Backend;

    void Write(const std::string& text);
    // Reads one answer line; none on end of input.
    std::optional<std::string> ReadLine();
    bool AskYesNo(const std::string& question);
    void StartInterruptWatch();
    void StopInterruptWatch();
    void WatchInterrupts();

    Options options_;
    bool tty_ = false;
    std::mutex output_mutex_;
    std::mutex input_mutex_;
    std::mutex state_mutex_;
    Backend* active_ = nullptr;  // the open window, under state_mutex_
    std::thread watcher_;
    int wake_pipe_[2] = {-1, -1};
    int end_pipe_[2] = {-1, -1};  // readable once EndOperationAtOnce ran: questions end
};

// For a signal that ends the program while a window watches Ctrl+C (async-signal-safe): the
// operation is aborted at once, without the abort question, and a question on the terminal,
// now or later, gets its safe answer.
void EndOperationAtOnce();

// Bar text as the operation window shows it: the given text; "N%" without a between-word;
// "done between total" otherwise.
std::string BarText(int64_t done, int64_t total, const char* between, const char* text);

}  // namespace vantrel::engine
