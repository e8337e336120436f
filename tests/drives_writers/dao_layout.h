// Disc-At-Once layouts for the writer tests: tracks with a gap, data and index marks, the cue
// list a job builds from them, and the pass of zero gap sectors and patterned data a data
// pump hands over.
#pragma once

#include <string>
#include <vector>

#include "drives/track_types.h"
#include "drives/writers/cue_list.h"
#include "tests/drives_writers/writer_fixture.h"

namespace vantrel::testing {

using drives::CCueRecord;
using drives::CueList;

// One track of a layout: its gap (index 0), data, further index marks relative to index 1.
struct LayoutTrack {
    int type = 0;
    std::int32_t gap = 150;
    std::int32_t data = 300;
    std::vector<std::int32_t> marks;  // index 2, 3, ... as offsets from index 1
    std::string isrc;                 // 12 characters or empty
};

// The cue list a job builds from a layout: per track the track record, index 0, index 1 and
// the marks, then the end record; the first track's gap starts at -150.
inline CueList CueListFor(const std::vector<LayoutTrack>& tracks) {
    CueList cues;
    std::int32_t start = -150;
    int number = 1;
    for (const LayoutTrack& t : tracks) {
        CCueRecord track;
        track.kind = CCueRecord::kTrackStart;
        track.lba = start;
        track.length = t.gap + t.data;
        track.track_type = t.type;
        track.track_number = number;
        if (!t.isrc.empty()) {
            track.isrc_present = true;
            track.isrc_country_owner = t.isrc.substr(0, 5);
            track.isrc_serial = std::stoi(t.isrc.substr(5));
        }
        cues.push_back(track);
        auto index = [&](int k, std::int32_t at, std::int32_t length) {
            CCueRecord r;
            r.kind = CCueRecord::kIndex;
            r.track_type = t.type;
            r.track_number = number;
            r.index_number = k;
            r.lba = at;
            r.length = length;
            cues.push_back(r);
        };
        index(0, 0, t.gap);
        std::int32_t at = t.gap;
        std::int32_t previous = 0;
        std::vector<std::int32_t> ends = t.marks;
        ends.push_back(t.data);
        index(1, at, ends.front());
        for (std::size_t k = 0; k < t.marks.size(); ++k) {
            previous = t.marks[k];
            index(static_cast<int>(k) + 2, t.gap + previous, ends[k + 1] - previous);
        }
        CCueRecord end;
        end.kind = CCueRecord::kTrackEnd;
        end.track_number = number;
        end.lba = track.length;
        cues.push_back(end);
        start += track.length;
        ++number;
    }
    return cues;
}

inline std::vector<std::uint8_t> TrackSector(int track, std::int32_t i, std::size_t block) {
    return UserPattern(track * 10000 + i + 3, block);
}

// The pass as the data pump hands it over: per track its gap of zero sectors, then its data,
// in chunks of `per_chunk` sectors (each chunk within one of the two), each with room for
// `room_per_sector` bytes a sector.
inline ChunkFeed PassFeed(const std::vector<LayoutTrack>& tracks, std::int32_t per_chunk = 24,
                          std::size_t room_per_sector = 2352) {
    ChunkFeed feed(1);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const int type = tracks[t].type;
        const auto block = static_cast<std::size_t>(drives::TrackTypeSectorSize(type));
        const int n = static_cast<int>(t);
        if (tracks[t].gap > 0)
            feed.AddTrack(0, tracks[t].gap, block, per_chunk, [block](std::int32_t) { return std::vector<std::uint8_t>(block, 0); },
                          type, room_per_sector);
        feed.AddTrack(0, tracks[t].data, block, per_chunk, [n, block](std::int32_t i) { return TrackSector(n, i, block); },
                      type, room_per_sector);
    }
    return feed;
}

}  // namespace vantrel::testing
