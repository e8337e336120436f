// The drive database: one row per known drive model or vendor family, in matching order.
#include "devices/drive_database.h"

#include <array>
#include <cstring>

namespace vantrel::devices {

namespace {

constexpr DriveDatabaseRow kRows[] = {
    {3000, "Elms", "Elms    ", 1, "DVL             ", 4, 0, -1},
    {1, "Sony", "SONY    ", 1, "CD-ROM CDU-561  ", 1, 0, -1},
    {1, "Sony", "SONY    ", 1, "CD-ROM CDU-800  ", 1, 0, -1},
    {1, "Sony", "SONY    ", 1, "CD-ROM CDU 561  ", 1, 0, -1},
    {1, "Sony", "SONY    ", 1, "CD-ROM CDU-55S  ", 1, 0, -1},
    {1, "Sony", "SONY    ", 0, "", 1, 0, 1},
    {1, "Sony", "SONY    ", 0, "", 1, 0, 2},
    {1, "Sony", "SONY    ", 0, "", 1, 0, 3},
    {5, "Sony", "SONY    ", 0, "", 1, 4, 0},
    {5, "Mitsumi", "MITSUMI ", 0, "", 1, 6, 0},
    {3, "Plextor", "PLEXTOR ", 0, "", 1, 1, -1},
    {3, "Pioneer", "PIONEER ", 1, "CD-ROM DR-104X  ", 1, 1, -1},
    {3, "Plextor", "PLEXTOR ", 1, "CD-ROM PX-6XCS  ", 1, 2, -1},
    {8, "TEAC", "TEAC    ", 0, "", 1, 0, 1},
    {8, "TEAC", "TEAC    ", 0, "", 1, 0, 2},
    {8, "TEAC", "TEAC    ", 0, "", 1, 0, 3},
    {4, "Pioneer", "PIONEER ", 0, "", 1, 0, 1},
    {4, "Pioneer", "PIONEER ", 0, "", 1, 0, 2},
    {4, "Pioneer", "PIONEER ", 0, "", 1, 0, 3},
    {6, "Pioneer", "PIONEER ", 1, "CD-ROM DR-U16S  ", 1, 0, -1},
    {10, "Pioneer", "PIONEER ", 1, "CD-ROM DR-A12X  ", 1, 1, -1},
    {7, "NEC", "NEC     ", 0, "", 1, 0, 1},
    {7, "NEC", "NEC     ", 0, "", 1, 0, 2},
    {7, "NEC", "NEC     ", 0, "", 1, 0, 3},
    {2, "Toshiba", "TOSHIBA ", 1, "CD-ROM XM-3401TA", 1, 2, -1},
    {2, "Toshiba", "TOSHIBA ", 1, "CD-ROM XM-5201TA", 1, 3, -1},
    {2, "Toshiba", "TOSHIBA ", 1, "CD-ROM XM-4101TA", 1, 3, -1},
    {2, "Toshiba", "TOSHIBA ", 1, "CD-ROM XM-3501TA", 1, 4, -1},
    {2, "Toshiba", "TOSHIBA ", 1, "CD-ROM XM-5301TA", 1, 4, -1},
    {2, "Toshiba", "TOSHIBA ", 1, "CD-ROM XM-3601TA", 1, 4, -1},
    {2, "Toshiba", "TOSHIBA ", 1, "CD-ROM XM-3701TA", 1, 4, -1},
    {2, "Toshiba", "TOSHIBA ", 1, "CD-ROM XM-5401TA", 1, 4, -1},
    {2, "Toshiba", "TOSHIBA ", 0, "", 1, 5, 1},
    {2, "Toshiba", "TOSHIBA ", 0, "", 1, 5, 2},
    {2, "Toshiba", "TOSHIBA ", 0, "", 1, 5, 3},
    {5, "Toshiba", "TOSHIBA ", 1, "CD-ROM XM-6102B ", 1, 2, -1},
    {5, "Samsung", "SAMSUNG ", 1, "CD-ROM SCR-2431 ", 1, 1, -1},
    {5, "Samsung", "SAMSUNG ", 0, "", 1, 1, 0},
    {5, "Creative", "CREATIVE", 1, "CD2423E NC101   ", 1, 3, -1},
    {5, "LG Elect", "   LG   ", 0, "", 1, 5, 0},
    {9, "Nakamichi", "NRC     ", 1, "MJ-4.8S         ", 1, 0, -1},
    {9, "Nakamichi", "NAKAMICH", 1, "MJ-4.8S         ", 1, 0, -1},
    {9, "Nakamichi", "NRC     ", 1, "MBR-7.4         ", 1, 1, -1},
    {9, "Nakamichi", "NAKAMICH", 1, "MBR-7.4         ", 1, 1, -1},
    {1006, "SAF", "HTDC    ", 1, "CD-R2000        ", 2, 1, -1},
    {1006, "Sony", "SONY    ", 1, "CD-R   CDU920S  ", 2, 1, -1},
    {1006, "SAF", "SAF     ", 1, "CD-R2004        ", 2, 2, -1},
    {1006, "Sony", "SONY    ", 1, "CD-R   CDU924S  ", 2, 2, -1},
    {1006, "Sony", "SONY    ", 1, "CD-R   CDU926S  ", 2, 3, -1},
    {1006, "SAF", "SAF     ", 1, "CD-R2006        ", 2, 3, -1},
    {1015, "Sony", "SONY    ", 1, "CD-R   CDU948S  ", 2, 1, -1},
    {1000, "Philips", "IMS     ", 0, "", 2, 0, -1},
    {1000, "Mitsumi", "MITSUMI ", 1, "CD-R CR-2401TS  ", 2, 0, -1},
    {1000, "HP", "HP      ", 1, "C4324/C4325     ", 2, 0, -1},
    {1001, "Philips", "IMS     ", 1, "CDD2600         ", 2, 0, -1},
    {1001, "Philips", "PHILIPS ", 1, "CDD2600         ", 2, 0, -1},
    {1001, "HP", "HP      ", 1, "CD-Writer 6020  ", 2, 0, -1},
    {1002, "Yamaha", "YAMAHA  ", 1, "CDR100          ", 2, 1, -1},
    {1002, "Yamaha", "YAMAHA  ", 1, "CDR102          ", 2, 2, -1},
    {1010, "Yamaha", "YAMAHA  ", 1, "CDR200t         ", 2, 2, -1},
    {1010, "Yamaha", "YAMAHA  ", 1, "CDR400t         ", 2, 1, -1},
    {1010, "Yamaha", "YAMAHA  ", 1, "CDR400c         ", 2, 1, -1},
    {1010, "SAF", "SAF     ", 1, "CD-R4006        ", 2, 1, -1},
    {1004, "Pinnacle", "PINNACLE", 1, "RCD5040         ", 2, 4, -1},
    {1004, "Pinnacle", "PINNACLE", 1, "RCD5020         ", 2, 3, -1},
    {1004, "Pinnacle", "PINNACLE", 1, "RCD-1000        ", 2, 3, -1},
    {1004, "JVC", "JVC     ", 1, "XR-W2001        ", 2, 3, -1},
    {1004, "SAF", "SAF     ", 1, "CD-R2006PLUS    ", 2, 5, -1},
    {1004, "JVC", "JVC     ", 1, "XR-W2010        ", 2, 4, -1},
    {1004, "JVC", "JVC     ", 1, "R2626           ", 2, 5, -1},
    {1004, "TEAC", "TEAC    ", 1, "CD-R50S-000     ", 2, 1, -1},
    {1004, "Pinnacle", "PINNACLE", 1, "RCD 4X4         ", 2, 1, -1},
    {1004, "TEAC", "TEAC    ", 1, "CD-R55S         ", 2, 2, -1},
    {1004, "Pinnacle", "PINNACLE", 1, "RCD4X12         ", 2, 2, -1},
    {1004, "Traxdata", "Traxdata", 1, "CDR4120         ", 2, 2, -1},
    {1004, "SAF", "SAF     ", 1, "CD-R4012        ", 2, 2, -1},
    {1005, "Pioneer", "PIONEER ", 1, "CD-WO DW-S114X  ", 2, 0, -1},
    {1008, "Ricoh", "RICOH   ", 1, "RO-1420C        ", 2, 0, -1},
    {1008, "Plextor", "PLEXTOR ", 1, "CD-R   PX-R24CS ", 2, 0, -1},
    {1013, "Mitsumi", "MITSUMI ", 1, "CR-2600TE       ", 2, 1, -1},
    {1013, "Mitsumi", "MITSUMI ", 1, "CR-2801TE       ", 2, 2, -1},
    {1016, "Mitsumi", "MITSUMI ", 1, "CR-4801TE       ", 2, 1, -1},
    {1014, "Sony", "SONY    ", 1, "CD-R   CDU928E  ", 2, 1, -1},
    {1009, "Yamaha", "YAMAHA  ", 1, "CDR401t         ", 2, 1, -1},
    {1011, "Plextor", "PLEXTOR ", 1, "CD-R   PX-R412C ", 2, 0, -1},
    {1018, "Plextor", "PLEXTOR ", 1, "CD-R   PX-R820T ", 2, 0, -1},
    {1012, "Panasonic", "MATSHITA", 1, "CD-R   CW-7502  ", 2, 0, -1},
    {1019, "Panasonic", "MATSHITA", 1, "CD-R   CW-7582  ", 2, 0, -1},
    {1017, "SAF", "SAF     ", 1, "CD-R8020        ", 2, 0, -1},
    {1017, "That's Write", "CARAVELL", 1, "CD-R CDR-N820S  ", 2, 0, -1},
    {2001, "Ricoh", "RICOH   ", 1, "MP6200S         ", 3, 0, -1},
    {2001, "Ricoh", "RICOH   ", 1, "MP6201S         ", 3, 0, -1},
    {2001, "Philips", "PHILIPS ", 1, "OMNIWRITER26    ", 3, 0, -1},
    {2001, "Pinnacle", "PINNACLE", 1, "RCDW226         ", 3, 0, -1},
    {2001, "Memorex", "        ", 1, "CRW620          ", 3, 0, -1},
    {2008, "Ricoh", "RICOH   ", 1, "MP6200A         ", 3, 0, -1},
    {2008, "Acer", "ACER    ", 1, "MP6206A         ", 3, 0, -1},
    {2007, "HP", "HP      ", 1, "CD-Writer+ 8100 ", 3, 0, -1},
    {2003, "HP", "HP      ", 1, "CD-Writer+ 7200 ", 3, 0, -1},
    {2003, "HP", "HP      ", 1, "CD-Writer+ 7100 ", 3, 0, -1},
    {2003, "Philips", "PHILIPS ", 1, "CDD3610 CD-R/RW ", 3, 0, -1},
    {2003, "Generic", "IDE-CD  ", 1, "ReWritable-2x2x6", 3, 0, -1},
    {2003, "Traxdata", "Traxdata", 1, "CDRW2260+       ", 3, 0, -1},
    {2003, "Memorex", "Memorex ", 1, "CRW-1622        ", 3, 0, -1},
    {2004, "Yamaha", "YAMAHA  ", 1, "CRW4001         ", 3, 2, -1},
    {2004, "Yamaha", "YAMAHA  ", 1, "CRW4261         ", 3, 3, -1},
    {2004, "Yamaha", "YAMAHA  ", 1, "CRW2216E        ", 3, 4, -1},
    {2004, "Yamaha", "YAMAHA  ", 1, "CRW4416E        ", 3, 5, -1},
    {2005, "Yamaha", "YAMAHA  ", 1, "CRW2216S        ", 3, 5, -1},
    {2005, "Yamaha", "YAMAHA  ", 1, "CRW2260         ", 3, 4, -1},
    {2005, "Traxdata", "TRAXDATA", 1, "CDRW2260 PRO    ", 3, 4, -1},
    {2005, "Yamaha", "YAMAHA  ", 1, "CRW4260         ", 3, 3, -1},
    {2005, "Traxdata", "TRAXDATA", 1, "CDRW4260 PRO    ", 3, 3, -1},
    {2005, "Yamaha", "YAMAHA  ", 1, "CRW4416S        ", 3, 6, -1},
    {2006, "SAF", "SAF     ", 1, "CD-RW226        ", 3, 6, -1},
    {2006, "JVC", "JVC     ", 1, "XR-W2040        ", 3, 6, -1},
    {2006, "JVC", "JVC     ", 1, "XR-W2042        ", 3, 6, -1},
    {5002, "Pioneer", "PIONEER ", 1, "CD-ROM DVD_A01  ", 6, 0, -1},
    {6002, "Pioneer", "PIONEER ", 1, "DVD-R DVR-S101  ", 7, 0, -1},
    // The virtual drives of this system's own SCSI bus. The recorder speaks the generic
    // SCSI MMC command set with a standard cue sheet and BLANK, the reader plain MMC.
    {kVirtualRecorderClass, "Vantrel", "VANTREL ", 1, "VIRTUAL CD-RW   ", 3, kVirtualRecorderVariant, -1},
    {kVirtualReaderClass, "Vantrel", "VANTREL ", 1, "VIRTUAL CD-ROM  ", 1, 0, -1},
};

static_assert(sizeof(kRows) / sizeof(kRows[0]) == kClassicDriveRows + 2);

}  // namespace

std::span<const DriveDatabaseRow> DriveDatabase() { return kRows; }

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

const DriveDatabaseRow* MatchDriveDatabase(const std::uint8_t* inquiry, std::size_t length, int ansi_version) {
    if (inquiry == nullptr || length < 32) return nullptr;
    const auto* vendor = inquiry + 8;
    const auto* product = inquiry + 16;
    auto vendor_matches = [&](const DriveDatabaseRow& row) { return std::memcmp(row.vendor, vendor, 8) == 0; };
    for (const auto& row : kRows) {
        if (row.match_mode == static_cast<int>(MatchMode::kExactProduct) && vendor_matches(row) &&
            std::strlen(row.product) == 16 && std::memcmp(row.product, product, 16) == 0)
            return &row;
    }
    for (const auto& row : kRows) {
        const std::size_t n = std::strlen(row.product);
        if (row.match_mode == static_cast<int>(MatchMode::kProductPrefix) && vendor_matches(row) && n <= 16 &&
            std::memcmp(row.product, product, n) == 0)
            return &row;
    }
    for (const auto& row : kRows) {
        if (row.match_mode == static_cast<int>(MatchMode::kVendorAndVersion) && vendor_matches(row) &&
            (row.ansi_version == -1 || row.ansi_version == ansi_version))
            return &row;
    }
    return nullptr;
}

std::string CollapseBlankRuns(std::string_view product) {
    if (product.size() < 4) return std::string(product);
    std::string out;
    out.reserve(product.size());
    for (char c : product) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
    }
    return out;
}

}  // namespace vantrel::devices
