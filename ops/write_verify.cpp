// Verify after writing: the fingerprints of what was sent, and the read-back that compares
// the disc with them.
#include "ops/write_verify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "cdformat/sector_sizes.h"
#include "drives/track_types.h"
#include "frame/op_window_link.h"
#include "frame/operation.h"
#include "ops/track_producer.h"
#include "ops/write_recorder.h"

namespace vantrel::engine {

namespace tt = drives::track_type;

namespace {

// Where the first track's gap begins on a Disc-At-Once disc.
constexpr int32_t kFirstGapStart = -150;
// Bytes read back in one request: as much as one buffer of the write's pump holds.
constexpr size_t kReadBytes = 64 * 1024;
// Where the data of a raw sector begins: after the sync pattern and the header.
constexpr size_t kRawDataAt = 16;
// The 8-byte XA subheader follows the header and is compared together with the form's data, so a
// changed subheader also counts as a difference.
constexpr size_t kXaSubheaderBytes = 8;
// In the subheader's submode byte, this bit set marks a form 2 sector.
constexpr uint8_t kXaForm2Bit = 0x20;

// Callers pass only shifts from 1 to 63; a shift of 0 would make `v >> 64`, which C++ leaves
// undefined.
inline uint64_t Rotate(uint64_t v, int bits) { return (v << bits) | (v >> (64 - bits)); }

// A 64-bit hash of a byte range: four lanes of eight bytes a step (they run side by side in
// the processor), folded together, with a final avalanche so that a single changed bit moves
// about half of the result's bits.
uint64_t Hash64(const uint8_t* p, size_t n) {
    constexpr uint64_t kMulA = 0x9E3779B185EBCA87ULL;
    constexpr uint64_t kMulB = 0xC2B2AE3D27D4EB4FULL;
    const auto mix = [](uint64_t lane, uint64_t word) { return Rotate(lane + word * kMulB, 31) * kMulA; };
    // Each lane starts from a different value, so the same 32 bytes fed to two lanes leave
    // different states.
    uint64_t lane[4] = {kMulA + kMulB, kMulB, 0, 0 - kMulA};
    size_t i = 0;
    // Whole 32-byte blocks go through the four lanes; the rest goes through the tail loops below.
    // Mode 1 user data of 2048 bytes fills 64 blocks with nothing left over. XA form 2 data of
    // 2332 bytes fills 72 blocks, then leaves 28 bytes: three 8-byte words, then 4 single bytes.
    for (; i + 32 <= n; i += 32) {
        uint64_t w[4];
        // memcpy reads the words whatever the buffer's alignment. They come in the host's byte
        // order, which is the same for the fingerprints of the sent sectors and of the read-back
        // ones.
        std::memcpy(w, p + i, 32);
        for (int k = 0; k < 4; ++k) lane[k] = mix(lane[k], w[k]);
    }
    // Each lane gets a different rotation before they are summed, so no two lanes can cancel out.
    uint64_t h = Rotate(lane[0], 1) + Rotate(lane[1], 7) + Rotate(lane[2], 12) + Rotate(lane[3], 18);
    // Mixing in the length separates ranges of different sizes whose lanes would otherwise fold to
    // the same value.
    h ^= n * kMulA;
    // At most three 8-byte words remain here, since fewer than 32 bytes are left.
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = Rotate(h ^ mix(0, w), 27) * kMulA + 0x52DCE729U;
    }
    // At most seven single bytes remain.
    for (; i < n; ++i) h = Rotate(h ^ (uint64_t{p[i]} * kMulA), 11) * kMulB;
    // The final shifts and multiplies are the avalanche step: they spread every input bit over the
    // whole result.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

// The type a track type with subchannel has without it.
int32_t SectorKind(int32_t type) {
    // Verify compares sector contents only, so each subchannel variant takes the rules of its
    // plain sector type.
    switch (type) {
    case tt::kAudioPq: case tt::kAudioPw: return tt::kAudio;
    case tt::kMode1RawPq: case tt::kMode1RawPw: return tt::kMode1Raw;
    case tt::kMode2RawPq: case tt::kMode2RawPw: return tt::kMode2Raw;
    case tt::kXaRawPq: case tt::kXaRawPw: return tt::kXaRaw;
    default: return type;
    }
}

// The bytes of a block that verify compares: offset and count.
std::pair<size_t, size_t> UserData(const uint8_t* block, int32_t type, size_t block_size) {
    // A block longer than a raw sector (one with subchannel appended) is cut to the raw sector, so
    // subchannel bytes are never compared.
    const size_t raw = std::min(block_size, cdformat::kRawSectorSize);
    switch (SectorKind(type)) {
    case tt::kAudio: return {0, raw};
    // For Mode 1, the 2048 data bytes after the header are compared; the error-detection and
    // correction bytes that follow are left out.
    case tt::kMode1Raw: return {kRawDataAt, std::min<size_t>(2048, raw - kRawDataAt)};
    case tt::kMode2Raw: return {kRawDataAt, raw - kRawDataAt};
    case tt::kXaRaw: {
        // block[kRawDataAt + 2] is the submode byte of the subheader. It decides whether 2048 or
        // 2324 data bytes follow the subheader.
        const bool form2 = (block[kRawDataAt + 2] & kXaForm2Bit) != 0;
        return {kRawDataAt, std::min<size_t>(kXaSubheaderBytes + (form2 ? 2324 : 2048), raw - kRawDataAt)};
    }
    // Cooked block types carry user data only, so the whole block is compared.
    default: return {0, block_size};
    }
}

// A differing run of one disc track: its first sector and how many sectors differ.
struct Difference {
    int64_t first = 0;
    int64_t count = 0;
    bool unreadable = false;
};

// "1 sector", "2 sectors".
std::string Count(int64_t n, const char* word) {
    // Only n == 1 drops the plural: 0 gives "0 sectors".
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The disc track holding `lba`: the last whose start is not after it.
int32_t TrackAt(const std::vector<RecorderTrack>& toc, int64_t lba) {
    // Ascending starts are assumed. With toc {1 at 0, 2 at 1000}, LBA 999 gives 1 and LBA 1000
    // gives 2. LBA -150 gives the first entry's number, because no start precedes it, and an empty
    // list gives 1.
    int32_t number = toc.empty() ? 1 : toc.front().number;
    for (const RecorderTrack& t : toc)
        if (t.start <= lba) number = t.number;
    return number;
}

// Reads the written tracks back and collects the differing sectors per disc track, keeping one
// running progress count across all Compare calls.
class CReadBack {
public:
    CReadBack(CWriteRecorder& recorder, const VerifyView& view, const std::vector<RecorderTrack>& toc)
        : recorder_(recorder), view_(view), toc_(toc) {}

    // Compares the sectors [start, start + sums.size()) of the disc with `sums`.
    int Compare(const CSentSectors::Track& track, int64_t start, int64_t total) {
        // The block size is clamped to at least 1 so that the divisions below cannot be by zero.
        const auto block = static_cast<size_t>(std::max(1, track.blockSize));
        // A 2048-byte block gives 32 sectors per read. A block bigger than kReadBytes still reads
        // one.
        const int64_t per_read = std::max<int64_t>(1, static_cast<int64_t>(kReadBytes / block));
        buffer_.resize(static_cast<size_t>(per_read) * block);
        // A Disc-At-Once track starting at -150 skips its first 150 fingerprints, so sums[k]
        // always stays matched with sector start + k.
        int64_t at = std::max<int64_t>(0, -start);  // sectors before LBA 0 (the first gap) are not read
        const auto count = static_cast<int64_t>(track.sums.size());
        std::unique_ptr<CTrackProducer> source;
        while (at < count) {
            ShowTrack(start + at);
            // One source serves the rest of the track and is read in order. It is reopened only
            // after a failed read has reset it.
            if (!source) source = Open(track, start + at, count - at, true);
            const int64_t n = std::min(per_read, count - at);
            // A null source, when the recorder cannot read back, counts as a failed read. The
            // sector-by-sector pass then marks each sector unreadable.
            const bool read = source && source->Fill(buffer_.data(), static_cast<size_t>(n) * block) >= 0;
            if (read) {
                for (int64_t i = 0; i < n; ++i) {
                    const uint8_t* b = buffer_.data() + static_cast<size_t>(i) * block;
                    if (SectorFingerprint(b, track.trackType, track.blockSize) != track.sums[static_cast<size_t>(at + i)])
                        Note(start + at + i, false);
                }
            } else {
                // Sector by sector, to name only the sectors that cannot be read.
                source.reset();
                // The same n sectors are retried one at a time, with silent sources, so only the
                // failing sectors are noted.
                for (int64_t i = 0; i < n; ++i) {
                    auto one = Open(track, start + at + i, 1, false);
                    if (!one || one->Fill(buffer_.data(), block) < 0) {
                        Note(start + at + i, true);
                    } else if (SectorFingerprint(buffer_.data(), track.trackType, track.blockSize) !=
                               track.sums[static_cast<size_t>(at + i)]) {
                        Note(start + at + i, false);
                    }
                }
            }
            at += n;
            done_ += n;
            // Progress counts against the total over all tracks, not this track.
            view_.link->Progress(done_, total, view_.bar);
            // An abort returns at once; the differences found so far are never reported.
            if (view_.link->CheckAbort(view_.abortText) == COpWindowLink::kStateAbort) return kOpAborted;
        }
        return kOpSuccess;
    }

    // Each track that differs with its first differing sector, then the summary.
    int Report(int64_t compared) {
        int64_t differing = 0;
        // The map is keyed by disc track number, so the lines come out in track order.
        for (const auto& [number, d] : differences_) {
            std::string text = "Track " + std::to_string(number) + " differs from what was written: " +
                               Count(d.count, "sector") + ", the first at sector " + std::to_string(d.first);
            if (d.unreadable) text += "; some unreadable";
            view_.link->Status(text);
            differing += d.count;
        }
        if (differing == 0) {
            view_.link->Status("Verified: all " + Count(compared, "sector") + " read back as they were written.");
            return kOpSuccess;
        }
        view_.link->Status("Verify failed: " + std::to_string(differing) + " of " + Count(compared, "sector") + " in " +
                           Count(static_cast<int64_t>(differences_.size()), "track") +
                           " differ from what was written.");
        return kOpFailure;
    }

private:
    // The operation line is rewritten only when the track changes. It is checked once per chunk,
    // not once per sector.
    void ShowTrack(int64_t lba) {
        const int32_t number = TrackAt(toc_, lba);
        if (number == shown_track_) return;
        shown_track_ = number;
        char text[64];
        std::snprintf(text, sizeof text, "%s %ld", verify_texts::kVerifyingTrack, static_cast<long>(number));
        view_.link->Text(view_.operationLine, text);
    }

    // Builds a range descriptor for ReadBack. Its track number comes from the disc's table of
    // contents, not from the sent list.
    std::unique_ptr<CTrackProducer> Open(const CSentSectors::Track& track, int64_t lba, int64_t length, bool report) {
        CTrackDescriptor range;
        range.trackNumber = TrackAt(toc_, lba);
        range.trackType = track.trackType;
        range.blockSize = track.blockSize;
        range.startSector = lba;
        range.length = length;
        // The drive's own words on the first read that fails, once.
        if (report && !reported_)
            range.statusSink = [this](const std::string& line) {
                // reported_ is set only when the drive actually sends a line. Until then, each new
                // source opened with report gets the sink.
                reported_ = true;
                view_.link->Status(line);
            };
        return recorder_.ReadBack(range);
    }

    void Note(int64_t lba, bool unreadable) {
        // Sectors from several sent tracks that land in one disc track add to the same entry.
        // first is the first sector noted there.
        Difference& d = differences_[TrackAt(toc_, lba)];
        if (d.count == 0) d.first = lba;
        ++d.count;
        d.unreadable = d.unreadable || unreadable;
    }

    CWriteRecorder& recorder_;
    // The view and the table of contents are held by reference, so both must outlive the reader.
    const VerifyView& view_;
    const std::vector<RecorderTrack>& toc_;
    std::vector<uint8_t> buffer_;
    std::map<int32_t, Difference> differences_;
    int64_t done_ = 0;
    // -1 matches no track number, so the first ShowTrack always writes its line.
    int32_t shown_track_ = -1;
    bool reported_ = false;
};

}  // namespace

// When swap_samples is set, audio is hashed over the whole raw sector with each sample's two bytes
// exchanged. Sent samples ordered most significant byte first then fingerprint like the read-back
// ones, which come least significant byte first.
uint64_t SectorFingerprint(const uint8_t* block, int32_t track_type, int32_t block_size, bool swap_samples) {
    const auto size = static_cast<size_t>(std::max(1, block_size));
    if (swap_samples && SectorKind(track_type) == tt::kAudio) {
        uint8_t swapped[cdformat::kRawSectorSize];
        // The count is capped at a raw sector and made even, so an odd last byte is dropped.
        const size_t n = std::min(size, sizeof swapped) & ~size_t{1};
        for (size_t i = 0; i < n; i += 2) {
            swapped[i] = block[i + 1];
            swapped[i + 1] = block[i];
        }
        return Hash64(swapped, n);
    }
    const auto [at, count] = UserData(block, track_type, size);
    return Hash64(block + at, count);
}

CSentSectors::CSentSectors(const std::vector<std::shared_ptr<CTrackDescriptor>>& tracks, int audio_byte_order)
    : audio_byte_order_(audio_byte_order) {
    tracks_.reserve(tracks.size());
    for (const auto& t : tracks) {
        Track kept;
        kept.trackType = t->trackType;
        kept.blockSize = t->blockSize;
        kept.length = t->length;
        // Host-made lead-in and lead-out tracks get an entry, so indices still match the setup's
        // track list, but no fingerprints.
        kept.kept = t->sourceKind != kSourceKindLeadIn && t->sourceKind != kSourceKindLeadOut;
        if (kept.kept) kept.sums.reserve(static_cast<size_t>(std::max<int64_t>(0, t->length)));
        tracks_.push_back(std::move(kept));
    }
}

// Called per pump buffer in write order, with the buffer's index into the setup's track list. A
// trailing partial block adds nothing.
void CSentSectors::Add(size_t track, const uint8_t* data, size_t length) {
    if (track >= tracks_.size() || !tracks_[track].kept) return;
    Track& t = tracks_[track];
    const auto block = static_cast<size_t>(std::max(1, t.blockSize));
    const bool swap = audio_byte_order_ != 0;
    for (size_t at = 0; at + block <= length; at += block)
        t.sums.push_back(SectorFingerprint(data + at, t.trackType, t.blockSize, swap));
}

int VerifyWrittenDisc(const CSentSectors& sent, CWriteRecorder& recorder, bool dao, const VerifyView& view) {
    std::vector<RecorderTrack> toc;
    // Without the disc's tracks nothing can be placed, so verify fails.
    if (!recorder.DiscTracks(toc) || toc.empty()) {
        view.link->Status("Verify failed: the recorder does not report the tracks of its disc.");
        return kOpFailure;
    }
    // Where each kept track begins on the disc.
    std::vector<int64_t> starts(sent.Tracks().size(), 0);
    // Disc-At-Once tracks lie back to back from -150. A first kept track of 1000 sectors starts at
    // -150, and the next starts at 850. Lead-in and lead-out entries add no length.
    if (dao) {
        int64_t at = kFirstGapStart;
        for (size_t i = 0; i < sent.Tracks().size(); ++i) {
            if (!sent.Tracks()[i].kept) continue;
            starts[i] = at;
            at += sent.Tracks()[i].length;
        }
    } else {
        // Track-At-Once tracks were appended after any earlier sessions, so they are the last
        // `written` entries of the table. With 5 disc tracks and 2 written, they are toc[3] and
        // toc[4].
        size_t written = 0;
        for (const auto& t : sent.Tracks())
            if (t.kept && t.length > 0) ++written;
        if (written > toc.size()) {
            view.link->Status("Verify failed: the disc holds fewer tracks than were written.");
            return kOpFailure;
        }
        size_t next = toc.size() - written;
        for (size_t i = 0; i < sent.Tracks().size(); ++i)
            if (sent.Tracks()[i].kept && sent.Tracks()[i].length > 0) starts[i] = toc[next++].start;
    }
    int64_t total = 0;
    for (size_t i = 0; i < sent.Tracks().size(); ++i) {
        const auto& t = sent.Tracks()[i];
        // The total skips the sectors before LBA 0, as Compare does. A start of -150 with 1000
        // fingerprints adds 850.
        if (t.kept) total += std::max<int64_t>(0, static_cast<int64_t>(t.sums.size()) - std::max<int64_t>(0, -starts[i]));
    }
    view.link->ProgressClear(view.bar);
    CReadBack reader(recorder, view, toc);
    for (size_t i = 0; i < sent.Tracks().size(); ++i) {
        const auto& t = sent.Tracks()[i];
        if (!t.kept || t.sums.empty()) continue;
        // A failure or abort returns before any report.
        if (const int r = reader.Compare(t, starts[i], total); r != kOpSuccess) return r;
    }
    return reader.Report(total);
}

}  // namespace vantrel::engine
