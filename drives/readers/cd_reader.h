// CCDReader: what every reader class adds to the drive base: the mode sense it reads
// capability pages with, the tracks of an open session (recorders), and the outcome of the
// last table-of-contents read (disc state, sessions).
#pragma once

#include <cstdint>

#include "drives/cd_drive.h"

namespace vantrel::drives {

namespace reader_status {
inline constexpr int kSpeedNotSupported = 1001;
inline constexpr int kTocUnusable = 1005;
}  // namespace reader_status

class CCDReader : public CCDDrive {
public:
    using CCDDrive::CCDDrive;

    // 21: the unit's mode sense. The page starts at byte 12 of the buffer, which must hold
    // length + 12 bytes.
    virtual int ModeSense(std::uint8_t* buffer, std::uint32_t length, int page, int page_control);
    // 22: adds the tracks of an open session that the table of contents does not list.
    virtual int AddOpenSessionTracks(TrackList& tracks);

    // Bytes per sector that operation 11 delivers for a track type; the caller's buffer
    // holds count times this many bytes.
    virtual int ReadBlockBytes(int type) const;

    // What the last table-of-contents read found.
    int DiscState() const { return disc_state_; }  // 2 = last session open for appending
    bool Multisession() const { return multisession_; }
    int SessionCount() const { return sessions_; }

    // Operation 19 for every reader: the shared parse of the full table of contents.
    int ParseTableOfContents(const std::uint8_t* reply, std::size_t length, TrackList& tracks, int& first_track,
                             int& last_track, int& disc_type) override;
    // Operation 20: logs the tracks.
    int FinishTrackList(TrackList& tracks) override;
    // Operation 12: ends a read sequence; nothing to do for the generic readers.
    int ReadSectorsSecondForm(void* buffer, std::uint32_t count, std::int32_t lba) override;

protected:
    // READ TOC into buffer; a check condition with ASC/ASCQ 0 counts as success.
    bool ExecuteTocCommand(std::uint8_t* buffer, std::uint32_t length);

    int disc_state_ = 0;
    bool multisession_ = false;
    int sessions_ = 0;
};

}  // namespace vantrel::drives
