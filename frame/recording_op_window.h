// The recording form of the operation window, for tests: an ordered transcript of every
// display call and question, with scripted user actions (abort, close) and scripted answers.
//
// Transcript lines:
//   "Open <title>"            "Text <line> <text>"          "PathText <line> <text>"
//   "Ghost <line>"            "Unghost <line>"              "Status <text>"
//   "Progress <bar> <done> <total>[ between=<word>][ text=<text>]"
//   "ProgressClear <bar>"     "DisableAbort <flag>"         "Help <topic>"
//   "UnGhostClose"            "ForceClose"                  "Closed"
//   "Ask <caption>|<line1>|<line2>|<line3> -> <button chosen>"
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/message_dialog.h"
#include "frame/op_window_backend.h"

namespace vantrel::engine {

class CRecordingOpWindow : public std::enable_shared_from_this<CRecordingOpWindow> {
public:
    // A factory handing out this window to every link that is created (one at a time).
    OpWindowFactory Factory();
    // A question handler that records questions and takes the scripted answers.
    VerifyHandler QuestionHandler();

    // ---- scripting ----
    void FailOpen(bool fail);
    // The user closes the window as soon as Close is enabled.
    void SetAutoClose(bool on);
    // The user presses Close; true when Close was enabled.
    bool PressClose();
    // The user presses Abort (or the close box while Abort is enabled) and confirms.
    void PressAbort();
    // Presses Abort (confirmed) when a transcript line starting with `prefix` is recorded.
    void AbortWhen(std::string prefix);
    // Answers of the next questions (true: first button); when none is queued the default.
    void QueueAnswer(bool first_button);
    void SetDefaultAnswer(bool first_button);

    // ---- inspection ----
    std::vector<std::string> Transcript() const;
    // Waits until a line starting with prefix is recorded; false after the bound.
    bool WaitFor(const std::string& prefix, std::chrono::milliseconds bound = std::chrono::seconds(10));
    bool Closed() const;
    const OpWindowDescription& Description() const { return description_; }
    int Opened() const;

private:
    class Backend;
    void Record(std::string line);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> transcript_;
    OpWindowDescription description_;
    COpWindowOwner* owner_ = nullptr;
    bool fail_open_ = false;
    bool auto_close_ = false;
    bool close_enabled_ = false;
    bool closed_ = false;
    bool abort_enabled_ = true;
    int opened_ = 0;
    std::vector<std::string> abort_triggers_;
    std::deque<bool> answers_;
    bool default_answer_ = true;
};

}  // namespace vantrel::engine
