// The Philips track list Disc-At-Once of the virtual recorders.
#include "emu/philips/philips_track_list.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cdformat/msf.h"
#include "cdformat/sector_sizes.h"

namespace vantrel::emu {

namespace {

// An entry is its 2-byte length, a flags byte at 2, the ISRC in bytes 3-11, index 1 at 12-15 and
// the end in its last 4 bytes. Each further index adds 4 bytes between them, so 20 bytes means no
// further indexes.
constexpr std::size_t kEntryBytes = 20;  // an entry without further indexes
// With an ATIP lead-in start of 97:26:66, or 438,516 frames, the lead-in the host must send is
// 450,000 - 438,516 = 11,484 sectors.
constexpr std::int32_t kLeadInEnd = 450'000;  // 100:00:00, where the lead-in meets LBA -150

std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Codes 0-9 give digits and 17-42 give the letters A-Z, so 17 becomes 'A' and 42 becomes 'Z'. Any
// other code becomes '?' rather than failing the list.
char IsrcChar(std::uint8_t code) {
    if (code <= 9) return static_cast<char>('0' + code);
    if (code >= 17 && code <= 42) return static_cast<char>('A' + (code - 17));
    return '?';
}

// Data form of the data tracks and session format of the session, by disc type.
struct DiscForm {
    std::uint8_t data_form;
    std::uint8_t session_format;
};

// The Philips numbering uses 0x00, 0x10 and 0x20. The MMC numbering uses 0-4, where 0/1 and 2/3
// share a form. An unknown type yields nullopt, which Begin answers with invalid field in CDB.
std::optional<DiscForm> FormOf(CPhilipsTrackListSession::DiscTypes types, int disc_type) {
    using T = CPhilipsTrackListSession::DiscTypes;
    if (types == T::kPhilips) {
        switch (disc_type) {
            case 0x00: return DiscForm{0x11, 0x00};
            case 0x10: return DiscForm{0x21, 0x20};
            case 0x20: return DiscForm{0x31, 0x10};
            default: return std::nullopt;
        }
    }
    switch (disc_type) {
        case 0: case 1: return DiscForm{0x11, 0x00};
        case 2: case 3: return DiscForm{0x21, 0x20};
        case 4: return DiscForm{0x31, 0x10};
        default: return std::nullopt;
    }
}

// Lead-in and lead-out entries carry the form the recorder generates for a track's form.
std::uint8_t LeadForm(std::uint8_t form) { return form == 0x00 ? 0x01 : static_cast<std::uint8_t>((form & 0xF0) | 0x04); }

// LBA 0 becomes 00:02:00 and LBA -150 becomes 00:00:00.
void PutMsf(std::uint8_t* out, std::int32_t lba) {
    const cdformat::Msf msf = cdformat::FramesToMsf(std::int64_t{lba} + 150);
    out[0] = static_cast<std::uint8_t>(msf.minutes);
    out[1] = static_cast<std::uint8_t>(msf.seconds);
    out[2] = static_cast<std::uint8_t>(msf.frames);
}

// One decoded list entry; start, index1, further and end are LBAs on the media.
struct ListTrack {
    std::uint8_t control = 0;
    std::uint8_t form = 0;
    std::string isrc;
    std::int32_t start = 0;  // the gap's first sector
    std::int32_t index1 = 0;
    std::vector<std::int32_t> further;
    std::int32_t end = 0;
};

}  // namespace

VirtualResult RunOnMedia(CMmcMedia& media, std::initializer_list<std::uint8_t> cdb, std::uint8_t* data,
                         std::uint32_t length, bool data_out) {
    // The CDB is copied into a zeroed 12-byte block, so unset bytes stay zero. The data buffer
    // stays the caller's.
    std::array<std::uint8_t, 12> bytes{};
    std::copy(cdb.begin(), cdb.end(), bytes.begin());
    VirtualCommand c;
    c.cdb = bytes.data();
    c.cdb_length = cdb.size();
    c.data = data;
    c.length = length;
    c.data_out = data_out;
    return media.Execute(c);
}

VirtualResult SelectWriteParameters(CMmcMedia& media, const std::vector<std::uint8_t>& page05) {
    // An 8-byte all-zero MODE SELECT(10) header with no block descriptors precedes the page. A
    // 52-byte page 5 thus goes as a 60-byte list, its length in CDB bytes 7-8, with PF set (0x10).
    std::vector<std::uint8_t> list(8 + page05.size(), 0);
    std::memcpy(list.data() + 8, page05.data(), page05.size());
    const auto length = static_cast<std::uint32_t>(list.size());
    return RunOnMedia(media, {0x55, 0x10, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length >> 8),
                              static_cast<std::uint8_t>(length), 0},
                      list.data(), length, true);
}

// CHECK CONDITION with fixed-format sense: response code 0x70, additional length 10, ASC and ASCQ
// in bytes 12-13.
VirtualResult CheckResult(SenseTriple sense) {
    VirtualResult r;
    r.status = 0x02;
    r.sense[0] = 0x70;
    r.sense[2] = sense.key & 0x0F;
    r.sense[7] = 10;
    r.sense[12] = sense.asc;
    r.sense[13] = sense.ascq;
    return r;
}

std::optional<SenseTriple> CPhilipsTrackListSession::LeadSizes(CMmcMedia& media, std::uint16_t& lead_in,
                                                               std::uint16_t& lead_out) {
    std::array<std::uint8_t, 32> info{};
    // READ DISC INFORMATION; any failure is passed back as the media's own sense.
    const VirtualResult r = RunOnMedia(media, {0x51, 0, 0, 0, 0, 0, 0, 0, 32, 0}, info.data(), 32);
    if (r.status != 0) return SenseTriple{r.sense[2], r.sense[12], r.sense[13]};
    // Disc status 0 (bits 0-1 of byte 2) is a blank disc. Its lead-in reaches from the MSF in
    // bytes 17-19 to kLeadInEnd, clamped to 0xFFFF. The lead-out is 6750 sectors, that is 90
    // seconds.
    if ((info[2] & 0x03) == 0) {
        const std::int32_t start = (info[17] * 60 + info[18]) * 75 + info[19];
        if (start >= kLeadInEnd) return kSenseInvalidFieldInCdb;
        lead_in = static_cast<std::uint16_t>(std::min(kLeadInEnd - start, 0xFFFF));
        lead_out = 6750;
    } else {
        // A later session: a lead-in of one minute, a lead-out of half a minute.
        lead_in = 4500;
        lead_out = 2250;
    }
    return std::nullopt;
}

std::optional<SenseTriple> CPhilipsTrackListSession::Begin(CMmcMedia& media, const Setup& setup, int disc_type,
                                                           const std::uint8_t* list, std::size_t length,
                                                           std::optional<CPhilipsTrackListSession>& out) {
    // The steps run in order and stop at the first failure, in which case out is left untouched.
    const auto form = FormOf(setup.disc_types, disc_type);
    if (!form) return kSenseInvalidFieldInCdb;
    std::uint16_t lead_in = 0, lead_out = 0;
    if (auto fail = LeadSizes(media, lead_in, lead_out)) return fail;

    // Session at once on the media; where it lets the session begin.
    std::vector<std::uint8_t> page = media.WriteParametersPage();
    // Write type 2 with the test write bit 0x10 as the setup asks; the other bits of byte 2 are
    // cleared. Byte 3 loses its top two bits, the multi-session field.
    page[2] = static_cast<std::uint8_t>((setup.test_write ? 0x10 : 0x00) | 0x02);
    page[3] = static_cast<std::uint8_t>(page[3] & 0x3F);
    page[8] = form->session_format;
    if (const VirtualResult r = SelectWriteParameters(media, page); r.status != 0)
        return SenseTriple{r.sense[2], r.sense[12], r.sense[13]};
    std::array<std::uint8_t, 36> track_info{};
    // READ TRACK INFORMATION for track 0xFF. Bytes 12-15 give where the next session's first track
    // starts, and byte 2 gives its track number.
    if (const VirtualResult r = RunOnMedia(media, {0x52, 1, 0, 0, 0, 0xFF, 0, 0, 36, 0}, track_info.data(), 36);
        r.status != 0)
        return SenseTriple{r.sense[2], r.sense[12], r.sense[13]};
    const auto session_start = static_cast<std::int32_t>(Be32(&track_info[12]));
    const int first_number = track_info[2];

    // The entries, one after the other; each track begins where the one before it ends.
    std::vector<ListTrack> tracks;
    std::int32_t position = session_start;
    for (std::size_t offset = 0; offset < length;) {
        if (offset + 2 > length) return kSenseInvalidFieldInParameters;
        // Each entry's length must be at least 20, a multiple of 4 beyond that, and inside the
        // list. A length of 28 holds two further indexes, at 16 and 20, and the end at 24.
        const std::size_t entry_length = Be16(list + offset);
        if (entry_length < kEntryBytes || (entry_length - kEntryBytes) % 4 != 0 || offset + entry_length > length)
            return kSenseInvalidFieldInParameters;
        const std::uint8_t* e = list + offset;
        ListTrack t;
        // Flag bit 2 marks a data track, with control 0x40 and the disc type's data form.
        // Otherwise bit 0 gives control 0x10, and the form stays 0x00.
        t.control = (e[2] & 0x04) != 0 ? 0x40 : (e[2] & 0x01) != 0 ? 0x10 : 0x00;
        t.form = (e[2] & 0x04) != 0 ? form->data_form : 0x00;
        // With flag bit 7, the first 5 ISRC characters are codes in bytes 3-7. The last 7 are BCD
        // digits in bytes 8-11, high nibble first, for 12 characters in all.
        if ((e[2] & 0x80) != 0) {
            for (int k = 0; k < 5; ++k) t.isrc.push_back(IsrcChar(e[3 + k]));
            for (int k = 0; k < 7; ++k) {
                const std::uint8_t b = e[8 + k / 2];
                t.isrc.push_back(static_cast<char>('0' + ((k % 2 == 0 ? b >> 4 : b) & 0x0F)));
            }
        }
        // A track starts at the previous track's end, or at the session start for the first. The
        // stretch up to index 1 is its gap.
        t.start = position;
        t.index1 = static_cast<std::int32_t>(Be32(e + 12));
        std::int32_t previous = t.index1;
        for (std::size_t at = 16; at + 4 < entry_length; at += 4) {
            const auto index = static_cast<std::int32_t>(Be32(e + at));
            // Further indexes must strictly rise from index 1.
            if (index <= previous) return kSenseInvalidFieldInParameters;
            t.further.push_back(index);
            previous = index;
        }
        t.end = static_cast<std::int32_t>(Be32(e + entry_length - 4));
        // The end is exclusive and must lie past the last index. It becomes the next track's start
        // and, for the last track, the lead-out start.
        if (t.index1 < t.start || t.end <= previous) return kSenseInvalidFieldInParameters;
        position = t.end;
        tracks.push_back(std::move(t));
        offset += entry_length;
    }
    // An empty list, or one whose numbers would pass track 99, is refused.
    if (tracks.empty() || first_number + static_cast<int>(tracks.size()) - 1 > 99) return kSenseInvalidFieldInParameters;

    // The cue sheet of the same session.
    std::vector<std::uint8_t> sheet;
    auto add = [&sheet](std::array<std::uint8_t, 8> entry) { sheet.insert(sheet.end(), entry.begin(), entry.end()); };
    const ListTrack& first = tracks.front();
    // The catalogue number goes only when it has exactly 13 characters, as two ADR 2 entries
    // carrying 7 and 6 ASCII digits.
    if (setup.mcn.size() == 13) {
        std::array<std::uint8_t, 8> a{}, b{};
        a[0] = b[0] = static_cast<std::uint8_t>(first.control | 0x02);
        for (int k = 0; k < 7; ++k) a[1 + k] = static_cast<std::uint8_t>(setup.mcn[static_cast<std::size_t>(k)]);
        for (int k = 0; k < 6; ++k) b[1 + k] = static_cast<std::uint8_t>(setup.mcn[static_cast<std::size_t>(7 + k)]);
        add(a);
        add(b);
    }
    // The lead-in entry has track 0, index 0 and MSF 0, in the lead form of the first track.
    add({static_cast<std::uint8_t>(first.control | 0x01), 0, 0, LeadForm(first.form), 0, 0, 0, 0});
    int number = first_number;
    for (const ListTrack& t : tracks) {
        const auto tno = static_cast<std::uint8_t>(number++);
        if (!t.isrc.empty()) {
            std::array<std::uint8_t, 8> a{}, b{};
            // The ISRC goes as two ADR 3 entries of 6 characters each, both carrying the track
            // number.
            a[0] = b[0] = static_cast<std::uint8_t>(t.control | 0x03);
            a[1] = b[1] = tno;
            for (int k = 0; k < 6; ++k) {
                a[2 + k] = static_cast<std::uint8_t>(t.isrc[static_cast<std::size_t>(k)]);
                b[2 + k] = static_cast<std::uint8_t>(t.isrc[static_cast<std::size_t>(6 + k)]);
            }
            add(a);
            add(b);
        }
        auto index = [&](std::uint8_t n, std::int32_t lba) {
            // Byte 4 stays zero; the MSF of the LBA fills bytes 5-7.
            std::array<std::uint8_t, 8> entry{static_cast<std::uint8_t>(t.control | 0x01), tno, n, t.form, 0, 0, 0, 0};
            PutMsf(&entry[5], lba);
            add(entry);
        };
        // Index 0 is emitted only when there is a gap. With start 1000 and index 1 at 1150, index
        // 0 is at 00:15:25 and index 1 at 00:17:25.
        if (t.index1 > t.start) index(0, t.start);
        index(1, t.index1);
        // Further indexes are numbered from 2 upward in list order.
        for (std::size_t k = 0; k < t.further.size(); ++k) index(static_cast<std::uint8_t>(k + 2), t.further[k]);
    }
    const ListTrack& last = tracks.back();
    // The lead-out entry is track 0xAA, index 1, at the last track's end.
    std::array<std::uint8_t, 8> lead_out_entry{static_cast<std::uint8_t>(last.control | 0x01), 0xAA, 1,
                                               LeadForm(last.form), 0, 0, 0, 0};
    PutMsf(&lead_out_entry[5], last.end);
    add(lead_out_entry);

    const auto sheet_length = static_cast<std::uint32_t>(sheet.size());
    const VirtualResult sent =
        RunOnMedia(media, {0x5D, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(sheet_length >> 16),
                           static_cast<std::uint8_t>(sheet_length >> 8), static_cast<std::uint8_t>(sheet_length), 0},
                   sheet.data(), sheet_length, true);
    if (sent.status != 0) return SenseTriple{sent.sense[2], sent.sense[12], sent.sense[13]};

    CPhilipsTrackListSession session;
    session.setup_ = setup;
    session.session_start_ = session_start;
    // The host's pass begins with its lead-in. With a session start of 0 and a lead-in of 11,484,
    // the first WRITE lands at -11,484.
    session.position_ = session_start - lead_in;
    session.lead_out_start_ = last.end;
    session.lead_out_end_ = last.end + lead_out;
    session.cue_sheet_ = std::move(sheet);
    out = std::move(session);
    return std::nullopt;
}

VirtualResult CPhilipsTrackListSession::Write(CMmcMedia& media, std::uint32_t count, const std::uint8_t* data,
                                              std::uint32_t length) {
    const std::uint64_t bytes = std::uint64_t{count} * cdformat::kRawSectorSize;
    // The data must hold count whole 2352-byte sectors, and the pass must not run past the end of
    // the lead-out.
    if (data == nullptr || length < bytes) return CheckResult(kSenseParameterListLength);
    if (std::int64_t{position_} + count > lead_out_end_) return CheckResult(kSenseLbaOutOfRange);
    // The lead-in and lead-out sectors are the host's; the recorder makes its own.
    const std::int32_t end = position_ + static_cast<std::int32_t>(count);
    // Only the part of the WRITE inside the program area reaches the media. With position -5 and
    // count 10, sectors 0-4 are written from byte 11,760 of the data, and the first 5 are dropped.
    const std::int32_t from = std::max(position_, session_start_);
    const std::int32_t to = std::min(end, lead_out_start_);
    if (from < to) {
        const auto n = static_cast<std::uint32_t>(to - from);
        const std::size_t skip = static_cast<std::size_t>(from - position_) * cdformat::kRawSectorSize;
        const std::size_t size = std::size_t{n} * cdformat::kRawSectorSize;
        work_.assign(data + skip, data + skip + size);
        // Each byte pair of the copy is swapped back, leaving the host's buffer as it was.
        if (setup_.swap_words)
            for (std::size_t i = 0; i + 1 < size; i += 2) std::swap(work_[i], work_[i + 1]);
        const auto lba = static_cast<std::uint32_t>(from);
        const VirtualResult r =
            RunOnMedia(media, {0x2A, 0, static_cast<std::uint8_t>(lba >> 24), static_cast<std::uint8_t>(lba >> 16),
                               static_cast<std::uint8_t>(lba >> 8), static_cast<std::uint8_t>(lba), 0,
                               static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0},
                       work_.data(), static_cast<std::uint32_t>(size), true);
        if (r.status != 0) return r;
    }
    // The position advances by the whole count even when nothing was forwarded, so lead sectors
    // still count toward the pass.
    position_ = end;
    VirtualResult good;
    good.transferred = static_cast<std::uint32_t>(bytes);
    return good;
}

VirtualResult CPhilipsTrackListSession::Finish(CMmcMedia& media) {
    // A short pass is only logged; SYNCHRONIZE CACHE still goes to the media, which finishes the
    // session.
    if (position_ < lead_out_end_)
        std::fprintf(stderr, "virtual recorder: the host ended the pass at LBA %d, before the end of its lead-out (%d)\n",
                     position_, lead_out_end_);
    return RunOnMedia(media, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

}  // namespace vantrel::emu
