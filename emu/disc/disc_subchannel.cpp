// Program-area subchannel generation from the track layout.
#include "emu/disc/disc_subchannel.h"

namespace vantrel::emu {

namespace sc = cdformat::subcode;

int IndexAt(const TrackInfo& track, std::int32_t lba) {
    if (lba < track.start) return 0;
    int index = 1;
    for (auto mark : track.indexes)
        if (lba >= mark) ++index;
    return index;
}

sc::PwBlock ProgramAreaSubchannel(const TrackInfo& track, std::int32_t lba, std::string_view mcn) {
    const int index = IndexAt(track, lba);
    const bool boundary = lba == track.start || lba == track.pregapStart;
    const std::int32_t frame = lba + 150;
    sc::QFrame q;
    if (!boundary && !mcn.empty() && frame % 100 == 25) {
        q = sc::McnQ(track.control, mcn, lba);
    } else if (!boundary && index > 0 && !track.isrc.empty() && frame % 100 == 75) {
        q = sc::IsrcQ(track.control, track.isrc, lba);
    } else {
        // In the pregap the running time counts down to zero at its last frame.
        const std::int32_t relative = index == 0 ? track.start - lba - 1 : lba - track.start;
        q = sc::PositionQ(track.control, track.number, index, relative, lba);
    }
    return sc::InterleavePQ(index == 0, q);
}

}  // namespace vantrel::emu
