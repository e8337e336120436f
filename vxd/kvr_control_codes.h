// The device-control interface of the ATAPI access driver: codes, answers, results and
// record layouts, shared by the driver and the KVR access library. Header only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::vxd {

// Device-control answers and record sizes.
namespace kvr_control {
inline constexpr std::int32_t kDone = 0;
inline constexpr std::int32_t kFailed = 1;
inline constexpr std::int32_t kPending = -1;
inline constexpr std::int32_t kInvalidParameter = 87;
inline constexpr std::uint32_t kOpen = 0;
inline constexpr std::uint32_t kClose = 0xFFFFFFFF;
inline constexpr std::uint32_t kExclusive = 1;
inline constexpr std::uint32_t kAdapterCount = 2;
inline constexpr std::uint32_t kAdapterTargets = 3;
inline constexpr std::uint32_t kUnitCheck = 4;
inline constexpr std::uint32_t kExecute = 5;
inline constexpr std::uint32_t kDriveText = 6;
inline constexpr std::uint32_t kUnitByText = 7;
// Records of codes 6 and 7: the address and result as in the others, the text at 16.
inline constexpr std::size_t kTextRecordSize = 145;
inline constexpr std::size_t kTextOffset = 16;
// Byte 22 of a code 4 record: 1 when the unit is a drive this program emulates.
inline constexpr std::size_t kUnitCheckEmulated = 22;
// Results in the records.
inline constexpr std::uint32_t kFound = 0;
inline constexpr std::uint32_t kNoSuchUnit = 1;
inline constexpr std::uint32_t kNoSuchAdapter = 2;
inline constexpr std::uint32_t kHeldByOther = 3;
// The time-out the driver gives its own pass-through requests.
inline constexpr std::uint32_t kPassThroughTimeout = 108000;
// A device's CDB has at most this many bytes.
inline constexpr std::size_t kMaxCdbLength = 16;
}  // namespace kvr_control

}  // namespace vantrel::vxd
