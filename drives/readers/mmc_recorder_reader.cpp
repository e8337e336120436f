// Readers of the MMC CD-R/RW recorders.
#include "drives/readers/mmc_recorder_reader.h"

#include <array>
#include <cstdio>

#include "devices/device_log.h"
#include "devices/scsi_unit.h"
#include "drives/readers/toc_parse.h"
#include "drives/track_types.h"
#include "platform/byte_order.h"

namespace vantrel::drives {

using devices::unit_status::kGood;

namespace {
constexpr std::uint8_t kReadDiscInformation = 0x51;
constexpr std::uint8_t kReadTrackInformation = 0x52;
constexpr unsigned kTrackLogCategories = 0x05;
}  // namespace

int CMmcRecorderReader::ReadTableOfContents(TrackList& tracks, int& first_track, int& last_track, int& disc_type) {
    const int status = CMmcReader::ReadTableOfContents(tracks, first_track, last_track, disc_type);
    // Only an unusable table ends the read here. Any other failure, such as a disc with no table
    // yet, still goes on to the track information.
    if (status == kTocUnusableStatus) return status;
    // A disc whose tracks are all in an unfinished session has no table of contents yet:
    // the tracks still come from the track information.
    const int added = AddOpenSessionTracks(tracks);
    // With no tracks from either source, the table's failure is reported first; otherwise the
    // result of AddOpenSessionTracks.
    if (tracks.empty()) return status != kGood ? status : added;
    if (added != kGood && status == kGood) {
        unit_.SetStatus(kGood);  // the table of contents stands on its own
    }
    first_track = tracks.front()->track_number;
    last_track = tracks.back()->track_number;
    if (status != kGood) {
        // Only the open session was found: it is open for appending.
        disc_state_ = 2;
        // disc_type reports the same value as disc_state_, as the shared parse does.
        disc_type = disc_state_;
    }
    unit_.SetStatus(kGood);
    return kGood;
}

int CMmcRecorderReader::ReadDiscInformation(DiscInformation& info) {
    std::array<std::uint8_t, kDiscInfoLength> reply{};
    SetFamilyCdb({kReadDiscInformation, 0, 0, 0, 0, 0, 0, 0, kDiscInfoLength, 0, 0, 0}, 10);
    int status = kGood;
    // One attempt and up to four more while it fails.
    for (int attempt = 0; attempt < 1 + kAttempts; ++attempt) {
        reply.fill(0);
        status = unit_.Execute(reply.data(), kDiscInfoLength, 0);
        if (status == kGood) break;
    }
    if (status != kGood) return status;
    // Byte 2 holds the disc status in bits 0-1, the last session's state in bits 2-3 and the
    // erasable flag in bit 4.
    info.disc_status = reply[2] & 0x03;
    info.erasable = (reply[2] & 0x10) != 0;
    info.last_session_state = (reply[2] >> 2) & 0x03;
    switch (info.disc_status) {
        case 0:
            info.first_track = info.last_track = 0;
            break;
        // With disc status 1 the last track named in byte 6 is left out: byte 6 = 3 gives a last
        // track of 2. Status 0 gives no tracks at all.
        case 1:
            info.first_track = reply[3];
            info.last_track = reply[6] > 0 ? reply[6] - 1 : 0;
            break;
        default:
            info.first_track = reply[3];
            info.last_track = reply[6];
            break;
    }
    return kGood;
}

int CMmcRecorderReader::FirstAndLastTrack(int& first_track, int& last_track) {
    DiscInformation info;
    // Taken from disc information instead of READ TOC, so it answers for a disc that has no table
    // of contents yet.
    if (ReadDiscInformation(info) != kGood) return unit_.Status();
    first_track = info.first_track;
    last_track = info.last_track;
    return kGood;
}

int CMmcRecorderReader::ReadTrackInformation(int track, std::uint8_t* reply) {
    std::fill(reply, reply + kTrackInfoLength, 0);
    // Byte 1 set to 1 makes byte 5 a track number; the reply is zeroed first so bytes a short
    // answer leaves out read as 0.
    SetFamilyCdb({kReadTrackInformation, 1, 0, 0, 0, static_cast<std::uint8_t>(track), 0, 0, kTrackInfoLength, 0, 0,
                  0},
                 10);
    return unit_.Execute(reply, kTrackInfoLength, 0);
}

int CMmcRecorderReader::ReadCapacity(std::int32_t& last_lba) {
    int first = 0, last = 0;
    if (FirstAndLastTrack(first, last) != kGood) return unit_.Status();
    // A disc with no tracks has capacity 0, with good status.
    if (last <= 0) {
        last_lba = 0;
        return kGood;
    }
    std::array<std::uint8_t, kTrackInfoLength> reply{};
    if (ReadTrackInformation(last, reply.data()) != kGood) return unit_.Status();
    // The last track's start (bytes 8-11) plus its size (bytes 24-27): a start of 1000 and size of
    // 5000 give 6000.
    last_lba = static_cast<std::int32_t>(platform::LoadBE32(reply.data() + 8) + platform::LoadBE32(reply.data() + 24));
    return kGood;
}

int CMmcRecorderReader::AddOpenSessionTracks(TrackList& tracks) {
    int first = 0, last = 0;
    // Only numbers above the highest track already listed are asked, up to the disc's last track
    // (at most 99). If the table lists 1 to 3 and the disc information ends at 5, tracks 4 and 5
    // are read.
    if (FirstAndLastTrack(first, last) != kGood) return unit_.Status();
    int highest = 0;
    for (const auto& t : tracks) highest = std::max(highest, t->track_number);
    last = std::min(last, 99);
    std::array<std::uint8_t, kTrackInfoLength> reply{};
    for (int number = highest + 1; number <= last; ++number) {
        // A failed track read ends the pass with its status; entries added before it stay in the
        // list.
        if (ReadTrackInformation(number, reply.data()) != kGood) return unit_.Status();
        if ((reply[6] & 0x40) != 0) continue;  // blank: nothing recorded in it yet
        const auto start = static_cast<std::int32_t>(platform::LoadBE32(reply.data() + 8));
        const auto size = static_cast<std::int32_t>(platform::LoadBE32(reply.data() + 24));
        if (start < 0 || size < 0) continue;
        auto entry = std::make_unique<CTrackEntry>();
        entry->track_number = number;
        entry->start_lba = start;
        entry->length = size;
        entry->session = reply[3];
        const int track_mode = reply[5] & 0x0F;
        // Bit 2 clear in the track mode means audio; bit 0 then gives pre-emphasis and bit 3 four
        // channels. A data track with data mode 2 in byte 6 is XA Mix, and every other data track
        // is Mode 1.
        if ((track_mode & 0x04) == 0) {
            entry->track_type = track_type::kAudio;
            entry->pre_emphasis = (track_mode & 0x01) != 0;
            entry->four_channel = (track_mode & 0x08) != 0;
        } else {
            entry->track_type = (reply[6] & 0x0F) == 2 ? track_type::kXaMix : track_type::kMode1;
        }
        entry->sector_size = TrackTypeSectorSize(entry->track_type);
        if (devices::DeviceLogEnabled(4, kTrackLogCategories)) {
            char line[120];
            const std::string_view name = TrackTypeName(entry->track_type);
            std::snprintf(line, sizeof line, "PMA t %ld, type %.*s, len %ld at %ld", static_cast<long>(number),
                          static_cast<int>(name.size()), name.data(), static_cast<long>(size),
                          static_cast<long>(start));
            devices::DeviceLog(4, kTrackLogCategories, 0, line);
        }
        tracks.push_back(std::move(entry));
    }
    // Good also when there was no track left to add.
    unit_.SetStatus(kGood);
    return kGood;
}

}  // namespace vantrel::drives
