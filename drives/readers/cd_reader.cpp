// Operations every reader class shares: the table-of-contents parse and its log lines.
#include "drives/readers/cd_reader.h"

#include "devices/device_log.h"
#include "devices/scsi_unit.h"
#include "drives/readers/toc_parse.h"
#include "drives/track_types.h"

namespace vantrel::drives {

using devices::unit_status::kGood;

namespace {
constexpr unsigned kTrackLogCategories = 0x05;  // bits 0 and 2
// Message number logged at level 1 when the full table of contents cannot be parsed.
constexpr int kLogBadBcd = 1102;
}  // namespace

int CCDReader::ModeSense(std::uint8_t* buffer, std::uint32_t length, int page, int page_control) {
    return unit_.ModeSense(buffer, length, page, page_control);
}

// The generic readers find no tracks beyond the table of contents, so this adds nothing and
// reports good; the recorder readers override it to read the track information.
int CCDReader::AddOpenSessionTracks(TrackList&) {
    unit_.SetStatus(kGood);
    return kGood;
}

int CCDReader::ReadBlockBytes(int type) const { return TrackTypeSectorSize(type); }

int CCDReader::ReadSectorsSecondForm(void*, std::uint32_t, std::int32_t) {
    unit_.SetStatus(kGood);
    return kGood;
}

// Any other failure returns false and leaves the unit's status as the failed command set it. A
// failure that matches 0x0000 is turned into success by resetting the status to good, so callers
// see kGood and parse whatever the buffer holds.
bool CCDReader::ExecuteTocCommand(std::uint8_t* buffer, std::uint32_t length) {
    if (unit_.Execute(buffer, length, 0) == kGood) return true;
    if (!FailedWith(0x0000)) return false;
    unit_.SetStatus(kGood);
    return true;
}

int CCDReader::ParseTableOfContents(const std::uint8_t* reply, std::size_t length, TrackList& tracks,
                                    int& first_track, int& last_track, int& disc_type) {
    // Adapts SectorDataModeSecondForm's reference out-parameter to the pointer form the shared
    // parse expects, so the parse can ask the drive for a sector's data mode.
    const DataModeQuery data_mode = [this](std::int32_t lba, int* mode) {
        int m = 0;
        const int status = SectorDataModeSecondForm(lba, m);
        *mode = m;
        return status;
    };
    TocParseResult parsed = ParseFullToc(reply, length, times_in_bcd_, data_mode);
    // Reset before parsing, so a failed parse reports zero state, no multisession and no sessions
    // rather than the previous disc's values.
    disc_state_ = 0;
    multisession_ = false;
    sessions_ = 0;
    if (parsed.status != 0) {
        if (devices::DeviceLogEnabled(1, kTrackLogCategories))
            devices::DeviceLog(1, kTrackLogCategories, kLogBadBcd, {});
        unit_.SetStatus(parsed.status);
        return parsed.status;
    }
    // The old entries are freed only after a successful parse; on failure the caller's list is
    // left as it was.
    FreeTrackList(tracks);
    for (const auto& t : parsed.tracks) tracks.push_back(std::make_unique<CTrackEntry>(t));
    disc_state_ = parsed.disc_state;
    multisession_ = parsed.multisession;
    sessions_ = parsed.sessions;
    first_track = parsed.tracks.front().track_number;
    last_track = parsed.tracks.back().track_number;
    disc_type = parsed.disc_state;
    unit_.SetStatus(kGood);
    return kGood;
}

int CCDReader::FinishTrackList(TrackList& tracks) {
    // Each track line is formatted only when level 4 logging is on for these categories.
    if (devices::DeviceLogEnabled(4, kTrackLogCategories)) {
        for (const auto& t : tracks) devices::DeviceLog(4, kTrackLogCategories, 0, FormatTrackLogLine(*t));
    }
    unit_.SetStatus(kGood);
    return kGood;
}

}  // namespace vantrel::drives
