// Job thread launchers: slots, thread creation with refusal reported, the pluggable wait.
#include "frame/job_thread.h"

#include "platform/thread.h"

namespace vantrel::engine {

// The slots are filled before the thread starts and the body reads them once. Only a sizing run
// copies the operation's result and result word into members, which RunVolumeSizing reads after
// the join.
bool CJobLauncher::Launch(COperation* operation, CCDRJob* job, bool sizing) {
    slot_operation_ = operation;
    slot_job_ = job;
    return StartAndWait([this, sizing] {
        COperation* op = slot_operation_;
        CCDRJob* j = slot_job_;
        int code = 0;
        if (op && j) {
            op->Run(*j);
            if (sizing) {
                code = op->Result();
                result_word_ = op->ResultWord();
            }
        }
        exit_code_ = code;
    });
}

bool CJobLauncher::RunBody(const std::function<void()>& body) { return StartAndWait(body); }

// `ended` lives on this stack frame and `body` is captured by reference. Both stay valid because
// this call does not return before waiter_.Wait has seen `ended` set and the thread has been
// joined.
bool CJobLauncher::StartAndWait(const std::function<void()>& body) {
    platform::Event ended(platform::Event::Reset::kManual);
    std::optional<std::thread> thread = platform::StartThread([this, &ended, &body] {
        body();
        ended.Set();
        waiter_.Wake();
    });
    if (!thread) {
        if (show_stop_) show_stop_(kEngineThreadRefused);
        return false;
    }
    waiter_.Wait(ended);
    thread->join();
    return true;
}

int CJobLauncher::RunVolumeSizing(COperation* operation, CCDRJob* job, uint32_t& size) {
    int result = 1;
    result_word_ = 0;
    if (Launch(operation, job, true)) {
        result = exit_code_;
        size = result_word_;
    }
    return result;
}

}  // namespace vantrel::engine
