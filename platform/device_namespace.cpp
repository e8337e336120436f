// The process-wide system device namespace and its small helpers.
#include "platform/device_namespace.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vantrel::platform {

void CompletionEvent::Set() {
    {
        // The flag is written under the lock and the notification is sent after the lock is
        // released. A waiter checks the flag under the lock, so it cannot miss a Set.
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    cv_.notify_all();
}

void CompletionEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool CompletionEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool CompletionEvent::WaitFor(std::chrono::milliseconds bound) const {
    std::unique_lock lock(mutex_);
    // Returns true at once if the event is already set, and true if it is set within the bound. It
    // returns false on timeout. The predicate also absorbs spurious wake-ups.
    return cv_.wait_for(lock, bound, [this] { return set_; });
}

void PassThroughBlock::SetCdb(const std::uint8_t* cdb, std::size_t length) {
    // A longer CDB is cut to kCdbCapacity bytes.
    const std::size_t n = std::min(length, kCdbCapacity);
    // The CDB area at byte 28 is cleared first, so no bytes of an earlier, longer CDB remain after
    // a shorter one.
    std::memset(bytes_.data() + 28, 0, kCdbCapacity);
    if (n > 0 && cdb != nullptr) std::memcpy(bytes_.data() + 28, cdb, n);
    bytes_[6] = static_cast<std::uint8_t>(n);
}


// Writes the layout that ParseAdapterInquiryData reads. Byte 0 holds the bus count, each bus has
// an 8-byte slot from byte 8, and each record has a 12-byte header with up to 36 inquiry bytes
// appended. Example: 2 buses give a 24-byte header, and a unit with 40 inquiry bytes gets a
// 48-byte record.
std::vector<std::uint8_t> BuildAdapterInquiryData(int bus_count, const std::vector<AdapterUnitRecord>& units,
                                                  std::size_t capacity) {
    // Clamped so the count fits in byte 0.
    bus_count = std::clamp(bus_count, 0, 255);
    const std::size_t header = 8 + 8 * static_cast<std::size_t>(bus_count);
    std::vector<std::uint8_t> out(std::max<std::size_t>(header, 8), 0);
    out[0] = static_cast<std::uint8_t>(bus_count);
    for (int bus = 0; bus < bus_count; ++bus) {
        // Only used after the first record of the bus; before that the bus slot is patched
        // instead.
        std::size_t previous_next_field = 0;  // offset of the "next" field to patch, 0 = bus slot
        bool first = true;
        for (const auto& unit : units) {
            // Units keep their vector order within each bus, and a unit whose path matches no bus
            // below bus_count is left out.
            if (unit.path != bus) continue;
            const std::size_t inquiry_length = std::min<std::size_t>(unit.inquiry.size(), 36);
            const std::size_t record_offset = out.size();
            const std::size_t record_size = 12 + inquiry_length;
            // A record that would pass capacity ends this bus's chain. Later buses still try their
            // own units at the same end offset.
            if (record_offset + record_size > capacity) break;
            out.resize(record_offset + record_size, 0);
            out[record_offset + 0] = unit.path;
            out[record_offset + 1] = unit.target;
            out[record_offset + 2] = unit.lun;
            out[record_offset + 3] = unit.claimed ? 1 : 0;
            StoreLE32(out.data() + record_offset + 4, static_cast<std::uint32_t>(inquiry_length));
            // The next field starts as 0, which ends the chain, until a following record of the
            // same bus patches it.
            StoreLE32(out.data() + record_offset + 8, 0);
            std::copy_n(unit.inquiry.begin(), inquiry_length, out.begin() + static_cast<long>(record_offset) + 12);
            if (first) {
                StoreLE32(out.data() + 8 + 8 * static_cast<std::size_t>(bus), static_cast<std::uint32_t>(record_offset));
                first = false;
            } else {
                StoreLE32(out.data() + previous_next_field, static_cast<std::uint32_t>(record_offset));
            }
            previous_next_field = record_offset + 8;
        }
    }
    // A capacity smaller than the header cuts the header itself as well.
    if (out.size() > capacity) out.resize(capacity);
    return out;
}

bool DeviceHandle::PassThroughDirect(PassThroughBlock& block, std::uint8_t* data, PassThroughOutcome& outcome,
                                     CompletionEvent& done) {
    std::unique_lock lock(request_mutex_);
    // One request at a time per handle: a caller waits here until the previous request has
    // finished.
    idle_cv_.wait(lock, [this] { return !busy_; });
    // Once stopping, no request is accepted and false is returned without touching done.
    if (stopping_) return false;
    // The worker starts lazily with the first request. If the thread cannot be created, false is
    // returned and nothing is queued.
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread([this] { RequestLoop(); });
        } catch (const std::system_error&) {
            return false;  // no thread: the request never started
        }
    }
    // block, data, outcome and done are kept by address. The caller must keep them alive until
    // done is set.
    pending_ = Request{&block, data, &outcome, &done};
    busy_ = true;
    lock.unlock();
    request_cv_.notify_one();
    // True means the request was queued; its result arrives when done is set.
    return true;
}

void DeviceHandle::RequestLoop() {
    std::unique_lock lock(request_mutex_);
    for (;;) {
        // A pending request is still run when stopping. The loop returns only once nothing is left
        // to run.
        request_cv_.wait(lock, [this] { return pending_.block != nullptr || stopping_; });
        if (pending_.block == nullptr) return;  // stopping with nothing left to run
        // Taking and clearing the pending request stops the same request from being run twice.
        const Request request = std::exchange(pending_, Request{});
        // The lock is released during the blocking call, so callers can queue behind busy_ and
        // JoinWorker can set stopping_ meanwhile.
        lock.unlock();
        // The completion is signalled before the handle counts as idle, so that a request
        // the caller gave up on can never signal the event of the next one.
        PassThroughBlocking(*request.block, request.data, *request.outcome);
        request.done->Set();
        lock.lock();
        busy_ = false;
        idle_cv_.notify_all();
    }
}

// Derived handles stop the thread in their own destructors; this only catches an idle one.
DeviceHandle::~DeviceHandle() { JoinWorker(); }

void DeviceHandle::WaitIdle() {
    std::unique_lock lock(request_mutex_);
    // Returns at once when no request is running; it does not stop the worker.
    idle_cv_.wait(lock, [this] { return !busy_; });
}

void DeviceHandle::JoinWorker() {
    {
        std::lock_guard lock(request_mutex_);
        // After this, PassThroughDirect refuses new requests, and the loop ends once any request
        // already pending has run.
        stopping_ = true;
    }
    request_cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

namespace {

// A handle of one backend seen through the combined numbering: port numbers in address
// replies are shifted by the backend's first port.
class RenumberedHandle final : public DeviceHandle {
public:
    // Forwards every call to the inner handle and changes only the port of address replies.
    RenumberedHandle(std::unique_ptr<DeviceHandle> inner, int first_port)
        : inner_(std::move(inner)), first_port_(first_port) {}
    // Stops this wrapper's own base worker. The inner handle stops its own worker when it is
    // destroyed.
    ~RenumberedHandle() override { JoinWorker(); }

    std::optional<std::vector<std::uint8_t>> GetInquiryData(std::size_t reply_size) override {
        return inner_->GetInquiryData(reply_size);
    }
    std::optional<ScsiAddressReply> GetAddress() override {
        auto reply = inner_->GetAddress();
        // Example: a backend whose ports start at 3, with the inner handle reporting port 1, gives
        // port 4. The uint8_t cast wraps sums above 255.
        if (reply) reply->port = static_cast<std::uint8_t>(reply->port + first_port_);
        return reply;
    }
    void PassThroughBlocking(PassThroughBlock& block, std::uint8_t* data, PassThroughOutcome& outcome) override {
        inner_->PassThroughBlocking(block, data, outcome);
    }
    bool PassThroughDirect(PassThroughBlock& block, std::uint8_t* data, PassThroughOutcome& outcome,
                           CompletionEvent& done) override {
        // The inner handle's worker runs the request, so the wrapper's own worker is never started
        // by this path.
        return inner_->PassThroughDirect(block, data, outcome, done);
    }
    bool CompletesInline() const override { return inner_->CompletesInline(); }
    bool IsEmulated() const override { return inner_->IsEmulated(); }
    void Cancel() override { inner_->Cancel(); }
    void WaitIdle() override { inner_->WaitIdle(); }

private:
    std::unique_ptr<DeviceHandle> inner_;
    int first_port_;
};

}  // namespace

void DeviceNamespace::AddBackend(std::shared_ptr<DeviceBackend> backend) {
    std::lock_guard lock(mutex_);
    // Null backends are ignored. The order in which backends are added fixes the port numbering.
    if (backend) backends_.push_back(std::move(backend));
}

std::vector<std::string> DeviceNamespace::ListDeviceNames() {
    std::vector<std::shared_ptr<DeviceBackend>> backends;
    {
        std::lock_guard lock(mutex_);
        // The backends are called on a copy made outside the lock, so a slow backend does not
        // block AddBackend, and the shared pointers keep every backend alive during the calls.
        backends = backends_;
    }
    std::vector<std::string> names;
    for (const auto& b : backends) {
        auto part = b->ListDeviceNames();
        names.insert(names.end(), part.begin(), part.end());
    }
    return names;
}

// Ports are numbered across backends in order. Example: backend A with 2 ports takes 0 and 1, and
// backend B with 3 ports takes 2 to 4, so port 3 opens B's port 1 shifted back by 2. A negative
// port count is treated as 0.
std::unique_ptr<DeviceHandle> DeviceNamespace::OpenPort(int port) {
    if (port < 0) return nullptr;
    std::vector<std::shared_ptr<DeviceBackend>> backends;
    {
        std::lock_guard lock(mutex_);
        backends = backends_;
    }
    int first = 0;
    for (const auto& b : backends) {
        const int count = std::max(0, b->PortCount());
        if (port < first + count) {
            auto handle = b->OpenPort(port - first);
            // A failure of the matching backend gives null; no other backend is tried.
            if (!handle) return nullptr;
            return std::make_unique<RenumberedHandle>(std::move(handle), first);
        }
        first += count;
    }
    return nullptr;
}

// The first backend that lists the name opens it, so the same name in a later backend is never
// reached. first is counted as in OpenPort, so the reported ports match that numbering.
std::unique_ptr<DeviceHandle> DeviceNamespace::OpenDevice(std::string_view name, bool write_access) {
    std::vector<std::shared_ptr<DeviceBackend>> backends;
    {
        std::lock_guard lock(mutex_);
        backends = backends_;
    }
    int first = 0;
    for (const auto& b : backends) {
        const int count = std::max(0, b->PortCount());
        const auto names = b->ListDeviceNames();
        if (std::find(names.begin(), names.end(), name) != names.end()) {
            auto handle = b->OpenDevice(name, write_access);
            if (!handle) return nullptr;
            return std::make_unique<RenumberedHandle>(std::move(handle), first);
        }
        first += count;
    }
    return nullptr;
}

namespace {
std::mutex g_namespace_mutex;
std::shared_ptr<DeviceNamespace>& NamespaceSlot() {
    // Starts empty; SystemDeviceNamespace creates a namespace lazily.
    static std::shared_ptr<DeviceNamespace> slot;
    return slot;
}
}  // namespace

std::shared_ptr<DeviceNamespace> SystemDeviceNamespace() {
    std::lock_guard lock(g_namespace_mutex);
    auto& slot = NamespaceSlot();
    if (!slot) slot = std::make_shared<DeviceNamespace>();
    return slot;
}

// Replaces the namespace for later callers. Holders of the old pointer keep the old namespace, and
// passing null makes the next SystemDeviceNamespace call create a fresh, empty one.
void SetSystemDeviceNamespace(std::shared_ptr<DeviceNamespace> ns) {
    std::lock_guard lock(g_namespace_mutex);
    NamespaceSlot() = std::move(ns);
}

}  // namespace vantrel::platform
