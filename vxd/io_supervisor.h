// The small I/O supervisor the ATAPI access driver is written against: driver registration
// with an asynchronous event routine, one device control block per device it configures,
// a call-down chain per device whose layers see every request packet on its way down, page
// locking of the caller's buffers, and at the bottom of each chain a port that forwards the
// request to the device in the system device namespace (the Linux SCSI generic backend or
// the virtual bus).
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_namespace.h"

namespace vantrel::vxd {

// Status codes of a finished request packet.
namespace ios_status {
inline constexpr int kSuccess = 1;
inline constexpr int kFailed = 2;           // the system could not carry the request
inline constexpr int kTimedOut = 11;        // the device did not answer within the time-out
inline constexpr int kAdapterFailure = 16;  // the host adapter or its driver reported an error
inline constexpr int kNotReady = 24;        // completed by a filter without reaching the device
}  // namespace ios_status

// Request functions.
namespace ios_function {
inline constexpr int kRead = 0;
inline constexpr int kMediaCheck = 13;
inline constexpr int kPassThrough = 15;
}  // namespace ios_function

// Asynchronous events sent to registered drivers.
enum IosEvent : int {
    kEventInitialize = 0,
    kEventBootComplete = 1,
    kEventConfigureDevice = 2,
    kEventRemoveDevice = 3,
    kEventDeviceGone = 21,
};

struct IosRequest {
    int function = ios_function::kPassThrough;
    int status = 0;
    std::uint32_t detail = 0;
    std::array<std::uint8_t, 16> cdb{};
    std::size_t cdb_length = 0;
    std::vector<std::uint8_t> data;  // the locked copy of the caller's buffer
    bool data_in = false;
    std::uint32_t timeout_seconds = 0;
    std::uint8_t scsi_status = 0;
    std::array<std::uint8_t, 14> sense{};
    bool sense_present = false;
    // Called once when the request is finished, from the port's context.
    std::function<void(IosRequest&)> completion;
};

using CallDown = std::function<void(std::shared_ptr<IosRequest>)>;
// One layer of a call-down chain: finishes the request itself or hands it to `next`.
using CallDownLayer = std::function<void(std::shared_ptr<IosRequest>, const CallDown& next)>;

// The layers above a device's port, top first.
class CallDownChain {
public:
    // Returns the new layer's id.
    int InsertTop(CallDownLayer layer);
    void SetPort(CallDown port);
    // From the top (the system's own requests).
    void Send(std::shared_ptr<IosRequest> request);
    // Starting with the layer below `layer_id`.
    void SendBelow(int layer_id, std::shared_ptr<IosRequest> request);

private:
    void SendFrom(std::size_t index, std::shared_ptr<IosRequest> request);

    std::mutex mutex_;
    std::vector<std::pair<int, CallDownLayer>> layers_;
    CallDown port_;
    int next_id_ = 1;
};

// Finishes a request: sets its status and calls its completion.
void CompleteRequest(IosRequest& request, int status);

// Page locking. The caller's buffer is named by a handle of the process's handle table; the
// request works on a locked copy, so that a caller that gave up on a request never has its
// memory written later. Locking fails when the handle names no buffer or one shorter than
// `length`.
std::optional<std::vector<std::uint8_t>> LockPages(std::uint32_t handle, std::uint32_t length, bool copy_in);
// Writes the first `count` bytes back when the buffer still exists.
void UnlockPages(std::uint32_t handle, const std::vector<std::uint8_t>& bytes, std::size_t count);

class DevicePort;

// One configured device.
struct DeviceControlBlock {
    int adapter = 0;  // the IOS adapter: the namespace port number
    std::uint8_t bus = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    int device_type = 31;                 // peripheral device type from INQUIRY
    bool emulated = false;                // a drive this program emulates
    std::vector<std::string> drive_names;  // its logical drives: device nodes or virtual drive names
    CallDownChain chain;
    std::shared_ptr<DevicePort> port;
};

using DeviceRef = std::shared_ptr<DeviceControlBlock>;

// The driver registration packet.
struct DriverRegistration {
    std::array<char, 8> eye_catcher{};
    std::uint32_t load_group = 0;
    std::function<int(int event, const DeviceRef& device)> async_event;
    std::array<char, 16> name{};
    int revision = 0;
};

class IoSupervisor {
public:
    // Uses the process-wide namespace unless one is given.
    explicit IoSupervisor(std::shared_ptr<platform::DeviceNamespace> ns = nullptr);
    ~IoSupervisor();
    IoSupervisor(const IoSupervisor&) = delete;
    IoSupervisor& operator=(const IoSupervisor&) = delete;

    // 1 registered, 2 registered while no device is configured yet; 0 refused (a packet
    // without the eye-catcher or the event routine). The driver is told of the devices
    // configured so far.
    int Register(const DriverRegistration& packet);
    void Unregister();
    // Looks at the namespace again: devices that appeared are configured, devices that went
    // away are removed, each with its event to the driver.
    void Rescan();
    std::vector<DeviceRef> Devices() const;
    const std::shared_ptr<platform::DeviceNamespace>& Namespace() const { return ns_; }

private:
    struct Found {
        int adapter;
        std::uint8_t bus, target, lun;
        bool claimed;
    };
    std::vector<Found> List() const;
    DeviceRef Configure(const Found& found, const std::vector<std::pair<std::string, platform::ScsiAddressReply>>& names);
    void Send(int event, const DeviceRef& device);

    std::shared_ptr<platform::DeviceNamespace> ns_;
    std::mutex rescan_mutex_;  // one look at the namespace at a time
    mutable std::mutex mutex_;
    std::vector<DeviceRef> devices_;
    std::optional<DriverRegistration> driver_;
};

// The bottom of a chain: one thread per device runs its requests on the device's handle.
class DevicePort {
public:
    explicit DevicePort(std::unique_ptr<platform::DeviceHandle> handle);
    ~DevicePort();
    DevicePort(const DevicePort&) = delete;
    DevicePort& operator=(const DevicePort&) = delete;
    void Queue(std::shared_ptr<IosRequest> request, std::uint8_t target, std::uint8_t lun);
    // Ends the thread; requests still queued finish as failed.
    void Stop();
    bool IsEmulated() const { return handle_ && handle_->IsEmulated(); }
    // Sends one INQUIRY on the calling thread: the peripheral type, or nullopt without answer.
    std::optional<int> PeripheralType(std::uint8_t target, std::uint8_t lun);

private:
    void Loop();
    void Run(IosRequest& request, std::uint8_t target, std::uint8_t lun);

    std::unique_ptr<platform::DeviceHandle> handle_;
    std::mutex mutex_;
    std::condition_variable cv_;
    struct Queued {
        std::shared_ptr<IosRequest> request;
        std::uint8_t target;
        std::uint8_t lun;
    };
    std::deque<Queued> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vantrel::vxd
