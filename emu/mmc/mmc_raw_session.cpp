// The virtual recorder's raw Disc-At-Once: blocks with the host's P-Q subchannel.
#include "emu/mmc/mmc_raw_session.h"

#include <cstdio>
#include <cstring>

#include "cdformat/subcode.h"
#include "emu/mmc/mmc_dao_session.h"

namespace vantrel::emu {

namespace sc = cdformat::subcode;

namespace {

constexpr SenseTriple kSenseInvalidWriteAddress{0x05, 0x21, 0x02};
constexpr SenseTriple kSenseWriteError{0x03, 0x0C, 0x00};
constexpr int kLeadOutTno = 0xAA;
constexpr int kLoggedBadBlocks = 10;  // the log names the first few, then counts

// Turns three BCD bytes of absolute time into an LBA; if any byte is not valid BCD (FromBcd is
// negative) it yields 0, so the lead-in checks in Finish then log a mismatch unless the track
// really starts at 0.
std::int32_t MsfBcdToLba(const std::uint8_t* msf) {
    const int m = sc::FromBcd(msf[0]), s = sc::FromBcd(msf[1]), f = sc::FromBcd(msf[2]);
    if (m < 0 || s < 0 || f < 0) return 0;
    return sc::AbsoluteMsfToLba(sc::Msf{m, s, f});
}

// Maps a 6-bit ISRC character code: 0-9 become digits, 0x11 to 0x2A become letters (0x11 is 'A',
// 0x13 is 'C'), and anything else becomes '?'.
char IsrcChar(unsigned code) {
    if (code <= 9) return static_cast<char>('0' + code);
    if (code >= 0x11 && code <= 0x11 + 25) return static_cast<char>('A' + (code - 0x11));
    return '?';
}

// Q bytes 1-4 pack five 6-bit characters from bit 31 downward, and bytes 5-8 hold seven BCD
// digits, high nibble first; an ISRC that fails validation comes back empty, so Decode keeps
// waiting for a later frame.
std::string DecodeIsrc(const std::array<std::uint8_t, 12>& q) {
    const std::uint32_t bits = (std::uint32_t{q[1]} << 24) | (std::uint32_t{q[2]} << 16) | (std::uint32_t{q[3]} << 8) | q[4];
    std::string isrc;
    // The shift 26 - 6*i takes bits 31-26 for i = 0 and bits 7-2 for i = 4.
    for (int i = 0; i < 5; ++i) isrc += IsrcChar((bits >> (26 - 6 * i)) & 0x3F);
    for (int i = 0; i < 7; ++i) {
        const std::uint8_t b = q[static_cast<std::size_t>(5 + i / 2)];
        isrc += static_cast<char>('0' + (i % 2 == 0 ? b >> 4 : b & 0x0F));
    }
    return sc::IsValidIsrc(isrc) ? isrc : std::string();
}

// Thirteen BCD digits, high nibble first, where digit i comes from byte 1 + i/2; digit 12 is the
// high nibble of byte 7. An invalid result is empty, so Decode keeps looking.
std::string DecodeMcn(const std::array<std::uint8_t, 12>& q) {
    std::string mcn;
    for (int i = 0; i < 13; ++i) {
        const std::uint8_t b = q[static_cast<std::size_t>(1 + i / 2)];
        mcn += static_cast<char>('0' + (i % 2 == 0 ? b >> 4 : b & 0x0F));
    }
    return sc::IsValidMcn(mcn) ? mcn : std::string();
}

void Log(const std::string& text) { std::fprintf(stderr, "virtual recorder: %s\n", text.c_str()); }

}  // namespace

// next_ starts at the session's first block, and each write must continue exactly where the last
// one ended.
CRawPqSession::CRawPqSession(Setup setup) : setup_(setup), next_(setup.first_lba) {}

// Sorts a Q frame by its ADR (the low nibble of byte 0). ADR 2 supplies the MCN, ADR 3 the ISRC of
// the track last seen in an ADR 1 frame, and ADR 1 the positions; only the first valid MCN or ISRC
// is kept.
void CRawPqSession::Decode(const std::array<std::uint8_t, 12>& q, std::int32_t lba) {
    const int adr = q[0] & 0x0F;
    if (adr == 2) {
        if (mcn_.empty()) mcn_ = DecodeMcn(q);
        return;
    }
    if (adr == 3) {
        auto it = tracks_.find(current_track_);
        if (it != tracks_.end() && it->second.isrc.empty()) it->second.isrc = DecodeIsrc(q);
        return;
    }
    if (adr != 1) return;
    // Keyed by POINT; emplace keeps the first entry for each point, with its control nibble and
    // the PMIN/PSEC/PFRAME bytes 7-9.
    if (q[1] == 0) {
        // Lead-in: an entry of the table of contents.
        toc_.emplace(q[2], std::make_pair(static_cast<std::uint8_t>(q[0] >> 4), std::array<std::uint8_t, 3>{q[7], q[8], q[9]}));
        return;
    }
    if (q[1] == kLeadOutTno) {
        // Only the first lead-out block counts; its presence is what makes Finish treat the
        // session as complete.
        if (!lead_out_start_) lead_out_start_ = lba;
        return;
    }
    const int track = sc::FromBcd(q[1]);
    const int index = sc::FromBcd(q[2]);
    // Invalid BCD gives a negative number and the frame is skipped. emplace records the first LBA
    // at which each index appears.
    if (track < 1 || index < 0) return;
    TrackSeen& t = tracks_[track];
    t.control = static_cast<std::uint8_t>(q[0] >> 4);
    t.index_start.emplace(index, lba);
    t.last = lba;
    current_track_ = track;
}

// Each host block is the main data followed by the P-Q part: Q in its first 12 bytes and the P
// flag in the top bit of byte 15. A write anywhere but next_ is refused.
std::optional<SenseTriple> CRawPqSession::Write(VirtualDisc* disc, std::int32_t lba, std::uint32_t count,
                                                const std::uint8_t* data, std::uint32_t) {
    if (lba != next_) return kSenseInvalidWriteAddress;
    std::vector<std::uint8_t> mains(std::size_t{count} * VirtualDisc::kMainSize);
    std::vector<std::uint8_t> subs(std::size_t{count} * VirtualDisc::kSubSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* block = data + std::size_t{i} * kBlockSize;
        const std::int32_t at = lba + static_cast<std::int32_t>(i);
        sc::QFrame q{};
        std::memcpy(q.data(), block + VirtualDisc::kMainSize, q.size());
        const bool p = (block[VirtualDisc::kMainSize + 15] & 0x80) != 0;
        if (!sc::QCrcReflectedValid(q) && !sc::QCrcValid(q)) {
            if (++bad_crc_ <= kLoggedBadBlocks)
                Log("the Q of block " + std::to_string(at) + " carries a CRC of neither form; recorded with its own");
        }
        // The CRC is recomputed for every block, so the stored Q always carries one form, whatever
        // the host sent.
        sc::SetQCrc(q);
        Decode(q, at);
        std::uint8_t* main = mains.data() + std::size_t{i} * VirtualDisc::kMainSize;
        std::memcpy(main, block, VirtualDisc::kMainSize);
        // Data blocks (a data track, or a lead-in made of data sectors) come scrambled.
        NormalizeRawDataSector(main, at);
        const sc::PwBlock pw = sc::InterleavePQ(p, q);
        std::memcpy(subs.data() + std::size_t{i} * VirtualDisc::kSubSize, pw.data(), pw.size());
    }
    // In test-write mode nothing reaches the disc, but next_ still advances, so the write
    // addresses are checked all the same.
    if (!setup_.simulated) {
        const DiscStatus written = disc->WriteSectors(lba, count, mains.data(), subs.data());
        if (!written.ok()) {
            Log(written.message);
            return kSenseWriteError;
        }
    }
    // next_ advances only after success, so a failed write can be repeated at the same address.
    next_ += static_cast<std::int32_t>(count);
    return std::nullopt;
}

// Builds the session from what Decode gathered. Without a lead-out the session ends at next_ and
// stays open, with its last track incomplete.
std::optional<SenseTriple> CRawPqSession::Finish(VirtualDisc* disc) {
    if (bad_crc_ > kLoggedBadBlocks) Log(std::to_string(bad_crc_) + " blocks in all carried a CRC of neither form");
    if (setup_.simulated) return std::nullopt;
    const bool complete = lead_out_start_.has_value();
    const std::int32_t end = complete ? *lead_out_start_ : next_;
    std::uint8_t format = setup_.session_format;
    // The A0 entry's PSEC byte, when present, overrides the configured session format.
    if (auto a0 = toc_.find(0xA0); a0 != toc_.end()) format = a0->second.second[1];

    std::vector<TrackInfo> tracks;
    for (auto it = tracks_.begin(); it != tracks_.end(); ++it) {
        const TrackSeen& seen = it->second;
        TrackInfo t;
        t.number = static_cast<std::uint8_t>(it->first);
        t.session = 1;
        t.control = seen.control;
        t.method = WriteMethod::kRaw;
        const auto index0 = seen.index_start.find(0);
        const auto index1 = seen.index_start.find(1);
        // Index 0 at 1000 and index 1 at 1150 give pregapStart 1000 and start 1150; with no index
        // 1, the earliest index is the start.
        t.start = index1 != seen.index_start.end() ? index1->second : seen.index_start.begin()->second;
        t.pregapStart = index0 != seen.index_start.end() ? std::min(index0->second, t.start) : t.start;
        for (const auto& [number, at] : seen.index_start)
            if (number >= 2) t.indexes.push_back(at);
        const auto next = std::next(it);
        // A track ends where the next track's earliest index (its pregap) begins. If that is at
        // 5000, the track above gets length 5000 - 1150 = 3850.
        const std::int32_t track_end =
            next != tracks_.end() ? next->second.index_start.begin()->second : end;
        t.length = track_end - t.start;
        t.isrc = seen.isrc;
        t.mode = TrackMode::kAudio;
        // The mode is read back from the written sector's mode byte, which is why simulated
        // sessions returned earlier; an unreadable sector counts as Mode 1.
        if (t.IsData()) {
            std::array<std::uint8_t, VirtualDisc::kMainSize> sector{};
            const bool read = disc->ReadSector(t.start, sector.data(), nullptr).ok();
            t.mode = read && sector[15] == 2 ? TrackMode::kMode2 : TrackMode::kMode1;
            t.xa = t.mode == TrackMode::kMode2 && format == session_format::kCdRomXa;
        }
        if (!complete && next == tracks_.end()) t.state = TrackState::kIncomplete;
        // The table of contents of the lead-in is what readers go by; it must say the same.
        const auto entry = toc_.find(sc::ToBcd(t.number));
        if (entry == toc_.end() || MsfBcdToLba(entry->second.second.data()) != t.start)
            Log("the lead-in does not place track " + std::to_string(t.number) + " where its Q does (" +
                std::to_string(t.start) + "); the disc follows the Q of the program area");
        tracks.push_back(t);
    }
    // Like the track check, a lead-out mismatch is only logged; the layout follows the program
    // area.
    if (auto a2 = toc_.find(0xA2); complete && (a2 == toc_.end() || MsfBcdToLba(a2->second.second.data()) != end))
        Log("the lead-in does not place the lead-out where its Q does (" + std::to_string(end) + ")");

    SessionInfo session;
    session.number = 1;
    session.format = format;
    session.closed = complete;
    session.leadInStart = setup_.first_lba;
    session.leadOutStart = end;
    // Only a complete session whose setup forbids a next session closes the disc.
    const DiscState state = complete && !setup_.allow_next ? DiscState::kClosed : DiscState::kAppendable;
    // A session without tracks leaves the disc blank. The MCN and ISRCs are set only while every
    // earlier step has succeeded, and any failure is reported as a write error.
    DiscStatus status = tracks.empty() ? disc->SetLayout({}, {}, DiscState::kBlank) : disc->SetLayout({session}, tracks, state);
    if (status.ok() && !mcn_.empty()) status = disc->SetMcn(mcn_);
    for (const TrackInfo& t : tracks)
        if (status.ok() && !t.isrc.empty()) status = disc->SetIsrc(t.number, t.isrc);
    if (!status.ok()) {
        Log(status.message);
        return kSenseWriteError;
    }
    return std::nullopt;
}

}  // namespace vantrel::emu
