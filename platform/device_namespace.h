// The system device namespace: the small set of device services the SCSI transport is
// written against. List device names, open host adapter port N, read the adapter's
// inquiry data (in the adapter-inquiry byte layout), ask a device for its SCSI address,
// and run a pass-through-direct request whose end is signalled on a completion event.
// Backends (Linux SCSI generic, the virtual SCSI bus) plug in below one process-wide
// namespace that numbers their ports one after another.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/byte_order.h"

namespace vantrel::platform {

// A manual-reset event: stays set until Reset. Waits are always bounded by the caller.
class CompletionEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was set within the bound.
    bool WaitFor(std::chrono::milliseconds bound) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool set_ = false;
};

// The 92-byte pass-through-direct block, little-endian, exactly as the transport fills it.
class PassThroughBlock {
public:
    static constexpr std::size_t kSize = 92;
    static constexpr std::size_t kFixedLength = 44;
    static constexpr std::size_t kSenseOffset = 52;
    static constexpr std::size_t kSenseCapacity = 40;
    static constexpr std::uint8_t kSenseLength = 32;
    static constexpr std::uint32_t kTimeoutSeconds = 86400;
    static constexpr std::size_t kCdbCapacity = 16;

    enum Direction : std::uint8_t { kDataOut = 0, kDataIn = 1, kNoData = 2 };

    PassThroughBlock() { bytes_.fill(0); }

    std::array<std::uint8_t, kSize>& Bytes() { return bytes_; }
    const std::array<std::uint8_t, kSize>& Bytes() const { return bytes_; }

    std::uint16_t Length() const { return Get16(0); }
    void SetLength(std::uint16_t v) { Put16(0, v); }
    std::uint8_t ScsiStatus() const { return bytes_[2]; }
    void SetScsiStatus(std::uint8_t v) { bytes_[2] = v; }
    std::uint8_t PathId() const { return bytes_[3]; }
    void SetPathId(std::uint8_t v) { bytes_[3] = v; }
    std::uint8_t TargetId() const { return bytes_[4]; }
    void SetTargetId(std::uint8_t v) { bytes_[4] = v; }
    std::uint8_t Lun() const { return bytes_[5]; }
    void SetLun(std::uint8_t v) { bytes_[5] = v; }
    std::uint8_t CdbLength() const { return bytes_[6]; }
    std::uint8_t SenseInfoLength() const { return bytes_[7]; }
    void SetSenseInfoLength(std::uint8_t v) { bytes_[7] = v; }
    std::uint8_t DataIn() const { return bytes_[8]; }
    void SetDataIn(std::uint8_t v) { bytes_[8] = v; }
    std::uint32_t DataTransferLength() const { return Get32(12); }
    void SetDataTransferLength(std::uint32_t v) { Put32(12, v); }
    std::uint32_t TimeOutValue() const { return Get32(16); }
    void SetTimeOutValue(std::uint32_t v) { Put32(16, v); }
    // The 32-bit address field keeps the low half of the buffer address for logs; the
    // buffer itself travels beside the block (addresses are 64 bits here).
    std::uint32_t DataBufferField() const { return Get32(20); }
    void SetDataBufferField(std::uint32_t v) { Put32(20, v); }
    std::uint32_t SenseInfoOffset() const { return Get32(24); }
    void SetSenseInfoOffset(std::uint32_t v) { Put32(24, v); }
    const std::uint8_t* Cdb() const { return bytes_.data() + 28; }
    // Copies at most 16 bytes and zero-pads the rest.
    void SetCdb(const std::uint8_t* cdb, std::size_t length);
    std::uint8_t* Sense() { return bytes_.data() + kSenseOffset; }
    const std::uint8_t* Sense() const { return bytes_.data() + kSenseOffset; }

private:
    std::uint16_t Get16(std::size_t o) const { return LoadLE16(bytes_.data() + o); }
    std::uint32_t Get32(std::size_t o) const { return LoadLE32(bytes_.data() + o); }
    void Put16(std::size_t o, std::uint16_t v) { StoreLE16(bytes_.data() + o, v); }
    void Put32(std::size_t o, std::uint32_t v) { StoreLE32(bytes_.data() + o, v); }

    std::array<std::uint8_t, kSize> bytes_;
};

// What the operating system (not the device) said about a request. A request that the
// system could not carry out (ioctl error, host adapter or driver failure, timeout) has
// system_ok false: its SCSI status and sense must not be trusted.
struct PassThroughOutcome {
    bool system_ok = false;
    int system_error = 0;       // errno-like value when the call itself failed
    std::uint8_t host_status = 0;
    std::uint8_t driver_status = 0;
    std::int32_t residual = 0;  // bytes not transferred
    bool timed_out = false;
};

// Reply of the get-address request: length, port number, path, target, LUN.
struct ScsiAddressReply {
    std::uint8_t length = 8;
    std::uint8_t port = 0;
    std::uint8_t path = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
};

// One unit listed in an adapter's inquiry data (used by backends to build the layout).
struct AdapterUnitRecord {
    std::uint8_t path = 0;
    std::uint8_t target = 0;
    std::uint8_t lun = 0;
    bool claimed = false;
    std::vector<std::uint8_t> inquiry;  // up to 36 bytes
};

// Builds adapter inquiry data in the system layout: byte 0 the number of buses, for bus b
// at 8 + 8*b the 32-bit offset of its first unit record (0 when it has none); records
// hold path, target, LUN, claimed flag, inquiry length (4 bytes), next offset (4 bytes),
// then the inquiry bytes. The result is cut at `capacity` (records that do not fit are
// dropped, never half-written).
std::vector<std::uint8_t> BuildAdapterInquiryData(int bus_count, const std::vector<AdapterUnitRecord>& units,
                                                  std::size_t capacity);

// An open device or port. Requests run one at a time.
class DeviceHandle {
public:
    virtual ~DeviceHandle();

    // The adapter's inquiry data (ports only): at most `reply_size` bytes.
    virtual std::optional<std::vector<std::uint8_t>> GetInquiryData(std::size_t reply_size) = 0;
    // The SCSI address of a device handle.
    virtual std::optional<ScsiAddressReply> GetAddress() = 0;

    // Runs one request to its end on the calling thread. Fills the block's SCSI status and
    // sense and the outcome. `data` holds the block's data length.
    virtual void PassThroughBlocking(PassThroughBlock& block, std::uint8_t* data, PassThroughOutcome& outcome) = 0;

    // Overlapped form: starts the request and returns at once. False means the request
    // was refused before it started (`done` will not be signalled); true means it is under
    // way and `done` is set when block and outcome hold its result. The default runs the
    // blocking form on the handle's request thread, started with the first request and kept
    // for the handle's life: a recorder being fed sends thousands of requests a second, and
    // a thread per request cost more than the requests themselves.
    virtual bool PassThroughDirect(PassThroughBlock& block, std::uint8_t* data, PassThroughOutcome& outcome,
                                   CompletionEvent& done);

    // True when PassThroughDirect has finished the request by the time it returns. The
    // caller's buffers are then never touched afterwards and need no bounce copy.
    virtual bool CompletesInline() const { return false; }
    // True for a device this program emulates: it has no mechanics that need time to settle
    // after a write.
    virtual bool IsEmulated() const { return false; }

    // Asks a running request to end as soon as it can (best effort; a backend whose
    // requests cannot be cancelled ends them by their own timeout).
    virtual void Cancel() {}

    // Returns once no request of this handle is running any more.
    virtual void WaitIdle();

protected:
    // Derived destructors call this before their members go away: the running request ends
    // and the request thread stops.
    void JoinWorker();

private:
    void RequestLoop();

    std::thread worker_;
    std::mutex request_mutex_;
    std::condition_variable request_cv_;
    std::condition_variable idle_cv_;
    struct Request {
        PassThroughBlock* block = nullptr;  // null: none waiting
        std::uint8_t* data = nullptr;
        PassThroughOutcome* outcome = nullptr;
        CompletionEvent* done = nullptr;
    };
    Request pending_;
    bool busy_ = false;  // a request is posted or running
    bool stopping_ = false;
};

// One backend of the namespace: a set of ports numbered from 0 and a set of device names.
class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual int PortCount() = 0;
    virtual std::vector<std::string> ListDeviceNames() = 0;
    virtual std::unique_ptr<DeviceHandle> OpenPort(int port) = 0;
    // `write_access` false is the read-only fallback of the transport.
    virtual std::unique_ptr<DeviceHandle> OpenDevice(std::string_view name, bool write_access) = 0;
};

// The namespace the transport sees: ports of all backends numbered one after another
// (backend order), device names of all backends, and addresses whose port numbers are
// those of the combined numbering.
class DeviceNamespace {
public:
    void AddBackend(std::shared_ptr<DeviceBackend> backend);

    std::vector<std::string> ListDeviceNames();
    // Null when port `port` does not exist or cannot be opened.
    std::unique_ptr<DeviceHandle> OpenPort(int port);
    std::unique_ptr<DeviceHandle> OpenDevice(std::string_view name, bool write_access);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<DeviceBackend>> backends_;
};

// The process-wide namespace. Front ends install it once at start (see
// emu/system_devices.h); without installation it is empty.
std::shared_ptr<DeviceNamespace> SystemDeviceNamespace();
void SetSystemDeviceNamespace(std::shared_ptr<DeviceNamespace> ns);

}  // namespace vantrel::platform
