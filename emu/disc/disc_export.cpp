// BIN/CUE and ISO export of a virtual disc.
#include "emu/disc/disc_export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "cdformat/msf.h"
#include "cdformat/subcode.h"

namespace vantrel::emu {

namespace {

// Number of sectors read and written per step.
constexpr std::size_t kBatch = 64;

std::string TwoDigits(int value) {
    char text[16];
    // The % 100 keeps two digits, so 100 is printed as "00".
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

// Minutes are taken modulo 100 so the text always fits mm:ss:ff.
std::string MsfText(std::int64_t frames) {
    const auto msf = cdformat::FramesToMsf(frames);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", msf.minutes % 100, msf.seconds, msf.frames);
    return text;
}

// Reads count sectors' main data into out (2352 each); unwritten sectors become zeros.
DiscStatus ReadMain(const VirtualDisc& disc, std::int32_t lba, std::size_t count, std::vector<std::uint8_t>& records,
                    std::uint8_t* out) {
    // The disc gives whole records of kRecordSize bytes; only the first kMainSize bytes of each
    // record are copied to out.
    records.resize(count * VirtualDisc::kRecordSize);
    DiscStatus status = disc.ReadSectors(lba, count, records.data());
    // A batch with any unwritten sector is re-read one sector at a time, so written sectors keep
    // their data and only unwritten ones become zeros. Any other error ends the export.
    if (status.error == DiscError::kNotWritten) {
        for (std::size_t i = 0; i < count; ++i) {
            status = disc.ReadSector(lba + static_cast<std::int32_t>(i), out + i * VirtualDisc::kMainSize, nullptr);
            if (status.error == DiscError::kNotWritten)
                std::memset(out + i * VirtualDisc::kMainSize, 0, VirtualDisc::kMainSize);
            else if (!status.ok())
                return status;
        }
        return DiscStatus::Ok();
    }
    if (!status.ok()) return status;
    for (std::size_t i = 0; i < count; ++i)
        std::memcpy(out + i * VirtualDisc::kMainSize, records.data() + i * VirtualDisc::kRecordSize, VirtualDisc::kMainSize);
    return DiscStatus::Ok();
}

// Every track is declared with a 2352-byte mode, because the BIN stores full main data for every
// sector.
std::string_view CueMode(const TrackInfo& t) {
    switch (t.mode) {
        case TrackMode::kAudio: return "AUDIO";
        case TrackMode::kMode1: return "MODE1/2352";
        case TrackMode::kMode2: return "MODE2/2352";
    }
    return "AUDIO";
}

// An export never truncates the disc file it reads from.
DiscStatus CheckNotTheDisc(const VirtualDisc& disc, const std::filesystem::path& out) {
    std::error_code ec;
    // The error_code overload returns false on any error, such as an output that does not exist
    // yet, so a new file passes this check.
    if (std::filesystem::equivalent(out, disc.Path(), ec))
        return DiscStatus::Fail(DiscError::kInvalidArgument, out.string() + " is the disc file itself");
    return DiscStatus::Ok();
}

// The files of an export that did not complete are removed: a cut-short BIN or ISO would
// pass for a whole one.
class PartialOutputs {
public:
    explicit PartialOutputs(std::vector<std::filesystem::path> paths) : m_paths(std::move(paths)) {}
    PartialOutputs(const PartialOutputs&) = delete;
    PartialOutputs& operator=(const PartialOutputs&) = delete;
    // Unless Complete was called, every listed path is removed and removal errors are ignored.
    // Each early return after construction therefore deletes the outputs.
    ~PartialOutputs() {
        if (m_complete) return;
        std::error_code ec;
        for (const auto& p : m_paths) std::filesystem::remove(p, ec);
    }
    void Complete() { m_complete = true; }

private:
    std::vector<std::filesystem::path> m_paths;
    bool m_complete = false;
};

}  // namespace

DiscStatus ExportCue(const VirtualDisc& disc, const std::filesystem::path& cue, const DiscProgress& progress) {
    const std::vector<TrackInfo> tracks = disc.Tracks();
    if (tracks.empty()) return DiscStatus::Fail(DiscError::kState, "the disc has no tracks to export");
    std::filesystem::path bin = cue;
    // Derives the BIN name from the cue name. For x.bin the two names would be equal, and writing
    // the BIN would overwrite the cue sheet.
    bin.replace_extension(".bin");
    if (bin == cue) return DiscStatus::Fail(DiscError::kInvalidArgument, "the cue sheet must not end in .bin");
    for (const auto& out : {bin, cue}) {
        const DiscStatus status = CheckNotTheDisc(disc, out);
        if (!status.ok()) return status;
    }
    const std::string binName = bin.filename().string();
    // A double quote in the name would end the quoted FILE name early in the cue text.
    if (binName.find('"') != std::string::npos)
        return DiscStatus::Fail(DiscError::kInvalidArgument, "the file name must not contain a double quote");

    std::ofstream binOut(bin, std::ios::binary | std::ios::trunc);
    if (!binOut) return DiscStatus::Fail(DiscError::kIo, "cannot create " + bin.string());
    // The cue is listed as well, though it is written last, so that a failure at any point removes
    // both files.
    PartialOutputs outputs({bin, cue});
    std::ostringstream text;
    const std::string mcn = disc.Mcn();
    if (!mcn.empty()) text << "CATALOG " << mcn << "\n";
    text << "FILE \"" << binName << "\" BINARY\n";

    // The BIN holds the disc as one run of sectors from the first track's pregap (LBA 0 at
    // the latest) to the end of the last track, so that every sector sits at its own address
    // from the start: the headers of data sectors in later sessions still match their place.
    // Each track takes the sectors from its pregap to the next track's pregap; the last
    // track of a session ends at its lead-out, and the gap between two sessions (lead-out,
    // lead-in) is marked by REM LEAD-OUT before REM SESSION.
    const std::vector<SessionInfo> sessions = disc.Sessions();
    // For a track in a closed session, the lead-out is the later of the track's end and the
    // session's lead-out start. Otherwise the track's end is used.
    auto leadOutOf = [&](const TrackInfo& t) {
        for (const auto& s : sessions)
            if (s.number == t.session && s.closed) return std::max(t.End(), s.leadOutStart);
        return t.End();
    };
    // For example, a first pregap from -150 with the track at 0 gives max(-150, 0) = 0 and then
    // min(0, 0) = 0. The BIN never starts before LBA 0, and never after the first track's start.
    const std::int32_t binStart = std::min(std::max(tracks.front().pregapStart, 0), tracks.front().start);
    const std::int64_t total = tracks.back().End() - binStart;

    std::vector<std::uint8_t> records;
    std::vector<std::uint8_t> mains(kBatch * VirtualDisc::kMainSize);
    auto copySectors = [&](std::int32_t from, std::int32_t to) {
        // From 0 to 150 this reads batches of 64, 64 and 22 sectors.
        for (std::int32_t lba = from; lba < to; lba += static_cast<std::int32_t>(kBatch)) {
            const auto n = static_cast<std::size_t>(std::min<std::int32_t>(static_cast<std::int32_t>(kBatch), to - lba));
            DiscStatus status = ReadMain(disc, lba, n, records, mains.data());
            if (!status.ok()) return status;
            if (!binOut.write(reinterpret_cast<const char*>(mains.data()), static_cast<std::streamsize>(n * VirtualDisc::kMainSize)))
                return DiscStatus::Fail(DiscError::kIo, "cannot write " + bin.string());
            // Reports the sectors written so far out of total, both counted from binStart.
            if (progress) progress(lba - binStart + static_cast<std::int64_t>(n), total);
        }
        return DiscStatus::Ok();
    };
    // Cue times are offsets into the BIN, so each LBA is taken relative to binStart.
    auto binTime = [&](std::int32_t lba) { return MsfText(lba - binStart); };
    int session = 0;
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        const TrackInfo& t = tracks[k];
        // A change of session first closes the previous session with REM LEAD-OUT on its last
        // track, then opens the new one. Session 1 gets no REM SESSION line.
        if (t.session != session) {
            if (session != 0) text << "REM LEAD-OUT " << binTime(leadOutOf(tracks[k - 1])) << "\n";
            session = t.session;
            if (session > 1) text << "REM SESSION " << TwoDigits(session) << "\n";
        }
        // The regions follow on from each other without overlap, from binStart to the last track's
        // end. The gap between two sessions falls in the region of the previous session's last
        // track.
        const std::int32_t regionStart = k == 0 ? binStart : t.pregapStart;
        const std::int32_t regionEnd = k + 1 < tracks.size() ? tracks[k + 1].pregapStart : t.End();
        text << "  TRACK " << TwoDigits(t.number) << " " << CueMode(t) << "\n";
        std::string flags;
        if (t.control & control::kCopyPermitted) flags += " DCP";
        if (t.control & control::kFourChannel) flags += " 4CH";
        if (t.control & control::kPreEmphasis) flags += " PRE";
        if (!flags.empty()) text << "    FLAGS" << flags << "\n";
        if (!t.isrc.empty()) text << "    ISRC " << t.isrc << "\n";
        // INDEX 00 is written only when the region begins before INDEX 01, that is, when there is
        // a pregap.
        if (regionStart < t.start) text << "    INDEX 00 " << binTime(regionStart) << "\n";
        text << "    INDEX 01 " << binTime(t.start) << "\n";
        // The track's further marks are numbered from INDEX 02 upward.
        int indexNumber = 2;
        for (auto mark : t.indexes) text << "    INDEX " << TwoDigits(indexNumber++) << " " << binTime(mark) << "\n";
        // Sectors go to the BIN in track order, so the file grows exactly as the cue text
        // describes it.
        const DiscStatus status = copySectors(regionStart, regionEnd);
        if (!status.ok()) return status;
    }
    // Closing flushes buffered data, so the check catches write errors that only appear at the
    // end.
    binOut.close();
    if (!binOut) return DiscStatus::Fail(DiscError::kIo, "cannot write " + bin.string());
    // The cue sheet is written only after the whole BIN has been written.
    std::ofstream cueOut(cue, std::ios::trunc);
    const std::string cueText = text.str();
    if (!cueOut || !cueOut.write(cueText.data(), static_cast<std::streamsize>(cueText.size())))
        return DiscStatus::Fail(DiscError::kIo, "cannot write " + cue.string());
    cueOut.close();
    if (!cueOut) return DiscStatus::Fail(DiscError::kIo, "cannot write " + cue.string());
    outputs.Complete();
    return DiscStatus::Ok();
}

namespace {
// The 2048 bytes of user data of a data sector's main data: Mode 1, or Mode 2 XA Form 1. A
// sector with mode 0 (a written gap) has none and gives zeros.
DiscStatus UserData(const std::uint8_t* sector, std::int32_t lba, std::uint8_t* out) {
    // Byte 15 is the mode byte that follows the 12-byte sync and the address. Mode 1 user data
    // starts at 16. Mode 2 Form 1 data starts at 24, after the 8-byte subheader, whose byte 18 has
    // bit 0x20 set for Form 2.
    std::size_t offset = 16;
    if (sector[15] == 0) {
        std::memset(out, 0, cdformat::kMode1DataSize);
        return DiscStatus::Ok();
    }
    if (sector[15] == 2) {
        if (sector[18] & 0x20)
            return DiscStatus::Fail(DiscError::kInvalidArgument, "sector " + std::to_string(lba) +
                                                                     " is a Form 2 sector; an ISO image holds only 2048-byte sectors");
        offset = 24;
    }
    std::memcpy(out, sector + offset, cdformat::kMode1DataSize);
    return DiscStatus::Ok();
}
}  // namespace

// Writes every sector from LBA 0 to the end of the last track as 2048 bytes, with audio sectors
// and sectors outside data tracks as zeros. A sector's LBA times 2048 gives its offset in the
// image.
DiscStatus ExportWholeIso(const VirtualDisc& disc, const std::filesystem::path& iso, const DiscProgress& progress) {
    const std::vector<TrackInfo> tracks = disc.Tracks();
    bool anyData = false;
    for (const auto& t : tracks) anyData = anyData || t.IsData();
    if (!anyData) return DiscStatus::Fail(DiscError::kState, "the disc has no data track");
    const DiscStatus check = CheckNotTheDisc(disc, iso);
    if (!check.ok()) return check;
    std::ofstream out(iso, std::ios::binary | std::ios::trunc);
    if (!out) return DiscStatus::Fail(DiscError::kIo, "cannot create " + iso.string());
    PartialOutputs outputs({iso});
    const std::int32_t end = tracks.back().End();
    std::vector<std::uint8_t> records;
    std::vector<std::uint8_t> mains(kBatch * VirtualDisc::kMainSize);
    std::vector<std::uint8_t> user(kBatch * cdformat::kMode1DataSize);
    for (std::int32_t lba = 0; lba < end; lba += static_cast<std::int32_t>(kBatch)) {
        const auto n = static_cast<std::size_t>(std::min<std::int32_t>(static_cast<std::int32_t>(kBatch), end - lba));
        // The batch buffer is cleared each time, so leftovers from the previous batch never fill
        // non-data sectors.
        std::fill(user.begin(), user.end(), 0);
        // Only the sectors of data tracks are read; the rest of the batch stays zero.
        for (const auto& t : tracks) {
            if (!t.IsData()) continue;
            // Clips the track to the batch. For example, a track from 100 with a batch at 64 of 64
            // sectors reads 100 to 128.
            const std::int32_t from = std::max(lba, t.start);
            const std::int32_t to = std::min(lba + static_cast<std::int32_t>(n), t.End());
            if (from >= to) continue;
            const auto count = static_cast<std::size_t>(to - from);
            DiscStatus status = ReadMain(disc, from, count, records, mains.data());
            if (!status.ok()) return status;
            for (std::size_t i = 0; i < count; ++i) {
                // Position of the sector within the batch; for the example above, LBA 100 lands at
                // slot 36.
                const auto at = static_cast<std::size_t>(from - lba) + i;
                status = UserData(mains.data() + i * VirtualDisc::kMainSize, from + static_cast<std::int32_t>(i),
                                  user.data() + at * cdformat::kMode1DataSize);
                if (!status.ok()) return status;
            }
        }
        if (!out.write(reinterpret_cast<const char*>(user.data()), static_cast<std::streamsize>(n * cdformat::kMode1DataSize)))
            return DiscStatus::Fail(DiscError::kIo, "cannot write " + iso.string());
        if (progress) progress(lba + static_cast<std::int64_t>(n), end);
    }
    out.close();
    if (!out) return DiscStatus::Fail(DiscError::kIo, "cannot write " + iso.string());
    outputs.Complete();
    return DiscStatus::Ok();
}

DiscStatus ExportIso(const VirtualDisc& disc, const std::filesystem::path& iso, int trackNumber,
                     const DiscProgress& progress) {
    const std::vector<TrackInfo> tracks = disc.Tracks();
    const TrackInfo* track = nullptr;
    // Track number 0 selects the disc's only data track and fails when there are none or several.
    if (trackNumber == 0) {
        for (const auto& t : tracks) {
            if (!t.IsData()) continue;
            if (track) return DiscStatus::Fail(DiscError::kInvalidArgument, "the disc has more than one data track; choose one");
            track = &t;
        }
        if (!track) return DiscStatus::Fail(DiscError::kState, "the disc has no data track");
    } else {
        for (const auto& t : tracks)
            if (t.number == trackNumber) track = &t;
        if (!track) return DiscStatus::Fail(DiscError::kInvalidArgument, "the disc has no track " + std::to_string(trackNumber));
        if (!track->IsData()) return DiscStatus::Fail(DiscError::kInvalidArgument, "track " + std::to_string(trackNumber) + " is an audio track");
    }
    const DiscStatus check = CheckNotTheDisc(disc, iso);
    if (!check.ok()) return check;
    std::ofstream out(iso, std::ios::binary | std::ios::trunc);
    if (!out) return DiscStatus::Fail(DiscError::kIo, "cannot create " + iso.string());
    PartialOutputs outputs({iso});
    std::vector<std::uint8_t> records;
    std::vector<std::uint8_t> mains(kBatch * VirtualDisc::kMainSize);
    std::vector<std::uint8_t> user(kBatch * cdformat::kMode1DataSize);
    for (std::int32_t lba = track->start; lba < track->End(); lba += static_cast<std::int32_t>(kBatch)) {
        const auto n = static_cast<std::size_t>(std::min<std::int32_t>(static_cast<std::int32_t>(kBatch), track->End() - lba));
        DiscStatus status = ReadMain(disc, lba, n, records, mains.data());
        if (!status.ok()) return status;
        for (std::size_t i = 0; i < n; ++i) {
            status = UserData(mains.data() + i * VirtualDisc::kMainSize, lba + static_cast<std::int32_t>(i),
                              user.data() + i * cdformat::kMode1DataSize);
            if (!status.ok()) return status;
        }
        if (!out.write(reinterpret_cast<const char*>(user.data()), static_cast<std::streamsize>(n * cdformat::kMode1DataSize)))
            return DiscStatus::Fail(DiscError::kIo, "cannot write " + iso.string());
        // Progress is counted from the track's start.
        if (progress) progress(lba + static_cast<std::int64_t>(n) - track->start, track->length);
    }
    out.close();
    if (!out) return DiscStatus::Fail(DiscError::kIo, "cannot write " + iso.string());
    outputs.Complete();
    return DiscStatus::Ok();
}

}  // namespace vantrel::emu
