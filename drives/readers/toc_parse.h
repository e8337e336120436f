// The full table-of-contents reply (READ TOC format 2) turned into track records: BCD or
// binary times, sessions, XA sessions, the open last session. The reply comes from the
// device, so every count, offset and length is checked before use; a reply that does not
// describe a disc gives status 1005 and no tracks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/drive_object.h"

namespace vantrel::drives {

using devices::CDriveObject;
using devices::CTrackEntry;

// Status of a table of contents that cannot be used (bad BCD time, malformed reply).
inline constexpr int kTocUnusableStatus = 1005;
inline constexpr int kMaxSessions = 99;
inline constexpr std::uint32_t kTocReplyLimit = 10000;
inline constexpr std::size_t kTocBufferSize = 10005;

struct TocParseResult {
    int status = 0;            // 0, or kTocUnusableStatus
    int disc_state = 0;        // 2 = the last session is open for appending
    bool multisession = false; // two or more sessions
    int sessions = 0;
    std::int32_t last_session_start = 0;  // first track start of the last session
    std::vector<CTrackEntry> tracks;
};

// Asks the drive for the data mode of a sector (1 or 2); returns the unit status.
using DataModeQuery = std::function<int(std::int32_t lba, int* mode)>;

// Parses `length` bytes of a full table-of-contents reply. With times_in_bcd every time
// byte is BCD. data_mode answers for the first sector of each data track (null: Mode 1).
TocParseResult ParseFullToc(const std::uint8_t* reply, std::size_t length, bool times_in_bcd,
                            const DataModeQuery& data_mode);

// "t %ld, type %s, len %ld at %ld, preemph %d, 4chan %d"
std::string FormatTrackLogLine(const CTrackEntry& entry);

}  // namespace vantrel::drives
