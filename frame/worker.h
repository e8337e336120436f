// CWorker: the base of every engine thread (producers, consumers, the log writer, the operation
// window thread). A worker has an inbound queue of requests and a reply queue read by its owner.
//
// How a producing worker is written (the consumer sends it empty buffers, it fills them):
//
//     CWorker producer;
//     producer.Start([&](CWorker& w) {
//         w.SetTotal(total_bytes);
//         w.EnableProgress(true);
//         while (have_more) {
//             auto block = w.GetOutputBlock(2048, /*zero_fill=*/false);  // takes the next empty
//             fill(block.data, block.size);                              // buffer when needed
//             w.AddProgress(block.size);
//             w.CommitOutput(2048);          // pads to the sector size; replies a full buffer
//             w.CheckAbort(true);            // ends the thread with result 3 on a user abort
//         }
//         w.FinishOutput();                  // replies the last (partial) buffer with result 1
//     }, &link, job.texts.operationAborted, job.texts.outOfMemory, /*bar=*/1, /*line=*/0);
//
//     // The consumer keeps a few buffers in flight:
//     for (int i = 0; i < 4; ++i) producer.Send(CWorkerMessage::Create(kCodeNormal, 64 * 1024));
//     for (;;) {
//         WorkerMessagePtr m = producer.WaitReplyOrAbort();
//         if (!m) break;                                   // failed (result 4) or worker gone
//         if (m->result == kResultOk || m->result == kResultEnd)
//             write(m->Payload(), m->dataLength);          // dataLength = bytes filled
//         if (m->result != kResultOk) break;               // 1 end, 3 abort, 5 worker ended
//         m->Reset();
//         producer.Send(std::move(m));
//     }
//     producer.Stop();
//
// A replied output buffer has data = payload start and dataLength = bytes filled. When a worker
// ends, every request still queued for it comes back as a reply with result 5, followed by one
// end notice (endNotice = true, result 5), so no consumer waits for buffers that will not come.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "frame/worker_message.h"
#include "platform/event.h"

namespace vantrel::engine {

class COpWindowLink;

class CWorker {
public:
    using EntryRoutine = std::function<void(CWorker&)>;
    // Called on a full output buffer before it is replied (payload, bytes used, argument).
    using StampRoutine = std::function<void(uint8_t*, size_t, void*)>;

    enum State : int { kRunning = 0, kEnding = 1, kEnded = 2 };

    struct OutputBlock {
        uint8_t* data = nullptr;
        size_t size = 0;
    };

    CWorker();
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;
    // Stops the worker if it still runs. Must not run on the worker's own thread; a subclass
    // that overrides OnEnd calls Stop() in its own destructor.
    virtual ~CWorker();

    // Creates the thread and returns once it runs; false when the thread cannot be created.
    bool Start(EntryRoutine entry, COpWindowLink* link = nullptr,
               std::string abort_text = "Operation aborted by user",
               std::string out_of_memory_text = "Out of memory", int progress_bar = 0,
               int text_line = 0);

    // Queues a request; returns the number of requests outstanding, or -1 when the worker is
    // not running (the request is then freed).
    int Send(WorkerMessagePtr request);
    // Takes the next reply. None when its result is 4 (the message is freed) or when the worker
    // has ended and every reply, including the end notice, has been taken.
    WorkerMessagePtr WaitReply();
    // As WaitReply; when the window link reports a user abort the reply's result becomes 3.
    WorkerMessagePtr WaitReplyOrAbort();
    // Non-blocking form for owners that wait on several workers through a WaitObject.
    WorkerMessagePtr TryReply();
    // Bounded form: none also when nothing arrived within the bound.
    WorkerMessagePtr WaitReplyFor(std::chrono::milliseconds bound);
    // Posts a quit request, waits for the thread (unless called on it: the worker then ends at
    // its next GetRequest or CheckAbort) and frees the queues.
    void Stop();

    int Outstanding() const { return outstanding_.load(); }
    int GetState() const { return state_.load(); }
    bool Started() const { return started_.load(); }
    // Every reply wakes the attached wait object.
    void AttachReplyWaiter(std::shared_ptr<platform::WaitObject> waiter) { replies_.Attach(std::move(waiter)); }
    void DetachReplyWaiter(const std::shared_ptr<platform::WaitObject>& waiter) { replies_.Detach(waiter); }

    // ---- inside the worker thread ----
    // Blocks for the next request; ends the thread on the stop flag or a quit request.
    CWorkerMessage* GetRequest();
    CWorkerMessage* CurrentRequest() { return current_.get(); }
    // Replies the current request with the result.
    void Reply(int32_t result);
    // As Reply, but while more requests wait the reply is held back, up to `group` of them:
    // a producer that fills buffers faster than they are taken wakes its owner once per
    // group instead of once per buffer. Held replies go out before the worker waits for a
    // request and when it ends.
    void ReplyGrouped(int32_t result, size_t group);
    // True on a user abort. With ending_allowed the worker replies 3 and ends instead.
    bool CheckAbort(bool ending_allowed);
    // Posts the out-of-memory text, replies 4 and ends the worker.
    [[noreturn]] void FailOutOfMemory();
    // Ends the worker thread from anywhere inside its entry routine.
    [[noreturn]] void Exit();

    // Producer side of the buffer hand-over.
    OutputBlock GetOutputBlock(size_t wanted, bool zero_fill);
    // Gives back the last `unused` bytes of the last block (a short read at end of file).
    void UnuseOutput(size_t unused);
    void CommitOutput(size_t sector_size, const StampRoutine& stamp = {}, void* stamp_argument = nullptr);
    // Replies the current output buffer (taking an empty one first if none is held) with the
    // bytes filled so far and the result (1: end of data).
    void FinishOutput(int32_t result = kResultEnd);
    void AddProgress(int64_t n);
    void SetTotal(int64_t n);
    void EnableProgress(bool on) { progress_enabled_ = on; }
    int64_t Done() const { return done_; }
    int64_t Total() const { return total_; }

    COpWindowLink* Link() const { return link_; }
    int ProgressBar() const { return progress_bar_; }
    int TextLine() const { return text_line_; }
    const std::string& AbortText() const { return abort_text_; }

protected:
    // Takes the current request out of the worker without replying it (the window thread
    // recycles its display commands this way).
    WorkerMessagePtr TakeRequest();
    // Clean-up of a subclass, on the worker thread as it ends.
    virtual void OnEnd() {}

private:
    struct ExitSignal {};
    void Body();
    void ReplyOutput(int32_t result);
    bool OnWorkerThread() const;

    CMessageQueue inbound_;
    CMessageQueue replies_;
    mutable std::mutex mutex_;  // guards state changes against Send
    std::atomic<int> state_{kEnded};
    std::atomic<int> outstanding_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> end_taken_{false};
    std::thread thread_;
    std::thread::id worker_id_;
    platform::Event running_;
    EntryRoutine entry_;
    WorkerMessagePtr current_;
    std::vector<WorkerMessagePtr> held_replies_;

    COpWindowLink* link_ = nullptr;
    std::string abort_text_;
    std::string out_of_memory_text_;
    int progress_bar_ = 0;
    int text_line_ = 0;
    bool progress_enabled_ = false;
    int64_t total_ = 0;
    int64_t remaining_ = 0;
    int64_t done_ = 0;
};

}  // namespace vantrel::engine
