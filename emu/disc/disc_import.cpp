// ISO and BIN/CUE import into a pressed virtual disc.
#include "emu/disc/disc_import.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "cdformat/sector_encoder.h"
#include "emu/disc/disc_subchannel.h"
#include "emu/disc/virtual_disc.h"
#include "platform/byte_order.h"

namespace vantrel::emu {

namespace {

using cdformat::CSectorEncoder;
// Number of sector records gathered before one WriteSectors call, both in RecordBatch and in the
// ISO import loop.
constexpr std::size_t kBatch = 64;
// The LBA of 89:59:74, from 89·4500 + 59·75 + 74 − 150 = 404849; no track may end past it, and no
// ISO may hold more sectors.
constexpr std::int32_t kMaxLeadOut = 404849;
// −150 − 4500: the first pregap starts at −150, and 60 s × 75 sectors puts the lead-in 4500
// sectors before it.
constexpr std::int32_t kPressedLeadInStart = -4650;  // a one-minute lead-in before the first pregap
// Between two sessions: the lead-out of the one before (90 s after the first session, 30 s
// after a later one) and the next lead-in (60 s). A cue sheet whose file holds this gap says
// so with REM LEAD-OUT; otherwise the import leaves these standard lengths.
constexpr std::int32_t kLeadInLength = 4500;
constexpr std::int32_t kFirstLeadOutLength = 6750;
constexpr std::int32_t kLaterLeadOutLength = 2250;

// Collects consecutive sector records and writes them in chunk-sized runs.
class RecordBatch {
public:
    // The buffer holds kBatch records, each a main sector followed by its subchannel; total is
    // only passed on to the progress callback.
    RecordBatch(VirtualDisc& disc, const DiscProgress& progress, std::int64_t total)
        : m_disc(disc), m_buffer(kBatch * VirtualDisc::kRecordSize), m_progress(progress), m_total(total) {}

    // A record slot for lba; the caller fills main and subchannel.
    std::uint8_t* Next(std::int32_t lba, DiscStatus& status) {
        // A run is flushed when the buffer is full or lba does not follow the run; e.g. a run from
        // 100 holding 3 records takes 103 next, but 105 flushes it and starts a new run.
        if (m_count > 0 && (m_count == kBatch || lba != m_first + static_cast<std::int32_t>(m_count))) {
            status = Flush();
            if (!status.ok()) return nullptr;
        }
        // After a flush, or on the first call, lba becomes the start of the new run.
        if (m_count == 0) m_first = lba;
        // The slot must be filled before the next Next or Flush, because a flush writes the buffer
        // as it stands.
        return m_buffer.data() + (m_count++) * VirtualDisc::kRecordSize;
    }

    // Writes the pending run at m_first and empties the buffer whether or not the write succeeded;
    // progress is reported only after a successful write.
    DiscStatus Flush() {
        if (m_count == 0) return DiscStatus::Ok();
        DiscStatus status = m_disc.WriteSectors(m_first, m_count, m_buffer.data());
        m_done += static_cast<std::int64_t>(m_count);
        m_count = 0;
        if (status.ok() && m_progress) m_progress(m_done, m_total);
        return status;
    }

private:
    VirtualDisc& m_disc;
    std::vector<std::uint8_t> m_buffer;
    // LBA of the first buffered record; the buffered records cover m_first to m_first + m_count −
    // 1.
    std::int32_t m_first = 0;
    std::size_t m_count = 0;
    DiscProgress m_progress;
    std::int64_t m_total = 0;
    // Records handed to WriteSectors so far, the first argument of the progress callback.
    std::int64_t m_done = 0;
};

// Sector content of a generated pregap or postgap sector.
void GeneratedSector(const TrackInfo& track, std::int32_t lba, std::uint8_t* main) {
    // Audio pregap and postgap sectors stay all zeros (silence); data modes are encoded over the
    // zeroed buffer.
    std::memset(main, 0, VirtualDisc::kMainSize);
    switch (track.mode) {
        case TrackMode::kAudio: break;
        case TrackMode::kMode1: cdformat::CSectorEncoder::EncodeMode1InPlace(main, lba); break;
        case TrackMode::kMode2:
            if (track.xa) {
                // Bytes 16–23 of an XA sector hold the subheader twice; byte 2 of each copy, the
                // submode, marks Form 2 here, and the rest stays zero.
                const std::uint8_t sub[8] = {0, 0, cdformat::CSectorEncoder::kSubmodeForm2, 0, 0, 0, cdformat::CSectorEncoder::kSubmodeForm2, 0};
                std::memcpy(main + 16, sub, 8);
                cdformat::CSectorEncoder::EncodeXaInPlace(main, lba);
            } else {
                cdformat::CSectorEncoder::EncodeMode2InPlace(main, lba);
            }
            break;
    }
}

// Queues the generated sectors from to to − 1 with their subchannel; an empty range queues
// nothing, and nothing is flushed here.
DiscStatus WriteGenerated(RecordBatch& batch, const TrackInfo& track, std::int32_t from, std::int32_t to,
                          const std::string& mcn) {
    DiscStatus status;
    for (std::int32_t lba = from; lba < to; ++lba) {
        std::uint8_t* record = batch.Next(lba, status);
        if (!record) return status;
        GeneratedSector(track, lba, record);
        const auto sub = ProgramAreaSubchannel(track, lba, mcn);
        std::memcpy(record + VirtualDisc::kMainSize, sub.data(), sub.size());
    }
    return DiscStatus::Ok();
}

// One Mode 2 track makes the session CD-ROM XA; an empty list or only audio and Mode 1 tracks
// gives CD-DA/CD-ROM.
std::uint8_t SessionFormat(const std::vector<TrackInfo>& tracks) {
    const bool mode2 = std::any_of(tracks.begin(), tracks.end(), [](const TrackInfo& t) { return t.mode == TrackMode::kMode2; });
    return mode2 ? session_format::kCdRomXa : session_format::kCdDaOrCdRom;
}

// Removes the disc file unless the import completed.
struct DiscFileGuard {
    std::filesystem::path path;
    bool keep = false;
    ~DiscFileGuard() {
        if (!keep && !path.empty()) {
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
};

// data2336: a Mode 2 sector from byte 16 (subheader, user data, EDC, ECC).
bool LooksLikeXa(const std::uint8_t* data2336) {
    // The two copies of the subheader (bytes 0–3 and 4–7) must match.
    if (std::memcmp(data2336, data2336 + 4, 4) != 0) return false;
    // The EDC follows the subheader and the user data of the sector's form.
    const std::size_t edcAt = (data2336[2] & cdformat::CSectorEncoder::kSubmodeForm2) ? cdformat::kXaBlockSize
                                                                                       : cdformat::sector_format::kXaMixForm1Packed;
    const std::uint32_t edc = platform::LoadLE32(data2336 + edcAt);
    if (edcAt == cdformat::kXaBlockSize && edc == 0) return true;  // Form 2 may leave its EDC out
    return edc == cdformat::CSectorEncoder::Edc(data2336, edcAt);
}

// Fails with kBadImage when the path is not a regular file, including when the check itself
// errors, and with kIo when its size cannot be read.
DiscStatus ReadFileSize(const std::filesystem::path& path, std::uint64_t& size) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return DiscStatus::Fail(DiscError::kBadImage, path.string() + " is not a readable file");
    size = std::filesystem::file_size(path, ec);
    if (ec) return DiscStatus::Fail(DiscError::kIo, "cannot read " + path.string() + ": " + ec.message());
    return DiscStatus::Ok();
}

}  // namespace

// ---------------------------------------------------------------------------------------

DiscStatus ImportIso(const std::filesystem::path& iso, const std::filesystem::path& discFile,
                     const DiscProgress& progress) {
    std::uint64_t size = 0;
    DiscStatus status = ReadFileSize(iso, size);
    if (!status.ok()) return status;
    // Example: a 2,048,000-byte image passes as 1000 sectors; 2,048,100 bytes or an empty file is
    // refused.
    if (size == 0 || size % cdformat::kMode1DataSize != 0)
        return DiscStatus::Fail(DiscError::kBadImage, iso.string() + ": an ISO image is a whole number of 2048-byte sectors");
    if (size / cdformat::kMode1DataSize > static_cast<std::uint64_t>(kMaxLeadOut))
        return DiscStatus::Fail(DiscError::kBadImage, iso.string() + " does not fit on a CD (more than 404849 sectors)");
    const auto sectors = static_cast<std::int32_t>(size / cdformat::kMode1DataSize);
    std::ifstream in(iso, std::ios::binary);
    if (!in) return DiscStatus::Fail(DiscError::kIo, "cannot open " + iso.string());

    // The pressed disc gets sectors as its size; from here on a failure return lets the guard
    // delete the file.
    auto disc = VirtualDisc::CreatePressed(discFile, sectors, status);
    if (!disc) return status;
    DiscFileGuard guard{discFile};

    TrackInfo track;
    track.number = 1;
    track.session = 1;
    track.mode = TrackMode::kMode1;
    track.control = control::kData;
    track.pregapStart = -150;
    track.start = 0;
    track.length = sectors;

    // No progress here: this batch only carries the 150 pregap sectors.
    RecordBatch batch(*disc, {}, 0);
    // LBAs −150 to −1 are generated and flushed before the data is written directly at LBA 0, so
    // the two paths never overlap.
    status = WriteGenerated(batch, track, -150, 0, "");
    if (status.ok()) status = batch.Flush();
    if (!status.ok()) return status;

    cdformat::CSectorEncoder encoder;
    std::vector<std::uint8_t> raw(kBatch * VirtualDisc::kMainSize);
    std::vector<std::uint8_t> records(kBatch * VirtualDisc::kRecordSize);
    // Example: 1000 sectors give 15 batches of 64 (960 sectors) and a last one of 40.
    for (std::int32_t lba = 0; lba < sectors; lba += static_cast<std::int32_t>(kBatch)) {
        const auto n = static_cast<std::size_t>(std::min<std::int32_t>(static_cast<std::int32_t>(kBatch), sectors - lba));
        // The user data lands packed at 2048-byte stride at the front of raw; the copy below then
        // takes each encoded sector at kMainSize stride.
        if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(n * cdformat::kMode1DataSize)))
            return DiscStatus::Fail(DiscError::kIo, "cannot read " + iso.string());
        encoder.Encode(raw.data(), lba, n, cdformat::CSectorEncoder::kTypeMode1);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint8_t* record = records.data() + i * VirtualDisc::kRecordSize;
            std::memcpy(record, raw.data() + i * VirtualDisc::kMainSize, VirtualDisc::kMainSize);
            const auto sub = ProgramAreaSubchannel(track, lba + static_cast<std::int32_t>(i), "");
            std::memcpy(record + VirtualDisc::kMainSize, sub.data(), sub.size());
        }
        status = disc->WriteSectors(lba, n, records.data());
        if (!status.ok()) return status;
        // Progress counts only data sectors against sectors; the generated pregap is not counted.
        if (progress) progress(lba + static_cast<std::int64_t>(n), sectors);
    }

    SessionInfo session;
    session.number = 1;
    session.format = session_format::kCdDaOrCdRom;
    session.closed = true;
    session.leadInStart = kPressedLeadInStart;
    session.leadOutStart = sectors;
    // One closed session from lead-in −4650 to lead-out at sectors, holding the single track.
    status = disc->SetLayout({session}, {track}, DiscState::kClosed);
    if (!status.ok()) return status;
    // The guard keeps the file only when the sync has succeeded too.
    status = disc->Sync();
    if (status.ok()) guard.keep = true;
    return status;
}

// ---------------------------------------------------------------------------------------

DiscStatus PlaceCueSheet(const CueSheet& cue, const std::vector<std::uint64_t>& fileSizes, CuePlacement& out) {
    out = CuePlacement{};
    // fileSizes must have exactly one entry per FILE of the cue sheet.
    if (fileSizes.size() != cue.files.size())
        return DiscStatus::Fail(DiscError::kInvalidArgument, "file sizes do not match the cue sheet");
    // cursor is the disc LBA where the next track's material (its PREGAP, then its file sectors)
    // begins; byteStart is the byte offset of that material in its file.
    std::int64_t cursor = 0;
    std::uint64_t byteStart = 0;
    for (std::size_t k = 0; k < cue.tracks.size(); ++k) {
        const CueTrack& ct = cue.tracks[k];
        auto fail = [&](const std::string& what) {
            return DiscStatus::Fail(DiscError::kBadImage, "track " + std::to_string(ct.number) + ": " + what);
        };
        const std::size_t sectorSize = SectorSize(ct.mode);
        const bool firstInFile = k == 0 || cue.tracks[k - 1].file != ct.file;
        const bool lastInFile = k + 1 == cue.tracks.size() || cue.tracks[k + 1].file != ct.file;
        const bool lastInSession = k + 1 == cue.tracks.size() || cue.tracks[k + 1].session != ct.session;
        // A new session opens at the first track and wherever the session number changes.
        if (k == 0 || cue.tracks[k - 1].session != ct.session) {
            SessionInfo session;
            session.number = static_cast<std::uint8_t>(ct.session);
            session.closed = true;
            session.leadInStart = kPressedLeadInStart;
            if (!out.sessions.empty()) {
                // The gap since the previous lead-out, held in the file or left at the
                // standard length, ends with this session's lead-in.
                const std::int32_t previousLeadOut = out.sessions.back().leadOutStart;
                // Here the file held no gap, so the standard gap is added; e.g. a first session
                // ending at 20000 puts cursor at 20000 + 6750 + 4500 = 31250.
                if (cursor == previousLeadOut)
                    cursor += (out.sessions.size() == 1 ? kFirstLeadOutLength : kLaterLeadOutLength) + kLeadInLength;
                if (cursor - previousLeadOut < 2)
                    return fail("leaves no room for the lead-out and lead-in before its session");
                // The lead-in is the 4500 sectors before cursor, but never earlier than one sector
                // after the lead-out; e.g. a file gap of only 3000 gives previousLeadOut + 1.
                session.leadInStart = static_cast<std::int32_t>(std::max<std::int64_t>(previousLeadOut + 1, cursor - kLeadInLength));
            }
            out.sessions.push_back(session);
        }
        // Only the first track of a file sets byteStart from its first index; later tracks
        // continue from where the track before ended.
        if (firstInFile) byteStart = static_cast<std::uint64_t>(ct.FirstPosition()) * sectorSize;
        const std::uint64_t fileSize = fileSizes[ct.file];
        if (byteStart > fileSize) return fail("starts beyond the end of " + cue.files[ct.file]);
        std::int64_t region = 0;
        std::int64_t gapAfter = 0;  // sectors of the file between this session's lead-out and the next session
        // With REM LEAD-OUT the track ends at the lead-out, and the file sectors up to the next
        // track (or up to the end of the file) become the gap before the next session; e.g. a
        // lead-out at 20000 and a next track at 31250 give gapAfter 11250.
        if (ct.leadOut >= 0) {
            region = ct.leadOut - ct.FirstPosition();
            const std::uint64_t gapEnd = lastInFile ? fileSize / sectorSize : static_cast<std::uint64_t>(cue.tracks[k + 1].FirstPosition());
            if (static_cast<std::uint64_t>(ct.leadOut) * sectorSize > fileSize)
                return fail("its lead-out lies beyond the end of " + cue.files[ct.file]);
            gapAfter = static_cast<std::int64_t>(gapEnd) - ct.leadOut;
        } else if (lastInFile) {
            // The last track of a file runs to the file's end, which must fall on a sector
            // boundary; e.g. 1000 × 2352 + 100 bytes fails.
            const std::uint64_t rest = fileSize - byteStart;
            if (rest % sectorSize != 0)
                return fail(cue.files[ct.file] + " does not end on a whole " + std::to_string(sectorSize) + "-byte sector");
            region = static_cast<std::int64_t>(rest / sectorSize);
        } else {
            // Otherwise the track runs up to the next track's first index in the same file.
            region = cue.tracks[k + 1].FirstPosition() - ct.FirstPosition();
        }
        // The sectors between the track's first index (INDEX 00 if present) and INDEX 01, taken
        // from the file as part of the pregap.
        const std::int32_t index1Offset = ct.Index1Position() - ct.FirstPosition();
        if (region <= index1Offset) return fail("has no sectors after INDEX 01");
        if (ct.indexes.back().position - ct.FirstPosition() >= region) return fail("has an index beyond its end");

        CuePlacement::Track placed;
        placed.file = ct.file;
        placed.fileOffset = byteStart;
        placed.sectorSize = sectorSize;
        placed.mode = ct.mode;
        TrackInfo& t = placed.info;
        t.number = static_cast<std::uint8_t>(ct.number);
        t.session = static_cast<std::uint8_t>(ct.session);
        // Audio stays audio, both Mode 1 forms become Mode 1, and every other mode becomes Mode 2.
        t.mode = ct.mode == CueTrackMode::kAudio ? TrackMode::kAudio
                 : (ct.mode == CueTrackMode::kMode1Raw || ct.mode == CueTrackMode::kMode1Cooked) ? TrackMode::kMode1
                                                                                                  : TrackMode::kMode2;
        t.control = ct.control;
        t.isrc = ct.isrc;
        // Example: cursor 1000, PREGAP 150, index1Offset 150, region 5000, no postgap give
        // pregapStart 1000, fileFirstLba 1150, start 1300, cursor 6150 and length 4850.
        const std::int64_t pregapBegin = cursor;
        // PREGAP sectors are not in the file; the import generates them before fileFirstLba.
        cursor += ct.pregap;
        placed.fileFirstLba = static_cast<std::int32_t>(cursor);
        placed.fileSectors = static_cast<std::int32_t>(region);
        const std::int64_t start = cursor + index1Offset;
        cursor += region + ct.postgap;
        if (cursor > kMaxLeadOut) return fail("the disc would run past 89:59:74");
        // The last track of a session sets its lead-out, so the postgap lies inside the session.
        if (lastInSession) out.sessions.back().leadOutStart = static_cast<std::int32_t>(cursor);
        // The first track's pregap is reported from −150, so the generated area runs from −150 to
        // its first file sector.
        t.pregapStart = k == 0 ? -150 : static_cast<std::int32_t>(pregapBegin);
        t.start = static_cast<std::int32_t>(start);
        t.length = static_cast<std::int32_t>(cursor - start);
        for (const auto& index : ct.indexes)
            if (index.number >= 2) t.indexes.push_back(static_cast<std::int32_t>(start + index.position - ct.Index1Position()));
        out.tracks.push_back(std::move(placed));
        // Skips the file past the track and its post-lead-out gap, and moves cursor past the gap
        // too, so the gap keeps its own LBAs on the disc.
        byteStart += static_cast<std::uint64_t>(region + gapAfter) * sectorSize;
        cursor += gapAfter;
    }
    out.leadOut = static_cast<std::int32_t>(cursor);
    return DiscStatus::Ok();
}

namespace {

// The real path of a cue sheet's FILE, which must lie inside the cue sheet's folder once every
// symlink is followed.
DiscStatus ResolveInside(const std::filesystem::path& folder, const std::string& name,
                         const std::filesystem::path& cuePath, std::filesystem::path& out) {
    std::error_code ec;
    // An empty parent path means the cue sheet lies in the current folder.
    const std::filesystem::path base = std::filesystem::canonical(folder.empty() ? "." : folder, ec);
    if (ec) return DiscStatus::Fail(DiscError::kIo, "cannot read the folder of " + cuePath.string() + ": " + ec.message());
    // weakly_canonical follows every symlink that exists and allows a missing tail, which the size
    // check then reports.
    const std::filesystem::path file = std::filesystem::weakly_canonical(base / name, ec);
    if (ec) return DiscStatus::Fail(DiscError::kIo, "cannot read " + (folder / name).string() + ": " + ec.message());
    // base must be a prefix of file by path elements; e.g. base /a/b and file /a/c/x part at "b"
    // versus "c", so the FILE is refused.
    const auto [outside, unused] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    if (outside != base.end() || file == base)
        return DiscStatus::Fail(DiscError::kBadImage, cuePath.string() + ": FILE \"" + name +
                                                          "\" leads outside the cue sheet's folder");
    out = file;
    return DiscStatus::Ok();
}

}  // namespace

DiscStatus ImportCue(const std::filesystem::path& cuePath, const std::filesystem::path& discFile,
                     const DiscProgress& progress) {
    std::uint64_t cueSize = 0;
    DiscStatus status = ReadFileSize(cuePath, cueSize);
    if (!status.ok()) return status;
    // The size is checked before the whole cue sheet is read into memory.
    if (cueSize > kMaxCueSheetBytes) return DiscStatus::Fail(DiscError::kBadImage, cuePath.string() + ": cue sheet is larger than 1 MiB");
    std::string text(static_cast<std::size_t>(cueSize), '\0');
    {
        std::ifstream in(cuePath, std::ios::binary);
        if (!in || !in.read(text.data(), static_cast<std::streamsize>(text.size())))
            return DiscStatus::Fail(DiscError::kIo, "cannot read " + cuePath.string());
    }
    CueSheet cue;
    status = ParseCueFile(text, cue);
    if (!status.ok()) {
        // Parser messages are prefixed with the cue sheet's path, as placement messages are below.
        status.message = cuePath.string() + ": " + status.message;
        return status;
    }
    const std::filesystem::path folder = cuePath.parent_path();
    std::vector<std::filesystem::path> paths;
    std::vector<std::uint64_t> sizes;
    for (const auto& name : cue.files) {
        // The parser allows only names inside the cue sheet's folder; a symlink on the way
        // must not lead out of it either.
        std::filesystem::path p;
        status = ResolveInside(folder, name, cuePath, p);
        if (!status.ok()) return status;
        std::uint64_t size = 0;
        status = ReadFileSize(p, size);
        if (!status.ok()) return status;
        paths.push_back(p);
        sizes.push_back(size);
    }
    CuePlacement placement;
    status = PlaceCueSheet(cue, sizes, placement);
    if (!status.ok()) {
        status.message = cuePath.string() + ": " + status.message;
        return status;
    }
    // A placement that ends at LBA 0 or before has no sectors to write.
    if (placement.leadOut < 1) return DiscStatus::Fail(DiscError::kBadImage, cuePath.string() + ": the image is empty");

    std::vector<std::unique_ptr<std::ifstream>> files;
    for (const auto& p : paths) {
        // The streams keep the order of cue.files, so a track's file index picks its stream.
        files.push_back(std::make_unique<std::ifstream>(p, std::ios::binary));
        if (!*files.back()) return DiscStatus::Fail(DiscError::kIo, "cannot open " + p.string());
    }
    // A Mode 2 track is XA when its first sector after index 1 is a well-formed XA sector. A
    // cooked track that is wrongly taken for XA would get its last 280 bytes overwritten by
    // ECC, so a repeated subheader alone is not enough: the EDC of its form must hold too.
    // An empty sector passes as either, so the first one with data decides.
    constexpr std::int32_t kXaProbeSectors = 16;
    for (auto& placed : placement.tracks) {
        if (placed.info.mode != TrackMode::kMode2) continue;
        const std::size_t dataAt = placed.mode == CueTrackMode::kMode2Raw ? 16 : 0;
        std::uint8_t sector[cdformat::kMode2DataSize] = {};
        auto& in = *files[placed.file];
        // The probe starts at INDEX 01, counted in sectors from the track's first file sector.
        const std::int32_t first = placed.info.start - placed.fileFirstLba;
        // At most 16 sectors and never past the track's file sectors; when all probed sectors are
        // empty, the last one read decides.
        for (std::int32_t i = first; i < std::min(placed.fileSectors, first + kXaProbeSectors); ++i) {
            in.seekg(static_cast<std::streamoff>(placed.fileOffset + static_cast<std::uint64_t>(i) * placed.sectorSize + dataAt));
            if (!in.read(reinterpret_cast<char*>(sector), sizeof sector)) break;
            placed.info.xa = LooksLikeXa(sector);
            if (std::any_of(std::begin(sector), std::end(sector), [](std::uint8_t b) { return b != 0; })) break;
        }
        // Clears a failed read so the later seekg and reads on this stream can work.
        in.clear();
    }

    // The disc runs up to the placement's lead-out, the session gaps included.
    auto disc = VirtualDisc::CreatePressed(discFile, placement.leadOut, status);
    if (!disc) return status;
    DiscFileGuard guard{discFile};

    std::vector<TrackInfo> tracks;
    for (const auto& placed : placement.tracks) tracks.push_back(placed.info);
    std::int64_t written = 0;  // every sector of every track; the gaps between sessions stay unwritten
    for (const auto& placed : placement.tracks) written += placed.info.End() - placed.info.pregapStart;
    RecordBatch batch(*disc, progress, written);
    std::vector<std::uint8_t> sector(VirtualDisc::kMainSize);
    for (std::size_t k = 0; k < placement.tracks.size(); ++k) {
        const auto& placed = placement.tracks[k];
        const TrackInfo& t = placed.info;
        // Generates the pregap that is not in the file: −150 up to the first file sector for track
        // 1, the PREGAP sectors for the others.
        status = WriteGenerated(batch, t, t.pregapStart, placed.fileFirstLba, cue.catalog);
        if (!status.ok()) return status;
        auto& in = *files[placed.file];
        // One seek per track is enough, as its file sectors are read in order; the next track's
        // offset skips any session gap.
        in.seekg(static_cast<std::streamoff>(placed.fileOffset));
        for (std::int32_t i = 0; i < placed.fileSectors; ++i) {
            const std::int32_t lba = placed.fileFirstLba + i;
            std::uint8_t* record = batch.Next(lba, status);
            if (!record) return status;
            switch (placed.mode) {
                case CueTrackMode::kMode1Cooked:
                case CueTrackMode::kMode2Cooked:
                    std::memset(record, 0, VirtualDisc::kMainSize);
                    // Cooked data goes at byte 16, after sync and header, and the encoder fills in
                    // the rest of the sector.
                    in.read(reinterpret_cast<char*>(record + 16), static_cast<std::streamsize>(placed.sectorSize));
                    if (placed.mode == CueTrackMode::kMode1Cooked)
                        cdformat::CSectorEncoder::EncodeMode1InPlace(record, lba);
                    else if (t.xa && LooksLikeXa(record + 16))
                        cdformat::CSectorEncoder::EncodeXaInPlace(record, lba);  // form from each sector's subheader
                    else  // formless Mode 2 keeps all 2336 bytes, in an XA track too
                        cdformat::CSectorEncoder::EncodeMode2InPlace(record, lba);
                    break;
                default:
                    // Raw and audio sectors are taken as stored, kMainSize bytes each.
                    in.read(reinterpret_cast<char*>(record), VirtualDisc::kMainSize);
                    break;
            }
            // One stream check after the read catches a short or failed read in either case.
            if (!in) return DiscStatus::Fail(DiscError::kIo, "cannot read " + paths[placed.file].string());
            const auto sub = ProgramAreaSubchannel(t, lba, cue.catalog);
            std::memcpy(record + VirtualDisc::kMainSize, sub.data(), sub.size());
        }
        const std::int32_t fileEnd = placed.fileFirstLba + placed.fileSectors;
        // Generates the postgap from the end of the file data to the track's end.
        status = WriteGenerated(batch, t, fileEnd, t.End(), cue.catalog);
        if (!status.ok()) return status;
    }
    // Writes the last partial run before the layout is set.
    status = batch.Flush();
    if (!status.ok()) return status;

    std::vector<SessionInfo> sessions = placement.sessions;
    for (auto& session : sessions) {
        std::vector<TrackInfo> own;
        for (const auto& t : tracks)
            if (t.session == session.number) own.push_back(t);
        // Each session's format comes from its own tracks only.
        session.format = SessionFormat(own);
    }
    status = disc->SetLayout(sessions, tracks, DiscState::kClosed);
    // The catalogue number is set only after the layout has been stored, and the file is kept only
    // once everything has been synced.
    if (status.ok()) status = disc->SetMcn(cue.catalog);
    if (status.ok()) status = disc->Sync();
    if (status.ok()) guard.keep = true;
    return status;
}

}  // namespace vantrel::emu
