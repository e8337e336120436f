// The worker thread body, request/reply traffic and the producer side of the buffer hand-over.
#include "frame/worker.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "frame/op_window_link.h"
#include "platform/thread.h"

namespace vantrel::engine {

CWorker::CWorker() = default;

CWorker::~CWorker() { Stop(); }

bool CWorker::Start(EntryRoutine entry, COpWindowLink* link, std::string abort_text,
                    std::string out_of_memory_text, int progress_bar, int text_line) {
    // Start resets every counter and flag, so the same object can be started again once Stop has
    // joined its previous thread.
    if (thread_.joinable()) return false;  // one thread per worker object
    entry_ = std::move(entry);
    link_ = link;
    abort_text_ = std::move(abort_text);
    out_of_memory_text_ = std::move(out_of_memory_text);
    progress_bar_ = progress_bar;
    text_line_ = text_line;
    progress_enabled_ = false;
    total_ = remaining_ = done_ = 0;
    stop_ = false;
    end_taken_ = false;
    outstanding_ = 0;
    {
        std::lock_guard lock(mutex_);
        // Send refuses with -1 until this point; requests queued from here on and before the
        // thread exists are freed below if the thread cannot be created.
        state_ = kRunning;  // requests may be queued from now on
    }
    auto thread = platform::StartThread([this] { Body(); });
    // With state kEnded every later Send returns -1, and requests that slipped in since kRunning
    // are freed instead of waiting for a thread that will never take them.
    if (!thread) {
        std::lock_guard lock(mutex_);
        state_ = kEnded;
        for (auto& m : inbound_.DrainAll()) m.reset();
        return false;
    }
    thread_ = std::move(*thread);
    // Blocks until Body has set worker_id_ and started_, so OnWorkerThread and the started_ test
    // in WaitReply are valid once Start returns.
    running_.Wait();
    return true;
}

void CWorker::Body() {
    worker_id_ = std::this_thread::get_id();
    started_ = true;
    running_.Set();
    // Exit() throws ExitSignal, the normal way out of the entry routine; other exceptions mark the
    // request still held as failed (result 4) so the owner does not use its data.
    try {
        entry_(*this);
    } catch (const ExitSignal&) {
    } catch (const std::bad_alloc&) {
        if (link_) link_->Status(out_of_memory_text_);
        if (current_) current_->result = kResultFailed;
    } catch (...) {
        if (current_) current_->result = kResultFailed;
    }
    replies_.PutAll(held_replies_);  // replies held back for grouping come first, in order
    std::vector<WorkerMessagePtr> leftovers;
    {
        std::lock_guard lock(mutex_);
        // kEnding is set under the mutex that Send takes, so nothing can be queued after this
        // drain and every request sent earlier is in leftovers.
        state_ = kEnding;
        leftovers = inbound_.DrainAll();
    }
    OnEnd();
    // A request taken but not replied is sent back; a result still 0 becomes 5 so the owner does
    // not read an unfinished buffer as a normal one.
    if (current_) {
        if (current_->result == kResultOk) current_->result = kResultWorkerEnded;
        Reply(current_->result);
    }
    // Requests that were never taken go back to their sender, so it can account for them.
    for (auto& m : leftovers) {
        // Quit requests were never counted in outstanding_ (see Send), so they are dropped without
        // a decrement.
        if (m->code == kCodeQuit) continue;
        m->result = kResultWorkerEnded;
        if (m->deleteOnReply) {
            outstanding_.fetch_sub(1);
            continue;
        }
        replies_.Put(std::move(m));
    }
    // The notice has no payload and is not counted; if it cannot be allocated no notice is posted.
    WorkerMessagePtr notice = CWorkerMessage::Create(kCodeNormal, 0);
    if (notice) {
        notice->result = kResultWorkerEnded;
        notice->endNotice = true;
    }
    {
        std::lock_guard lock(mutex_);
        // kEnded is set before the notice is queued, so an owner that takes the notice already
        // sees GetState() == kEnded.
        state_ = kEnded;
    }
    if (notice) replies_.Put(std::move(notice));
}

bool CWorker::OnWorkerThread() const {
    // started_ is tested first because worker_id_ holds a default id until Body stores the real
    // one.
    return started_.load() && std::this_thread::get_id() == worker_id_;
}

int CWorker::Send(WorkerMessagePtr request) {
    if (!request) return -1;
    std::lock_guard lock(mutex_);
    if (state_ != kRunning) return -1;
    // Quit is not counted: two normal sends return 1 and 2, a quit sent next returns 2.
    int count = request->code == kCodeQuit ? outstanding_.load() : outstanding_.fetch_add(1) + 1;
    inbound_.Put(std::move(request));
    return count;
}

WorkerMessagePtr CWorker::TryReply() {
    for (;;) {
        auto reply = replies_.TryGet();
        if (!reply) return nullptr;
        WorkerMessagePtr m = std::move(*reply);
        // The end notice is not counted, so it leaves outstanding_ unchanged; every other reply
        // takes back the count its Send added.
        if (!m) continue;
        if (m->endNotice) {
            end_taken_ = true;
            return m;
        }
        outstanding_.fetch_sub(1);
        if (m->result == kResultFailed) continue;  // freed here; the sender treats it as failed
        return m;
    }
}

WorkerMessagePtr CWorker::WaitReply() {
    for (;;) {
        // Returns none instead of blocking forever once the end notice has been taken, or when the
        // thread never started or Stop has cleared started_.
        if (end_taken_.load() && replies_.Size() == 0) return nullptr;
        if (!started_.load() && replies_.Size() == 0) return nullptr;
        WorkerMessagePtr m = replies_.Get();
        if (!m) continue;
        if (m->endNotice) {
            end_taken_ = true;
            return m;
        }
        outstanding_.fetch_sub(1);
        // The failed message is freed as m leaves scope; unlike TryReply this returns none instead
        // of looking for the next reply.
        if (m->result == kResultFailed) return nullptr;
        return m;
    }
}

WorkerMessagePtr CWorker::WaitReplyFor(std::chrono::milliseconds bound) {
    // The deadline is fixed once, so skipped empty entries do not extend the wait; a negative
    // remainder is clamped to zero, making GetFor a single poll.
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (end_taken_.load() && replies_.Size() == 0) return nullptr;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        auto reply = replies_.GetFor(left);
        if (!reply) return nullptr;
        WorkerMessagePtr m = std::move(*reply);
        if (!m) continue;
        if (m->endNotice) {
            end_taken_ = true;
            return m;
        }
        outstanding_.fetch_sub(1);
        if (m->result == kResultFailed) return nullptr;
        return m;
    }
}

WorkerMessagePtr CWorker::TakeRequest() {
    // The request leaves without a reply, so its count is taken back here, as a reply would do.
    if (current_) outstanding_.fetch_sub(1);
    return std::move(current_);
}

WorkerMessagePtr CWorker::WaitReplyOrAbort() {
    WorkerMessagePtr m = WaitReply();
    // The abort check runs only after a reply arrived; the reply is kept and handed back with
    // result 3.
    if (m && link_ && link_->CheckAbort(abort_text_) == COpWindowLink::kStateAbort)
        m->result = kResultAborted;
    return m;
}

void CWorker::Stop() {
    // Nothing to do for a worker that never started or was already stopped.
    if (!started_.load() && !thread_.joinable()) return;
    stop_ = true;
    if (auto quit = CWorkerMessage::Create(kCodeQuit, 0)) Send(std::move(quit));
    // A thread cannot join itself, so on the worker thread the stop flag and quit request end it
    // later.
    if (OnWorkerThread()) return;  // the thread ends at its next GetRequest or CheckAbort
    if (thread_.joinable()) thread_.join();
    // Clearing started_ makes a later WaitReply return none instead of blocking on an empty queue.
    started_ = false;
    for (auto& m : inbound_.DrainAll()) m.reset();
    for (auto& m : replies_.DrainAll()) m.reset();
    current_.reset();
}

CWorkerMessage* CWorker::GetRequest() {
    // Checked before waiting, so a stop requested while the routine worked ends the thread without
    // taking another request.
    if (stop_.load()) Exit();
    WorkerMessagePtr m;
    if (auto ready = inbound_.TryGet()) {
        m = std::move(*ready);
    } else {
        // Held grouped replies go out only when the thread is about to block, so grouping lasts
        // while requests keep waiting.
        replies_.PutAll(held_replies_);
        m = inbound_.Get();
    }
    if (!m || m->code == kCodeQuit || stop_.load()) {
        if (m && m->code != kCodeQuit) {
            // A normal request raced with the stop: hand it back at the end.
            current_ = std::move(m);
            current_->result = kResultWorkerEnded;
        }
        Exit();
    }
    current_ = std::move(m);
    return current_.get();
}

void CWorker::Reply(int32_t result) {
    if (!current_) return;
    current_->result = result;
    // Such a message never reaches the owner, so it is freed and its count taken back here.
    if (current_->deleteOnReply) {
        current_.reset();
        outstanding_.fetch_sub(1);
        return;
    }
    replies_.Put(std::move(current_));
}

void CWorker::ReplyGrouped(int32_t result, size_t group) {
    if (!current_) return;
    // With no request waiting, held replies are flushed before this one to keep the order. With
    // group 3 and requests waiting, the first two replies are held and the third sends all three.
    if (current_->deleteOnReply || inbound_.Size() == 0) {
        replies_.PutAll(held_replies_);
        Reply(result);
        return;
    }
    current_->result = result;
    held_replies_.push_back(std::move(current_));
    if (held_replies_.size() >= group) replies_.PutAll(held_replies_);
}

bool CWorker::CheckAbort(bool ending_allowed) {
    bool aborted = link_ && link_->CheckAbort(abort_text_) == COpWindowLink::kStateAbort;
    // Without ending_allowed the abort is only reported; with it a stop also ends the thread, and
    // Body then replies the held request with result 5.
    if (ending_allowed) {
        if (aborted) {
            Reply(kResultAborted);
            Exit();
        }
        if (stop_.load()) Exit();
    }
    return aborted;
}

void CWorker::FailOutOfMemory() {
    if (link_) link_->Status(out_of_memory_text_);
    Reply(kResultFailed);
    Exit();
}

void CWorker::Exit() { throw ExitSignal{}; }

CWorker::OutputBlock CWorker::GetOutputBlock(size_t wanted, bool zero_fill) {
    if (!current_) {
        GetRequest();
        // GetRequest returns or ends the thread, so current_ is set here; a message whose payload
        // could not be allocated ends the worker with result 4.
        if (current_->Capacity() == 0 || current_->result == kResultFailed) FailOutOfMemory();
        current_->Reset();
    }
    // The block is clipped to the space left: with 65 000 of 65 536 bytes used, a request for 2048
    // grants 536.
    size_t granted = std::min<size_t>(wanted, static_cast<size_t>(current_->dataLength));
    OutputBlock block{current_->data, granted};
    if (zero_fill && granted) std::memset(block.data, 0, granted);
    current_->data += granted;
    current_->dataLength -= static_cast<int64_t>(granted);
    return block;
}

void CWorker::UnuseOutput(size_t unused) {
    if (!current_) return;
    // Clamped to the bytes used, so the position never moves before the payload start.
    unused = std::min(unused, current_->Used());
    current_->data -= unused;
    current_->dataLength += static_cast<int64_t>(unused);
}

void CWorker::CommitOutput(size_t sector_size, const StampRoutine& stamp, void* stamp_argument) {
    if (!current_) return;
    if (sector_size > 1) {
        // Zeros pad to the sector size within the space left: with sector 512 and 1300 bytes used,
        // 236 bytes of padding give 1536.
        size_t rest = current_->Used() % sector_size;
        if (rest) {
            size_t pad = std::min<size_t>(sector_size - rest, static_cast<size_t>(current_->dataLength));
            std::memset(current_->data, 0, pad);
            current_->data += pad;
            current_->dataLength -= static_cast<int64_t>(pad);
        }
    }
    // Only a full buffer is replied; otherwise the producer keeps filling the same one.
    if (current_->dataLength > 0) return;
    if (progress_enabled_ && link_) link_->Progress(done_, total_, progress_bar_);
    if (stamp) stamp(current_->Payload(), current_->Used(), stamp_argument);
    ReplyOutput(kResultOk);
}

void CWorker::FinishOutput(int32_t result) {
    if (!current_) {
        // An empty buffer is taken if none is held, so the end result reaches the owner even with
        // zero bytes filled.
        GetRequest();
        current_->Reset();
    }
    if (progress_enabled_ && link_) link_->Progress(done_, total_, progress_bar_);
    ReplyOutput(result);
}

void CWorker::ReplyOutput(int32_t result) {
    size_t used = current_->Used();
    // Rewinds the buffer into the form owners read: data at the payload start, dataLength the
    // bytes filled.
    current_->data = current_->Payload();
    current_->dataLength = static_cast<int64_t>(used);
    Reply(result);
}

void CWorker::AddProgress(int64_t n) {
    done_ += n;
    remaining_ -= n;
}

void CWorker::SetTotal(int64_t n) {
    total_ = n;
    remaining_ = n;
    // Starting a new total also restarts the done count at zero.
    done_ = 0;
}

}  // namespace vantrel::engine
