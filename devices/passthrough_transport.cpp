// Pass-through transport: device discovery and the request cycle.
#include "devices/passthrough_transport.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/adapter_inquiry.h"

namespace vantrel::devices {

namespace {
// Size of the buffer requested for the adapter's inquiry data in Open; the list of units is parsed
// from at most this many bytes.
constexpr std::size_t kInquiryReplySize = 2048;
// SCSI status byte for check condition; Outcome copies sense out only when the block carries this
// status.
constexpr std::uint8_t kCheckConditionStatus = 0x02;

// Compares only the first prefix.size() characters, upper-casing both sides, so "vdm1" starts with
// "VDM"; a text shorter than the prefix never matches. Each byte goes through unsigned char so
// toupper never receives a negative value.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

// Whole-string match in any case: the lengths must be equal, then the prefix test covers every
// character, so "ndis" equals "NDIS" but "NDIS2" does not.
bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsWithNoCase(a, b); }
}  // namespace

// "NDIS" must match the whole name while the other three are prefixes, so "NDIS1" is still probed
// but "VDMX" and "midiout2" are skipped.
bool IsExcludedDeviceName(std::string_view name) {
    return EqualNoCase(name, "NDIS") || StartsWithNoCase(name, "VDM") || StartsWithNoCase(name, "$VDM") ||
           StartsWithNoCase(name, "MIDIOUT");
}

// A null namespace is kept as given; Open and Resolve put the system namespace in its place on
// first use.
CPassThroughTransport::CPassThroughTransport(std::shared_ptr<platform::DeviceNamespace> ns) : ns_(std::move(ns)) {}

// Close cancels and joins any running request before the members are destroyed, so the background
// thread never outlives block_, outcome_ or bounce_.
CPassThroughTransport::~CPassThroughTransport() { Close(); }

// Walks the listed device names, skipping excluded ones, and asks each one for its address; the
// first that matches the port, target and LUN on path 0 is opened again and returned, with its
// name written out when name is given. Null when no candidate matches.
std::unique_ptr<platform::DeviceHandle> CPassThroughTransport::OpenClaimedDevice(const CSCSIAddress& address,
                                                                                 std::string* name) {
    for (const auto& candidate : ns_->ListDeviceNames()) {
        if (IsExcludedDeviceName(candidate)) continue;
        // Read-write is tried first and read-only as the fallback; the access that worked is
        // remembered so the final open asks for the same access.
        bool write_access = true;
        auto probe = ns_->OpenDevice(candidate, true);
        if (!probe) {
            write_access = false;
            probe = ns_->OpenDevice(candidate, false);
        }
        if (!probe) continue;
        const auto reply = probe->GetAddress();
        // The probe is closed before the matching device is opened again, so this loop never holds
        // two handles to a candidate at once.
        probe.reset();
        // The path must match too: a device on another bus with the same target and LUN is
        // a different device.
        if (reply && reply->port == address.HostAdapter() && reply->path == 0 && reply->target == address.Target() &&
            reply->lun == address.Lun()) {
            if (name != nullptr) *name = candidate;
            // Whatever this second open gives is returned, even null; no later candidate is tried
            // then.
            return ns_->OpenDevice(candidate, write_access);
        }
    }
    return nullptr;
}

// Closes any earlier device first. The adapter's inquiry data must list the unit on path 0 with
// the address's target and LUN. A claimed unit is reached through its named device; an unclaimed
// one gets a fresh handle to the port itself.
int CPassThroughTransport::Open(const CSCSIAddress& address, std::string* device_name) {
    Close();
    if (!ns_) ns_ = platform::SystemDeviceNamespace();
    auto port = ns_->OpenPort(address.HostAdapter());
    // Every failure of Open returns the same 4, so the caller cannot tell which step failed.
    if (!port) return 4;
    const auto data = port->GetInquiryData(kInquiryReplySize);
    if (!data) return 4;
    const auto units = platform::ParseAdapterInquiryData(*data);
    const auto found = std::find_if(units.begin(), units.end(), [&](const platform::AdapterInquiryUnit& u) {
        return u.path == 0 && u.target == address.Target() && u.lun == address.Lun();
    });
    if (found == units.end()) return 4;
    if (found->claimed) {
        device_ = OpenClaimedDevice(address, device_name);
    } else {
        device_ = ns_->OpenPort(address.HostAdapter());
    }
    // The inquiry handle is dropped only after the second OpenPort, so an unclaimed unit briefly
    // has two port handles open.
    port.reset();
    return device_ ? 0 : 4;
}

// Only the first listed name that equals name in any case is tried. If it cannot be opened, gives
// no address, or reports a nonzero path, the result is nullopt without looking further. The
// returned address always has bus 0.
std::optional<CSCSIAddress> CPassThroughTransport::Resolve(std::string_view name) {
    if (!ns_) ns_ = platform::SystemDeviceNamespace();
    if (IsExcludedDeviceName(name)) return std::nullopt;
    for (const auto& candidate : ns_->ListDeviceNames()) {
        if (IsExcludedDeviceName(candidate) || !EqualNoCase(candidate, name)) continue;
        auto handle = ns_->OpenDevice(candidate, true);
        if (!handle) handle = ns_->OpenDevice(candidate, false);
        if (!handle) return std::nullopt;
        const auto reply = handle->GetAddress();
        // Units are addressed on bus 0 only: a device on another bus has no address here, and
        // its target and LUN on bus 0 would be a different device.
        if (!reply || reply->path != 0) return std::nullopt;
        return CSCSIAddress(reply->port, 0, reply->target, reply->lun);
    }
    return std::nullopt;
}

void CPassThroughTransport::JoinBackground() {
    if (background_.joinable()) background_.join();
}

// The order matters: Cancel makes a blocked background request return, the join then waits for it,
// and only then is the handle dropped. Forget clears the bounce state so no later Outcome copies
// data to the caller.
void CPassThroughTransport::Close() {
    if (device_) device_->Cancel();
    JoinBackground();
    device_.reset();  // the handle joins its own request thread
    bounce_.Forget();
}

// Returns 1 when the request is under way and 6 when there is no device or the request is refused.
// A request takes one of three paths: direct on the caller's buffer when the device completes it
// inline, a background thread on the bounce buffer, or an overlapped request on the bounce buffer.
int CPassThroughTransport::Issue(const SCSIRequest& request, platform::CompletionEvent& done) {
    if (!device_) return 6;
    JoinBackground();
    device_->WaitIdle();  // a request given up on earlier must be over before its buffers are reused
    // Both are rebuilt from defaults, so no status, sense or residual of the previous request
    // carries over.
    block_ = platform::PassThroughBlock();
    outcome_ = platform::PassThroughOutcome();
    block_.SetLength(platform::PassThroughBlock::kFixedLength);
    block_.SetPathId(0);
    block_.SetTargetId(request.address.Target());
    block_.SetLun(request.address.Lun());
    block_.SetCdb(request.cdb, request.cdb_length);
    block_.SetSenseInfoLength(platform::PassThroughBlock::kSenseLength);
    // A null data pointer means no data phase whatever length says: data null with length 512 goes
    // down as transfer length 0 and kNoData.
    const std::uint32_t length = request.data != nullptr ? request.length : 0;
    if (length == 0) {
        block_.SetDataIn(platform::PassThroughBlock::kNoData);
    } else if (request.direction == 1) {
        block_.SetDataIn(platform::PassThroughBlock::kDataOut);
    } else {
        block_.SetDataIn(platform::PassThroughBlock::kDataIn);
    }
    block_.SetDataTransferLength(length);
    block_.SetTimeOutValue(platform::PassThroughBlock::kTimeoutSeconds);
    block_.SetDataBufferField(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(request.data)));
    block_.SetSenseInfoOffset(platform::PassThroughBlock::kSenseOffset);

    // A request that is over when the call returns can use the caller's buffer itself:
    // nothing can touch it after the unit has moved on.
    if (!request.background && device_->CompletesInline()) {
        // No bounce buffer is used for this request, so earlier bounce state is cleared before
        // Outcome reads it.
        bounce_.Forget();
        if (!device_->PassThroughDirect(block_, request.data, outcome_, done)) return 6;
        return 1;
    }

    // Every other request moves its data through the bounce buffer; if Prepare fails, Issue
    // returns 6 and nothing is sent.
    if (!bounce_.Prepare(request)) return 6;

    if (request.background) {
        try {
            // The thread captures this and done by reference, so done must stay alive until the
            // request ends; Issue, Outcome and Close all join the thread before going on.
            background_ = std::thread([this, &done] {
                device_->PassThroughBlocking(block_, bounce_.Data(), outcome_);
                done.Set();
            });
        } catch (const std::system_error&) {
            return 6;
        }
        return 1;
    }
    if (!device_->PassThroughDirect(block_, bounce_.Data(), outcome_, done)) return 6;
    return 1;
}

// Joins any background thread first, so outcome_ and block_ are final when they are read.
SCSIOutcome CPassThroughTransport::Outcome() {
    JoinBackground();
    SCSIOutcome result;
    // A failure of the system or the adapter says nothing about the device: no sense.
    if (!outcome_.system_ok || outcome_.host_status != 0 || outcome_.driver_status != 0 || outcome_.timed_out) {
        result.status = 6;
        bounce_.Forget();
        return result;
    }
    const std::uint32_t length = bounce_.CallerLength();
    // The residual is clamped to 0..length: with a caller length of 2048, a reported residual of
    // 4096 delivers nothing and a negative one delivers all 2048 bytes.
    const std::int32_t residual = std::clamp<std::int32_t>(outcome_.residual, 0, static_cast<std::int32_t>(length));
    // Passes on the number of bytes moved, length minus residual: 2048 − 512 gives 1536.
    bounce_.Deliver(length - static_cast<std::uint32_t>(residual));
    if (block_.ScsiStatus() == 0) {
        result.status = 0;  // a residual on a good read is still good
        return result;
    }
    result.status = 6;
    // The low seven bits of the first sense byte are the response code; fixed-format sense, 0x70
    // (current) or 0x71 (deferred), is the only kind copied.
    const std::uint8_t response = block_.Sense()[0] & 0x7F;
    if (block_.ScsiStatus() == kCheckConditionStatus && (response == 0x70 || response == 0x71)) {
        result.sense_delivered = true;
        std::memcpy(result.sense.data(), block_.Sense(), result.sense.size());
    }
    return result;
}

// Only cancels the request; the outcome is still read through Outcome once done has been set.
void CPassThroughTransport::Abort() {
    if (device_) device_->Cancel();
}

}  // namespace vantrel::devices
