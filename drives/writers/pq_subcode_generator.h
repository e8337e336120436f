// The P-Q subcode generator of the raw Disc-At-Once writers: recorders that take every block
// of the lead-in, program area and lead-out from the host as 2352 bytes of sector data and 16
// bytes of P-Q subchannel (2368 a block). From the cue list it builds the lead-in table of
// contents (each entry three times, cycled through for the whole lead-in), the Q of every
// program-area and lead-out block, and the P flag, and turns a chunk of track data into such
// blocks: encoded to raw sectors where the type is cooked, followed by the subchannel, and
// scrambled unless the track is audio.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cdformat/sector_encoder.h"
#include "cdformat/subcode.h"
#include "drives/writers/cue_list.h"

namespace vantrel::drives {

class CPqSubcodeGenerator : public cdformat::CSectorEncoder {
public:
    static constexpr std::size_t kPqSize = 16;
    static constexpr std::size_t kBlockSize = cdformat::kRawSectorSize + kPqSize;  // 2368

    // Reads the cue list (kept by reference until the next Prepare): track count, first and
    // last track numbers, lead-out start and the last track's control/ADR byte. With `build`
    // also the lead-in table. The catalogue number and the ISRCs go into the program area's Q
    // as mode 2 and mode 3 frames. False when the list has no track or a value that does not
    // fit its field (then nothing is kept).
    bool Prepare(int toc_type, const CueList& cues, const CatalogueNumber& catalogue, bool build);

    // buffer holds count sectors of the track type's input size (2352 for audio and raw
    // types) and has room for count * 2368 bytes; on return it holds count blocks for lba,
    // lba + 1, .... lead_in: the blocks take their Q from the lead-in table (which Prepare
    // must have built). False when the type is unknown or no table was built for the lead-in.
    bool EncodeBlocks(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, int track_type, bool lead_in);

    // The Q bytes (CRC in the host form) and P of one block; lead-in blocks advance the table.
    cdformat::subcode::QFrame NextQ(std::int32_t lba, bool lead_in, bool& p);

    // Control/ADR byte of a track: 0x41 for data; audio 0x01, 0x11 with pre-emphasis, +0x80
    // for four channels.
    static std::uint8_t ControlAdr(const CCueRecord& track);

    int TrackCount() const { return static_cast<int>(tracks_.size()); }
    int FirstTrack() const { return first_track_; }
    int LastTrack() const { return last_track_; }
    std::int32_t LeadOutStart() const { return lead_out_start_; }
    // The lead-in table: one entry per track whose index 1 mark follows its track record (three
    // copies), a single one with zero time for any other track, then A0, A1 and A2 three times.
    const std::vector<cdformat::subcode::QFrame>& LeadInTable() const { return table_; }
    std::size_t TablePosition() const { return table_position_; }

private:
    struct Index {
        std::int32_t start = 0;   // absolute LBA
        std::int32_t length = 0;
        int number = 0;
    };
    struct Track {
        std::int32_t start = 0;  // the gap's first LBA
        std::int32_t end = 0;    // first LBA after the track
        std::int32_t index1 = 0; // track start + gap length
        std::uint8_t control_adr = 0;
        int number = 0;
        int type = 0;
        std::string isrc;        // 12 characters or empty
        std::vector<Index> indexes;
    };

    const Track* TrackAt(std::int32_t lba);
    static const Index* IndexAt(const Track& track, std::int32_t lba);
    void BuildLeadInTable(int toc_type);

    std::vector<Track> tracks_;
    std::size_t cursor_ = 0;  // the track of the last program-area block
    int first_track_ = 0;
    int last_track_ = 0;
    std::int32_t lead_out_start_ = 0;
    std::uint8_t last_control_adr_ = 0;
    std::string mcn_;  // 13 digits or empty
    std::vector<cdformat::subcode::QFrame> table_;
    std::size_t table_position_ = 0;
};

}  // namespace vantrel::drives
