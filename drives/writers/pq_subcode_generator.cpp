// The host-made P-Q subcode of raw Disc-At-Once: lead-in table, Q and P of every block.
#include "drives/writers/pq_subcode_generator.h"

#include <algorithm>
#include <cstring>

#include "drives/track_types.h"

namespace vantrel::drives {

namespace sc = cdformat::subcode;

namespace {

// P is set for this many blocks before the lead-out and clear for as many after its start;
// in the rest of the lead-out it blinks at 2 Hz (38 blocks set, 37 clear).
constexpr std::int32_t kPAroundLeadOut = 225;
constexpr std::int32_t kPBlinkPeriod = 75;
constexpr std::int32_t kPBlinkOn = 38;
// Where the mode 2 and mode 3 frames replace a position frame: once in every 100 blocks of a
// track after its index 1, never on the first block of an index (which a reader locates).
constexpr std::int32_t kFramePeriod = 100;
constexpr std::int32_t kMcnPhase = 10;
constexpr std::int32_t kIsrcPhase = 60;

void PutTime(std::uint8_t* at, std::int64_t frames) {
    const cdformat::Msf t = cdformat::FramesToMsf(frames);
    at[0] = sc::ToBcd(t.minutes);
    at[1] = sc::ToBcd(t.seconds);
    at[2] = sc::ToBcd(t.frames);
}

// The time of (lba + 150): lead-in blocks count up towards 100:00:00.
void PutAbsolute(std::uint8_t* at, std::int32_t lba) {
    const cdformat::Msf t = cdformat::LbaToAbsoluteMsf(lba);
    at[0] = sc::ToBcd(t.minutes);
    at[1] = sc::ToBcd(t.seconds);
    at[2] = sc::ToBcd(t.frames);
}

std::uint8_t DiscTypeOf(int toc_type) {
    if (toc_type == 0 || toc_type == 4) return 0x00;
    return toc_type == 3 ? 0x10 : 0x20;
}

// The subcode type a track type is written as: raw Mode 1, raw Mode 2, raw XA, or audio.
int SubcodeTypeOf(int type) {
    switch (type) {
        case track_type::kAudio: return track_type::kAudioPq;
        case track_type::kMode1: case track_type::kMode1Raw: return track_type::kMode1RawPq;
        case track_type::kMode2: case track_type::kMode2Raw: return track_type::kMode2RawPq;
        case track_type::kXaForm1: case track_type::kXaForm2: case track_type::kXaMix: case track_type::kXaRaw:
            return track_type::kXaRawPq;
        default: return type;
    }
}

}  // namespace

std::uint8_t CPqSubcodeGenerator::ControlAdr(const CCueRecord& track) {
    if (track.track_type != track_type::kAudio) return 0x41;
    std::uint8_t c = track.pre_emphasis ? 0x11 : 0x01;
    if (track.four_channel) c = static_cast<std::uint8_t>(c + 0x80);
    return c;
}

bool CPqSubcodeGenerator::Prepare(int toc_type, const CueList& cues, const CatalogueNumber& catalogue, bool build) {
    std::vector<Track> tracks;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const CCueRecord& r = cues[i];
        if (r.kind != CCueRecord::kTrackStart) continue;
        if (r.track_number < 1 || r.track_number > 99 || r.length < 0) return false;
        Track t;
        t.start = r.lba;
        t.end = r.lba + r.length;
        t.control_adr = ControlAdr(r);
        t.number = r.track_number;
        t.type = r.track_type;
        if (r.isrc_present) {
            std::array<char, 12> isrc{};
            if (!IsrcCharacters(r, isrc)) return false;
            t.isrc.assign(isrc.begin(), isrc.end());
        }
        // The records of the track follow it up to its end record. Without an index 1 mark
        // the track has no gap.
        t.index1 = t.start;
        for (std::size_t j = i + 1; j < cues.size() && cues[j].kind != CCueRecord::kTrackStart; ++j) {
            const CCueRecord& m = cues[j];
            if (m.kind == CCueRecord::kTrackEnd) break;
            if (m.kind != CCueRecord::kIndex) continue;
            if (m.index_number < 0 || m.index_number > 99) return false;
            t.indexes.push_back(Index{t.start + m.lba, m.length, m.index_number});
            if (m.index_number == 1 && t.index1 == t.start) t.index1 = t.start + m.lba;
        }
        if (t.indexes.empty()) t.indexes.push_back(Index{t.start, r.length, 1});
        tracks.push_back(std::move(t));
    }
    if (tracks.empty()) return false;
    std::string mcn;
    if (catalogue.present) {
        std::array<char, 13> digits{};
        if (!CatalogueDigits(catalogue.low, catalogue.high, digits)) return false;
        mcn.assign(digits.begin(), digits.end());
    }

    tracks_ = std::move(tracks);
    cursor_ = 0;
    first_track_ = tracks_.front().number;
    last_track_ = tracks_.back().number;
    lead_out_start_ = tracks_.back().end;
    last_control_adr_ = tracks_.back().control_adr;
    mcn_ = std::move(mcn);
    table_.clear();
    table_position_ = 0;
    if (build) BuildLeadInTable(toc_type);
    return true;
}

void CPqSubcodeGenerator::BuildLeadInTable(int toc_type) {
    auto entry = [](std::uint8_t control_adr, std::uint8_t point) {
        sc::QFrame q{};
        q[0] = control_adr;
        q[2] = point;
        return q;
    };
    auto add3 = [&](const sc::QFrame& q) { table_.insert(table_.end(), 3, q); };
    for (const Track& t : tracks_) {
        sc::QFrame q = entry(t.control_adr, sc::ToBcd(t.number));
        PutAbsolute(&q[7], t.index1);
        add3(q);
    }
    sc::QFrame a0 = entry(0x01, 0xA0);
    a0[7] = sc::ToBcd(first_track_);
    a0[8] = DiscTypeOf(toc_type);
    add3(a0);
    sc::QFrame a1 = entry(0x01, 0xA1);
    a1[7] = sc::ToBcd(last_track_);
    add3(a1);
    sc::QFrame a2 = entry(0x01, 0xA2);
    PutAbsolute(&a2[7], lead_out_start_);
    add3(a2);
    // The lead-in cycles through the entries the table holds, whatever their number.
    table_position_ = 0;
}

const CPqSubcodeGenerator::Track* CPqSubcodeGenerator::TrackAt(std::int32_t lba) {
    if (cursor_ < tracks_.size() && lba >= tracks_[cursor_].start && lba < tracks_[cursor_].end) return &tracks_[cursor_];
    // The next track is the usual case; any other LBA is searched for.
    if (cursor_ + 1 < tracks_.size() && lba >= tracks_[cursor_ + 1].start && lba < tracks_[cursor_ + 1].end)
        return &tracks_[++cursor_];
    const auto it = std::upper_bound(tracks_.begin(), tracks_.end(), lba,
                                     [](std::int32_t v, const Track& t) { return v < t.start; });
    if (it == tracks_.begin()) {
        cursor_ = 0;
        return &tracks_.front();  // before the first gap: counted to the first track
    }
    cursor_ = static_cast<std::size_t>(std::distance(tracks_.begin(), it) - 1);
    return &tracks_[cursor_];
}

const CPqSubcodeGenerator::Index* CPqSubcodeGenerator::IndexAt(const Track& track, std::int32_t lba) {
    const Index* last_before = &track.indexes.front();
    for (const Index& ix : track.indexes) {
        if (lba >= ix.start && lba < ix.start + ix.length) return &ix;
        if (ix.start <= lba) last_before = &ix;
    }
    return last_before;
}

sc::QFrame CPqSubcodeGenerator::NextQ(std::int32_t lba, bool lead_in, bool& p) {
    sc::QFrame q{};
    p = false;
    if (lead_in) {
        if (!table_.empty()) {
            q = table_[table_position_];
            table_position_ = (table_position_ + 1) % table_.size();
        }
        PutAbsolute(&q[3], lba);
    } else if (lba < lead_out_start_) {
        const Track& t = *TrackAt(lba);
        const Index& ix = *IndexAt(t, lba);
        const std::int32_t after_index1 = lba - t.index1;
        const bool not_index_start = lba != ix.start;
        if (ix.number >= 1 && not_index_start && !mcn_.empty() && after_index1 % kFramePeriod == kMcnPhase) {
            q = sc::McnQ(static_cast<std::uint8_t>(t.control_adr >> 4), mcn_, lba);
        } else if (ix.number >= 1 && not_index_start && !t.isrc.empty() && after_index1 % kFramePeriod == kIsrcPhase) {
            q = sc::IsrcQ(static_cast<std::uint8_t>(t.control_adr >> 4), t.isrc, lba);
        } else {
            q[0] = t.control_adr;
            q[1] = sc::ToBcd(t.number);
            q[2] = sc::ToBcd(ix.number);
            PutTime(&q[3], ix.number == 0 ? t.index1 - lba : after_index1);
            q[6] = 0;
            PutAbsolute(&q[7], lba);
        }
        p = ix.number == 0 || lba > lead_out_start_ - kPAroundLeadOut;
    } else {
        q[0] = last_control_adr_;
        q[1] = 0xAA;
        q[2] = 0x01;
        PutTime(&q[3], lba - lead_out_start_);
        PutAbsolute(&q[7], lba);
        const std::int32_t into = lba - lead_out_start_;
        p = into >= kPAroundLeadOut && (into - kPAroundLeadOut) % kPBlinkPeriod < kPBlinkOn;
    }
    sc::SetQCrcReflected(q);
    return q;
}

bool CPqSubcodeGenerator::EncodeBlocks(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, int track_type,
                                       bool lead_in) {
    if (lead_in && table_.empty()) return false;
    const int subcode_type = SubcodeTypeOf(track_type);
    if (!HasPqSubcode(subcode_type)) return false;
    const bool audio = subcode_type == track_type::kAudioPq;
    // Cooked data becomes raw sectors at 2352 bytes a sector first.
    if (InputSize(track_type) != 0) {
        cdformat::XaSubheader subheader;
        if (track_type == track_type::kXaForm1) subheader.submode = 0x08;
        if (track_type == track_type::kXaForm2) subheader.submode = kSubmodeForm2;
        Encode(buffer, lba, count, track_type, subheader);
    }
    // Spread to 2368 bytes a block, last block first, so that the buffer is both sides.
    for (std::uint32_t i = count; i-- > 1;)
        std::memmove(buffer + std::size_t{i} * kBlockSize, buffer + std::size_t{i} * cdformat::kRawSectorSize,
                     cdformat::kRawSectorSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* block = buffer + std::size_t{i} * kBlockSize;
        bool p = false;
        const sc::QFrame q = NextQ(lba + static_cast<std::int32_t>(i), lead_in, p);
        std::uint8_t* sub = block + cdformat::kRawSectorSize;
        std::memcpy(sub, q.data(), q.size());
        sub[12] = sub[13] = sub[14] = 0;
        sub[15] = p ? 0x80 : 0x00;
        if (!audio) ScrambleSector(block);
    }
    return true;
}

}  // namespace vantrel::drives
