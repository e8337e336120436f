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
inline constexpr int kOtherOptical = 8;  // no row gives it, yet the CD-ROM unit takes it
}  // namespace device_kind

// Drive classes: the command set a unit is driven with. Each name is the drive family the
// class was made for; classes that share an implementation are listed with it.
namespace drive_class {
inline constexpr int kNone = 0;
// CD-ROM drives.
inline constexpr int kScsi2CdRom = 1;        // the generic SCSI-2 reader
inline constexpr int kToshibaCdRom = 2;
inline constexpr int kPlextorCdRom = 3;
inline constexpr int kPioneerCdRom = 4;
inline constexpr int kAtapiCdRom = 5;        // the generic ATAPI MMC reader
inline constexpr int kScsi3CdRom = 6;        // the generic SCSI-3 MMC reader
inline constexpr int kNecCdRom = 7;
inline constexpr int kTeacCdRom = 8;
inline constexpr int kNakamichiChanger = 9;
inline constexpr int kPioneerAtapiCdRom = 10;
// CD-R recorders.
inline constexpr int kPhilipsCdr = 1000;     // the Philips command set
inline constexpr int kPhilipsCdd2600 = 1001;
inline constexpr int kYamahaCdr100 = 1002;   // the Yamaha command set
inline constexpr int kJvcCdr = 1004;         // the JVC command set; shared with kJvcCdrw
inline constexpr int kPioneerCdr = 1005;     // the Pioneer command set
inline constexpr int kSonyCdr = 1006;        // the Sony command set
inline constexpr int kRicohCdr = 1008;       // the Ricoh command set
inline constexpr int kYamahaAtapiCdr = 1009; // ATAPI MMC with cue sheet; shared with kYamahaAtapiCdrw
inline constexpr int kYamahaScsiCdr = 1010;  // SCSI MMC; shared with kYamahaScsiCdrw
inline constexpr int kPlextorPxR412 = 1011;
inline constexpr int kPanasonicCw7502 = 1012;
inline constexpr int kMitsumiCr2600 = 1013;
inline constexpr int kSonyCdu928 = 1014;
inline constexpr int kSonyCdu948 = 1015;
inline constexpr int kMitsumiCr4801 = 1016;
inline constexpr int kSafCdr8020 = 1017;
inline constexpr int kPlextorPxR820 = 1018;
inline constexpr int kPanasonicCw7582 = 1019;
// CD-RW recorders.
inline constexpr int kRicohMp6200S = 2001;
inline constexpr int kHpCdWriterPlus7200 = 2003;  // raw Disc-At-Once with host-made P-Q subcode
inline constexpr int kYamahaAtapiCdrw = 2004;
inline constexpr int kYamahaScsiCdrw = 2005;
inline constexpr int kJvcCdrw = 2006;
inline constexpr int kHpCdWriterPlus8100 = 2007;
inline constexpr int kRicohMp6200A = 2008;
// Other devices the database knows.
inline constexpr int kElmsJukebox = 3000;
inline constexpr int kPioneerDvdRom = 5002;  // read with the generic ATAPI MMC reader
inline constexpr int kPioneerDvdR = 6002;
// No row gives it: a recorder no row names that reports writing CD-R or CD-RW (a drive of
// today), run by the generic MMC writer with the speeds the drive reports.
inline constexpr int kGenericMmcRecorder = 2100;
}  // namespace drive_class

// Text shown for a device kind ("CD-ROM", "CD-R", ...); "unknown" for others.
std::string_view DeviceKindName(int kind);

enum class MatchMode : int { kVendorAndVersion = 0, kExactProduct = 1, kProductPrefix = 2 };

// The ANSI version of a vendor-and-version row that matches any version.
inline constexpr int kAnyAnsiVersion = -1;

struct DriveDatabaseRow {
    int drive_class;
    const char* display_vendor;  // up to 14 characters
    const char* vendor;          // exactly 8 characters, blank padded
    int match_mode;              // MatchMode
    const char* product;         // 16 characters, blank padded; empty in mode 0 rows
    int device_kind;
    int model_variant;
    int ansi_version;  // mode 0 rows: 0-3, or kAnyAnsiVersion
};

// Every row in table order: the 119 rows of the drive families, then the rows of the
// virtual drives of this system.
std::span<const DriveDatabaseRow> DriveDatabase();
inline constexpr std::size_t kClassicDriveRows = 119;

// Drive classes bound to the virtual drives (see the rows at the end of the table).
inline constexpr int kVirtualRecorderClass = drive_class::kYamahaScsiCdrw;
inline constexpr int kVirtualRecorderVariant = 6;
inline constexpr int kVirtualReaderClass = drive_class::kScsi3CdRom;

// Whether the drives of a row report the times of the full table of contents (READ TOC format
// 2) in BCD, as the drive objects of every class expect, or in binary as MMC specifies: the
// ATAPI CD-ROM rows (class 5, variants 1-6) and the rows of this system's virtual drives.
bool RowReportsTocTimesInBcd(const DriveDatabaseRow& row);
bool IsVirtualDriveRow(const DriveDatabaseRow& row);

// The three passes: exact product, product prefix, vendor and ANSI version. `inquiry`
// holds at least 32 bytes. Null when no row matches.
const DriveDatabaseRow* MatchDriveDatabase(const std::uint8_t* inquiry, std::size_t length, int ansi_version);

// The display product: when the text has 4 or more characters every run of blanks
// becomes one blank (a run at the end leaves one trailing blank).
std::string CollapseBlankRuns(std::string_view product);

}  // namespace vantrel::devices
