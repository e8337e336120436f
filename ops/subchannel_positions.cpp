// Binary searches over the Q position frames of a disc.
#include "ops/subchannel_positions.h"

#include <algorithm>

#include "cdformat/subcode.h"
#include "drives/readers/mmc_reader.h"

namespace vantrel::engine {

namespace sc = cdformat::subcode;

namespace {
// Frames tried past a sector whose Q is no position frame: a disc has a catalogue number or
// ISRC frame in at most one of ten, and a damaged frame now and then.
constexpr int kFramesTried = 12;

bool CrcAcceptable(const sc::QFrame& q) {
    // Some drives leave the CRC bytes of formatted Q as zeros.
    return sc::QCrcValid(q) || (q[10] == 0 && q[11] == 0);
}
}  // namespace

std::optional<CSubchannelPositions::Position> CSubchannelPositions::Find(int32_t lba, int step, int32_t low,
                                                                         int32_t high) {
    for (int i = 0; i < kFramesTried && lba >= low && lba < high; ++i, lba += step) {
        sc::QFrame q{};
        if (reader_.ReadSubchannelQ(lba, q) != 0 || (q[0] & 0x0F) != 1 || !CrcAcceptable(q)) continue;
        const int track = sc::FromBcd(q[1]);
        const int index = sc::FromBcd(q[2]);
        if (track < 1 || index < 0) continue;
        return Position{lba, track, index};
    }
    return std::nullopt;
}

template <typename Later>
int32_t CSubchannelPositions::FirstLater(int32_t low, int32_t high, Later later) {
    // low: known not later; hi: the first known later sector.
    int32_t hi = high;
    const auto last = Find(high - 1, -1, low + 1, high);
    if (!last || !later(*last)) return high;
    hi = last->lba;
    while (hi - low > 1) {
        const int32_t mid = low + (hi - low) / 2;
        const auto at = Find(mid, 1, mid, hi);
        if (!at) return high;
        if (later(*at)) hi = at->lba;
        else low = at->lba;
    }
    return hi;
}

int32_t CSubchannelPositions::TrackEnd(int track, int32_t start, int32_t length) {
    const int32_t end = start + std::max(length, 0);
    if (length < 2) return end;
    // A Q that does not name the track where the table of contents starts it is not to be
    // trusted with the track's end: the table's length stands.
    const auto first = Find(start, 1, start, end);
    if (!first || first->track != track) return end;
    return FirstLater(first->lba, end, [track](const Position& p) { return p.track > track; });
}

std::vector<int32_t> CSubchannelPositions::IndexMarks(int track, int32_t start, int32_t end) {
    std::vector<int32_t> marks;
    int32_t from = start;
    for (int index = 2; index <= 99 && end - from > 1; ++index) {
        const int32_t mark = FirstLater(from, end, [track, index](const Position& p) {
            return p.track == track && p.index >= index;
        });
        if (mark >= end) break;
        marks.push_back(mark);
        from = mark;
    }
    return marks;
}

}  // namespace vantrel::engine
