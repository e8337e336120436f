// The simulated I/O supervisor: device configuration from the namespace, call-down chains
// and the ports below them.
#include "vxd/io_supervisor.h"

#include <algorithm>
#include <cstring>

#include "platform/adapter_inquiry.h"
#include "platform/handle_table.h"

namespace vantrel::vxd {

namespace {
// Bytes asked for in each port's adapter inquiry reply.
constexpr std::size_t kInquiryReplySize = 2048;
constexpr int kCdRomType = 5;
constexpr std::array<char, 8> kEyeCatcher = {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'};
// The highest number of ports probed. List stops earlier at the first port that will not open.
constexpr int kMaxPorts = 255;
}  // namespace

// Call-down chain ---------------------------------------------------------------------

int CallDownChain::InsertTop(CallDownLayer layer) {
    // The newest layer goes first, so it sees requests before every layer inserted earlier. Ids
    // count up and are not reused.
    std::lock_guard lock(mutex_);
    const int id = next_id_++;
    layers_.insert(layers_.begin(), {id, std::move(layer)});
    return id;
}

// The port is the end of the chain. Without one, requests that pass every layer complete as
// failed.
void CallDownChain::SetPort(CallDown port) {
    std::lock_guard lock(mutex_);
    port_ = std::move(port);
}

void CallDownChain::Send(std::shared_ptr<IosRequest> request) { SendFrom(0, std::move(request)); }

// Continues after the layer with layer_id. An unknown id skips every layer and goes to the port.
void CallDownChain::SendBelow(int layer_id, std::shared_ptr<IosRequest> request) {
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(layers_.begin(), layers_.end(), [&](const auto& l) { return l.first == layer_id; });
        index = found == layers_.end() ? layers_.size() : static_cast<std::size_t>(found - layers_.begin()) + 1;
    }
    SendFrom(index, std::move(request));
}

// The layer and port are copied under the lock and called outside it, so a layer may send or
// insert without deadlocking. For example, with one filter layer at index 0: Send calls the
// filter, its continuation calls SendFrom(1), and that reaches the port.
void CallDownChain::SendFrom(std::size_t index, std::shared_ptr<IosRequest> request) {
    CallDownLayer layer;
    CallDown port;
    {
        std::lock_guard lock(mutex_);
        if (index < layers_.size()) layer = layers_[index].second;
        port = port_;
    }
    if (layer) {
        layer(std::move(request), [this, index](std::shared_ptr<IosRequest> r) { SendFrom(index + 1, std::move(r)); });
    } else if (port) {
        port(std::move(request));
    } else {
        CompleteRequest(*request, ios_status::kFailed);
    }
}

// The completion is moved out before it runs, so a second CompleteRequest on the same request only
// sets the status again.
void CompleteRequest(IosRequest& request, int status) {
    request.status = status;
    if (auto done = std::move(request.completion)) {
        request.completion = nullptr;
        done(request);
    }
}

// Page locking ------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> LockPages(std::uint32_t handle, std::uint32_t length, bool copy_in) {
    // A zero length succeeds with an empty copy without looking up the handle. A handle that is
    // not a buffer, or is shorter than length, gives nullopt. Without copy_in, the copy starts
    // zeroed.
    std::optional<std::vector<std::uint8_t>> locked;
    if (length == 0) return std::vector<std::uint8_t>();
    platform::ProcessHandleTable().With(handle, platform::HandleKind::kBuffer, [&](void* address, std::size_t size) {
        if (address == nullptr || size < length) return;
        const auto* bytes = static_cast<const std::uint8_t*>(address);
        if (copy_in)
            locked.emplace(bytes, bytes + length);
        else
            locked.emplace(length, std::uint8_t{0});
    });
    return locked;
}

// Copies back no more than count, the buffer's size or the copy's size, whichever is smallest. A
// count of 0 touches nothing.
void UnlockPages(std::uint32_t handle, const std::vector<std::uint8_t>& bytes, std::size_t count) {
    if (count == 0) return;
    platform::ProcessHandleTable().With(handle, platform::HandleKind::kBuffer, [&](void* address, std::size_t size) {
        std::memcpy(address, bytes.data(), std::min({count, size, bytes.size()}));
    });
}

// Device port -------------------------------------------------------------------------

DevicePort::DevicePort(std::unique_ptr<platform::DeviceHandle> handle)
    : handle_(std::move(handle)), thread_([this] { Loop(); }) {}

DevicePort::~DevicePort() { Stop(); }

// Sets the stop flag and wakes the loop. Cancelling the handle lets a blocking pass-through
// return. Stop joins unless it is called from the port's own thread, such as from a completion
// running there.
void DevicePort::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Returns early when an earlier Stop has already joined the thread.
        if (stopping_ && !thread_.joinable()) return;
        stopping_ = true;
    }
    cv_.notify_all();
    if (handle_) handle_->Cancel();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// After Stop, requests are not queued and complete as failed here.
void DevicePort::Queue(std::shared_ptr<IosRequest> request, std::uint8_t target, std::uint8_t lun) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.push_back({std::move(request), target, lun});
            cv_.notify_all();
            return;
        }
    }
    CompleteRequest(*request, ios_status::kFailed);
}

// Requests run one at a time on the port's thread. Once stopping, the requests still queued
// complete as failed, and the loop returns only when the queue is empty.
void DevicePort::Loop() {
    for (;;) {
        Queued next;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            next = std::move(queue_.front());
            queue_.pop_front();
            if (stopping_) {
                lock.unlock();
                CompleteRequest(*next.request, ios_status::kFailed);
                continue;
            }
        }
        Run(*next.request, next.target, next.lun);
    }
}

// Runs on the port's thread. PeripheralType also calls it directly on the caller's thread.
void DevicePort::Run(IosRequest& request, std::uint8_t target, std::uint8_t lun) {
    if (request.function != ios_function::kPassThrough) {
        // The system's own requests (reads, media checks) are not carried to the device
        // here: nothing above the driver sends them but the tests of the chain.
        CompleteRequest(request, ios_status::kSuccess);
        return;
    }
    platform::PassThroughBlock block;
    block.SetLength(platform::PassThroughBlock::kFixedLength);
    block.SetTargetId(target);
    block.SetLun(lun);
    // The CDB length is clamped to the request's CDB array.
    block.SetCdb(request.cdb.data(), std::min(request.cdb_length, request.cdb.size()));
    block.SetSenseInfoLength(platform::PassThroughBlock::kSenseLength);
    block.SetSenseInfoOffset(platform::PassThroughBlock::kSenseOffset);
    if (request.data.empty())
        block.SetDataIn(platform::PassThroughBlock::kNoData);
    else
        block.SetDataIn(request.data_in ? platform::PassThroughBlock::kDataIn : platform::PassThroughBlock::kDataOut);
    block.SetDataTransferLength(static_cast<std::uint32_t>(request.data.size()));
    block.SetTimeOutValue(request.timeout_seconds);
    platform::PassThroughOutcome outcome;
    handle_->PassThroughBlocking(block, request.data.empty() ? nullptr : request.data.data(), outcome);
    // The outcome is checked in order: the system call's failure, then the timeout, then a nonzero
    // host or driver status. Only a pass-through that got through all three carries SCSI status.
    if (!outcome.system_ok) {
        CompleteRequest(request, ios_status::kFailed);
        return;
    }
    if (outcome.timed_out) {
        CompleteRequest(request, ios_status::kTimedOut);
        return;
    }
    if (outcome.host_status != 0 || outcome.driver_status != 0) {
        CompleteRequest(request, ios_status::kAdapterFailure);
        return;
    }
    request.scsi_status = block.ScsiStatus();
    // The top bit is the sense data's valid bit. 0x70 and 0x71 are the fixed-format response
    // codes.
    const std::uint8_t response = block.Sense()[0] & 0x7F;
    // Sense is copied only on CHECK CONDITION (0x02). Any other SCSI status completes as success
    // without sense.
    if (request.scsi_status == 0x02 && (response == 0x70 || response == 0x71)) {
        request.sense_present = true;
        std::memcpy(request.sense.data(), block.Sense(), request.sense.size());
    }
    CompleteRequest(request, ios_status::kSuccess);
}

// A standard 36-byte INQUIRY run synchronously, bypassing the queue. A failure or nonzero SCSI
// status gives nullopt.
std::optional<int> DevicePort::PeripheralType(std::uint8_t target, std::uint8_t lun) {
    auto request = std::make_shared<IosRequest>();
    request->cdb = {0x12, 0, 0, 0, 36, 0};
    request->cdb_length = 6;
    request->data.assign(36, 0);
    request->data_in = true;
    request->timeout_seconds = 30;
    Run(*request, target, lun);
    if (request->status != ios_status::kSuccess || request->scsi_status != 0) return std::nullopt;
    // The low five bits are the peripheral device type, and 5 is the CD type that Configure
    // requires.
    if ((request->data[0] >> 5) != 0) return std::nullopt;  // no device connected at this LUN
    return request->data[0] & 0x1F;
}

// The supervisor ----------------------------------------------------------------------

IoSupervisor::IoSupervisor(std::shared_ptr<platform::DeviceNamespace> ns)
    : ns_(ns ? std::move(ns) : platform::SystemDeviceNamespace()) {}

IoSupervisor::~IoSupervisor() {
    // Unregisters first so that no event reaches the driver while the ports stop. The ports are
    // stopped outside the lock.
    Unregister();
    std::vector<DeviceRef> devices;
    {
        std::lock_guard lock(mutex_);
        devices.swap(devices_);
    }
    for (const auto& d : devices)
        if (d->port) d->port->Stop();
}

// Answers 0 for a wrong eye catcher or no event routine. Otherwise it keeps the packet and replays
// initialize, one configure for each current device and boot complete. It answers 1 with devices
// and 2 without.
int IoSupervisor::Register(const DriverRegistration& packet) {
    if (packet.eye_catcher != kEyeCatcher || !packet.async_event) return 0;
    std::vector<DeviceRef> devices;
    {
        std::lock_guard lock(mutex_);
        driver_ = packet;
        devices = devices_;
    }
    packet.async_event(kEventInitialize, nullptr);
    for (const auto& d : devices) packet.async_event(kEventConfigureDevice, d);
    packet.async_event(kEventBootComplete, nullptr);
    return devices.empty() ? 2 : 1;
}

void IoSupervisor::Unregister() {
    std::lock_guard lock(mutex_);
    driver_.reset();
}

// The routine is copied under the lock and called outside it, so the driver may call back into the
// supervisor.
void IoSupervisor::Send(int event, const DeviceRef& device) {
    std::function<int(int, const DeviceRef&)> routine;
    {
        std::lock_guard lock(mutex_);
        if (driver_) routine = driver_->async_event;
    }
    if (routine) routine(event, device);
}

std::vector<DeviceRef> IoSupervisor::Devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

// Every unit that a port's inquiry lists is reported, CD or not. Configure filters them later.
std::vector<IoSupervisor::Found> IoSupervisor::List() const {
    std::vector<Found> found;
    if (!ns_) return found;
    for (int port = 0; port < kMaxPorts; ++port) {
        auto handle = ns_->OpenPort(port);
        if (!handle) break;
        const auto data = handle->GetInquiryData(kInquiryReplySize);
        // A port without inquiry data is skipped, but the probe goes on to the next port.
        if (!data) continue;
        for (const auto& u : platform::ParseAdapterInquiryData(*data))
            found.push_back({port, u.path, u.target, u.lun, u.claimed});
    }
    return found;
}

DeviceRef IoSupervisor::Configure(const Found& found,
                                  const std::vector<std::pair<std::string, platform::ScsiAddressReply>>& names) {
    auto device = std::make_shared<DeviceControlBlock>();
    device->adapter = found.adapter;
    device->bus = found.bus;
    device->target = found.target;
    device->lun = found.lun;
    // A drive name belongs to the unit only when port, path, target and lun all match.
    for (const auto& [name, address] : names) {
        if (address.port == found.adapter && address.path == found.bus && address.target == found.target &&
            address.lun == found.lun)
            device->drive_names.push_back(name);
    }
    std::unique_ptr<platform::DeviceHandle> handle;
    // A claimed unit is reached through its first drive name, and skipped if it has none. An
    // unclaimed unit is reached through its adapter port.
    if (found.claimed && !device->drive_names.empty()) {
        handle = ns_->OpenDevice(device->drive_names.front(), true);
        if (!handle) handle = ns_->OpenDevice(device->drive_names.front(), false);
    } else if (!found.claimed) {
        handle = ns_->OpenPort(found.adapter);
    }
    if (!handle) return nullptr;
    device->port = std::make_shared<DevicePort>(std::move(handle));
    const auto type = device->port->PeripheralType(found.target, found.lun);
    // Non-CD units, disks for example, are dropped, and their port thread is stopped.
    if (!type || *type != kCdRomType) {
        device->port->Stop();
        return nullptr;
    }
    device->device_type = *type;
    device->emulated = device->port->IsEmulated();
    // The chain holds the port weakly, so the control block owns it. Once the port is gone,
    // requests complete as failed.
    std::weak_ptr<DevicePort> port = device->port;
    const std::uint8_t target = found.target;
    const std::uint8_t lun = found.lun;
    device->chain.SetPort([port, target, lun](std::shared_ptr<IosRequest> request) {
        if (auto p = port.lock())
            p->Queue(std::move(request), target, lun);
        else
            CompleteRequest(*request, ios_status::kFailed);
    });
    return device;
}

// Serialized by rescan_mutex_. Devices found at an unchanged address keep their control block,
// chain and open port. Only new addresses are configured, and removal events go out before
// configure events.
void IoSupervisor::Rescan() {
    std::lock_guard rescan(rescan_mutex_);
    const auto found = List();
    std::vector<std::pair<std::string, platform::ScsiAddressReply>> names;
    if (ns_) {
        for (const auto& name : ns_->ListDeviceNames()) {
            auto handle = ns_->OpenDevice(name, false);
            // The name's address is learned from either open mode, trying false first.
            if (!handle) handle = ns_->OpenDevice(name, true);
            if (!handle) continue;
            if (const auto address = handle->GetAddress()) names.emplace_back(name, *address);
        }
    }
    const auto same = [](const DeviceRef& d, const Found& f) {
        return d->adapter == f.adapter && d->bus == f.bus && d->target == f.target && d->lun == f.lun;
    };
    std::vector<DeviceRef> gone;
    std::vector<DeviceRef> kept;
    for (const auto& d : Devices()) {
        if (std::any_of(found.begin(), found.end(), [&](const Found& f) { return same(d, f); }))
            kept.push_back(d);
        else
            gone.push_back(d);
    }
    std::vector<DeviceRef> added;
    for (const auto& f : found) {
        if (std::any_of(kept.begin(), kept.end(), [&](const DeviceRef& d) { return same(d, f); })) continue;
        if (auto d = Configure(f, names)) added.push_back(std::move(d));
    }
    {
        // The new list is in place before any event is sent, so a driver reacting to an event sees
        // it.
        std::lock_guard lock(mutex_);
        devices_ = kept;
        devices_.insert(devices_.end(), added.begin(), added.end());
    }
    // Each removed device's port stops after the driver has heard of the removal, so the driver
    // can end its holds first.
    for (const auto& d : gone) {
        Send(kEventRemoveDevice, d);
        if (d->port) d->port->Stop();
    }
    for (const auto& d : added) Send(kEventConfigureDevice, d);
}

}  // namespace vantrel::vxd
