// The drive database: one row per known drive model or vendor family, in matching order.
#include "devices/drive_database.h"

#include <array>
#include <cstring>

namespace vantrel::devices {

namespace {

namespace dc = drive_class;
namespace dk = device_kind;
// The table stores the match mode as a plain int, so these int copies of the enum values keep each
// row short; MatchDriveDatabase compares row.match_mode against the same casts.
constexpr int kExact = static_cast<int>(MatchMode::kExactProduct);
constexpr int kByVersion = static_cast<int>(MatchMode::kVendorAndVersion);
// kAny (-1) in the last column lets a vendor-and-version row match every ANSI version;
// exact-product rows also carry it, but their pass never reads the version.
constexpr int kAny = kAnyAnsiVersion;

// Fields in order: drive class, display vendor, 8-byte INQUIRY vendor, match mode, 16-byte INQUIRY
// product, device kind, model variant, ANSI version. Order matters: within each pass of
// MatchDriveDatabase the first matching row wins, and the virtual-drive rows must stay last
// because IsVirtualDriveRow recognises them by position. A vendor with both exact rows and version
// rows reaches its version rows only when no exact row names its product.
constexpr DriveDatabaseRow kRows[] = {
    {dc::kElmsJukebox, "Elms", "Elms    ", kExact, "DVL             ", dk::kJukebox, 0, kAny},
    {dc::kScsi2CdRom, "Sony", "SONY    ", kExact, "CD-ROM CDU-561  ", dk::kCdrom, 0, kAny},
    {dc::kScsi2CdRom, "Sony", "SONY    ", kExact, "CD-ROM CDU-800  ", dk::kCdrom, 0, kAny},
    {dc::kScsi2CdRom, "Sony", "SONY    ", kExact, "CD-ROM CDU 561  ", dk::kCdrom, 0, kAny},
    {dc::kScsi2CdRom, "Sony", "SONY    ", kExact, "CD-ROM CDU-55S  ", dk::kCdrom, 0, kAny},
    {dc::kScsi2CdRom, "Sony", "SONY    ", kByVersion, "", dk::kCdrom, 0, 1},
    {dc::kScsi2CdRom, "Sony", "SONY    ", kByVersion, "", dk::kCdrom, 0, 2},
    {dc::kScsi2CdRom, "Sony", "SONY    ", kByVersion, "", dk::kCdrom, 0, 3},
    {dc::kAtapiCdRom, "Sony", "SONY    ", kByVersion, "", dk::kCdrom, 4, 0},
    {dc::kAtapiCdRom, "Mitsumi", "MITSUMI ", kByVersion, "", dk::kCdrom, 6, 0},
    {dc::kPlextorCdRom, "Plextor", "PLEXTOR ", kByVersion, "", dk::kCdrom, 1, kAny},
    {dc::kPlextorCdRom, "Pioneer", "PIONEER ", kExact, "CD-ROM DR-104X  ", dk::kCdrom, 1, kAny},
    {dc::kPlextorCdRom, "Plextor", "PLEXTOR ", kExact, "CD-ROM PX-6XCS  ", dk::kCdrom, 2, kAny},
    {dc::kTeacCdRom, "TEAC", "TEAC    ", kByVersion, "", dk::kCdrom, 0, 1},
    {dc::kTeacCdRom, "TEAC", "TEAC    ", kByVersion, "", dk::kCdrom, 0, 2},
    {dc::kTeacCdRom, "TEAC", "TEAC    ", kByVersion, "", dk::kCdrom, 0, 3},
    {dc::kPioneerCdRom, "Pioneer", "PIONEER ", kByVersion, "", dk::kCdrom, 0, 1},
    {dc::kPioneerCdRom, "Pioneer", "PIONEER ", kByVersion, "", dk::kCdrom, 0, 2},
    {dc::kPioneerCdRom, "Pioneer", "PIONEER ", kByVersion, "", dk::kCdrom, 0, 3},
    {dc::kScsi3CdRom, "Pioneer", "PIONEER ", kExact, "CD-ROM DR-U16S  ", dk::kCdrom, 0, kAny},
    {dc::kPioneerAtapiCdRom, "Pioneer", "PIONEER ", kExact, "CD-ROM DR-A12X  ", dk::kCdrom, 1, kAny},
    {dc::kNecCdRom, "NEC", "NEC     ", kByVersion, "", dk::kCdrom, 0, 1},
    {dc::kNecCdRom, "NEC", "NEC     ", kByVersion, "", dk::kCdrom, 0, 2},
    {dc::kNecCdRom, "NEC", "NEC     ", kByVersion, "", dk::kCdrom, 0, 3},
    {dc::kToshibaCdRom, "Toshiba", "TOSHIBA ", kExact, "CD-ROM XM-3401TA", dk::kCdrom, 2, kAny},
    {dc::kToshibaCdRom, "Toshiba", "TOSHIBA ", kExact, "CD-ROM XM-5201TA", dk::kCdrom, 3, kAny},
    {dc::kToshibaCdRom, "Toshiba", "TOSHIBA ", kExact, "CD-ROM XM-4101TA", dk::kCdrom, 3, kAny},
    {dc::kToshibaCdRom, "Toshiba", "TOSHIBA ", kExact, "CD-ROM XM-3501TA", dk::kCdrom, 4, kAny},
    {dc::kToshibaCdRom, "Toshiba", "TOSHIBA ", kExact, "CD-ROM XM-5301TA", dk::kCdrom, 4, kAny},
    {dc::kToshibaCdRom, "Toshiba", "TOSHIBA ", kExact, "CD-ROM XM-3601TA", dk::kCdrom, 4, kAny},
    {dc::kToshibaCdRom, "Toshiba", "TOSHIBA ", kExact, "CD-ROM XM-3701TA", dk::kCdrom, 4, kAny},
    {dc::kToshibaCdRom, "Toshiba", "TOSHIBA ", kExact, "CD-ROM XM-5401TA", dk::kCdrom, 4, kAny},
    {dc::kToshibaCdRom, "Toshiba", "TOSHIBA ", kByVersion, "", dk::kCdrom, 5, 1},
    {dc::kToshibaCdRom, "Toshiba", "TOSHIBA ", kByVersion, "", dk::kCdrom, 5, 2},
    {dc::kToshibaCdRom, "Toshiba", "TOSHIBA ", kByVersion, "", dk::kCdrom, 5, 3},
    {dc::kAtapiCdRom, "Toshiba", "TOSHIBA ", kExact, "CD-ROM XM-6102B ", dk::kCdrom, 2, kAny},
    {dc::kAtapiCdRom, "Samsung", "SAMSUNG ", kExact, "CD-ROM SCR-2431 ", dk::kCdrom, 1, kAny},
    {dc::kAtapiCdRom, "Samsung", "SAMSUNG ", kByVersion, "", dk::kCdrom, 1, 0},
    {dc::kAtapiCdRom, "Creative", "CREATIVE", kExact, "CD2423E NC101   ", dk::kCdrom, 3, kAny},
    {dc::kAtapiCdRom, "LG Elect", "   LG   ", kByVersion, "", dk::kCdrom, 5, 0},
    {dc::kNakamichiChanger, "Nakamichi", "NRC     ", kExact, "MJ-4.8S         ", dk::kCdrom, 0, kAny},
    {dc::kNakamichiChanger, "Nakamichi", "NAKAMICH", kExact, "MJ-4.8S         ", dk::kCdrom, 0, kAny},
    {dc::kNakamichiChanger, "Nakamichi", "NRC     ", kExact, "MBR-7.4         ", dk::kCdrom, 1, kAny},
    {dc::kNakamichiChanger, "Nakamichi", "NAKAMICH", kExact, "MBR-7.4         ", dk::kCdrom, 1, kAny},
    {dc::kSonyCdr, "SAF", "HTDC    ", kExact, "CD-R2000        ", dk::kCdr, 1, kAny},
    {dc::kSonyCdr, "Sony", "SONY    ", kExact, "CD-R   CDU920S  ", dk::kCdr, 1, kAny},
    {dc::kSonyCdr, "SAF", "SAF     ", kExact, "CD-R2004        ", dk::kCdr, 2, kAny},
    {dc::kSonyCdr, "Sony", "SONY    ", kExact, "CD-R   CDU924S  ", dk::kCdr, 2, kAny},
    {dc::kSonyCdr, "Sony", "SONY    ", kExact, "CD-R   CDU926S  ", dk::kCdr, 3, kAny},
    {dc::kSonyCdr, "SAF", "SAF     ", kExact, "CD-R2006        ", dk::kCdr, 3, kAny},
    {dc::kSonyCdu948, "Sony", "SONY    ", kExact, "CD-R   CDU948S  ", dk::kCdr, 1, kAny},
    {dc::kPhilipsCdr, "Philips", "IMS     ", kByVersion, "", dk::kCdr, 0, kAny},
    {dc::kPhilipsCdr, "Mitsumi", "MITSUMI ", kExact, "CD-R CR-2401TS  ", dk::kCdr, 0, kAny},
    {dc::kPhilipsCdr, "HP", "HP      ", kExact, "C4324/C4325     ", dk::kCdr, 0, kAny},
    {dc::kPhilipsCdd2600, "Philips", "IMS     ", kExact, "CDD2600         ", dk::kCdr, 0, kAny},
    {dc::kPhilipsCdd2600, "Philips", "PHILIPS ", kExact, "CDD2600         ", dk::kCdr, 0, kAny},
    {dc::kPhilipsCdd2600, "HP", "HP      ", kExact, "CD-Writer 6020  ", dk::kCdr, 0, kAny},
    {dc::kYamahaCdr100, "Yamaha", "YAMAHA  ", kExact, "CDR100          ", dk::kCdr, 1, kAny},
    {dc::kYamahaCdr100, "Yamaha", "YAMAHA  ", kExact, "CDR102          ", dk::kCdr, 2, kAny},
    {dc::kYamahaScsiCdr, "Yamaha", "YAMAHA  ", kExact, "CDR200t         ", dk::kCdr, 2, kAny},
    {dc::kYamahaScsiCdr, "Yamaha", "YAMAHA  ", kExact, "CDR400t         ", dk::kCdr, 1, kAny},
    {dc::kYamahaScsiCdr, "Yamaha", "YAMAHA  ", kExact, "CDR400c         ", dk::kCdr, 1, kAny},
    {dc::kYamahaScsiCdr, "SAF", "SAF     ", kExact, "CD-R4006        ", dk::kCdr, 1, kAny},
    {dc::kJvcCdr, "Pinnacle", "PINNACLE", kExact, "RCD5040         ", dk::kCdr, 4, kAny},
    {dc::kJvcCdr, "Pinnacle", "PINNACLE", kExact, "RCD5020         ", dk::kCdr, 3, kAny},
    {dc::kJvcCdr, "Pinnacle", "PINNACLE", kExact, "RCD-1000        ", dk::kCdr, 3, kAny},
    {dc::kJvcCdr, "JVC", "JVC     ", kExact, "XR-W2001        ", dk::kCdr, 3, kAny},
    {dc::kJvcCdr, "SAF", "SAF     ", kExact, "CD-R2006PLUS    ", dk::kCdr, 5, kAny},
    {dc::kJvcCdr, "JVC", "JVC     ", kExact, "XR-W2010        ", dk::kCdr, 4, kAny},
    {dc::kJvcCdr, "JVC", "JVC     ", kExact, "R2626           ", dk::kCdr, 5, kAny},
    {dc::kJvcCdr, "TEAC", "TEAC    ", kExact, "CD-R50S-000     ", dk::kCdr, 1, kAny},
    {dc::kJvcCdr, "Pinnacle", "PINNACLE", kExact, "RCD 4X4         ", dk::kCdr, 1, kAny},
    {dc::kJvcCdr, "TEAC", "TEAC    ", kExact, "CD-R55S         ", dk::kCdr, 2, kAny},
    {dc::kJvcCdr, "Pinnacle", "PINNACLE", kExact, "RCD4X12         ", dk::kCdr, 2, kAny},
    {dc::kJvcCdr, "Traxdata", "Traxdata", kExact, "CDR4120         ", dk::kCdr, 2, kAny},
    {dc::kJvcCdr, "SAF", "SAF     ", kExact, "CD-R4012        ", dk::kCdr, 2, kAny},
    {dc::kPioneerCdr, "Pioneer", "PIONEER ", kExact, "CD-WO DW-S114X  ", dk::kCdr, 0, kAny},
    {dc::kRicohCdr, "Ricoh", "RICOH   ", kExact, "RO-1420C        ", dk::kCdr, 0, kAny},
    {dc::kRicohCdr, "Plextor", "PLEXTOR ", kExact, "CD-R   PX-R24CS ", dk::kCdr, 0, kAny},
    {dc::kMitsumiCr2600, "Mitsumi", "MITSUMI ", kExact, "CR-2600TE       ", dk::kCdr, 1, kAny},
    {dc::kMitsumiCr2600, "Mitsumi", "MITSUMI ", kExact, "CR-2801TE       ", dk::kCdr, 2, kAny},
    {dc::kMitsumiCr4801, "Mitsumi", "MITSUMI ", kExact, "CR-4801TE       ", dk::kCdr, 1, kAny},
    {dc::kSonyCdu928, "Sony", "SONY    ", kExact, "CD-R   CDU928E  ", dk::kCdr, 1, kAny},
    {dc::kYamahaAtapiCdr, "Yamaha", "YAMAHA  ", kExact, "CDR401t         ", dk::kCdr, 1, kAny},
    {dc::kPlextorPxR412, "Plextor", "PLEXTOR ", kExact, "CD-R   PX-R412C ", dk::kCdr, 0, kAny},
    {dc::kPlextorPxR820, "Plextor", "PLEXTOR ", kExact, "CD-R   PX-R820T ", dk::kCdr, 0, kAny},
    {dc::kPanasonicCw7502, "Panasonic", "MATSHITA", kExact, "CD-R   CW-7502  ", dk::kCdr, 0, kAny},
    {dc::kPanasonicCw7582, "Panasonic", "MATSHITA", kExact, "CD-R   CW-7582  ", dk::kCdr, 0, kAny},
    {dc::kSafCdr8020, "SAF", "SAF     ", kExact, "CD-R8020        ", dk::kCdr, 0, kAny},
    {dc::kSafCdr8020, "That's Write", "CARAVELL", kExact, "CD-R CDR-N820S  ", dk::kCdr, 0, kAny},
    {dc::kRicohMp6200S, "Ricoh", "RICOH   ", kExact, "MP6200S         ", dk::kCdrw, 0, kAny},
    {dc::kRicohMp6200S, "Ricoh", "RICOH   ", kExact, "MP6201S         ", dk::kCdrw, 0, kAny},
    {dc::kRicohMp6200S, "Philips", "PHILIPS ", kExact, "OMNIWRITER26    ", dk::kCdrw, 0, kAny},
    {dc::kRicohMp6200S, "Pinnacle", "PINNACLE", kExact, "RCDW226         ", dk::kCdrw, 0, kAny},
    {dc::kRicohMp6200S, "Memorex", "        ", kExact, "CRW620          ", dk::kCdrw, 0, kAny},
    {dc::kRicohMp6200A, "Ricoh", "RICOH   ", kExact, "MP6200A         ", dk::kCdrw, 0, kAny},
    {dc::kRicohMp6200A, "Acer", "ACER    ", kExact, "MP6206A         ", dk::kCdrw, 0, kAny},
    {dc::kHpCdWriterPlus8100, "HP", "HP      ", kExact, "CD-Writer+ 8100 ", dk::kCdrw, 0, kAny},
    {dc::kHpCdWriterPlus7200, "HP", "HP      ", kExact, "CD-Writer+ 7200 ", dk::kCdrw, 0, kAny},
    {dc::kHpCdWriterPlus7200, "HP", "HP      ", kExact, "CD-Writer+ 7100 ", dk::kCdrw, 0, kAny},
    {dc::kHpCdWriterPlus7200, "Philips", "PHILIPS ", kExact, "CDD3610 CD-R/RW ", dk::kCdrw, 0, kAny},
    {dc::kHpCdWriterPlus7200, "Generic", "IDE-CD  ", kExact, "ReWritable-2x2x6", dk::kCdrw, 0, kAny},
    {dc::kHpCdWriterPlus7200, "Traxdata", "Traxdata", kExact, "CDRW2260+       ", dk::kCdrw, 0, kAny},
    {dc::kHpCdWriterPlus7200, "Memorex", "Memorex ", kExact, "CRW-1622        ", dk::kCdrw, 0, kAny},
    {dc::kYamahaAtapiCdrw, "Yamaha", "YAMAHA  ", kExact, "CRW4001         ", dk::kCdrw, 2, kAny},
    {dc::kYamahaAtapiCdrw, "Yamaha", "YAMAHA  ", kExact, "CRW4261         ", dk::kCdrw, 3, kAny},
    {dc::kYamahaAtapiCdrw, "Yamaha", "YAMAHA  ", kExact, "CRW2216E        ", dk::kCdrw, 4, kAny},
    {dc::kYamahaAtapiCdrw, "Yamaha", "YAMAHA  ", kExact, "CRW4416E        ", dk::kCdrw, 5, kAny},
    {dc::kYamahaScsiCdrw, "Yamaha", "YAMAHA  ", kExact, "CRW2216S        ", dk::kCdrw, 5, kAny},
    {dc::kYamahaScsiCdrw, "Yamaha", "YAMAHA  ", kExact, "CRW2260         ", dk::kCdrw, 4, kAny},
    {dc::kYamahaScsiCdrw, "Traxdata", "TRAXDATA", kExact, "CDRW2260 PRO    ", dk::kCdrw, 4, kAny},
    {dc::kYamahaScsiCdrw, "Yamaha", "YAMAHA  ", kExact, "CRW4260         ", dk::kCdrw, 3, kAny},
    {dc::kYamahaScsiCdrw, "Traxdata", "TRAXDATA", kExact, "CDRW4260 PRO    ", dk::kCdrw, 3, kAny},
    {dc::kYamahaScsiCdrw, "Yamaha", "YAMAHA  ", kExact, "CRW4416S        ", dk::kCdrw, 6, kAny},
    {dc::kJvcCdrw, "SAF", "SAF     ", kExact, "CD-RW226        ", dk::kCdrw, 6, kAny},
    {dc::kJvcCdrw, "JVC", "JVC     ", kExact, "XR-W2040        ", dk::kCdrw, 6, kAny},
    {dc::kJvcCdrw, "JVC", "JVC     ", kExact, "XR-W2042        ", dk::kCdrw, 6, kAny},
    {dc::kPioneerDvdRom, "Pioneer", "PIONEER ", kExact, "CD-ROM DVD_A01  ", dk::kDvdRom, 0, kAny},
    {dc::kPioneerDvdR, "Pioneer", "PIONEER ", kExact, "DVD-R DVR-S101  ", dk::kDvdR, 0, kAny},
    // The virtual drives of this system's own SCSI bus. The recorder speaks the generic
    // SCSI MMC command set with a standard cue sheet and BLANK, the reader plain MMC.
    {kVirtualRecorderClass, "Vantrel", "VANTREL ", kExact, "VIRTUAL CD-RW   ", dk::kCdrw, kVirtualRecorderVariant, kAny},
    {kVirtualReaderClass, "Vantrel", "VANTREL ", kExact, "VIRTUAL CD-ROM  ", dk::kCdrom, 0, kAny},
};

// Ties the table to kClassicDriveRows: IsVirtualDriveRow treats every row from that index on as
// virtual, so adding or removing a drive-family row without raising or lowering the constant stops
// the build instead of misclassifying rows. The +2 counts the recorder and reader rows of the
// virtual drives.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kClassicDriveRows + 2);

}  // namespace

// A view of the static table itself, so rows taken from it keep the addresses IsVirtualDriveRow
// compares.
std::span<const DriveDatabaseRow> DriveDatabase() { return kRows; }

// kNone, kOtherOptical and any value outside the listed kinds fall to the default and read
// "unknown".
std::string_view DeviceKindName(int kind) {
    switch (kind) {
        case device_kind::kCdrom: return "CD-ROM";
        case device_kind::kCdr: return "CD-R";
        case device_kind::kCdrw: return "CD-RW";
        case device_kind::kJukebox: return "jukebox";
        case device_kind::kHardDisk: return "hard drive";
        case device_kind::kDvdRom: return "DVD-ROM";
        case device_kind::kDvdR: return "DVD-R";
        default: return "unknown";
    }
}

// Decides by address, not by content: a row is virtual when it lies in the last two slots of
// kRows. Only a reference into the table, as DriveDatabase and MatchDriveDatabase hand out, can be
// recognised; a copied row with the same fields compares false.
bool IsVirtualDriveRow(const DriveDatabaseRow& row) {
    return &row >= kRows + kClassicDriveRows && &row < kRows + std::size(kRows);
}

// Virtual rows are settled first, so the class test never sees them. Otherwise only class
// kAtapiCdRom with model variant 1 through 6 reports binary: a kAtapiCdRom row with variant 4
// gives false, while a row of any other class, such as kScsi2CdRom, gives true whatever its
// variant.
bool RowReportsTocTimesInBcd(const DriveDatabaseRow& row) {
    if (IsVirtualDriveRow(row)) return false;
    return !(row.drive_class == drive_class::kAtapiCdRom && row.model_variant >= 1 && row.model_variant <= 6);
}

// Precondition: inquiry holds standard INQUIRY data of at least 32 bytes; null or shorter input
// gives null without looking at the table. ansi_version is compared only in the third pass.
const DriveDatabaseRow* MatchDriveDatabase(const std::uint8_t* inquiry, std::size_t length, int ansi_version) {
    if (inquiry == nullptr || length < 32) return nullptr;
    // Bytes 8-15 hold the vendor and 16-31 the product, both blank padded, which is why each row's
    // vendor is 8 characters and its product 16.
    const auto* vendor = inquiry + 8;
    const auto* product = inquiry + 16;
    // Compares all 8 bytes, so padding and case must match exactly: a vendor reported with other
    // blanks or other case matches no row.
    auto vendor_matches = [&](const DriveDatabaseRow& row) { return std::memcmp(row.vendor, vendor, 8) == 0; };
    // First pass: vendor and all 16 product bytes must be equal; the strlen check keeps memcmp
    // from reading past a shorter row string. An exact row therefore wins over every prefix and
    // version row, wherever it stands in the table.
    for (const auto& row : kRows) {
        if (row.match_mode == static_cast<int>(MatchMode::kExactProduct) && vendor_matches(row) &&
            std::strlen(row.product) == 16 && std::memcmp(row.product, product, 16) == 0)
            return &row;
    }
    // Second pass: the row's first n product bytes must open the reported product, so an empty
    // product in such a row would match any product of its vendor. n <= 16 keeps the comparison
    // inside the 16 product bytes.
    for (const auto& row : kRows) {
        const std::size_t n = std::strlen(row.product);
        if (row.match_mode == static_cast<int>(MatchMode::kProductPrefix) && vendor_matches(row) && n <= 16 &&
            std::memcmp(row.product, product, n) == 0)
            return &row;
    }
    // Third pass: vendor only, plus the ANSI version unless the row accepts any. Example: a vendor
    // whose version rows list versions 1, 2 and 3 resolves for those versions, while version 0
    // with no exact product row falls through to null; a row with kAny catches every version of
    // its vendor.
    for (const auto& row : kRows) {
        if (row.match_mode == static_cast<int>(MatchMode::kVendorAndVersion) && vendor_matches(row) &&
            (row.ansi_version == kAnyAnsiVersion || row.ansi_version == ansi_version))
            return &row;
    }
    // Null means the drive is unknown to the database.
    return nullptr;
}

// Only the blank ' ' is collapsed; tabs and other whitespace stay. Example: "CD-R   X9  " becomes
// "CD-R X9 ": the inner run of three and the trailing run of two each shrink to one blank. A
// leading run also keeps one blank, since the first blank is pushed while out is empty.
std::string CollapseBlankRuns(std::string_view product) {
    // Texts of 0 to 3 characters come back unchanged, so "A  " keeps both blanks.
    if (product.size() < 4) return std::string(product);
    std::string out;
    // The result is never longer than the input, so one reservation avoids regrowth.
    out.reserve(product.size());
    for (char c : product) {
        // A blank is dropped only when the last character written is also a blank, which keeps the
        // first blank of each run.
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace vantrel::devices
