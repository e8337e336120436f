// The cue list of a Disc-At-Once write: the ordered records (track starts, index marks, track
// ends, lead-in and lead-out) that the job builds from a track layout and hands to the
// writer, and the catalogue number and ISRC values that go with it. The same records are the
// layout items that image files store, so the engine uses this type for them too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::drives {

struct CCueRecord {
    enum Kind : int {
        kTrackStart = 0,  // start of a track, its gap included
        kIndex = 1,       // index mark
        kTrackEnd = 2,    // end of a track
        kLeadIn = 3,
        kLeadOut = 4,
    };

    int kind = kTrackStart;
    // Kinds 0, 3, 4: sectors to write for the record (a track's gap and data together).
    // Kind 1: non-zero marks an index that goes into the cue sheet (index 0 carries the gap
    // length, so a track without a gap has no index 0 entry).
    std::int32_t length = 0;
    // Kind 0: start of the track's gap (absolute). Kind 1: index position relative to it.
    std::int32_t lba = 0;
    int track_type = 0;
    int track_number = 0;  // 1-99
    bool four_channel = false;
    bool pre_emphasis = false;
    // ISRC: country and owner code (5 characters) and the year and designation (7 digits,
    // kept as one number so leading zeros vanish).
    bool isrc_present = false;
    std::string isrc_country_owner;
    std::int32_t isrc_serial = 0;
    int index_number = 0;  // kind 1
    int sector_size = 0;   // kinds 3 and 4: 2352

    bool operator==(const CCueRecord&) const = default;
};

using CueList = std::vector<CCueRecord>;

// The catalogue number as the job carries it: 4 high digits and 9 low digits.
struct CatalogueNumber {
    bool present = false;
    std::int32_t low = 0;   // 0..999,999,999
    std::int32_t high = 0;  // 0..9,999
};

// The 13 digits of "%04.4ld%09.9ld" (high part, then low part). False, with out untouched,
// when a part is negative or has more digits than its field holds.
bool CatalogueDigits(std::int32_t low, std::int32_t high, std::array<char, 13>& out);

// The 12 characters of "%s%07.7ld" (country and owner code, then serial). False, with out
// untouched, unless the code is two capital letters followed by three capital letters or
// digits and the serial lies in 0..9,999,999.
bool IsrcCharacters(std::string_view country_owner, std::int32_t serial, std::array<char, 12>& out);
bool IsrcCharacters(const CCueRecord& record, std::array<char, 12>& out);

// Number of kind 0 records.
int CountTracks(const CueList& cues);

}  // namespace vantrel::drives
