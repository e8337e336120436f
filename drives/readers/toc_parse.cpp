// Full table-of-contents parse shared by every reader.
#include "drives/readers/toc_parse.h"

#include <array>
#include <cstdio>

#include "cdformat/msf.h"
#include "cdformat/subcode.h"
#include "drives/track_types.h"

namespace vantrel::drives {

namespace {

// Descriptors start after the 4-byte header, and each takes 11 bytes.
constexpr std::size_t kDescriptorOffset = 4;
constexpr std::size_t kDescriptorSize = 11;
// The POINT values used here are: A0, whose byte 9 carries the disc type; A2, the lead-out of its
// session; and B0, which carries the next-session time in bytes 4 and 5.
constexpr std::uint8_t kPointFirstTrack = 0xA0;
constexpr std::uint8_t kPointLeadOut = 0xA2;
constexpr std::uint8_t kPointNextSession = 0xB0;

using cdformat::subcode::FromBcd;
using cdformat::subcode::IsBcd;

// Byte 9 of the reply fills both psec and disc_type. It is read as seconds for time points and as
// the disc type for A0.
struct Descriptor {
    int session;
    int control;
    int point;
    std::uint8_t next_min, next_sec;
    std::uint8_t pmin, psec, pframe;
    std::uint8_t disc_type;  // byte 9 of an A0 descriptor
};

// The mapping is: session from byte 0, control from the low nibble of byte 1, point from byte 3,
// next-session time from bytes 4 and 5, and PMIN, PSEC and PFRAME from bytes 8 to 10.
Descriptor ReadDescriptor(const std::uint8_t* d) {
    return Descriptor{d[0], d[1] & 0x0F, d[3], d[4], d[5], d[8], d[9], d[10], d[9]};
}

// Absolute time of bytes 8-10 as an LBA; false when the bytes are no valid time.
bool TimeToLba(const Descriptor& d, bool bcd, std::int32_t* lba) {
    int m = d.pmin, s = d.psec, f = d.pframe;
    if (bcd) {
        if (!IsBcd(d.pmin) || !IsBcd(d.psec) || !IsBcd(d.pframe)) return false;
        m = FromBcd(d.pmin);
        s = FromBcd(d.psec);
        f = FromBcd(d.pframe);
    }
    // Only seconds and frames are range-checked; minutes are taken as they stand. In BCD mode, a
    // byte such as 0x1A fails IsBcd before this point.
    if (s >= 60 || f >= 75) return false;
    *lba = static_cast<std::int32_t>(cdformat::MsfToFrames(m, s, f)) - cdformat::kLbaToAbsoluteFrames;
    return true;
}

// The result carries status 1005, no tracks, and every other field at its default.
TocParseResult Unusable() {
    TocParseResult r;
    r.status = kTocUnusableStatus;
    return r;
}

}  // namespace

TocParseResult ParseFullToc(const std::uint8_t* reply, std::size_t length, bool times_in_bcd,
                            const DataModeQuery& data_mode) {
    if (reply == nullptr || length < kDescriptorOffset) return Unusable();
    // The reply length counts the bytes after itself; never trust it beyond what arrived.
    std::size_t end = 2 + std::min<std::uint32_t>((reply[0] << 8) | reply[1], kTocReplyLimit);
    end = std::min(end, length);
    if (end < kDescriptorOffset + kDescriptorSize) return Unusable();
    const std::size_t count = (end - kDescriptorOffset) / kDescriptorSize;

    // First pass: which sessions are XA or CD-I (disc type byte of A0), where each session's
    // lead-out lies, and a time check of every track before anything is built.
    std::array<bool, kMaxSessions + 1> xa_session{};
    std::array<std::int32_t, kMaxSessions + 1> lead_out{};
    std::array<bool, kMaxSessions + 1> has_lead_out{};
    TocParseResult result;
    for (std::size_t i = 0; i < count; ++i) {
        const Descriptor d = ReadDescriptor(reply + kDescriptorOffset + i * kDescriptorSize);
        // Session numbers index the arrays of kMaxSessions + 1 entries, so a session above 99
        // rejects the reply before any array is touched.
        if (d.session > kMaxSessions) return Unusable();
        if (d.point == kPointFirstTrack) xa_session[d.session] = d.disc_type != 0;
        // Track times are checked for BCD here, in the first pass, so that a bad time rejects the
        // reply before any track is built.
        if (times_in_bcd && d.point >= 1 && d.point <= 99 &&
            (!IsBcd(d.pmin) || !IsBcd(d.psec) || !IsBcd(d.pframe)))
            return Unusable();
        // Sessions are counted by their lead-out descriptors. A lead-out that does not decode, or
        // that lies before LBA 0, rejects the reply.
        if (d.point == kPointLeadOut) {
            std::int32_t lba = 0;
            if (!TimeToLba(d, times_in_bcd, &lba) || lba < 0) return Unusable();
            lead_out[d.session] = lba;
            has_lead_out[d.session] = true;
            if (++result.sessions > kMaxSessions) return Unusable();
        }
    }

    // The open track ends at `at`; false when that would give it a negative length.
    auto close_open_track = [&](std::int32_t at) {
        if (result.tracks.empty()) return true;
        CTrackEntry& last = result.tracks.back();
        if (last.length >= 0) return true;
        if (at < last.start_lba) return false;
        last.length = at - last.start_lba;
        return true;
    };
    // The session's lead-out is always known here, because a track is added only when has_lead_out
    // holds for its session.
    auto close_at_session_end = [&]() {
        return result.tracks.empty() || close_open_track(lead_out[result.tracks.back().session]);
    };

    for (std::size_t i = 0; i < count; ++i) {
        const Descriptor d = ReadDescriptor(reply + kDescriptorOffset + i * kDescriptorSize);
        // Each B0 closes the current session's last track and resets disc_state. disc_state
        // becomes 2 only when B0 is the final descriptor and neither next-session time byte is
        // 0xFF.
        if (d.point == kPointNextSession) {
            if (!close_at_session_end()) return Unusable();
            result.disc_state = 0;
            if (i + 1 == count && d.next_min != 0xFF && d.next_sec != 0xFF) result.disc_state = 2;
        } else if (d.point >= 1 && d.point <= 99) {
            bool known = false;
            // When a track number repeats, the first descriptor for it wins and later ones are
            // skipped.
            for (const auto& t : result.tracks) known = known || t.track_number == d.point;
            if (known) continue;
            std::int32_t lba = 0;
            if (!has_lead_out[d.session] || !TimeToLba(d, times_in_bcd, &lba)) return Unusable();
            if (lba < -150 || lba > lead_out[d.session]) return Unusable();
            // Sessions and tracks follow each other on the disc; a reply that goes back is not one.
            if (!result.tracks.empty() &&
                (d.session < result.tracks.back().session || lba < result.tracks.back().start_lba))
                return Unusable();
            // A new session first closes the previous session's last track at that session's
            // lead-out. close_open_track(lba) then finds nothing open and adds nothing.
            if (!result.tracks.empty() && result.tracks.back().session != d.session) {
                if (!close_at_session_end()) return Unusable();
            }
            if (!close_open_track(lba)) return Unusable();
            CTrackEntry entry;
            entry.track_number = d.point;
            entry.start_lba = lba;
            entry.session = d.session;
            entry.length = -1;  // set when the next track or the lead-out is seen
            // If control bit 2 is clear, the track is audio. Bit 0 gives pre-emphasis and bit 3
            // gives four channels.
            if ((d.control & 0x04) == 0) {
                entry.track_type = track_type::kAudio;
                entry.pre_emphasis = (d.control & 0x01) != 0;
                entry.four_channel = (d.control & 0x08) != 0;
            } else {
                int mode = 1;
                if (data_mode && data_mode(lba, &mode) != 0) mode = 0;  // forgotten: not Mode 1
                if (mode == 1)
                    entry.track_type = track_type::kMode1;
                else
                    entry.track_type = xa_session[d.session] ? track_type::kXaMix : track_type::kMode2;
            }
            entry.sector_size = TrackTypeSectorSize(entry.track_type);
            result.tracks.push_back(entry);
        }
    }
    // An empty track list, or a last track that cannot end at its lead-out, makes the whole reply
    // unusable.
    if (result.tracks.empty() || !close_at_session_end()) return Unusable();
    result.multisession = result.sessions >= 2;
    // last_session_start is the start of the first track carrying the last session's number. On a
    // single-session disc it stays 0.
    if (result.multisession) {
        const int last_session = result.tracks.back().session;
        for (const auto& t : result.tracks) {
            if (t.session == last_session) {
                result.last_session_start = t.start_lba;
                break;
            }
        }
    }
    return result;
}

// snprintf truncates anything longer than 159 characters. The name is printed with an explicit
// precision, so the string_view does not have to be NUL-terminated.
std::string FormatTrackLogLine(const CTrackEntry& entry) {
    char line[160];
    const std::string_view name = TrackTypeName(entry.track_type);
    std::snprintf(line, sizeof line, "t %ld, type %.*s, len %ld at %ld, preemph %d, 4chan %d",
                  static_cast<long>(entry.track_number), static_cast<int>(name.size()), name.data(),
                  static_cast<long>(entry.length), static_cast<long>(entry.start_lba), entry.pre_emphasis ? 1 : 0,
                  entry.four_channel ? 1 : 0);
    return line;
}

}  // namespace vantrel::drives
