// CSCSIUnit: the request cycle (execute, start and wait, sense capture), identification
// and the command operations built on the unit's single request.
#include "devices/scsi_unit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cdformat/sector_sizes.h"
#include "devices/device_log.h"
#include "devices/drive_database.h"
#include "devices/generic_recorder.h"
#include "platform/byte_order.h"

namespace vantrel::devices {

namespace {
// Sense is never captured automatically for a request that is itself a request sense.
constexpr std::uint8_t kRequestSenseOpcode = 0x03;
// Log codes of the unit: the CDB of a request and the sense data of its failure.
constexpr int kLogCdbCode = 1001;
constexpr int kLogSenseCode = 1002;

// Two hex digits and a space per byte, so {0x12, 0x00} gives "12 00 ".
std::string HexDump(const std::uint8_t* bytes, std::size_t n) {
    std::string out;
    char piece[8];
    for (std::size_t i = 0; i < n; ++i) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
        std::snprintf(piece, sizeof piece, "%02.2lx ", static_cast<unsigned long>(bytes[i]));
#pragma GCC diagnostic pop
        out += piece;
    }
    return out;
}

// Takes n bytes and cuts them at the first NUL; trailing blanks are kept.
std::string FixedText(const std::uint8_t* bytes, std::size_t n) {
    std::string s(reinterpret_cast<const char*>(bytes), n);
    const auto nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}
}  // namespace

// Codes index the table from 1; any value outside 1..table size is returned unchanged, so 0 gives
// 0.
int BlockSizeBytes(int code) {
    const auto& sizes = cdformat::kBlockSizesByCode;
    if (code < 1 || code > static_cast<int>(sizes.size())) return code;
    return static_cast<int>(sizes[static_cast<std::size_t>(code - 1)]);
}

// The inverse: the first table position holding the size, plus one. A size that is not in the
// table is returned unchanged.
int BlockSizeCode(int bytes) {
    const auto& sizes = cdformat::kBlockSizesByCode;
    const auto found = std::find(sizes.begin(), sizes.end(), static_cast<std::uint32_t>(bytes));
    return found != sizes.end() ? static_cast<int>(found - sizes.begin()) + 1 : bytes;
}

// The transport kind is read from the setting each time a unit is constructed this way.
CSCSIUnit::CSCSIUnit(std::size_t cdb_capacity) : CSCSIUnit(cdb_capacity, CreateTransport(TransportKindSetting())) {}

// The CDB buffer holds at least one byte even for a capacity of 0. The transport may be null, and
// then every open fails with open-failed.
CSCSIUnit::CSCSIUnit(std::size_t cdb_capacity, std::unique_ptr<CSCSITransport> transport)
    : cdb_(std::max<std::size_t>(cdb_capacity, 1), 0), transport_(std::move(transport)) {}

// CloseUnit releases exclusive access only while the transport is open; the second call clears the
// flag in every other case.
CSCSIUnit::~CSCSIUnit() {
    CloseUnit(false);
    ReleaseExclusiveAccess();
}

// Any open unit is closed and its identity cleared first; a name that does not resolve, or a
// missing transport, gives open-failed.
bool CSCSIUnit::OpenByName(std::string_view name) {
    CloseUnit(false);
    std::optional<CSCSIAddress> address;
    if (transport_) address = transport_->Resolve(name);
    if (!address) {
        status_ = unit_status::kOpenFailed;
        return false;
    }
    return OpenByAddress(*address);
}

// address_ is set before the transport opens, because the Identify requests take their address
// from it.
bool CSCSIUnit::OpenByAddress(const CSCSIAddress& address) {
    CloseUnit(false);
    address_ = address;
    if (!transport_ || transport_->Open(address, &device_name_) != 0) {
        // CloseUnit with false also resets address_, so a failed open leaves the unit unselected.
        CloseUnit(false);
        status_ = unit_status::kOpenFailed;
        return false;
    }
    // Both flags are set before Identify, because Start refuses with not-open otherwise.
    transport_open_ = true;
    open_ = true;
    if (!Identify()) {
        // Identify's status is read before CloseUnit, which resets status_ to good; no-memory is
        // kept and any other failure becomes open-failed.
        const int why = status_ == unit_status::kNoMemory ? unit_status::kNoMemory : unit_status::kOpenFailed;
        CloseUnit(false);
        status_ = why;
        return false;
    }
    status_ = unit_status::kGood;
    return true;
}

void CSCSIUnit::Close() { CloseUnit(false); }

// With keep_identity true the vendor, product, address, CDB, sense and status survive; the
// per-request fields are cleared either way.
void CSCSIUnit::CloseUnit(bool keep_identity) {
    if (transport_open_ && transport_) {
        // Exclusive access goes back to the transport before the flag is forgotten.
        if (exclusive_) {
            transport_->ReleaseExclusiveAccess();
            exclusive_ = false;
        }
        transport_->Close();
    }
    transport_open_ = false;
    open_ = false;
    // Resetting the completion keeps a stale signal from satisfying the next Wait.
    completion_.Reset();
    direction_ = 0;
    data_ = nullptr;
    length_ = 0;
    background_ = false;
    block_code_ = 0;
    block_bytes_ = 0;
    if (!keep_identity) ResetRequestAndIdentity();
}

void CSCSIUnit::ResetRequestAndIdentity() {
    display_vendor_.clear();
    display_product_.clear();
    device_name_.clear();
    std::fill(cdb_.begin(), cdb_.end(), 0);
    cdb_length_ = 0;
    status_ = unit_status::kGood;
    auto_sense_ = true;
    sense_valid_ = false;
    sense_.fill(0);
    address_ = CSCSIAddress();
    identified_ = false;
    device_kind_ = device_kind::kNone;
    drive_class_ = drive_class::kNone;
    model_variant_ = 0;
    virtual_drive_ = false;
    known_to_database_ = false;
    ansi_version_ = kOtherAnsiVersion;
    peripheral_type_ = peripheral_type::kUnknown;
    inquiry_vendor_.clear();
    inquiry_product_.clear();
    inquiry_revision_.clear();
    lun_count_ = 0;
}

// Empty until Identify has succeeded. Index 0 is the display vendor (the database name or the
// inquiry vendor), 1 is the product with its blank runs collapsed, and 2 is the raw revision.
std::string CSCSIUnit::IdentityText(int index) const {
    if (!identified_) return {};
    switch (index) {
        case 0: return display_vendor_;
        case 1: return display_product_;
        case 2: return inquiry_revision_;
        default: return {};
    }
}

// Unlike IdentityText, this does not check identified_; the raw fields are cleared on close, so
// they are empty then.
std::string CSCSIUnit::InquiryText(int index) const {
    switch (index) {
        case 0: return inquiry_vendor_;
        case 1: return inquiry_product_;
        case 2: return inquiry_revision_;
        default: return {};
    }
}

// Copies at most the buffer capacity and zeroes the rest, so a 16-byte CDB in a 12-byte buffer
// keeps 12 bytes. A null cdb with a nonzero length leaves that many zero bytes.
void CSCSIUnit::SetCdb(const std::uint8_t* cdb, std::size_t length) {
    const std::size_t n = std::min(length, cdb_.size());
    std::fill(cdb_.begin(), cdb_.end(), 0);
    if (n > 0 && cdb != nullptr) std::memcpy(cdb_.data(), cdb, n);
    cdb_length_ = n;
    // ATAPI devices take 12-byte packets: shorter blocks are padded with zeros.
    if (IsAtapi() && cdb_length_ < 12 && cdb_.size() >= 12) cdb_length_ = 12;
    if (DeviceLogEnabled(4, kLogUnitCategories))
        DeviceLog(4, kLogUnitCategories, kLogCdbCode, HexDump(cdb_.data(), cdb_length_));
}

void CSCSIUnit::SetCdb(std::initializer_list<std::uint8_t> cdb) { SetCdb(cdb.begin(), cdb.size()); }

// Copies at most maximum bytes but returns the full length, so a 10-byte CDB read with maximum 6
// copies 6 bytes and returns 10.
std::size_t CSCSIUnit::GetCdb(std::uint8_t* buffer, std::size_t maximum) const {
    const std::size_t n = std::min(maximum, cdb_length_);
    if (n > 0 && buffer != nullptr) std::memcpy(buffer, cdb_.data(), n);
    return cdb_length_;
}

// Returns pending when the transport took the request, not-open when the unit is closed, and check
// condition otherwise. Earlier sense and the completion are cleared before the request is built
// from address_, the CDB and the background flag.
int CSCSIUnit::Start(void* buffer, std::uint32_t length, int direction) {
    if (!open_) {
        status_ = unit_status::kNotOpen;
        return status_;
    }
    data_ = static_cast<std::uint8_t*>(buffer);
    length_ = buffer != nullptr ? length : 0;
    direction_ = direction;
    sense_valid_ = false;
    sense_.fill(0);  // no sense of an earlier request can leak into this one
    completion_.Reset();
    SCSIRequest request;
    request.address = address_;
    request.cdb = cdb_.data();
    request.cdb_length = cdb_length_;
    request.data = data_;
    request.length = length_;
    request.direction = direction_;
    request.background = background_;
    status_ = transport_ ? transport_->Issue(request, completion_) : unit_status::kCheckCondition;
    // Any code other than pending, including the transport's 6, becomes check condition.
    if (status_ != unit_status::kPending) status_ = unit_status::kCheckCondition;
    return status_;
}

// With no request pending, reports no-request-pending. Otherwise waits up to wait_bound_; when
// that runs out the request is aborted and given up to five more seconds. Either way it ends as
// aborted, with no sense.
int CSCSIUnit::Wait() {
    if (status_ != unit_status::kPending) {
        status_ = unit_status::kNoRequestPending;
        FinishRequest(false, nullptr);
        return status_;
    }
    if (!completion_.WaitFor(wait_bound_)) {
        // The device never answered: end the request on our side.
        transport_->Abort();
        if (!completion_.WaitFor(std::chrono::seconds(5))) {
            // The transport could not stop it either; the handle is dropped on close.
        } else {
            (void)transport_->Outcome();
        }
        status_ = unit_status::kAborted;
        FinishRequest(false, nullptr);
        return status_;
    }
    const SCSIOutcome outcome = transport_->Outcome();
    // The status comes from the transport: 0 good, 6 failed, or 10..17 from ASPI.
    status_ = outcome.status;
    FinishRequest(true, &outcome);
    return status_;
}

// Always clears the background flag, so it applies to one request only.
void CSCSIUnit::FinishRequest(bool completed, const SCSIOutcome* outcome) {
    background_ = false;
    // Sense is taken only from a request the device itself ended with check condition.
    if (completed && outcome != nullptr && status_ == unit_status::kCheckCondition && outcome->sense_delivered &&
        auto_sense_ && Opcode() != kRequestSenseOpcode) {
        // Copies kSenseLength bytes out of the 32 the transport delivered.
        std::memcpy(sense_.data(), outcome->sense.data(), kSenseLength);
        sense_valid_ = true;
        if (DeviceLogEnabled(4, kLogUnitCategories))
            DeviceLog(4, kLogUnitCategories, kLogSenseCode, HexDump(sense_.data(), kSenseLength));
    }
}

// A request the transport refused still goes through FinishRequest, so the background flag is
// cleared here as well.
int CSCSIUnit::Execute(void* buffer, std::uint32_t length, int direction) {
    const int started = Start(buffer, length, direction);
    if (started == unit_status::kNotOpen) return status_;
    if (started == unit_status::kPending) return Wait();
    // Refused by the transport: status 6 without sense.
    FinishRequest(false, nullptr);
    return status_;
}

// With no valid sense, returns 0 and overwrites status_ with no-sense, as Asc, Ascq and AscAscq
// also do. Otherwise the key is the low four bits of sense byte 2, except that a byte equal to
// 0xCD gives 0.
int CSCSIUnit::SenseKey() {
    if (!sense_valid_) {
        status_ = unit_status::kNoSense;
        return 0;
    }
    if (sense_[2] == 0xCD) return 0;
    return sense_[2] & 0x0F;
}

int CSCSIUnit::Asc() {
    if (!sense_valid_) {
        status_ = unit_status::kNoSense;
        return 0;
    }
    // In fixed-format sense, byte 12 is the ASC and byte 13 the ASCQ.
    return sense_[12];
}

int CSCSIUnit::Ascq() {
    if (!sense_valid_) {
        status_ = unit_status::kNoSense;
        return 0;
    }
    return sense_[13];
}

int CSCSIUnit::AscAscq() {
    if (!sense_valid_) {
        status_ = unit_status::kNoSense;
        return 0;
    }
    // Both bytes as one big-endian value: ASC 0x3A with ASCQ 0x01 gives 0x3A01.
    return platform::LoadBE16(&sense_[12]);
}

bool CSCSIUnit::IsEmulated() const { return open_ && transport_ && transport_->IsEmulated(); }

// Once access is granted the transport is not asked again; a closed unit gets false.
bool CSCSIUnit::GainExclusiveAccess() {
    if (!open_ || !transport_) return false;
    if (!exclusive_) exclusive_ = transport_->GainExclusiveAccess();
    return exclusive_;
}

void CSCSIUnit::ReleaseExclusiveAccess() {
    if (exclusive_ && transport_) transport_->ReleaseExclusiveAccess();
    exclusive_ = false;
}

// Sends a standard 36-byte INQUIRY, then takes the unit's class from the drive database, or from a
// generic recorder probe of CD drives that no row names.
bool CSCSIUnit::Identify() {
    std::array<std::uint8_t, 36> inquiry{};
    SetCdb({0x12, 0, 0, 0, 36, 0});
    if (Execute(inquiry.data(), static_cast<std::uint32_t>(inquiry.size()), 0) != unit_status::kGood) return false;

    // The version is the low three bits of byte 2; 0..3 are kept as they are and 4..7 become
    // kOtherAnsiVersion.
    const int version = inquiry[2] & 0x07;
    ansi_version_ = version <= 3 ? version : kOtherAnsiVersion;
    peripheral_type_ = inquiry[0] & 0x1F;
    // Set before the database lookup, so a matching row overrides it.
    if (peripheral_type_ == peripheral_type::kDirectAccess) device_kind_ = device_kind::kHardDisk;

    const DriveDatabaseRow* row = MatchDriveDatabase(inquiry.data(), inquiry.size(), ansi_version_);
    // Standard inquiry layout: vendor in bytes 8..15, product in 16..31, revision in 32..35.
    inquiry_vendor_ = FixedText(inquiry.data() + 8, 8);
    inquiry_product_ = FixedText(inquiry.data() + 16, 16);
    inquiry_revision_ = FixedText(inquiry.data() + 32, 4);
    if (row != nullptr) {
        device_kind_ = row->device_kind;
        drive_class_ = row->drive_class;
        model_variant_ = row->model_variant;
        virtual_drive_ = IsVirtualDriveRow(*row);
        known_to_database_ = true;
        display_vendor_ = row->display_vendor;
    } else {
        display_vendor_ = inquiry_vendor_;
    }
    // The product always comes from the inquiry data, even when a row matched; only the vendor
    // comes from the row.
    display_product_ = CollapseBlankRuns(inquiry_product_);
    // A CD drive no row names that writes CD-R or CD-RW is a recorder of the generic class.
    if (row == nullptr && peripheral_type_ == peripheral_type::kCdRom) {
        // The probe runs with the unit open and the inquiry fields already filled.
        if (const int kind = ProbeGenericRecorderKind(*this); kind != device_kind::kNone) {
            device_kind_ = kind;
            drive_class_ = drive_class::kGenericMmcRecorder;
            display_vendor_ = GenericDisplayVendor(inquiry_vendor_);
        }
    }
    // Both display strings are cut to 30 characters.
    if (display_vendor_.size() > 30) display_vendor_.resize(30);
    if (display_product_.size() > 30) display_product_.resize(30);
    identified_ = true;
    return true;
}

// Command operations ----------------------------------------------------------------

int CSCSIUnit::TestUnitReady() {
    SetCdb({0x00, 0, 0, 0, 0, 0});
    return Execute(nullptr, 0, 0);
}

// A page control of 0 or 1 is used as given and any other value becomes 2; it fills bits 6-7 of
// byte 2 beside the page's low six bits. The buffer needs room for length + 12 bytes in either
// form, since the ATAPI read starts 4 bytes in and asks for length + 8.
int CSCSIUnit::ModeSense(void* buffer, std::uint32_t length, int page, int page_control) {
    const int pc = page_control == 0 ? 0 : page_control == 1 ? 1 : 2;
    const auto byte2 = static_cast<std::uint8_t>((pc << 6) | (page & 0x3F));
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (IsAtapi()) {
        const std::uint32_t n = length + 8;
        SetCdb({0x5A, 0, byte2, 0, 0, 0, 0, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0});
        return Execute(bytes != nullptr ? bytes + 4 : nullptr, n, 0);
    }
    const std::uint32_t n = length + 12;
    SetCdb({0x1A, 0, byte2, 0, static_cast<std::uint8_t>(n), 0});
    return Execute(bytes, n, 0);
}

// Save pages is bit 0 of byte 1; the ATAPI form always sets bit 0x10 there, while the 6-byte form
// sets it only for page_format and holds the length in one byte.
int CSCSIUnit::ModeSelect(void* buffer, std::uint32_t length, bool save_pages, bool page_format) {
    if (IsAtapi()) {
        SetCdb({0x55, static_cast<std::uint8_t>(0x10 | (save_pages ? 1 : 0)), 0, 0, 0, 0, 0,
                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0});
    } else {
        SetCdb({0x15, static_cast<std::uint8_t>((page_format ? 0x10 : 0) | (save_pages ? 1 : 0)), 0, 0,
                static_cast<std::uint8_t>(length), 0});
    }
    // Direction 1 sends the buffer to the device.
    return Execute(buffer, length, 1);
}

// READ(10): the LBA goes big-endian into bytes 2-5 and the low 16 bits of count into bytes 7-8.
// The transfer is count × block size, with a block_size of 0 meaning the size from SetBlockSize;
// 16 blocks of 2352 bytes give 37632.
int CSCSIUnit::Read(void* buffer, std::uint32_t count, std::int32_t lba, int block_size) {
    const auto l = static_cast<std::uint32_t>(lba);
    SetCdb({0x28, 0, static_cast<std::uint8_t>(l >> 24), static_cast<std::uint8_t>(l >> 16),
            static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(l), 0, static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count), 0});
    const int size = block_size != 0 ? block_size : block_bytes_;
    const std::uint64_t total = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(std::max(size, 0));
    // A transfer that does not fit in 32 bits is never sent; it ends as check condition.
    if (total > 0xFFFFFFFFu) {
        status_ = unit_status::kCheckCondition;
        return status_;
    }
    return Execute(buffer, static_cast<std::uint32_t>(total), 0);
}

// The code and size are stored before the ATAPI branch, so Read uses them on either kind of drive.
int CSCSIUnit::SetBlockSize(int code, int density) {
    block_code_ = code;
    block_bytes_ = BlockSizeBytes(code);
    if (IsAtapi()) {
        status_ = unit_status::kGood;  // ATAPI drives take the size from each read command
        return status_;
    }
    // A 4-byte header whose block-descriptor length is 8, then the descriptor: the density code, a
    // zero block count, and the low 16 bits of the block length, so 2048 bytes gives 0x08 0x00.
    std::uint8_t list[12] = {0, 0, 0, 8, static_cast<std::uint8_t>(density), 0, 0, 0, 0, 0,
                             static_cast<std::uint8_t>(block_bytes_ >> 8), static_cast<std::uint8_t>(block_bytes_)};
    return ModeSelect(list, sizeof list, false, true);
}

// SYNCHRONIZE CACHE(10) uses the same LBA and count layout as Read, with no data phase.
int CSCSIUnit::SynchronizeCache(std::uint32_t count, std::int32_t lba) {
    const auto l = static_cast<std::uint32_t>(lba);
    SetCdb({0x35, 0, static_cast<std::uint8_t>(l >> 24), static_cast<std::uint8_t>(l >> 16),
            static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(l), 0, static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count), 0});
    return Execute(nullptr, 0, 0);
}

}  // namespace vantrel::devices
