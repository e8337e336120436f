// Where tracks and their index marks really lie on a source disc, read from the Q subchannel.
// A track's table-of-contents length runs to the next track's INDEX 01, so it holds that
// track's pregap (INDEX 00); and the INDEX 02 and later marks of a track appear in no table
// of contents at all. The positions are found by binary searches over the Q position frames,
// a few dozen single-sector reads per track, so a disc copy or a track rip can end a track
// at the next one's pregap and carry the marks over.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel::drives {
class CMmcReader;
}

namespace vantrel::engine {

class CSubchannelPositions {
public:
    explicit CSubchannelPositions(drives::CMmcReader& reader) : reader_(reader) {}

    // The first sector of [start, start + length) whose Q names a track after `track` (the
    // next track's pregap); start + length when there is none, or the Q cannot be read or
    // does not name `track` at its start.
    int32_t TrackEnd(int track, int32_t start, int32_t length);
    // The sectors where INDEX 02, 03 ... of `track` begin within [start, end), in order.
    std::vector<int32_t> IndexMarks(int track, int32_t start, int32_t end);

private:
    struct Position {
        int32_t lba;
        int track;
        int index;
    };
    // The first position frame from `lba` stepping by `step` (one way or the other) within
    // [low, high): mode 2 and 3 frames and frames with a bad CRC are passed over, up to a few.
    std::optional<Position> Find(int32_t lba, int step, int32_t low, int32_t high);
    // The first sector of (low, high) whose position has `later` true, given that `low`'s has
    // not; `high` when none (or the Q gives out).
    template <typename Later>
    int32_t FirstLater(int32_t low, int32_t high, Later later);

    drives::CMmcReader& reader_;
};

}  // namespace vantrel::engine
