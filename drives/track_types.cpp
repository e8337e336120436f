// The track-type table.
#include "drives/track_types.h"

#include <array>

#include "cdformat/sector_sizes.h"

namespace vantrel::drives {

namespace {
// Indexed by type code, so the order must follow the track_type constants 0-16.
constexpr std::array<std::string_view, kTrackTypeCount> kNames = {
    "Audio",
    "CD-ROM Mode 1",
    "CD-ROM Mode 1 Raw",
    "CD-ROM Mode 2",
    "CD-ROM Mode 2 Raw",
    "XA Mode 2 Form 1",
    "XA Mode 2 Form 2",
    "XA Mode 2 Mix",
    "XA Mode 2 Raw",
    "Audio with P-Q Subcode",
    "Audio with P-W Subcode",
    "CD-ROM Mode 1 Raw with P-Q Subcode",
    "CD-ROM Mode 1 Raw with P-W Subcode",
    "CD-ROM Mode 2 Raw with P-Q Subcode",
    "CD-ROM Mode 2 Raw with P-W Subcode",
    "XA Mode 2 Raw with P-Q Subcode",
    "XA Mode 2 Raw with P-W Subcode",
};

// Bounds the index for kNames; for example, 17 and -1 both fail here and their name is empty.
bool Known(int type) { return type >= 0 && type < kTrackTypeCount; }
}  // namespace

std::string_view TrackTypeName(int type) { return Known(type) ? kNames[static_cast<std::size_t>(type)] : ""; }

int TrackTypeSectorSize(int type) {
    switch (type) {
        // Audio and the three raw types fill the whole 2352-byte sector; the subcode types 9-16
        // fall to the default 0.
        case 0: case 2: case 4: case 8: return cdformat::kRawSectorSize;
        case 1: case 5: return cdformat::kMode1DataSize;
        case 3: return cdformat::kMode2DataSize;
        case 6: return cdformat::kForm2DataSize;
        case 7: return cdformat::kXaBlockSize;
        default: return 0;
    }
}

int TrackTypeDataForm(int type) {
    // Only 0, 1 and 2 are singled out, so every other code, unknown ones included (16 or -1, for
    // example), answers 2.
    if (type == 0) return 0;
    if (type == 1 || type == 2) return 1;
    return 2;
}

// The subcode types 9-16 all count as raw, alongside the three plain raw types.
bool IsRawTrackType(int type) { return type == 2 || type == 4 || type == 8 || (type >= 9 && type <= 16); }
bool IsXaTrackType(int type) { return (type >= 5 && type <= 8) || type == 15 || type == 16; }
bool HasPqSubcode(int type) { return type == 9 || type == 11 || type == 13 || type == 15; }
bool HasPwSubcode(int type) { return type == 10 || type == 12 || type == 14 || type == 16; }

}  // namespace vantrel::drives
