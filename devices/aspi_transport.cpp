// The ASPI transport: request blocks, the library calls and the outcome of a request.
#include "devices/aspi_transport.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace vantrel::devices {

namespace aspi = platform::aspi;

namespace {
// Host status counted as good, along with the one below.
constexpr std::uint8_t kGoodHostStatus = 0x00;
// This host status with a zero target status still counts as a finished request.
constexpr std::uint8_t kOverrunUnderrun = 0x12;
// Host adapter failures and the unit status each gives.
constexpr std::pair<std::uint8_t, int> kHostFailures[] = {
    {0x09, 10}, {0x0B, 11}, {0x0D, 12}, {0x0E, 13}, {0x0F, 14}, {0x10, 15}, {0x13, 16}, {0x14, 17},
};

// Host adapter, target and LUN as 32-bit fields at offsets 0, 4 and 8 of the record.
void PutAddress(std::uint8_t* record, const CSCSIAddress& address) {
    aspi::Put32(record, 0, address.HostAdapter());
    aspi::Put32(record, 4, address.Target());
    aspi::Put32(record, 8, address.Lun());
}

// strnlen stops at `capacity`, so a field with no terminating zero still yields a bounded string.
std::string TextAt(const std::uint8_t* bytes, std::size_t capacity) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, capacity));
}
}  // namespace

HostAdapterInquiryBlock BuildHostAdapterInquiryBlock(std::uint8_t host_adapter) {
    HostAdapterInquiryBlock b{};
    b[aspi::kCommand] = aspi::kCommandHostAdapterInquiry;
    b[aspi::kHostAdapter] = host_adapter;
    return b;
}

GetDeviceTypeBlock BuildGetDeviceTypeBlock(const CSCSIAddress& address) {
    GetDeviceTypeBlock b{};
    b[aspi::kCommand] = aspi::kCommandGetDeviceType;
    b[aspi::kHostAdapter] = address.HostAdapter();
    b[aspi::kTarget] = address.Target();
    b[aspi::kLun] = address.Lun();
    return b;
}

// Direction 1 sends data to the unit and any other value reads from it; with no data no direction
// flag is set.
ExecuteBlock BuildExecuteBlock(const CSCSIAddress& address, const std::uint8_t* cdb, std::size_t cdb_length,
                               std::uint32_t length, int direction, std::uint32_t buffer_handle,
                               std::uint32_t event_handle) {
    ExecuteBlock b{};
    b[aspi::kCommand] = aspi::kCommandExecute;
    b[aspi::kHostAdapter] = address.HostAdapter();
    std::uint8_t flags = aspi::kFlagPostEvent;
    if (length != 0) flags |= direction == 1 ? aspi::kFlagDataOut : aspi::kFlagDataIn;
    b[aspi::kFlags] = flags;
    b[aspi::kTarget] = address.Target();
    b[aspi::kLun] = address.Lun();
    aspi::Put32(b.data(), aspi::kDataLength, length);
    aspi::Put32(b.data(), aspi::kDataBuffer, buffer_handle);
    b[aspi::kSenseLengthField] = aspi::kSenseLength;
    // At most kCdbCapacity bytes are copied, while the length byte keeps the requested length (up
    // to 255), so an oversized command is refused by the driver instead of being sent cut short.
    const std::size_t n = std::min(cdb_length, aspi::kCdbCapacity);
    // The length byte tells what the unit asked for; the driver refuses more than 16.
    b[aspi::kCdbLength] = static_cast<std::uint8_t>(std::min<std::size_t>(cdb_length, 0xFF));
    aspi::Put32(b.data(), aspi::kEvent, event_handle);
    // A null command leaves the command bytes zero.
    if (cdb != nullptr && n > 0) std::memcpy(b.data() + aspi::kCdb, cdb, n);
    return b;
}

ExclusiveRecord BuildExclusiveRecord(const CSCSIAddress& address, std::uint32_t process, bool gain) {
    ExclusiveRecord r{};
    PutAddress(r.data(), address);
    aspi::Put32(r.data(), aspi::exclusive::kProcess, process);
    aspi::Put32(r.data(), aspi::exclusive::kFlag, gain ? 1 : 0);
    return r;
}

DriveLetterRecord BuildDriveLetterRecord(const CSCSIAddress& address) {
    DriveLetterRecord r{};
    PutAddress(r.data(), address);
    return r;
}

ScsiUnitRecord BuildScsiUnitRecord(std::string_view name) {
    ScsiUnitRecord r{};
    // One byte is held back so the zero-initialized record always ends the name with a terminator;
    // longer names are cut.
    const std::size_t capacity = r.size() - aspi::scsi_unit::kName - 1;
    std::copy_n(name.begin(), std::min(name.size(), capacity), r.begin() + aspi::scsi_unit::kName);
    return r;
}

// Host 0x00 or 0x12 with target 0 gives 0; a listed host failure gives its status; anything else,
// including a good host with a nonzero target, gives 6.
int AspiUnitStatus(std::uint8_t host_status, std::uint8_t target_status) {
    if ((host_status == kGoodHostStatus || host_status == kOverrunUnderrun) && target_status == 0) return 0;
    for (const auto& [code, status] : kHostFailures)
        if (host_status == code) return status;
    return 6;
}

// A report of 0 counts as 8 targets, and reports above 16 are capped: 20 gives 16.
int AspiTargetCount(std::uint8_t reported) {
    if (reported == 0) return 8;
    return std::min<int>(reported, 16);
}

CAspiTransport::CAspiTransport() : CAspiTransport(CKvrLibrary::Load()) {}

CAspiTransport::CAspiTransport(std::shared_ptr<CKvrLibrary> library) : library_(std::move(library)) {}

// Release runs before Close because it needs `open_` and `address_`, which Close clears.
CAspiTransport::~CAspiTransport() {
    ReleaseExclusiveAccess();
    Close();
}

int CAspiTransport::Open(const CSCSIAddress& address, std::string* device_name) {
    // Closing first leaves the transport closed when any check below fails with 4.
    Close();
    if (!library_ || library_->support_info == nullptr || library_->send_command == nullptr) return 4;
    // Bits 8 to 15 of the support answer must report the driver ready.
    if (((library_->support_info() >> 8) & 0xFF) != aspi::kSupportReady) return 4;
    auto block = BuildGetDeviceTypeBlock(address);
    if (library_->send_command(block.data()) != aspi::kResultDone) return 4;
    address_ = address;
    open_ = true;
    emulated_ = block[aspi::kEmulated] == 1;
    if (device_name != nullptr) {
        device_name->clear();
        // `device_name` is cleared even when the library offers no drive-letter call.
        if (library_->get_drive_letter != nullptr) {
            auto record = BuildDriveLetterRecord(address);
            library_->get_drive_letter(record.data());
            *device_name = TextAt(record.data() + aspi::drive_letter::kText, record.size() - aspi::drive_letter::kText);
        }
    }
    return 0;
}

std::optional<CSCSIAddress> CAspiTransport::Resolve(std::string_view name) {
    if (!library_ || library_->get_scsi_unit == nullptr) return std::nullopt;
    auto record = BuildScsiUnitRecord(name);
    library_->get_scsi_unit(record.data());
    if (aspi::Get32(record.data(), aspi::scsi_unit::kResult) != 0) return std::nullopt;
    // The found unit always gets 0 as its second address byte.
    return CSCSIAddress(static_cast<std::uint8_t>(aspi::Get32(record.data(), aspi::scsi_unit::kHostAdapter)), 0,
                        static_cast<std::uint8_t>(aspi::Get32(record.data(), aspi::scsi_unit::kTarget)),
                        static_cast<std::uint8_t>(aspi::Get32(record.data(), aspi::scsi_unit::kLun)));
}

void CAspiTransport::DropRequest() {
    completion_handle_.Reset();
    buffer_handle_.Reset();
    bounce_.Forget();
}

void CAspiTransport::Close() {
    DropRequest();
    open_ = false;
    emulated_ = false;
}

int CAspiTransport::Issue(const SCSIRequest& request, platform::CompletionEvent& done) {
    // Any remnant of an earlier request is dropped, so only one request is in flight at a time.
    DropRequest();
    if (!open_ || !library_ || library_->send_command == nullptr) return 6;
    if (!bounce_.Prepare(request)) return 6;
    const std::uint32_t length = bounce_.CallerLength();
    if (length > 0) {
        // With no data the buffer handle stays reset, and the block carries handle 0.
        buffer_handle_ = platform::ScopedHandle(bounce_.Data(), bounce_.Size(), platform::HandleKind::kBuffer);
        if (buffer_handle_.Get() == 0) return 6;
    }
    completion_.event = &done;
    completion_.block = block_.data();
    // The completion handle is made before the block is built because the block carries that
    // handle; `completion_.block` points at the member `block_`, which the build fills in place.
    completion_handle_ = platform::ScopedHandle(&completion_, sizeof completion_, platform::HandleKind::kCompletion);
    if (completion_handle_.Get() == 0) return 6;
    block_ = BuildExecuteBlock(address_, request.cdb, request.cdb_length, length, request.direction,
                               buffer_handle_.Get(), completion_handle_.Get());
    if (library_->send_command(block_.data()) != aspi::kResultPending) {
        DropRequest();
        return 6;
    }
    // 1 means the request is pending; the result comes through Outcome once `done` is signalled.
    return 1;
}

SCSIOutcome CAspiTransport::Outcome() {
    SCSIOutcome result;
    // The completion entry goes first: nothing writes the block once it is gone.
    completion_handle_.Reset();
    const std::uint8_t host = block_[aspi::kHostStatus];
    const std::uint8_t target = block_[aspi::kTargetStatus];
    result.status = AspiUnitStatus(host, target);
    if (result.status == 0 || result.status == 6) {
        // Data is handed back to the caller for both success and status 6, so a failed read still
        // delivers what arrived.
        bounce_.Deliver(bounce_.CallerLength());
    }
    // Sense bytes are copied only when the host was good and the target reported 0x02.
    if (result.status == 6 && host == kGoodHostStatus && target == 0x02) {
        result.sense_delivered = true;
        std::copy_n(block_.begin() + aspi::kSense, aspi::kSenseLength, result.sense.begin());
    }
    DropRequest();
    return result;
}

void CAspiTransport::Abort() {
    // The driver has no way to stop a running request; its answer, when it comes, finds no
    // handle any more and is dropped.
    DropRequest();
}

bool CAspiTransport::GainExclusiveAccess() {
    // Missing support counts as access granted.
    if (!open_ || !library_ || library_->gain_exclusive_access == nullptr) return true;
    auto record = BuildExclusiveRecord(address_, static_cast<std::uint32_t>(::getpid()), true);
    return library_->gain_exclusive_access(record.data()) == 0;
}

void CAspiTransport::ReleaseExclusiveAccess() {
    if (!open_ || !library_ || library_->gain_exclusive_access == nullptr) return;
    auto record = BuildExclusiveRecord(address_, static_cast<std::uint32_t>(::getpid()), false);
    // The release result is ignored.
    library_->gain_exclusive_access(record.data());
}

}  // namespace vantrel::devices
