// CTrackEntry: one track of a disc as read from its table of contents.
#pragma once

#include <cstdint>

namespace vantrel::devices {

struct CTrackEntry {
    int track_number = 0;  // 1-99
    int track_type = 0;    // track type code
    std::int32_t start_lba = 0;
    std::int32_t length = 0;  // sectors
    int sector_size = 0;
    bool pre_emphasis = false;
    bool four_channel = false;
    int session = 0;
};

}  // namespace vantrel::devices
