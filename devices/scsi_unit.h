// CSCSIUnit: one device, one request at a time. Drive classes fill its CDB, execute it and
// read the unit status and sense; the transport below stays hidden. Identification
// (INQUIRY and the drive database) runs when the unit is opened.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/drive_database.h"
#include "devices/scsi_address.h"
#include "devices/scsi_transport.h"
#include "platform/device_namespace.h"

namespace vantrel::devices {

// Unit status values shared by every request and drive operation.
namespace unit_status {
inline constexpr int kGood = 0;
inline constexpr int kPending = 1;
inline constexpr int kNoMemory = 2;
inline constexpr int kNoRequestPending = 3;
inline constexpr int kOpenFailed = 4;
inline constexpr int kNotOpen = 5;
inline constexpr int kCheckCondition = 6;
inline constexpr int kAborted = 7;
inline constexpr int kNotSupported = 8;
inline constexpr int kNoSense = 9;
}  // namespace unit_status

// Peripheral device types of INQUIRY byte 0 that identification acts on.
namespace peripheral_type {
inline constexpr int kDirectAccess = 0;  // a hard drive
inline constexpr int kCdRom = 5;
inline constexpr int kUnknown = 31;      // also the value before identification
}  // namespace peripheral_type

// Block size codes 1-6 and their byte counts; any other byte count is its own code.
int BlockSizeBytes(int code);
int BlockSizeCode(int bytes);

class CSCSIUnit {
public:
    static constexpr std::size_t kSenseLength = 14;
    // The ANSI version of a device that reports none of 0 (ATAPI), 1, 2 and 3.
    static constexpr int kOtherAnsiVersion = -1;
    // The wait for a request has a bound: the pass-through timeout plus a margin.
    static constexpr std::chrono::milliseconds kDefaultWaitBound{86'400'000 + 60'000};

    explicit CSCSIUnit(std::size_t cdb_capacity = 16);
    CSCSIUnit(std::size_t cdb_capacity, std::unique_ptr<CSCSITransport> transport);
    virtual ~CSCSIUnit();
    CSCSIUnit(const CSCSIUnit&) = delete;
    CSCSIUnit& operator=(const CSCSIUnit&) = delete;

    // Virtual operations.
    virtual bool OpenByName(std::string_view name);
    virtual bool OpenByAddress(const CSCSIAddress& address);
    virtual void Close();
    std::string IdentityText(int index) const;  // 0 display vendor, 1 display product, 2 revision

    // The request.
    void SetCdb(const std::uint8_t* cdb, std::size_t length);
    void SetCdb(std::initializer_list<std::uint8_t> cdb);
    std::size_t GetCdb(std::uint8_t* buffer, std::size_t maximum) const;  // returns the full length
    std::uint8_t Opcode() const { return cdb_length_ > 0 ? cdb_[0] : 0; }
    int Execute(void* buffer, std::uint32_t length, int direction);
    int Start(void* buffer, std::uint32_t length, int direction);
    int Wait();

    int Status() const { return status_; }
    void SetStatus(int status) { status_ = status; }

    // Sense: 0 and status 9 when no valid sense is held.
    int SenseKey();
    int Asc();
    int Ascq();
    int AscAscq();
    bool HasValidSense() const { return sense_valid_; }
    const std::uint8_t* SenseArea() const { return sense_.data(); }
    bool AutoSense() const { return auto_sense_; }
    void SetAutoSense(bool on) { auto_sense_ = on; }

    // Identification.
    bool IsOpen() const { return open_; }
    bool IsIdentified() const { return identified_; }
    int DeviceKind() const { return device_kind_; }
    int DriveClass() const { return drive_class_; }
    int ModelVariant() const { return model_variant_; }
    void SetDeviceKind(int v) { device_kind_ = v; }
    void SetDriveClass(int v) { drive_class_ = v; }
    void SetModelVariant(int v) { model_variant_ = v; }
    int AnsiVersion() const { return ansi_version_; }
    bool IsAtapi() const { return ansi_version_ == 0; }
    bool IsVersion2() const { return ansi_version_ == 2; }
    bool IsVersion3() const { return ansi_version_ == 3; }
    int PeripheralType() const { return peripheral_type_; }
    std::string InquiryText(int index) const;  // 0 vendor, 1 product, 2 revision
    std::string DisplayVendor() const { return display_vendor_; }
    std::string DisplayProduct() const { return display_product_; }
    // LUNs a changer serves (0 = not a changer); set by the drive class.
    int LunCount() const { return lun_count_; }
    void SetLunCount(int n) { lun_count_ = n; }

    CSCSIAddress Address() const { return address_; }
    std::string DriveLetter() const { return device_name_; }
    // True when the open unit is a drive this program emulates (no mechanics to wait for).
    bool IsEmulated() const;
    // True when the drive identified as one of this system's virtual drives, which report the
    // full table of contents' times in binary as MMC specifies.
    bool IsVirtualDrive() const { return virtual_drive_; }
    void SetVirtualDrive(bool on) { virtual_drive_ = on; }
    // True when a row of the drive database named the drive. The drive objects of a drive no
    // row names learn from the drive's own answers what the rows would have told them.
    bool KnownToDatabase() const { return known_to_database_; }
    bool GainExclusiveAccess();
    void ReleaseExclusiveAccess();
    bool HasExclusiveAccess() const { return exclusive_; }

    bool BackgroundRequest() const { return background_; }
    // True while a request started in the background has not been answered yet; Wait
    // collects its outcome.
    bool RequestRunning() const { return status_ == unit_status::kPending && !completion_.IsSet(); }
    void SetBackgroundRequest(bool on) { background_ = on; }

    // The wait bound of step 4 (tests shorten it). When it runs out the request is aborted
    // and the status becomes 7.
    void SetWaitBound(std::chrono::milliseconds bound) { wait_bound_ = bound; }

    int CurrentBlockCode() const { return block_code_; }
    int CurrentBlockBytes() const { return block_bytes_; }

    // Command operations.
    int TestUnitReady();
    int ModeSense(void* buffer, std::uint32_t length, int page, int page_control);
    int ModeSelect(void* buffer, std::uint32_t length, bool save_pages, bool page_format);
    int Read(void* buffer, std::uint32_t count, std::int32_t lba, int block_size);
    int SetBlockSize(int code, int density);
    int SynchronizeCache(std::uint32_t count, std::int32_t lba);

protected:
    // Ends the transport session and resets every field. With keep_identity the
    // identification results stay readable (a refused creation of drive objects).
    void CloseUnit(bool keep_identity);
    // Runs INQUIRY and the drive database; false ends the open.
    bool Identify();

private:
    void ResetRequestAndIdentity();
    void FinishRequest(bool completed, const SCSIOutcome* outcome);

    std::string display_vendor_;
    std::string display_product_;
    std::string device_name_;
    bool exclusive_ = false;

    int direction_ = 0;
    std::uint8_t* data_ = nullptr;
    std::uint32_t length_ = 0;
    std::size_t cdb_length_ = 0;
    std::vector<std::uint8_t> cdb_;

    int status_ = unit_status::kGood;
    bool auto_sense_ = true;
    bool sense_valid_ = false;
    std::array<std::uint8_t, kSenseLength> sense_{};
    bool open_ = false;
    CSCSIAddress address_;
    platform::CompletionEvent completion_;

    bool identified_ = false;
    int device_kind_ = device_kind::kNone;
    int drive_class_ = drive_class::kNone;
    int model_variant_ = 0;
    int ansi_version_ = kOtherAnsiVersion;
    int peripheral_type_ = peripheral_type::kUnknown;
    std::string inquiry_vendor_;
    bool virtual_drive_ = false;
    bool known_to_database_ = false;
    std::string inquiry_product_;
    std::string inquiry_revision_;
    int lun_count_ = 0;

    bool background_ = false;
    std::unique_ptr<CSCSITransport> transport_;
    bool transport_open_ = false;
    std::chrono::milliseconds wait_bound_ = kDefaultWaitBound;

    int block_code_ = 0;
    int block_bytes_ = 0;
};

}  // namespace vantrel::devices
