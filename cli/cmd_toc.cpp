// vantrel-cli toc: the table of contents of the disc in a drive, as the drive's reader parses
// it: sessions, every track with its type, start, length and session, and the disc state.
#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/reader_drive.h"
#include "drives/readers/mmc_reader.h"
#include "drives/readers/mmc_recorder_reader.h"
#include "drives/readers/toc_parse.h"
#include "drives/track_types.h"
#include "platform/byte_order.h"

namespace vantrel::cli {

namespace {

std::string Msf(std::int64_t frames) {
    if (frames < 0) frames = 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(frames / 4500), static_cast<int>(frames / 75 % 60),
                  static_cast<int>(frames % 75));
    return text;
}

// The drive is asked twice: a changed disc answers the first command with UNIT ATTENTION.
bool WaitReady(drives::CCDReader& reader) { return reader.TestUnitReady(0) == 0 || reader.TestUnitReady(0) == 0; }

constexpr CommandSyntax kSyntax{"toc", "DRIVE", "shows the table of contents of the disc in a drive",
                                "DRIVE is a device name (vcd1) or an address H:B:T:L."};

int RunToc(const CommandArgs& args) {
    std::vector<std::string> positional;
    if (const auto end = ParseCommandLine(kSyntax, {}, args, positional)) return *end;
    if (positional.size() != 1) return Fail("usage: vantrel-cli toc DRIVE", 2);
    std::string error;
    auto drive = OpenReaderDrive(positional[0], &error);
    if (!drive) return Fail("toc: " + error);
    drives::CCDReader& reader = *drive->reader;
    if (!WaitReady(reader)) return Fail(NotReadyText(*drive, positional[0], "toc: the drive is not ready"));
    // A recorder tells a blank disc apart (it has no table of contents to read) and whether
    // the last session is open; a reader knows only whether another session may follow.
    auto* recorder = dynamic_cast<drives::CMmcRecorderReader*>(&reader);
    std::optional<drives::DiscInformation> disc_info;
    if (recorder != nullptr) {
        drives::DiscInformation info;
        if (recorder->ReadDiscInformation(info) == 0) disc_info = info;
        if (disc_info && info.disc_status == 0) {
            std::printf("Disc state:  blank\nSessions:    0\nTracks:      none\n");
            return 0;
        }
    }
    drives::CCDDrive::TrackList tracks;
    int first = 0, last = 0, disc_type = 0;
    if (reader.ReadTableOfContents(tracks, first, last, disc_type) != 0) {
        if (drive->unit->Status() == drives::kTocUnusableStatus)
            return Fail("toc: the drive's table of contents is malformed (status 1005)");
        return Fail(DriveFailureText(*drive->unit, "toc: error reading the table of contents"));
    }
    if (tracks.empty()) return Fail("toc: the disc has no tracks");
    int sessions = 0;
    for (const auto& t : tracks) sessions = std::max(sessions, t->session);
    const char* state = reader.DiscState() == 2 ? "appendable (another session may follow)" : "closed";
    if (disc_info) {
        state = disc_info->disc_status == 2           ? "closed"
                : disc_info->last_session_state == 1 ? "appendable (last session open)"
                                                     : "appendable (last session closed)";
    }
    std::printf("Disc state:  %s\n", state);
    // The table of contents gives only where tracks start; a recorder tells each track's own
    // length (without the next track's pregap), the figure the disc file shows too.
    if (recorder != nullptr) {
        std::array<std::uint8_t, drives::CMmcRecorderReader::kTrackInfoLength> info{};
        for (auto& t : tracks)
            if (recorder->ReadTrackInformation(t->track_number, info.data()) == 0)
                t->length = static_cast<std::int32_t>(platform::LoadBE32(info.data() + 24));
    }
    std::printf("Sessions:    %d\n", sessions);
    std::printf("Tracks:      %d-%d\n", first, last);
    std::printf("Track  Type                                 Start LBA    Length  Start MSF  Session\n");
    for (const auto& t : tracks) {
        const std::string name(drives::TrackTypeName(t->track_type));
        std::printf("%5d  %-35s %10d %9d  %s  %7d\n", t->track_number, name.c_str(), t->start_lba, t->length,
                    Msf(static_cast<std::int64_t>(t->start_lba) + 150).c_str(), t->session);
    }
    const auto& end = *tracks.back();
    const std::int64_t lead_out = static_cast<std::int64_t>(end.start_lba) + end.length;
    std::printf("Lead-out:    %lld (%s)\n", static_cast<long long>(lead_out), Msf(lead_out + 150).c_str());
    // Catalogue number and ISRCs, from the Q subchannel, on the drives that report them.
    if (auto* mmc = dynamic_cast<drives::CMmcReader*>(&reader)) {
        std::string text;
        if (mmc->ReadCatalogueNumber(text) == 0 && !text.empty()) std::printf("Catalogue:   %s\n", text.c_str());
        for (const auto& t : tracks) {
            if (t->track_type != drives::track_type::kAudio) continue;
            if (mmc->ReadTrackIsrc(t->track_number, text) == 0 && !text.empty())
                std::printf("ISRC:        track %d %s\n", t->track_number, text.c_str());
        }
    }
    if (sessions > 1) {
        std::int32_t start = 0;
        if (reader.StartOfLastSession(start) == 0) std::printf("Last session starts at LBA %d\n", start);
    }
    return 0;
}

CommandRegistration reg{{kSyntax, &RunToc}};

}  // namespace

}  // namespace vantrel::cli
