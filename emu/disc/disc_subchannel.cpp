// Program-area subchannel generation from the track layout.
#include "emu/disc/disc_subchannel.h"

#include <algorithm>

namespace vantrel::emu {

namespace sc = cdformat::subcode;

namespace {
// One catalogue number frame and one ISRC frame in every 50, half a period apart.
constexpr std::int32_t kModeFramePeriod = 50;
constexpr std::int32_t kMcnSlot = 10;
constexpr std::int32_t kIsrcSlot = kMcnSlot + kModeFramePeriod / 2;
}  // namespace

int IndexAt(const TrackInfo& track, std::int32_t lba) {
    if (lba < track.start) return 0;
    int index = 1;
    for (auto mark : track.indexes)
        if (lba >= mark) ++index;
    return index;
}

sc::PwBlock ProgramAreaSubchannel(const TrackInfo& track, std::int32_t lba, std::string_view mcn) {
    const int index = IndexAt(track, lba);
    const bool boundary = lba == track.start || lba == track.pregapStart ||
                          std::find(track.indexes.begin(), track.indexes.end(), lba) != track.indexes.end();
    const std::int32_t frame = lba + 150;
    sc::QFrame q;
    // The catalogue number and the ISRC each take one frame in 50: a slot lost to a track or
    // pregap start (whose first frame says its position) still leaves one in every 100
    // frames, as players expect.
    if (!boundary && !mcn.empty() && frame % kModeFramePeriod == kMcnSlot) {
        q = sc::McnQ(track.control, mcn, lba);
    } else if (!boundary && index > 0 && !track.isrc.empty() && frame % kModeFramePeriod == kIsrcSlot) {
        q = sc::IsrcQ(track.control, track.isrc, lba);
    } else {
        // In the pregap the running time counts down to zero at its last frame.
        const std::int32_t relative = index == 0 ? track.start - lba - 1 : lba - track.start;
        q = sc::PositionQ(track.control, track.number, index, relative, lba);
    }
    return sc::InterleavePQ(index == 0, q);
}

}  // namespace vantrel::emu
