// The transport below a unit: carries one request at a time to the device and reports how
// it ended. Two kinds: the pass-through (the default) and ASPI through the KVR access
// library; the kind is a setting read once per unit (see TransportKindSetting).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devices/scsi_address.h"
#include "platform/device_namespace.h"

namespace vantrel::devices {

struct SCSIRequest {
    CSCSIAddress address;
    const std::uint8_t* cdb = nullptr;
    std::size_t cdb_length = 0;
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    int direction = 0;  // 1 = to the device, anything else = from the device
    bool background = false;
};

struct SCSIOutcome {
    int status = 6;               // 0 good, 6 failed (10..17 from the ASPI transport)
    bool sense_delivered = false; // true only when the device itself returned check condition
    std::array<std::uint8_t, 32> sense{};
};

class CSCSITransport {
public:
    virtual ~CSCSITransport() = default;
    // Opens the device at the address; 0 on success, 4 otherwise. Fills the unit's name
    // field (the device name used as drive letter) when the transport finds one.
    virtual int Open(const CSCSIAddress& address, std::string* device_name) = 0;
    // Resolves a device name to an address (open by name).
    virtual std::optional<CSCSIAddress> Resolve(std::string_view name) = 0;
    virtual void Close() = 0;
    // Starts a request: 1 when it is under way (`done` will be set), 6 when refused.
    virtual int Issue(const SCSIRequest& request, platform::CompletionEvent& done) = 0;
    // The outcome of the request whose completion was signalled.
    virtual SCSIOutcome Outcome() = 0;
    // Asks the running request to end (the unit's bounded wait ran out).
    virtual void Abort() = 0;
    virtual bool GainExclusiveAccess() { return true; }
    virtual void ReleaseExclusiveAccess() {}
    // True when the open device is one this program emulates (a drive of the virtual bus).
    virtual bool IsEmulated() const { return false; }
};

enum class TransportKind { kPassThrough, kAspi };

// The transport kind: the front end's choice for the process when it made one, else the
// setting [Devices] Transport = passthrough | aspi in the machine hive ($VANTREL_MACHINE_INI,
// default /etc/vantrel/machine.ini). Pass-through by default.
TransportKind TransportKindSetting();

// Creates the transport of a kind. The pass-through uses `ns`, or the process-wide namespace
// when none is given; ASPI always reaches the devices through the access library's driver.
std::unique_ptr<CSCSITransport> CreateTransport(TransportKind kind,
                                                std::shared_ptr<platform::DeviceNamespace> ns = nullptr);

}  // namespace vantrel::devices
