// Cue sheet parsing and the session-at-once recording of the virtual MMC recorder.
#include "emu/mmc/mmc_dao_session.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "cdformat/subcode.h"
#include "emu/disc/disc_subchannel.h"

namespace vantrel::emu {

namespace sc = cdformat::subcode;

namespace {

// The first triple is ILLEGAL REQUEST with INVALID ADDRESS FOR WRITE, returned when a write does
// not start at the next expected sector. The second is MEDIUM ERROR, write error.
constexpr SenseTriple kSenseInvalidWriteAddress{0x05, 0x21, 0x02};
constexpr SenseTriple kSenseWriteError{0x03, 0x0C, 0x00};

// The host's own error writing the disc file (full file system, file size limit) goes to the
// user as well: the write error sense cannot name it.
SenseTriple WriteFailed(const DiscStatus& status) {
    // Only host I/O failures are printed; every failure returns the same sense.
    if (status.error == DiscError::kIo) std::fprintf(stderr, "virtual recorder: %s\n", status.message.c_str());
    return kSenseWriteError;
}
// Each cue sheet entry is 8 bytes: control and ADR, track, index, data form, and then time in
// bytes 4 to 7.
constexpr std::size_t kEntrySize = 8;
// Two catalogue entries, the lead-in, per track two ISRC entries and up to 100 indexes, the lead-out.
constexpr std::size_t kMaxEntries = 2 + 1 + 99 * (2 + 100) + 1;
// These lengths are in frames at 75 per second: 6750 is 90 seconds and 2250 is 30 seconds. The
// first session gets the long lead-out.
constexpr std::int32_t kFirstLeadOutLength = 6750;
constexpr std::int32_t kLaterLeadOutLength = 2250;
// Added to this session's lead-out start, the overhead gives the start of the next session's
// program area, which goes into the B0 item of the lead-in.
constexpr std::int32_t kNextSessionOverheadFirst = 11400;  // lead-out, lead-in, pregap
constexpr std::int32_t kNextSessionOverheadLater = 6900;
// Generated areas are built and stored in chunks of at most this many records, which bounds the
// buffer in WriteRecords.
constexpr std::size_t kChunk = 1024;  // sectors per write of generated areas

bool IsDigitChar(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The form the recorder uses for a pregap it makes itself in front of a track.
std::uint8_t GeneratedFormFor(std::uint8_t form) {
    // The high nibble of a form picks its family: 0 is audio, 1 is Mode 1, 2 is XA, and anything
    // else is Mode 2.
    switch (form >> 4) {
        case 0: return cue_form::kAudioGenerated;
        case 1: return cue_form::kMode1Generated;
        case 2: return cue_form::kXaGenerated;
        default: return cue_form::kMode2Generated;
    }
}

// A whole sector whose sync, header and mode match the LBA.
bool HeaderMatches(const std::uint8_t* sector, std::int32_t lba) {
    // The standard CD sync pattern is one 00 byte, ten FF bytes and one 00 byte. The header must
    // equal the absolute MSF of lba in BCD, with either mode 1 or mode 2 allowed.
    static constexpr std::uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    if (std::memcmp(sector, kSync, 12) != 0) return false;
    const sc::Msf msf = sc::LbaToAbsoluteMsf(lba);
    return sector[12] == sc::ToBcd(msf.minutes) && sector[13] == sc::ToBcd(msf.seconds) &&
           sector[14] == sc::ToBcd(msf.frames) && (sector[15] == 1 || sector[15] == 2);
}

// Sync, a header of BCD minutes, seconds and frames, and mode 1 or 2: a sector of some address.
bool PlausibleHeader(const std::uint8_t* sector) {
    static constexpr std::uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    // Both nibbles must be decimal digits and the value must be below the limit. For example, 0x59
    // passes a limit of 60, while 0x60 and 0x1A fail.
    const auto bcd_below = [](std::uint8_t b, int limit) {
        return (b & 0x0F) <= 9 && (b >> 4) <= 9 && (b >> 4) * 10 + (b & 0x0F) < limit;
    };
    return std::memcmp(sector, kSync, 12) == 0 && bcd_below(sector[12], 100) && bcd_below(sector[13], 60) &&
           bcd_below(sector[14], 75) && (sector[15] == 1 || sector[15] == 2);
}

// Builds a Q frame of the lead-in or lead-out from its ten data bytes.
sc::QFrame MakeQ(std::uint8_t control, std::uint8_t adr, std::uint8_t tno, std::uint8_t point, std::int32_t running,
                 std::uint8_t zero, const std::uint8_t pmsf[3]) {
    sc::QFrame q{};
    // Control goes in the high nibble and ADR in the low nibble. ADR is not masked, so callers
    // pass a value below 16.
    q[0] = static_cast<std::uint8_t>(((control & 0x0F) << 4) | adr);
    q[1] = tno;
    q[2] = point;
    const sc::Msf r = sc::FramesToMsf(running);
    // Minutes are taken modulo 100 because two BCD digits cannot hold more.
    q[3] = sc::ToBcd(r.minutes % 100);
    q[4] = sc::ToBcd(r.seconds);
    q[5] = sc::ToBcd(r.frames);
    // The caller's byte is stored as given; the B0 item passes 1 here.
    q[6] = zero;
    q[7] = pmsf[0];
    q[8] = pmsf[1];
    q[9] = pmsf[2];
    // The CRC covers the bytes set above, so a caller that changes any byte afterwards must set it
    // again, as WriteLeadIn does.
    sc::SetQCrc(q);
    return q;
}

void AbsoluteBcd(std::int32_t lba, std::uint8_t out[3]) {
    const sc::Msf m = sc::LbaToAbsoluteMsf(lba);
    out[0] = sc::ToBcd(m.minutes % 100);
    out[1] = sc::ToBcd(m.seconds);
    out[2] = sc::ToBcd(m.frames);
}

// The main channel of a sector the recorder generates in a form.
void GeneratedMain(std::uint8_t form, std::int32_t lba, std::uint8_t* sector) {
    // The sector is zeroed first, so audio forms give digital silence and data forms are encoded
    // in place for lba.
    std::memset(sector, 0, VirtualDisc::kMainSize);
    switch (form >> 4) {
        case 0: break;  // silence
        case 1: cdformat::CSectorEncoder::EncodeMode1InPlace(sector, lba); break;
        case 2:
            // Bytes 18 and 22 are the two copies of the XA submode. They are set before encoding,
            // so the encoder sees a Form 2 sector.
            sector[18] = sector[22] = cdformat::CSectorEncoder::kSubmodeForm2;
            cdformat::CSectorEncoder::EncodeXaInPlace(sector, lba);
            break;
        default: cdformat::CSectorEncoder::EncodeMode2InPlace(sector, lba); break;
    }
}

}  // namespace

// Returns true when the sector, as sent or after descrambling, carries the header of lba.
// Scrambling twice restores the original sector, which the restore step below relies on.
bool NormalizeRawDataSector(std::uint8_t* sector, std::int32_t lba) {
    if (HeaderMatches(sector, lba)) return true;
    // Some writers scramble whole data sectors before sending them; the recorder stores what
    // the disc carries after descrambling.
    const bool plain = PlausibleHeader(sector);
    cdformat::CSectorEncoder::ScrambleSector(sector);
    if (HeaderMatches(sector, lba)) return true;
    // A sector made for another address (a raw image copied from elsewhere) is kept as it is,
    // descrambled when only its descrambled form reads as a sector.
    if (!plain && PlausibleHeader(sector)) return false;
    cdformat::CSectorEncoder::ScrambleSector(sector);
    return false;
}

// Gives the bytes the host sends per sector in each form: 2352 for a whole sector, 2048 for Mode 1
// user data, and 2336 for a Mode 2 body after the 16-byte sync and header. Forms the recorder
// generates itself take 0 bytes, and an unknown form gives -1, which the parser refuses.
int CueFormHostBytes(std::uint8_t form) {
    switch (form) {
        case cue_form::kAudio: return 2352;
        case cue_form::kMode1: return 2048;
        case cue_form::kMode1Raw: case cue_form::kXaRaw: case cue_form::kMode2Raw: return 2352;
        case cue_form::kXa: case cue_form::kMode2: return 2336;
        case cue_form::kAudioGenerated: case cue_form::kMode1Generated: case cue_form::kXaGenerated:
        case cue_form::kMode2Generated: return 0;
        default: return -1;
    }
}

// Relies on forms being sorted by start, which the parser's increasing positions ensure. The
// result is the last run starting at or before lba; before the first run, it is the first form.
// For example, with runs (0, audio) and (1000, Mode 1), sector 999 is audio and sector 1000 is
// Mode 1.
std::uint8_t DaoLayout::FormAt(std::int32_t lba) const {
    std::uint8_t form = forms.empty() ? cue_form::kAudio : forms.front().second;
    for (const auto& [from, f] : forms) {
        if (from > lba) break;
        form = f;
    }
    return form;
}

DiscStatus ParseCueSheetBytes(const std::uint8_t* bytes, std::size_t length, std::int32_t session_start,
                              int first_track, DaoLayout& out) {
    // On any refusal, out is left untouched, because the layout is moved into it only after every
    // check passes.
    const auto refuse = [](std::string reason) { return DiscStatus::Fail(DiscError::kBadImage, std::move(reason)); };
    if (bytes == nullptr || length == 0 || length % kEntrySize != 0)
        return refuse("the cue sheet length is not a multiple of 8");
    if (length / kEntrySize > kMaxEntries) return refuse("the cue sheet has too many entries");
    DaoLayout layout;
    bool lead_in = false, lead_out = false;
    std::string mcn;
    int mcn_parts = 0;
    std::map<int, std::pair<std::string, int>> isrcs;  // track -> text, parts seen
    int last_index = -1;
    std::int32_t last_lba = INT32_MIN;
    for (std::size_t offset = 0; offset < length; offset += kEntrySize) {
        const std::uint8_t* e = bytes + offset;
        const std::uint8_t control = e[0] >> 4;
        const int adr = e[0] & 0x0F;
        const std::string where = "cue sheet entry " + std::to_string(offset / kEntrySize + 1);
        if (lead_out) return refuse(where + " follows the lead-out");
        // ADR 2 entries hold the catalogue number. At most two are allowed, and only before the
        // first track. The first gives 7 digits in bytes 1 to 7, and the second gives 6 digits
        // with byte 7 zero, so together they make 13 digits.
        if (adr == 2) {
            // Catalogue number: seven digits, then six and a zero byte.
            if (!layout.tracks.empty() || mcn_parts >= 2) return refuse(where + ": catalogue number out of place");
            const int digits = mcn_parts == 0 ? 7 : 6;
            for (int i = 1; i <= digits; ++i) {
                if (!IsDigitChar(e[i])) return refuse(where + ": catalogue number digits expected");
                mcn.push_back(static_cast<char>(e[i]));
            }
            if (mcn_parts == 1 && e[7] != 0) return refuse(where + ": catalogue number too long");
            ++mcn_parts;
            continue;
        }
        // ADR 3 entries hold the ISRC. There are two per track, each giving 6 characters from
        // bytes 2 to 7, and the 12 characters are validated after the loop.
        if (adr == 3) {
            const int track = e[1];
            if (track < 1 || track > 99) return refuse(where + ": ISRC for no track");
            auto& [text, parts] = isrcs[track];
            if (parts >= 2) return refuse(where + ": ISRC given twice");
            text.append(reinterpret_cast<const char*>(e + 2), 6);
            ++parts;
            continue;
        }
        if (adr != 1) return refuse(where + ": unknown ADR " + std::to_string(adr));
        // The time is binary minutes, seconds and frames. Seconds and frames are range-checked,
        // minutes are not, and the absolute frame count is moved down to an LBA.
        if (e[6] >= 60 || e[7] >= 75) return refuse(where + ": not a valid time");
        const auto lba = static_cast<std::int32_t>(cdformat::MsfToFrames(e[5], e[6], e[7])) - cdformat::kLbaToAbsoluteFrames;
        const std::uint8_t form = e[3];
        // Track 0 marks the lead-in entry, which only supplies the lead-in's control and data
        // form; its time is not used.
        if (e[1] == 0) {
            if (lead_in || !layout.tracks.empty()) return refuse(where + ": a second lead-in");
            if (CueFormHostBytes(form) < 0) return refuse(where + ": unknown lead-in data form");
            lead_in = true;
            layout.lead_in_control = control;
            layout.lead_in_form = form;
            continue;
        }
        if (!lead_in) return refuse(where + ": the lead-in entry must come first");
        // Track 0xAA marks the lead-out. It must lie after the last track entry, and any entry
        // after it is refused at the top of the loop.
        if (e[1] == 0xAA) {
            if (layout.tracks.empty()) return refuse(where + ": lead-out without tracks");
            if (lba <= last_lba) return refuse(where + ": the lead-out lies before the last track entry");
            if (CueFormHostBytes(form) < 0) return refuse(where + ": unknown lead-out data form");
            lead_out = true;
            layout.lead_out_control = control;
            layout.lead_out_form = form;
            layout.lead_out_start = lba;
            continue;
        }
        // Track numbers here are binary, not BCD, so 0x0A is track 10.
        const int tno = e[1] >= 0x01 && e[1] <= 0x63 ? e[1] : -1;  // binary track numbers 1-99
        if (tno < 0) return refuse(where + ": track number out of range");
        const int index = e[2];
        if (index > 99) return refuse(where + ": index out of range");
        const int host_bytes = CueFormHostBytes(form);
        if (host_bytes < 0) return refuse(where + ": unknown data form");
        const bool data = (control & 0x04) != 0;
        // The data bit 0x04 of control must agree with the form family, which is nonzero for every
        // data form.
        if (data != ((form >> 4) != 0)) return refuse(where + ": the data form does not fit the control field");
        if (lba <= last_lba) return refuse(where + ": positions must increase");
        // Only the first track entry is checked against the session start; later entries already
        // lie past it because positions must increase.
        if (layout.tracks.empty() && lba < session_start) return refuse(where + ": starts before the program area");
        // A new track must take the next number. The previous track must have reached index 1, and
        // the new one must open with index 0 (a pregap) or index 1. Both its pregap start and its
        // start are set here, and the start moves forward when index 1 arrives.
        if (layout.tracks.empty() || layout.tracks.back().number != tno) {
            const int expected = layout.tracks.empty() ? first_track : layout.tracks.back().number + 1;
            if (tno != expected) return refuse(where + ": track " + std::to_string(expected) + " expected");
            if (!layout.tracks.empty() && last_index < 1) return refuse(where + ": the previous track has no index 1");
            if (index > 1) return refuse(where + ": a track begins with index 0 or 1");
            TrackInfo t;
            t.number = static_cast<std::uint8_t>(tno);
            t.control = control;
            t.mode = !data ? TrackMode::kAudio : (form >> 4) == 1 ? TrackMode::kMode1 : TrackMode::kMode2;
            t.xa = (form >> 4) == 2;
            t.method = WriteMethod::kSessionAtOnce;
            t.pregapStart = lba;
            t.start = lba;
            layout.tracks.push_back(t);
        } else {
            TrackInfo& t = layout.tracks.back();
            // A data track's pregap may begin coded as the audio track before it: the track
            // turns to data at a later index 0 entry or at index 1.
            const bool turns_to_data = last_index == 0 && index <= 1 && !t.IsData() && data && layout.tracks.size() > 1;
            // An index must be one more than the last one, except for a repeated index 0 at the
            // point where the track turns to data.
            if (index != last_index + 1 && !(turns_to_data && index == 0))
                return refuse(where + ": indexes must follow each other");
            if ((t.control & 0x04) != (control & 0x04) && !turns_to_data)
                return refuse(where + ": a track cannot change between audio and data");
            if (turns_to_data) {
                t.control = control;
                t.mode = (form >> 4) == 1 ? TrackMode::kMode1 : TrackMode::kMode2;
                t.xa = (form >> 4) == 2;
            }
            // The indexes list holds the start of index 2 and each later index, up to kMaxIndexes
            // entries.
            if (index >= 2 && t.indexes.size() >= VirtualDisc::kMaxIndexes) return refuse(where + ": too many indexes");
            if (index >= 2) t.indexes.push_back(lba);
        }
        if (index == 1) layout.tracks.back().start = lba;
        last_index = index;
        last_lba = lba;
        // Only changes of form are recorded, which gives the sorted runs that FormAt searches.
        if (layout.forms.empty() || layout.forms.back().second != form) layout.forms.emplace_back(lba, form);
    }
    if (!lead_in) return refuse("the cue sheet has no lead-in entry");
    if (!lead_out) return refuse("the cue sheet has no lead-out entry");
    // Earlier tracks were checked for an index 1 when the next track began; the last track is
    // checked here.
    if (last_index < 1) return refuse("the last track has no index 1");
    if (mcn_parts == 1) return refuse("the catalogue number is incomplete");
    if (!mcn.empty() && !sc::IsValidMcn(mcn)) return refuse("the catalogue number is not 13 digits");
    layout.mcn = mcn;
    for (std::size_t i = 0; i < layout.tracks.size(); ++i) {
        TrackInfo& t = layout.tracks[i];
        // A track's length runs from its index 1 to the next track's pregap start, or to the
        // lead-out. For example, a start of 150 and a next pregap at 20000 give 19850 sectors.
        const std::int32_t end = i + 1 < layout.tracks.size() ? layout.tracks[i + 1].pregapStart : layout.lead_out_start;
        t.length = end - t.start;
        if (t.length <= 0) return refuse("track " + std::to_string(t.number) + " has no sectors");
    }
    for (const auto& entry : isrcs) {
        const int track = entry.first;
        const auto& isrc = entry.second;
        auto it = std::find_if(layout.tracks.begin(), layout.tracks.end(),
                               [track](const TrackInfo& t) { return t.number == track; });
        if (it == layout.tracks.end())
            return refuse("ISRC for track " + std::to_string(track) + ", which is not in the cue sheet");
        // An ISRC needs both of its entries and must then pass the ISRC check.
        if (isrc.second != 2 || !sc::IsValidIsrc(isrc.first))
            return refuse("malformed ISRC for track " + std::to_string(track));
        it->isrc = isrc.first;
    }
    // first_lba keeps the first position the cue sheet names, before the first pregap is stretched
    // below.
    layout.first_lba = layout.tracks.front().pregapStart;
    // The disc's first pregap always begins at the program area: what the cue sheet leaves out
    // in front of track 1 the recorder makes itself.
    if (layout.first_lba > session_start) {
        layout.tracks.front().pregapStart = session_start;
        // A generated form of the same family covers the gap up to the first entry. For example, a
        // session start of 0 and an audio entry at 150 put (0, audio generated) in front of (150,
        // audio). Generated forms take 0 host bytes, so the host never sends these sectors.
        layout.forms.insert(layout.forms.begin(), {session_start, GeneratedFormFor(layout.forms.front().second)});
    }
    out = std::move(layout);
    return DiscStatus::Ok();
}

// The session -----------------------------------------------------------------------------

CDaoSession::CDaoSession(Setup setup) : setup_(std::move(setup)), next_(setup_.layout.tracks.front().pregapStart) {
    while (next_ < setup_.layout.lead_out_start && CueFormHostBytes(setup_.layout.FormAt(next_)) == 0) ++next_;
}

// This is a linear search over the tracks, each covering its pregap start up to End(). Lead-in and
// lead-out sectors give nullptr.
const TrackInfo* CDaoSession::TrackOf(std::int32_t lba) const {
    for (const auto& t : setup_.layout.tracks)
        if (lba >= t.pregapStart && lba < t.End()) return &t;
    return nullptr;
}

// Adds up the host bytes of each sector, with generated sectors counting 0; for example, two audio
// sectors and one Mode 1 sector need 2352 × 2 + 2048 = 6752 bytes. The range must lie between the
// first pregap and the lead-out, and the sum is done in 64 bits so lba + count cannot overflow.
std::optional<std::uint64_t> CDaoSession::TransferBytes(std::int32_t lba, std::uint32_t count) const {
    if (lba < setup_.layout.tracks.front().pregapStart ||
        static_cast<std::int64_t>(lba) + count > setup_.layout.lead_out_start)
        return std::nullopt;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        total += static_cast<std::uint64_t>(CueFormHostBytes(setup_.layout.FormAt(lba + static_cast<std::int32_t>(i))));
    return total;
}

bool CDaoSession::BuildSector(std::int32_t lba, std::uint8_t form, const std::uint8_t* host, std::uint8_t* record) const {
    std::uint8_t* main = record;
    // The whole record is zeroed, so a sector outside every track keeps an all-zero subchannel.
    std::memset(record, 0, VirtualDisc::kRecordSize);
    if (host == nullptr || CueFormHostBytes(form) == 0) {
        GeneratedMain(form, lba, main);
    } else {
        switch (form) {
            case cue_form::kAudio: std::memcpy(main, host, 2352); break;
            case cue_form::kMode1:
                // The user data goes after the 16 bytes of sync and header, and the encoder fills
                // in the rest for lba.
                std::memcpy(main + 16, host, 2048);
                cdformat::CSectorEncoder::EncodeMode1InPlace(main, lba);
                break;
            case cue_form::kXa:
                std::memcpy(main + 16, host, 2336);
                cdformat::CSectorEncoder::EncodeXaInPlace(main, lba);
                break;
            case cue_form::kMode2:
                std::memcpy(main + 16, host, 2336);
                cdformat::CSectorEncoder::EncodeMode2InPlace(main, lba);
                break;
            // The result of NormalizeRawDataSector is not used: the sector is kept either way.
            default:  // whole sectors, kept as the host made them (descrambled when they were scrambled)
                std::memcpy(main, host, 2352);
                (void)NormalizeRawDataSector(main, lba);
                break;
        }
    }
    const TrackInfo* track = TrackOf(lba);
    if (track != nullptr) {
        // The audio-coded head of a data track's pregap says audio in its Q as well.
        TrackInfo coded = *track;
        if ((form >> 4) == 0) coded.control = static_cast<std::uint8_t>(coded.control & ~control::kData);
        const sc::PwBlock sub = ProgramAreaSubchannel(coded, lba, setup_.layout.mcn);
        std::memcpy(record + VirtualDisc::kMainSize, sub.data(), sub.size());
    }
    return true;
}

std::optional<SenseTriple> CDaoSession::Write(VirtualDisc* disc, std::int32_t lba, std::uint32_t count,
                                              const std::uint8_t* data, std::uint32_t length) {
    // Writes must run in sequence from next_. Because next_ jumps over generated stretches, the
    // host never sends those sectors.
    if (lba != next_) return kSenseInvalidWriteAddress;
    const auto bytes = TransferBytes(lba, count);
    if (!bytes) return kSenseLbaOutOfRange;
    // The transfer must cover the bytes the forms need, and any extra bytes are ignored.
    if (length < *bytes || (data == nullptr && *bytes > 0)) return kSenseParameterListLength;
    // All records are built before anything is stored, so a refused sector leaves the disc
    // untouched.
    std::vector<std::uint8_t> records(std::size_t{count} * VirtualDisc::kRecordSize);
    std::uint64_t offset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t at = lba + static_cast<std::int32_t>(i);
        const std::uint8_t form = setup_.layout.FormAt(at);
        const int host = CueFormHostBytes(form);
        // A whole data sector that is neither plain nor scrambled for its address is refused.
        if (!BuildSector(at, form, host > 0 ? data + offset : nullptr, &records[i * VirtualDisc::kRecordSize]))
            return kSenseInvalidFieldInParameters;
        // The offset moves by each sector's own host size, so sectors of mixed forms sit back to
        // back in one transfer.
        offset += static_cast<std::uint64_t>(host);
    }
    // A simulated session builds the sectors and advances next_, but never changes the disc.
    if (!setup_.simulated && disc != nullptr) {
        // The tracks these sectors reach are in the disc's table before the sectors are.
        if (auto fail = SaveProgress(disc, lba + static_cast<std::int32_t>(count))) return fail;
        if (const DiscStatus written = disc->WriteSectors(lba, count, records.data()); !written.ok()) return WriteFailed(written);
    }
    // If the next run is generated, for example from 5000 to 5150, next_ jumps to 5150 or stops at
    // the lead-out.
    next_ = lba + static_cast<std::int32_t>(count);
    while (next_ < setup_.layout.lead_out_start && CueFormHostBytes(setup_.layout.FormAt(next_)) == 0) ++next_;
    return std::nullopt;
}

// Records are built and stored one chunk at a time, each chunk starting from a zeroed buffer. The
// first failure stops the loop and leaves earlier chunks written. When from is at or after to,
// nothing is written.
std::optional<SenseTriple> CDaoSession::WriteRecords(VirtualDisc* disc, std::int32_t from, std::int32_t to,
                                                     const std::function<void(std::int32_t, std::uint8_t*)>& build) {
    std::vector<std::uint8_t> records;
    for (std::int32_t lba = from; lba < to;) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kChunk, to - lba));
        records.assign(static_cast<std::size_t>(n) * VirtualDisc::kRecordSize, 0);
        for (std::int32_t i = 0; i < n; ++i) build(lba + i, &records[static_cast<std::size_t>(i) * VirtualDisc::kRecordSize]);
        if (const DiscStatus written = disc->WriteSectors(lba, static_cast<std::size_t>(n), records.data()); !written.ok()) return WriteFailed(written);
        lba += n;
    }
    return std::nullopt;
}

std::optional<SenseTriple> CDaoSession::WriteGenerated(VirtualDisc* disc, std::int32_t from, std::int32_t to) {
    // Generated sectors go through BuildSector with no host data, so they also get their track's
    // subchannel.
    return WriteRecords(disc, from, to, [this](std::int32_t at, std::uint8_t* record) {
        BuildSector(at, setup_.layout.FormAt(at), nullptr, record);
    });
}

std::optional<SenseTriple> CDaoSession::WriteLeadIn(VirtualDisc* disc, bool allow_next, std::int32_t capacity) {
    const DaoLayout& l = setup_.layout;
    // The table of contents of this session as the lead-in repeats it: A0, A1, A2, the tracks,
    // and B0 when another session may follow; each item three times in a row.
    std::vector<sc::QFrame> items;
    std::uint8_t p[3];
    const TrackInfo& first = l.tracks.front();
    const TrackInfo& last = l.tracks.back();
    // A0 holds the first track number in BCD with the session format beside it, A1 holds the last
    // track, and A2 holds the lead-out start as absolute BCD time.
    p[0] = sc::ToBcd(first.number), p[1] = setup_.session_format, p[2] = 0;
    items.push_back(MakeQ(first.control, 1, 0, 0xA0, 0, 0, p));
    p[0] = sc::ToBcd(last.number), p[1] = 0, p[2] = 0;
    items.push_back(MakeQ(last.control, 1, 0, 0xA1, 0, 0, p));
    AbsoluteBcd(l.lead_out_start, p);
    items.push_back(MakeQ(l.lead_out_control, 1, 0, 0xA2, 0, 0, p));
    for (const auto& t : l.tracks) {
        AbsoluteBcd(t.start, p);
        // POINT is the track number in BCD, so track 10 gives 0x10, followed by the track's index
        // 1 time.
        items.push_back(MakeQ(t.control, 1, 0, sc::ToBcd(t.number), 0, 0, p));
    }
    if (allow_next) {
        // The B0 item uses ADR 5. Its bytes 3 to 5 hold the next session's start, which is the
        // lead-out start plus the overhead, and its P fields hold the capacity passed in.
        const std::int32_t next = l.lead_out_start + (setup_.session == 1 ? kNextSessionOverheadFirst : kNextSessionOverheadLater);
        std::uint8_t next_bcd[3];
        AbsoluteBcd(next, next_bcd);
        AbsoluteBcd(capacity, p);
        sc::QFrame b0 = MakeQ(first.control, 5, 0, 0xB0, 0, 1, p);
        // These bytes are set after MakeQ built the frame, so the CRC is computed again.
        b0[3] = next_bcd[0], b0[4] = next_bcd[1], b0[5] = next_bcd[2];
        sc::SetQCrc(b0);
        items.push_back(b0);
    }
    // The lead-in runs from its start, or from the first storable sector if that is later, up to
    // the first pregap.
    const std::int32_t from = std::max(setup_.lead_in_start, disc->FirstStorableLba());
    const std::int32_t to = l.tracks.front().pregapStart;
    return WriteRecords(disc, from, to, [&](std::int32_t at, std::uint8_t* record) {
        GeneratedMain(l.lead_in_form, at, record);
        const std::int32_t running = at - setup_.lead_in_start;
        // Each item is repeated over three frames and then the list cycles. Frames 0 to 2 give A0
        // and 3 to 5 give A1; with five items, frame 15 returns to A0.
        sc::QFrame q = items[static_cast<std::size_t>(running / 3) % items.size()];
        // B0 keeps the next session's start in bytes 3 to 5, so only the other items carry the
        // running time.
        if (q[2] != 0xB0) {
            const sc::Msf r = sc::FramesToMsf(running);
            q[3] = sc::ToBcd(r.minutes % 100), q[4] = sc::ToBcd(r.seconds), q[5] = sc::ToBcd(r.frames);
            sc::SetQCrc(q);
        }
        const sc::PwBlock sub = sc::InterleavePQ(false, q);
        std::memcpy(record + VirtualDisc::kMainSize, sub.data(), sub.size());
    });
}

std::optional<SenseTriple> CDaoSession::WriteLeadOut(VirtualDisc* disc, std::int32_t end) {
    const DaoLayout& l = setup_.layout;
    const std::int32_t from = l.lead_out_start;
    // The lead-out is cut off at the end of what the disc can store.
    const std::int32_t to = std::min(end, disc->EndStorableLba());
    return WriteRecords(disc, from, to, [&](std::int32_t at, std::uint8_t* record) {
        GeneratedMain(l.lead_out_form, at, record);
        std::uint8_t p[3];
        AbsoluteBcd(at, p);
        const std::int32_t running = at - from;
        // The Q frame has TNO 0xAA and index 01. Its running time counts from the lead-out start,
        // and its P fields hold the absolute time.
        const sc::QFrame q = MakeQ(l.lead_out_control, 1, 0xAA, 0x01, running, 0, p);
        // P is set for the first two seconds, then alternates at 2 Hz.
        const bool pflag = running < 150 || (running / 19) % 2 == 0;
        const sc::PwBlock sub = sc::InterleavePQ(pflag, q);
        std::memcpy(record + VirtualDisc::kMainSize, sub.data(), sub.size());
    });
}

// Takes the tracks in order whose pregap starts before reach. A track running past next_ is cut to
// what was written; for example, a start of 1000, length 5000 and next_ of 3000 give a length of
// 2000, and the length is 0 while next_ is still inside the pregap.
std::vector<TrackInfo> CDaoSession::TracksReaching(std::int32_t reach) const {
    std::vector<TrackInfo> out;
    for (TrackInfo t : setup_.layout.tracks) {
        if (t.pregapStart >= reach) break;
        if (t.End() > next_) {
            // Cut short: unfinished on the disc, as a recorder leaves a track it stopped in.
            t.length = std::max(next_ - t.start, 0);
            t.state = TrackState::kIncomplete;
            // Indexes that begin at or after the cut end are dropped.
            std::erase_if(t.indexes, [&](std::int32_t lba) { return lba >= t.End(); });
        } else {
            t.state = TrackState::kComplete;
        }
        t.session = static_cast<std::uint8_t>(setup_.session);
        out.push_back(t);
    }
    return out;
}

// The session is left open: closed and the lead-out start are not set.
SessionInfo CDaoSession::OpenSessionInfo() const {
    SessionInfo session;
    session.number = static_cast<std::uint8_t>(setup_.session);
    session.format = setup_.session_format;
    session.leadInStart = setup_.lead_in_start;
    return session;
}

// The disc's table is rewritten only when the number of reached tracks or finished tracks changes,
// so most writes inside a track leave it alone.
std::optional<SenseTriple> CDaoSession::SaveProgress(VirtualDisc* disc, std::int32_t reach) {
    const std::vector<TrackInfo> reached = TracksReaching(reach);
    const auto finished = static_cast<std::size_t>(std::count_if(
        reached.begin(), reached.end(), [](const TrackInfo& t) { return t.state == TrackState::kComplete; }));
    const std::pair<std::size_t, std::size_t> now{reached.size(), finished};
    if (now == recorded_) return std::nullopt;
    // Each save rebuilds the table from the snapshot taken in Begin plus this open session.
    std::vector<SessionInfo> sessions = before_.sessions;
    sessions.push_back(OpenSessionInfo());
    std::vector<TrackInfo> tracks = before_.tracks;
    tracks.insert(tracks.end(), reached.begin(), reached.end());
    // Sectors the disc's table holds past an unfinished track's length are its own: a disc
    // opened after a crash finds the track's length from them.
    if (const DiscStatus saved = disc->SetLayout(sessions, tracks, DiscState::kAppendable); !saved.ok())
        return WriteFailed(saved);
    recorded_ = now;
    return std::nullopt;
}

// Takes a snapshot of the disc, which Write and Finish build on, so Begin comes first. A simulated
// session takes the snapshot but saves nothing. A reach one past the first pregap start puts the
// first track in the table as unfinished before any sector arrives.
std::optional<SenseTriple> CDaoSession::Begin(VirtualDisc* disc) {
    if (disc == nullptr) return std::nullopt;
    before_ = {disc->Sessions(), disc->Tracks(), disc->State()};
    if (setup_.simulated) return std::nullopt;
    return SaveProgress(disc, setup_.layout.tracks.front().pregapStart + 1);
}

std::optional<SenseTriple> CDaoSession::Finish(VirtualDisc* disc, bool allow_next) {
    if (setup_.simulated || disc == nullptr) return std::nullopt;
    const DaoLayout& l = setup_.layout;
    std::vector<SessionInfo> sessions = before_.sessions;
    std::vector<TrackInfo> tracks = before_.tracks;
    SessionInfo session = OpenSessionInfo();
    if (!Complete()) {
        // Interrupted: what reached the disc stays, in a session that was never closed.
        const std::vector<TrackInfo> written = TracksReaching(next_);
        // The sessions, tracks and disc state are restored to what the snapshot holds.
        if (written.empty()) {
            // Nothing of the session reached the disc: it is as it was before the cue sheet.
            if (!disc->SetLayout(before_.sessions, before_.tracks, before_.state).ok()) return kSenseWriteError;
            return std::nullopt;
        }
        sessions.push_back(session);
        tracks.insert(tracks.end(), written.begin(), written.end());
        if (!disc->SetLayout(sessions, tracks, DiscState::kAppendable).ok()) return kSenseWriteError;
        return std::nullopt;
    }
    // Every track finished before the lead-out is written after the last of them.
    if (auto fail = SaveProgress(disc, l.lead_out_start)) return fail;
    // Generated stretches inside the program area (the pregap in front of track 1, device-made forms).
    for (std::size_t i = 0; i < l.forms.size(); ++i) {
        if (CueFormHostBytes(l.forms[i].second) != 0) continue;
        const std::int32_t to = i + 1 < l.forms.size() ? l.forms[i + 1].first : l.lead_out_start;
        if (auto fail = WriteGenerated(disc, l.forms[i].first, to)) return fail;
    }
    // The lead-in is written after the program area. The disc capacity goes into B0 when another
    // session may follow.
    if (auto fail = WriteLeadIn(disc, allow_next, disc->Capacity())) return fail;
    const std::int32_t lead_out_length = setup_.session == 1 ? kFirstLeadOutLength : kLaterLeadOutLength;
    if (auto fail = WriteLeadOut(disc, l.lead_out_start + lead_out_length)) return fail;
    session.closed = true;
    session.leadOutStart = l.lead_out_start;
    sessions.push_back(session);
    // The final table lists every track as complete in a closed session. The disc is left
    // appendable or closed according to allow_next, and the catalogue number is stored last.
    for (TrackInfo t : l.tracks) {
        t.session = static_cast<std::uint8_t>(setup_.session);
        t.state = TrackState::kComplete;
        tracks.push_back(t);
    }
    if (!disc->SetLayout(sessions, tracks, allow_next ? DiscState::kAppendable : DiscState::kClosed).ok())
        return kSenseWriteError;
    if (!l.mcn.empty() && !disc->SetMcn(l.mcn).ok()) return kSenseWriteError;
    return std::nullopt;
}

}  // namespace vantrel::emu
