// The readers of MMC CD-R/RW recorders (ATAPI and SCSI families). Besides the table of
// contents they ask the recorder for disc and track information, so that the tracks of a
// session that is not closed yet (and so missing from the table of contents) are found.
#pragma once

#include <cstdint>

#include "drives/readers/mmc_reader.h"

namespace vantrel::drives {

// Disc information as operation 6 of a recorder reads it.
struct DiscInformation {
    int disc_status = 0;  // 0 blank, 1 incomplete, 2 complete
    int first_track = 0;
    int last_track = 0;   // last track in the last session, per operation 6
    bool erasable = false;
    int last_session_state = 0;  // 0 empty, 1 incomplete (open), 3 complete
};

class CMmcRecorderReader : public CMmcReader {
public:
    static constexpr std::uint32_t kDiscInfoLength = 32;
    static constexpr std::uint32_t kTrackInfoLength = 28;

    CMmcRecorderReader(devices::CSCSIUnit& unit, bool atapi) : CMmcReader(unit, atapi) {}

    int ReadTableOfContents(TrackList& tracks, int& first_track, int& last_track, int& disc_type) override;
    int FirstAndLastTrack(int& first_track, int& last_track) override;
    int ReadCapacity(std::int32_t& last_lba) override;
    int AddOpenSessionTracks(TrackList& tracks) override;

    // READ DISC INFORMATION with its retries; also what operation 6 derives from it.
    int ReadDiscInformation(DiscInformation& info);
    // READ TRACK INFORMATION of a track number into a kTrackInfoLength-byte buffer.
    int ReadTrackInformation(int track, std::uint8_t* reply);
};

}  // namespace vantrel::drives
