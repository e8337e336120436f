// Job threads: every engine operation runs on a thread of its own while the thread that started
// it waits. The launchers hand the operation and the job over in two slots written before the
// thread starts; the wait is pluggable: the GUI keeps dispatching its events (its main window
// disabled, help suspended), the command line simply joins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frame/cdr_job.h"
#include "frame/operation.h"
#include "platform/event.h"

namespace vantrel::engine {

inline constexpr char kEngineThreadRefused[] = "Unable to initialize the CD-R/RW engine thread!";

// How the starting thread waits for a job thread.
class CJobThreadWaiter {
public:
    virtual ~CJobThreadWaiter() = default;
    // Returns once `ended` is set (the job thread's body has returned).
    virtual void Wait(platform::Event& ended) = 0;
    // Called by the job thread right after it has set `ended`.
    virtual void Wake() {}
};

// The command line's wait: block until the thread ends.
class CPlainJobThreadWaiter : public CJobThreadWaiter {
public:
    void Wait(platform::Event& ended) override { ended.Wait(); }
};

class CJobLauncher {
public:
    // show_stop shows a message with the stop icon and an OK button (the GUI's message box,
    // the terminal's error line).
    using StopMessage = std::function<void(const std::string&)>;

    CJobLauncher(CJobThreadWaiter& waiter, StopMessage show_stop)
        : waiter_(waiter), show_stop_(std::move(show_stop)) {}

    // Each runs the operation's Run(job) on a job thread and returns when it has ended (its
    // window closed). When the thread cannot be created the stop message is shown and the
    // operation does not run (its result stays as constructed). False in that case.
    bool RunOperation(COperation* operation, CCDRJob* job) { return Launch(operation, job); }
    bool RunImageBuild(COperation* operation, CCDRJob* job) { return Launch(operation, job); }
    bool RunErase(COperation* operation, CCDRJob* job) { return Launch(operation, job); }
    bool RunFinalize(COperation* operation, CCDRJob* job) { return Launch(operation, job); }
    bool RunTrackCopy(COperation* operation, CCDRJob* job) { return Launch(operation, job); }
    bool RunHardDriveCheck(COperation* operation, CCDRJob* job) { return Launch(operation, job); }
    bool RunWriterCheck(COperation* operation, CCDRJob* job) { return Launch(operation, job); }
    bool RunCDROMCheck(COperation* operation, CCDRJob* job) { return Launch(operation, job); }
    // The sizing launcher: the result is the operation's result (1 when the thread could not
    // be created); the operation's result word (the volume size) goes into size.
    int RunVolumeSizing(COperation* operation, CCDRJob* job, uint32_t& size);
    // Runs `body` on a job thread with the same wait, for operations that are run through a
    // call of their own (the writing operation). False when the thread could not be created.
    bool RunBody(const std::function<void()>& body);

private:
    bool Launch(COperation* operation, CCDRJob* job, bool sizing = false);
    bool StartAndWait(const std::function<void()>& body);

    CJobThreadWaiter& waiter_;
    StopMessage show_stop_;
    // The slots: written before the thread starts, read by it once at its start.
    COperation* slot_operation_ = nullptr;
    CCDRJob* slot_job_ = nullptr;
    uint32_t result_word_ = 0;
    int exit_code_ = 0;
};

}  // namespace vantrel::engine
