// Fixed properties and names of the virtual disc records.
#include "emu/disc/disc_model.h"

#include <iterator>

namespace vantrel::emu {

namespace {
// Lead-in starts as ATIP reports them on typical media: 97:27:00, 97:26:66, 97:20:00.
constexpr DiscKindProfile kProfiles[] = {
    {"CD-ROM", "cdrom", false, false, 0, -150},
    {"CD-R 74 min", "cdr74", true, false, 333000, -11625},
    {"CD-R 80 min", "cdr80", true, false, 360000, -11634},
    {"CD-RW 74 min", "cdrw74", true, true, 333000, -12150},
    {"CD-RW 80 min", "cdrw80", true, true, 360000, -12150},
};
}  // namespace

// Enumerators start at 1 and the table lists kinds in enumerator order, so kind N maps to entry
// N-1: kCdRom (1) gives entry 0 and kCdrw80 (5) gives entry 4. Values 0 or 6 and above return
// nullptr.
const DiscKindProfile* ProfileOf(DiscKind kind) {
    const auto index = static_cast<int>(kind) - 1;
    if (index < 0 || index >= static_cast<int>(std::size(kProfiles))) return nullptr;
    return &kProfiles[index];
}

// The non-recordable entry is skipped even when its option matches, so "cdrom" yields nullptr.
const DiscKindProfile* ProfileByOption(std::string_view option) {
    for (const auto& p : kProfiles)
        if (p.option == option && p.recordable) return &p;
    return nullptr;
}

// Inverse of ProfileOf by pointer arithmetic: the profile must point into the table above.
DiscKind KindOfProfile(const DiscKindProfile* profile) {
    return static_cast<DiscKind>(profile - kProfiles + 1);
}

// A value outside the enumerators, such as one cast from a stray byte, falls through to "unknown".
std::string_view DiscStateName(DiscState state) {
    switch (state) {
        case DiscState::kBlank: return "blank";
        case DiscState::kAppendable: return "appendable";
        case DiscState::kClosed: return "closed";
    }
    return "unknown";
}

// The xa flag only changes the name for Mode 2.
std::string_view TrackModeName(const TrackInfo& track) {
    switch (track.mode) {
        case TrackMode::kAudio: return "AUDIO";
        case TrackMode::kMode1: return "MODE1";
        case TrackMode::kMode2: return track.xa ? "MODE2/XA" : "MODE2";
    }
    return "?";
}

}  // namespace vantrel::emu
