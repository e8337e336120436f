// The ASPI transport: a unit's requests as ASPI request blocks handed to the KVR access
// library, whose driver completes them by setting the unit's event. The blocks are built
// byte for byte by the functions below; their 32-bit address fields carry handles of the
// process's handle table (platform/handle_table.h), since a 64-bit address does not fit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/kvr_library.h"
#include "devices/bounce_buffer.h"
#include "devices/scsi_transport.h"
#include "platform/aspi_blocks.h"
#include "platform/handle_table.h"

namespace vantrel::devices {

using HostAdapterInquiryBlock = std::array<std::uint8_t, platform::aspi::kHostAdapterInquirySize>;
using GetDeviceTypeBlock = std::array<std::uint8_t, platform::aspi::kGetDeviceTypeSize>;
using ExecuteBlock = std::array<std::uint8_t, platform::aspi::kExecuteSize>;
using ExclusiveRecord = std::array<std::uint8_t, platform::aspi::exclusive::kSize>;
using DriveLetterRecord = std::array<std::uint8_t, platform::aspi::drive_letter::kSize>;
using ScsiUnitRecord = std::array<std::uint8_t, platform::aspi::scsi_unit::kSize>;

HostAdapterInquiryBlock BuildHostAdapterInquiryBlock(std::uint8_t host_adapter);
GetDeviceTypeBlock BuildGetDeviceTypeBlock(const CSCSIAddress& address);
// `direction` 1 sends data to the device, any other value reads it; no data when `length` is 0.
ExecuteBlock BuildExecuteBlock(const CSCSIAddress& address, const std::uint8_t* cdb, std::size_t cdb_length,
                               std::uint32_t length, int direction, std::uint32_t buffer_handle,
                               std::uint32_t event_handle);
// `process` is the caller's real process id: a pseudo-handle would be the same in every process.
ExclusiveRecord BuildExclusiveRecord(const CSCSIAddress& address, std::uint32_t process, bool gain);
DriveLetterRecord BuildDriveLetterRecord(const CSCSIAddress& address);
// Names longer than the record's text field are cut before its closing NUL.
ScsiUnitRecord BuildScsiUnitRecord(std::string_view name);

// The unit status for a completed execute block's host adapter and target status.
int AspiUnitStatus(std::uint8_t host_status, std::uint8_t target_status);
// The number of targets to walk from a completed host adapter inquiry's byte 45.
int AspiTargetCount(std::uint8_t reported);

class CAspiTransport final : public CSCSITransport {
public:
    // Loads the library; without it every open fails with status 4.
    CAspiTransport();
    explicit CAspiTransport(std::shared_ptr<CKvrLibrary> library);
    ~CAspiTransport() override;

    int Open(const CSCSIAddress& address, std::string* device_name) override;
    std::optional<CSCSIAddress> Resolve(std::string_view name) override;
    void Close() override;
    int Issue(const SCSIRequest& request, platform::CompletionEvent& done) override;
    SCSIOutcome Outcome() override;
    void Abort() override;
    bool GainExclusiveAccess() override;
    void ReleaseExclusiveAccess() override;

    // The execute block of the last request (tests read what went down).
    const ExecuteBlock& Block() const { return block_; }
    bool HasLibrary() const { return library_ != nullptr; }
    bool IsEmulated() const override { return open_ && emulated_; }

private:
    void DropRequest();

    std::shared_ptr<CKvrLibrary> library_;
    CSCSIAddress address_;
    bool open_ = false;
    bool emulated_ = false;

    ExecuteBlock block_{};
    // The request's data travels through a buffer owned here, named to the driver by a handle;
    // the handles go when the request is collected or given up, so that a late completion
    // writes nothing.
    CBounceBuffer bounce_;
    platform::aspi::Completion completion_;
    platform::ScopedHandle buffer_handle_;
    platform::ScopedHandle completion_handle_;
};

}  // namespace vantrel::devices
