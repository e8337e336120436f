// The ASPI request blocks and the records of the KVR access library's own entry points,
// byte for byte. The unit's ASPI transport builds them, the access library reads and
// answers them, and the ATAPI access driver takes the execute block as it stands. Header
// only: the access library is a shared object of its own and links none of our modules.
//
// The blocks keep their 32-bit address fields. A 64-bit address does not fit, so those
// fields carry handles of the process's handle table (platform/handle_table.h): the data
// buffer at 16 names a buffer entry, the event at 24 names a completion entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/byte_order.h"

namespace vantrel::platform {
class CompletionEvent;
}

namespace vantrel::platform::aspi {

// Commands (byte 0) and their results (returned, and in byte 1 of the block).
inline constexpr std::uint8_t kCommandHostAdapterInquiry = 0;
inline constexpr std::uint8_t kCommandGetDeviceType = 1;
inline constexpr std::uint8_t kCommandExecute = 2;
inline constexpr std::uint32_t kResultPending = 0x00;
inline constexpr std::uint32_t kResultDone = 0x01;
inline constexpr std::uint32_t kResultError = 0x04;
inline constexpr std::uint32_t kResultInvalidCommand = 0x80;
inline constexpr std::uint32_t kResultInvalidAdapter = 0x81;
inline constexpr std::uint32_t kResultNoDevice = 0x82;
inline constexpr std::uint32_t kResultRefused = 0xE0;

// GetASPI32SupportInfo: bits 8-15 equal this when the layer is ready; bits 0-7 count adapters.
inline constexpr std::uint32_t kSupportReady = 1;
inline constexpr std::uint32_t SupportInfo(std::uint32_t ready, std::uint32_t adapters) {
    return ((ready & 0xFF) << 8) | (adapters & 0xFF);
}

// Offsets shared by every block.
inline constexpr std::size_t kCommand = 0;
inline constexpr std::size_t kStatus = 1;
inline constexpr std::size_t kHostAdapter = 2;
inline constexpr std::size_t kFlags = 3;
// Reserved for the unit (zero); the access library puts the caller's process id here on the
// way to the driver.
inline constexpr std::size_t kProcess = 4;

// Host adapter inquiry (command 0).
inline constexpr std::size_t kHostAdapterInquirySize = 60;
inline constexpr std::size_t kTargetCount = 45;  // byte 3 of the adapter's unique parameters

// Get device type (command 1).
inline constexpr std::size_t kGetDeviceTypeSize = 50;
inline constexpr std::size_t kTarget = 8;
inline constexpr std::size_t kLun = 9;
inline constexpr std::size_t kDeviceType = 10;
// Set by the access library to 1 when the device is one this program emulates: it has no
// mechanics that need time to settle after a write.
inline constexpr std::size_t kEmulated = 11;

// Execute SCSI command (command 2).
inline constexpr std::size_t kExecuteSize = 80;
inline constexpr std::size_t kDataLength = 12;
inline constexpr std::size_t kDataBuffer = 16;
inline constexpr std::size_t kSenseLengthField = 20;
inline constexpr std::size_t kCdbLength = 21;
inline constexpr std::size_t kHostStatus = 22;
inline constexpr std::size_t kTargetStatus = 23;
inline constexpr std::size_t kEvent = 24;
inline constexpr std::size_t kCdb = 48;
inline constexpr std::size_t kCdbCapacity = 16;
inline constexpr std::size_t kSense = 64;
inline constexpr std::uint8_t kSenseLength = 14;
inline constexpr std::uint8_t kFlagDataIn = 0x08;
inline constexpr std::uint8_t kFlagDataOut = 0x10;
inline constexpr std::uint8_t kFlagPostEvent = 0x40;

// KVRGainExclusiveAccess record.
namespace exclusive {
inline constexpr std::size_t kSize = 24;
inline constexpr std::size_t kHostAdapter = 0;
inline constexpr std::size_t kTarget = 4;
inline constexpr std::size_t kLun = 8;
inline constexpr std::size_t kProcess = 16;
inline constexpr std::size_t kFlag = 20;
}  // namespace exclusive

// KVRGetDriveLetter record: the address in, the text out at 20.
namespace drive_letter {
inline constexpr std::size_t kSize = 136;
inline constexpr std::size_t kHostAdapter = 0;
inline constexpr std::size_t kTarget = 4;
inline constexpr std::size_t kLun = 8;
inline constexpr std::size_t kText = 20;
}  // namespace drive_letter

// KVRGetSCSIUnit record: the name in at 16, the address and result out.
namespace scsi_unit {
inline constexpr std::size_t kSize = 136;
inline constexpr std::size_t kHostAdapter = 0;
inline constexpr std::size_t kTarget = 4;
inline constexpr std::size_t kLun = 8;
inline constexpr std::size_t kResult = 12;
inline constexpr std::size_t kName = 16;
}  // namespace scsi_unit

inline std::uint32_t Get32(const std::uint8_t* block, std::size_t offset) { return LoadLE32(block + offset); }
inline void Put32(std::uint8_t* block, std::size_t offset, std::uint32_t value) { StoreLE32(block + offset, value); }

// What a completion entry of the handle table (the event field of an execute block) names:
// the event to set and the block that receives the outcome bytes.
struct Completion {
    CompletionEvent* event = nullptr;  // the unit's completion event
    std::uint8_t* block = nullptr;     // the execute block, kExecuteSize bytes
};

}  // namespace vantrel::platform::aspi
