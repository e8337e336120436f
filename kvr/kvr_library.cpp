// libkvr.so, the KVR access library: the two ASPI for Win32 entry points and the three of
// its own, as a C-ABI shared object. It links none of the program's modules; it reaches the
// ATAPI access driver through the device-control call the program exports, found at run
// time, and translates between the records its callers pass and those the driver takes.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "platform/aspi_blocks.h"
#include "vxd/device_io_control.h"
#include "vxd/kvr_control_codes.h"

#define KVR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace aspi = vantrel::platform::aspi;
namespace control = vantrel::vxd::kvr_control;

// The driver is part of the system: when the program offers no device-control call, the
// layer is not ready and every request is refused.
vantrel::vxd::DeviceIoControlFunction Driver() {
    static const auto call =
        reinterpret_cast<vantrel::vxd::DeviceIoControlFunction>(dlsym(RTLD_DEFAULT, VANTREL_VXD_DEVICE_IO_CONTROL));
    return call;
}

std::int32_t Control(std::uint32_t code, std::uint8_t* record, std::size_t size) {
    const auto call = Driver();
    if (call == nullptr) return control::kFailed;
    std::uint32_t returned = 0;
    return call(code, record, static_cast<std::uint32_t>(size), &returned);
}

std::uint32_t Get(const std::uint8_t* r, std::size_t o) { return aspi::Get32(r, o); }
void Put(std::uint8_t* r, std::size_t o, std::uint32_t v) { aspi::Put32(r, o, v); }

std::uint32_t Finish(std::uint8_t* block, std::uint32_t result) {
    block[aspi::kStatus] = static_cast<std::uint8_t>(result);
    return result;
}

std::uint32_t HostAdapterInquiry(std::uint8_t* block) {
    std::array<std::uint8_t, 12> record{};
    Put(record.data(), 0, block[aspi::kHostAdapter]);
    if (Control(control::kAdapterTargets, record.data(), record.size()) != control::kDone ||
        Get(record.data(), 4) != control::kFound)
        return Finish(block, aspi::kResultInvalidAdapter);
    block[aspi::kTargetCount] = static_cast<std::uint8_t>(std::min<std::uint32_t>(Get(record.data(), 8), 0xFF));
    return Finish(block, aspi::kResultDone);
}

std::uint32_t GetDeviceType(std::uint8_t* block) {
    std::array<std::uint8_t, 28> record{};
    Put(record.data(), 0, block[aspi::kHostAdapter]);
    Put(record.data(), 4, block[aspi::kTarget]);
    Put(record.data(), 8, block[aspi::kLun]);
    Put(record.data(), 12, static_cast<std::uint32_t>(::getpid()));
    if (Control(control::kUnitCheck, record.data(), record.size()) != control::kDone ||
        Get(record.data(), 16) != control::kFound)
        return Finish(block, aspi::kResultNoDevice);
    block[aspi::kDeviceType] = record[20];
    block[aspi::kEmulated] = record[control::kUnitCheckEmulated];
    return Finish(block, aspi::kResultDone);
}

std::uint32_t Execute(std::uint8_t* block) {
    // The driver tells processes apart by the id in bytes 4-7.
    Put(block, aspi::kProcess, static_cast<std::uint32_t>(::getpid()));
    // The driver answers -1 for a request under way and 1 for a refused one; the caller
    // waits for its event only after 0.
    if (Control(control::kExecute, block, aspi::kExecuteSize) == control::kPending) return aspi::kResultPending;
    return Finish(block, aspi::kResultNoDevice);
}

}  // namespace

KVR_EXPORT std::uint32_t GetASPI32SupportInfo() {
    std::array<std::uint8_t, 4> record{};
    if (Control(control::kAdapterCount, record.data(), record.size()) != control::kDone)
        return aspi::SupportInfo(0, 0);
    return aspi::SupportInfo(aspi::kSupportReady, std::min<std::uint32_t>(Get(record.data(), 0), 0xFF));
}

KVR_EXPORT std::uint32_t SendASPI32Command(void* block_address) {
    auto* block = static_cast<std::uint8_t*>(block_address);
    if (block == nullptr) return aspi::kResultInvalidCommand;
    switch (block[aspi::kCommand]) {
        case aspi::kCommandHostAdapterInquiry: return HostAdapterInquiry(block);
        case aspi::kCommandGetDeviceType: return GetDeviceType(block);
        case aspi::kCommandExecute: return Execute(block);
        default: return Finish(block, aspi::kResultInvalidCommand);
    }
}

// The caller's 24-byte record is the driver's: its reserved bytes 12-15 take the result,
// which is also returned (0 done, 1 no such unit, 3 held by another process).
KVR_EXPORT std::uint32_t KVRGainExclusiveAccess(void* record_address) {
    auto* record = static_cast<std::uint8_t*>(record_address);
    if (record == nullptr) return control::kNoSuchUnit;
    std::array<std::uint8_t, 24> driver{};
    std::copy_n(record, driver.size(), driver.begin());
    Put(driver.data(), 12, control::kNoSuchUnit);
    if (Control(control::kExclusive, driver.data(), driver.size()) != control::kDone) return control::kNoSuchUnit;
    return Get(driver.data(), 12);
}

// The caller passes 136 bytes with the text at 20; the driver takes 145 with it at 16.
KVR_EXPORT std::uint32_t KVRGetDriveLetter(void* record_address) {
    auto* record = static_cast<std::uint8_t*>(record_address);
    if (record == nullptr) return control::kNoSuchAdapter;
    constexpr std::size_t kTextCapacity = aspi::drive_letter::kSize - aspi::drive_letter::kText;
    std::fill_n(record + aspi::drive_letter::kText, kTextCapacity, 0);
    std::array<std::uint8_t, control::kTextRecordSize> driver{};
    std::copy_n(record, 12, driver.begin());
    if (Control(control::kDriveText, driver.data(), driver.size()) != control::kDone) return control::kNoSuchAdapter;
    const char* text = reinterpret_cast<const char*>(driver.data() + control::kTextOffset);
    const std::size_t n = std::min(strnlen(text, driver.size() - control::kTextOffset), kTextCapacity - 1);
    std::copy_n(text, n, record + aspi::drive_letter::kText);
    return Get(driver.data(), 12);
}

// The caller passes 136 bytes with the name at 16, the driver takes 145; the address and
// result come back in the caller's record.
KVR_EXPORT std::uint32_t KVRGetSCSIUnit(void* record_address) {
    auto* record = static_cast<std::uint8_t*>(record_address);
    if (record == nullptr) return control::kNoSuchAdapter;
    Put(record, aspi::scsi_unit::kResult, control::kNoSuchAdapter);
    std::array<std::uint8_t, control::kTextRecordSize> driver{};
    const char* name = reinterpret_cast<const char*>(record + aspi::scsi_unit::kName);
    const std::size_t n = strnlen(name, aspi::scsi_unit::kSize - aspi::scsi_unit::kName);
    if (n == aspi::scsi_unit::kSize - aspi::scsi_unit::kName) return control::kNoSuchAdapter;  // no closing NUL
    std::copy_n(name, n, driver.begin() + control::kTextOffset);
    if (Control(control::kUnitByText, driver.data(), driver.size()) != control::kDone) return control::kNoSuchAdapter;
    const std::uint32_t result = Get(driver.data(), 12);
    if (result == control::kFound) {
        Put(record, aspi::scsi_unit::kHostAdapter, Get(driver.data(), 0));
        Put(record, aspi::scsi_unit::kTarget, Get(driver.data(), 4));
        Put(record, aspi::scsi_unit::kLun, Get(driver.data(), 8));
    }
    Put(record, aspi::scsi_unit::kResult, result);
    return result;
}
