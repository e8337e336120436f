// Allocation and reset of worker messages.
#include "frame/worker_message.h"

#include <new>

namespace vantrel::engine {

std::unique_ptr<CWorkerMessage> CWorkerMessage::Create(int32_t code, size_t capacity) {
    // Returns none only when the message object itself cannot be allocated.
    std::unique_ptr<CWorkerMessage> message(new (std::nothrow) CWorkerMessage());
    if (!message) return nullptr;
    message->code = code;
    if (capacity > 0) {
        // The 32 extra bytes are zeroed with the rest; on failure capacity_ stays 0 and Reset is
        // skipped, so result stays 4, data null and dataLength 0.
        message->payload_.reset(new (std::nothrow) uint8_t[capacity + 32]());
        if (!message->payload_) {
            message->result = kResultFailed;
            return message;
        }
        message->capacity_ = capacity;
    }
    message->Reset();
    return message;
}

void CWorkerMessage::Reset() {
    // Result goes back to 0, which is why Create returns before this call on a failed payload.
    data = payload_.get();
    dataLength = static_cast<int64_t>(capacity_);
    result = kResultOk;
}

}  // namespace vantrel::engine
