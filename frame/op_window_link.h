// COpWindowLink: the engine's handle on one operation window. Operations and workers post
// display commands through it; a window thread of its own (COpWindowThread) executes them on
// the window side, so the operation never blocks on the window except in Create and Finish.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "frame/op_window_backend.h"
#include "frame/worker.h"

namespace vantrel::engine {

// Display command numbers, as the window thread executes them.
enum DisplayCommandCode : int32_t {
    kCmdEnd = 0,
    kCmdStatus = 1,
    kCmdText = 2,
    kCmdPathText = 3,
    kCmdGhost = 4,
    kCmdUnghost = 5,
    kCmdProgress = 6,
    kCmdProgressClear = 7,
    kCmdDisableAbort = 8,
    kCmdFinish = 9,
    kCmdCloseNow = 10,   // like Finish, but closes the window without waiting for the user
    kCmdProgressText = 11,
    kCmdEnableAbort = 12,
    kCmdHelp = 13,
    kCmdCreate = 100,    // internal: the window description follows
};

inline constexpr size_t kDisplayTextLimit = 100;  // characters

// The payload of a display command message.
struct DisplayCommand {
    int32_t command = 0;
    int32_t index = 0;              // text line 1..4 or bar 1..3
    int32_t value = 0;              // flag or help topic of commands 12 and 13
    char text[kDisplayTextLimit * 4 + 1] = {};  // UTF-8, cut at 100 characters
    bool hasText = false;
    int64_t total = 0;
    int64_t done = 0;
};

// Cuts UTF-8 text to at most `limit` characters without splitting a character.
std::string CutText(std::string_view text, size_t limit = kDisplayTextLimit);

// Window kinds used by the operations.
enum WindowKind : int {
    kKindImageFile = 3,
    kKindVolumeSizing = 4,
    kKindErase = 5,
    kKindFinalize = 7,
    kKindHardDriveCheck = 8,
    kKindCdromCheck = 9,
    kKindWriterCheck = 10,
    kKindTrackCopy = 11,
    kKindWriteDataCd = 14,
};

class COpWindowThread;

class COpWindowLink {
public:
    enum State : int { kStateRunning = 0, kStateGone = 1, kStateAbort = 4 };

    // Uses the given window form, or the default one when none is given.
    explicit COpWindowLink(OpWindowFactory factory = nullptr);
    COpWindowLink(const COpWindowLink&) = delete;
    COpWindowLink& operator=(const COpWindowLink&) = delete;
    // Closes a window that is still open without waiting for the user.
    ~COpWindowLink();

    void SetBarMode(int bar, int mode);
    void SetOfText(std::string text) { of_text_ = std::move(text); }
    void SetOwner(void* operation) { owner_ = operation; }
    void* Owner() const { return owner_; }
    void SetKind(int kind) { kind_ = kind; }
    int Kind() const { return kind_; }
    void SetParent(void* parent) { parent_ = parent; }
    // Bound on window creation (the window side may be dead); 30 s unless set.
    void SetCreateBound(std::chrono::milliseconds bound) { create_bound_ = bound; }

    // A null label removes that bar or line from the window.
    bool Create(const char* title, const char* bar1, const char* bar2, const char* bar3,
                const char* line1, const char* line2, const char* line3, const char* line4);

    void Status(std::string_view text, std::string_view second = {});
    void Text(int line, std::string_view text);
    void PathText(int line, std::string_view text);
    void Ghost(int line);
    void Unghost(int line);
    void Progress(int64_t done, int64_t total, int bar);
    void ProgressText(int64_t done, int64_t total, int bar, std::string_view text);
    void ProgressClear(int bar);
    void DisableAbort();
    void EnableAbort(int flag);
    void Help(int topic);

    // 1 when the window is gone, 4 on a user abort (the first time: posts Status(text) and
    // DisableAbort), else 0.
    int CheckAbort(std::string_view text);
    // Posts the finish command and waits until the user has closed the window.
    void Finish(std::string_view text, int line);
    // The same end, but the window closes by itself (the "close window at end" choice).
    void CloseNow(std::string_view text, int line);

    int GetState() const { return state_.load(); }
    bool IsOpen() const { return open_.load(); }
    // Written by the window side when the user confirms an abort; wakes attached waiters.
    void ReportAbort();
    // An abort wakes this wait object (together with the reply queues attached to it).
    void AttachAbortWaiter(std::shared_ptr<platform::WaitObject> waiter);
    void DetachAbortWaiter(const std::shared_ptr<platform::WaitObject>& waiter);

private:
    friend class COpWindowThread;
    void Post(DisplayCommand command);
    void Recycle(WorkerMessagePtr message);
    void EndWindow(int32_t command, std::string_view text, int line);

    OpWindowFactory factory_;
    std::atomic<int> state_{kStateGone};
    std::atomic<bool> open_{false};
    std::atomic<bool> abort_reported_{false};
    int bar_modes_[3] = {0, 0, 0};
    std::string of_text_ = "of";
    void* owner_ = nullptr;
    void* parent_ = nullptr;
    int kind_ = 0;
    std::chrono::milliseconds create_bound_{30000};
    std::unique_ptr<COpWindowThread> thread_;
    std::mutex mutex_;  // guards the free list and the waiters
    std::vector<WorkerMessagePtr> free_list_;
    std::vector<std::shared_ptr<platform::WaitObject>> abort_waiters_;
};

// The window thread: a worker that owns the window side and executes display commands.
class COpWindowThread : public CWorker, public COpWindowOwner {
public:
    COpWindowThread(COpWindowLink& link, std::shared_ptr<COpWindowBackend> backend,
                    OpWindowDescription description);
    ~COpWindowThread() override;
    void ReportAbort() override;
    int WindowStatus() const { return window_status_.load(); }

private:
    void Run();
    void Execute(const DisplayCommand& command);

    COpWindowLink& link_;
    std::shared_ptr<COpWindowBackend> backend_;
    OpWindowDescription description_;
    std::atomic<int> window_status_{0};  // 0 running, 1 creation failed, 4 abort requested
    bool window_open_ = false;
    friend class COpWindowLink;
};

}  // namespace vantrel::engine
