// Requests and replies exchanged between an operation and its worker threads, and the queue
// that carries them. A message belongs to exactly one side at a time: whoever took it out of a
// queue owns it (std::unique_ptr) until it puts it into another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/message_queue.h"

namespace vantrel::engine {

// Reply states of a worker message.
enum WorkerResult : int32_t {
    kResultOk = 0,
    kResultEnd = 1,           // end of data, or failure
    kResultWriteFailed = 2,
    kResultAborted = 3,       // aborted by the user
    kResultFailed = 4,        // failed, or the payload could not be allocated
    kResultWorkerEnded = 5,
};

// Control codes of a request.
enum WorkerCode : int32_t {
    kCodeNormal = 0,
    kCodeQuit = 1,
};

class CWorkerMessage {
public:
    // A message with a payload of `capacity` bytes (plus 32 bytes of slack that stamp routines
    // may use). When the payload cannot be allocated the message still exists, with capacity 0
    // and result 4, so the receiver can treat it as failed.
    static std::unique_ptr<CWorkerMessage> Create(int32_t code, size_t capacity);

    // Restores the data position and length to the full payload and clears the result.
    void Reset();

    int32_t code = kCodeNormal;
    uint8_t* data = nullptr;      // current read/write position in the payload
    int64_t dataLength = 0;       // bytes left at the current position
    int32_t result = kResultOk;
    bool deleteOnReply = false;   // the receiver deletes the message instead of replying it
    bool endNotice = false;       // the last message a worker posts when its thread ends

    uint8_t* Payload() { return payload_.get(); }
    const uint8_t* Payload() const { return payload_.get(); }
    size_t Capacity() const { return capacity_; }
    // Bytes between the start of the payload and the current position.
    size_t Used() const { return data ? static_cast<size_t>(data - payload_.get()) : 0; }

private:
    CWorkerMessage() = default;
    std::unique_ptr<uint8_t[]> payload_;
    size_t capacity_ = 0;
};

using WorkerMessagePtr = std::unique_ptr<CWorkerMessage>;

// FIFO of messages with one reader; Put signals, Get waits. Attach a platform::WaitObject to
// wait on several queues at once.
class CMessageQueue : public platform::MessageQueue<WorkerMessagePtr> {};

}  // namespace vantrel::engine
