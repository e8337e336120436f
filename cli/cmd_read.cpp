// vantrel-cli read: sectors of the disc in a drive into a file, as cooked 2048-byte user data
// of the data tracks or as raw 2352-byte sectors of any track. The reader prepares each track
// for its own type, so a range may cross tracks. A raw read on an MMC drive asks for whole
// sectors of any kind, as a real drive gives them, so the gaps between tracks (whose sectors
// may be coded as the track before or after) and a hidden track before track 1 read too.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/reader_drive.h"
#include "drives/readers/mmc_reader.h"
#include "drives/track_types.h"
#include "platform/output_files.h"

namespace vantrel::cli {

namespace {

namespace tt = drives::track_type;
constexpr const char* kUsage = "DRIVE --lba N --count C [--raw] -o FILE";
constexpr std::uint32_t kChunkSectors = 27;  // about 64 KiB a command
constexpr std::int64_t kMaxCount = 450000;   // more than any CD holds

struct ReadArgs {
    std::string drive;
    std::optional<std::int64_t> lba, count;
    bool raw = false;
    std::string output;
};

constexpr CommandSyntax kSyntax{"read", kUsage, "reads sectors of the disc in a drive into a file",
                                "DRIVE is a device name (vcd1) or an address H:B:T:L. Audio tracks are read with --raw only."};

// The arguments of a read; the exit code when the command ends here.
std::optional<int> Parse(const CommandArgs& args, ReadArgs& out) {
    const auto number = [](std::optional<std::int64_t>& target) {
        return [&target](std::int64_t n) {
            target = n;
            return std::string();
        };
    };
    const std::vector<Option> options = {
        Number("--lba", "N", "the first sector (-150 is the start of the first pregap)", number(out.lba)),
        Number("--count", "C", "how many sectors", number(out.count)),
        Flag("--raw", "whole 2352-byte sectors instead of 2048 bytes of user data", out.raw),
        Text("-o, --output", "FILE", "the file to write", out.output),
    };
    std::vector<std::string> positional;
    if (const auto end = ParseCommandLine(kSyntax, options, args, positional)) return end;
    std::string error;
    if (positional.size() > 1) {
        error = "unexpected argument " + positional[1];
    } else if (positional.empty() || !out.lba || !out.count || out.output.empty()) {
        error = "DRIVE, --lba, --count and -o are required";
    } else if (*out.count < 1 || *out.count > kMaxCount) {
        error = "--count must be 1 to " + std::to_string(kMaxCount);
    } else if (*out.lba < -150 || *out.lba > kMaxCount - *out.count) {
        error = "--lba and --count must stay within the disc";
    }
    if (!error.empty()) return Fail("read: " + error + "\nusage: vantrel-cli read " + kUsage, 2);
    out.drive = positional[0];
    return std::nullopt;
}

// The stretch of the disc read with a track's type: from its start to its end; for a raw
// read, from its start to the next track's start in the session (the gap and the next
// pregap), and for the first track from LBA -150 (its pregap, or a hidden track before it).
struct Stretch {
    const drives::CTrackEntry* track = nullptr;
    std::int64_t end = 0;
};

Stretch StretchHolding(const drives::CCDDrive::TrackList& tracks, std::int64_t lba, bool raw) {
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const auto& t = *tracks[k];
        const bool nextInSession = k + 1 < tracks.size() && tracks[k + 1]->session == t.session;
        const std::int64_t from = k == 0 && raw ? -150 : t.start_lba;
        const std::int64_t to = raw && nextInSession ? tracks[k + 1]->start_lba : std::int64_t{t.start_lba} + t.length;
        if (lba >= from && lba < to) return {&t, to};
    }
    return {};
}

// The type a track is read as: cooked user data, or whole sectors.
std::optional<int> ReadTypeFor(const drives::CTrackEntry& t, bool raw, std::string& error) {
    switch (t.track_type) {
        case tt::kAudio:
            if (raw) return tt::kAudio;
            error = "track " + std::to_string(t.track_number) + " is audio: read its sectors with --raw";
            return std::nullopt;
        case tt::kMode1: return raw ? tt::kMode1Raw : tt::kMode1;
        case tt::kXaMix: return raw ? tt::kXaRaw : tt::kXaForm1;
        case tt::kMode2:
            if (raw) return tt::kMode2Raw;
            error = "track " + std::to_string(t.track_number) + " is Mode 2 without 2048-byte user data: use --raw";
            return std::nullopt;
        default:
            error = "track " + std::to_string(t.track_number) + " has a type this command does not read";
            return std::nullopt;
    }
}

int RunRead(const CommandArgs& args) {
    ReadArgs r;
    if (const auto end = Parse(args, r)) return *end;
    std::string error;
    auto drive = OpenReaderDrive(r.drive, &error);
    if (!drive) return Fail("read: " + error);
    drives::CCDReader& reader = *drive->reader;
    if (reader.TestUnitReady(0) != 0 && reader.TestUnitReady(0) != 0)
        return Fail(NotReadyText(*drive, r.drive, "read: the drive is not ready"));
    drives::CCDDrive::TrackList tracks;
    int first = 0, last = 0, disc_type = 0;
    if (reader.ReadTableOfContents(tracks, first, last, disc_type) != 0)
        return Fail(DriveFailureText(*drive->unit, "read: error reading the table of contents"));

    // An MMC drive's READ CD with no expected sector type gives whole sectors of every kind
    // (the XA raw read asks for that), so a raw read needs no track's type there.
    const bool whole_sectors_of_any_kind = dynamic_cast<drives::CMmcReader*>(&reader) != nullptr;

    // Written next to the target and renamed at the end, so a failed read leaves no partial file.
    const std::filesystem::path target = r.output;
    platform::OutputFiles outputs;
    const auto partial = outputs.Add(target, {}, error);
    if (!partial) return Fail("read: " + error);
    std::FILE* out = std::fopen(partial->c_str(), "wb");
    if (out == nullptr) return Fail("read: cannot create " + target.string() + ": " + std::strerror(errno));
    auto abandon = [&](const std::string& message) {
        std::fclose(out);
        return Fail(message);
    };
    const bool progress = ::isatty(STDERR_FILENO) != 0;
    std::vector<std::uint8_t> buffer;
    const auto end = static_cast<std::int32_t>(*r.lba + *r.count);
    for (auto lba = static_cast<std::int32_t>(*r.lba); lba < end;) {
        const Stretch stretch = StretchHolding(tracks, lba, r.raw);
        const drives::CTrackEntry* track = stretch.track;
        if (track == nullptr) return abandon("read: LBA " + std::to_string(lba) + " lies in no track of the disc");
        auto type = ReadTypeFor(*track, r.raw, error);
        if (!type) return abandon("read: " + error);
        if (r.raw && whole_sectors_of_any_kind) type = tt::kXaRaw;
        drives::CTrackEntry entry = *track;
        entry.track_type = *type;
        entry.sector_size = drives::TrackTypeSectorSize(*type);
        if (reader.PrepareTrackRead(entry) != 0)
            return abandon(DriveFailureText(*drive->unit, "read: error setting the block size"));
        const auto bytes = static_cast<std::size_t>(reader.ReadBlockBytes(*type));
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>({kChunkSectors, end - lba, stretch.end - lba}));
        buffer.assign(n * bytes, 0);
        if (reader.ReadSectors(buffer.data(), n, lba) != 0) {
            std::string what = "read: error reading sectors at LBA " + std::to_string(lba);
            // Illegal mode for this track: a sector there is not a data sector of the track.
            if (!r.raw && drive->unit->Asc() == 0x64)
                what += " (not all of them are data sectors of track " + std::to_string(track->track_number) +
                        "; the gap before the next track is read with --raw)";
            return abandon(DriveFailureText(*drive->unit, what));
        }
        if (std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size())
            return abandon("read: cannot write " + target.string() + ": " + std::strerror(errno));
        lba += static_cast<std::int32_t>(n);
        if (progress) std::fprintf(stderr, "\rread %d of %lld sectors", lba - static_cast<std::int32_t>(*r.lba),
                                   static_cast<long long>(*r.count));
    }
    if (progress) std::fprintf(stderr, "\n");
    if (std::fclose(out) != 0) return Fail("read: cannot write " + target.string() + ": " + std::strerror(errno));
    if (!outputs.Commit(error)) return Fail("read: " + error);
    std::printf("read %lld %s sectors from LBA %lld into %s\n", static_cast<long long>(*r.count),
                r.raw ? "raw" : "cooked", static_cast<long long>(*r.lba), target.c_str());
    return 0;
}

CommandRegistration reg{{kSyntax, &RunRead}};

}  // namespace

}  // namespace vantrel::cli
