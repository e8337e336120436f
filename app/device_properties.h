// What the four device property pages show of one unit: its identity and address
// ("Settings"), the table of contents of its disc ("Content"), the writing capabilities of its
// writer class ("Capabilities") and the space on its disc ("General"). Each reader opens its
// own unit on the address, reads what its page shows and closes the unit again; a unit that
// cannot be opened leaves the page's fields empty (the space page shows its no-disc texts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/device_scanner.h"
#include "devices/track_entry.h"

namespace vantrel::app {

inline constexpr char kUnexpectedTocWarning[] =
    "This CD-ROM drive has reported back an unexpected table-of-contents value.\n\nContact Kestrane for assistance.";
inline constexpr char kNoDiscPresent[] = "No disc present";
inline constexpr char kUnknownDiscType[] = "Unknown disc type";
inline constexpr char kNoSize[] = "-------";
inline constexpr char kAllTypesSupported[] = "All track types supported by drive";
inline constexpr int64_t kBlankDiscSectors = 333000;  // what an empty recorder's chart shows as free

struct SettingsPageTexts {
    std::string deviceType, vendor, product, firmware, adapter, target, lun, driveLetter;
};

struct ContentPageTexts {
    struct Row {
        std::string track, type, start, length;
    };
    std::vector<Row> rows;
    // Empty when no disc answered or its table of contents could not be read.
    std::string trackCount, sessionCount, discSize;
    std::string warning;  // kUnexpectedTocWarning when the drive gave an unusable table
};

struct CapabilitiesPageTexts {
    struct Mode {
        std::string support;                  // "Supported by drive" or "Not supported by drive"
        std::vector<std::string> unsupported;  // type names, or kAllTypesSupported alone
        std::string byteOrder;
        std::string ecc;  // Disc-At-Once only
        bool enabled = false;
    };
    Mode trackAtOnce, discAtOnce;
};

struct SpacePageTexts {
    std::string label, type;
    std::string used, usedShort, free, freeShort, capacity, capacityShort;
    // What the "Space" chart draws.
    int64_t usedBytes = 0, freeBytes = 0;
};

// The sessions of a table of contents: the first session counts, then one more for every
// change of the session number along the list.
int CountSessions(const std::vector<devices::CTrackEntry>& tracks);

SettingsPageTexts ReadSettingsPage(const devices::CDeviceRecord& unit);
ContentPageTexts ReadContentPage(const devices::CDeviceRecord& unit);
CapabilitiesPageTexts ReadCapabilitiesPage(const devices::CDeviceRecord& unit);
SpacePageTexts ReadSpacePage(const devices::CDeviceRecord& unit);

}  // namespace vantrel::app
