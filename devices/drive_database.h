// The built-in drive database and the matching that turns INQUIRY data into a device
// kind, a drive class and a model variant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantrel::devices {

// Device kinds.
namespace device_kind {
inline constexpr int kNone = 0;
inline constexpr int kCdrom = 1;
inline constexpr int kCdr = 2;
inline constexpr int kCdrw = 3;
inline constexpr int kJukebox = 4;
inline constexpr int kHardDisk = 5;
inline constexpr int kDvdRom = 6;
inline constexpr int kDvdR = 7;
}  // namespace device_kind

// Text shown for a device kind ("CD-ROM", "CD-R", ...); "unknown" for others.
std::string_view DeviceKindName(int kind);

enum class MatchMode : int { kVendorAndVersion = 0, kExactProduct = 1, kProductPrefix = 2 };

struct DriveDatabaseRow {
    int drive_class;
    const char* display_vendor;  // up to 14 characters
    const char* vendor;          // exactly 8 characters, blank padded
    int match_mode;              // MatchMode
    const char* product;         // 16 characters, blank padded; empty in mode 0 rows
    int device_kind;
    int model_variant;
    int ansi_version;  // mode 0 rows: 0-3, or -1 for any version
};

// Every row in table order: the 119 rows of the drive families, then the rows of the
// virtual drives of this system.
std::span<const DriveDatabaseRow> DriveDatabase();
inline constexpr std::size_t kClassicDriveRows = 119;

// Drive classes bound to the virtual drives (see the rows at the end of the table).
inline constexpr int kVirtualRecorderClass = 2005;
inline constexpr int kVirtualRecorderVariant = 6;
inline constexpr int kVirtualReaderClass = 6;

// The three passes: exact product, product prefix, vendor and ANSI version. `inquiry`
// holds at least 32 bytes. Null when no row matches.
const DriveDatabaseRow* MatchDriveDatabase(const std::uint8_t* inquiry, std::size_t length, int ansi_version);

// The display product: when the text has 4 or more characters every run of blanks
// becomes one blank (a run at the end leaves one trailing blank).
std::string CollapseBlankRuns(std::string_view product);

}  // namespace vantrel::devices
