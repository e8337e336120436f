// The Philips command set writer (drive classes 1000 and 1001) and the track list Disc-At-Once
// it shares with the MMC classes 2001 and 2008.
#include "drives/writers/philips_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <utility>

#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/cd_drive.h"
#include "drives/drive_factory.h"
#include "drives/track_types.h"
#include "drives/writers/lead_area.h"
#include "platform/byte_order.h"

namespace vantrel::drives {

using devices::unit_status::kCheckCondition;
using devices::unit_status::kGood;
namespace dc = devices::drive_class;

namespace {

// Command codes of the set, each sent in a 10-byte CDB; WRITE(10) leaves its address bytes zero
// because every write here goes to the drive's own position.
constexpr std::uint8_t kWrite10 = 0x2A;
constexpr std::uint8_t kReadToc = 0x43;
constexpr std::uint8_t kFirstWritableAddress = 0xE2;
constexpr std::uint8_t kReadTrackInfo = 0xE5;
constexpr std::uint8_t kWriteTrack = 0xE6;
constexpr std::uint8_t kFixation = 0xE9;
constexpr std::uint8_t kWriteTrackList = 0xED;
constexpr std::uint8_t kLeadSizes = 0xEE;

constexpr int kPageSpeed = 0x23;      // speed code and simulation
constexpr int kPageCatalogue = 0x22;  // catalogue number in packed BCD
constexpr int kPageTrack = 0x24;      // track parameters (raw track, gap sectors)
constexpr int kPageForm2 = 0x20;      // XA Form 2 sectors
constexpr int kPageSpeed31 = 0x31;    // the relatives' speed page (a code in byte 2 or bits in byte 3)

constexpr std::uint32_t kTrackPageLength = 199;  // page 0x24 with its code and length bytes
constexpr std::size_t kTrackListLimit = 65'545;  // the work buffer of the track list
constexpr std::int32_t kGapChunk = 25;           // gap sectors written a time

// Sense codes the Philips set gives a meaning of its own.
constexpr int kNoMedium = 0x3A00;
// Only the CDD2600 retries on busy, in WriteAtDrivePosition; 0xAD00 there becomes kBufferUnderrun.
constexpr int kDriveBusy = 0xA800;
constexpr int kUnderrun = 0xAD00;
// CloseTrack treats the first as success for both classes and the second only for the CDD2600.
constexpr int kTrackClosed = 0x3400;
constexpr int kCdd2600TrackClosed = 0xB500;

// The CDD2600 keeps answering "busy" while its buffer is full: 25 ms between tries, at most
// 15,000 of them (about six minutes).
constexpr auto kBusyRetryInterval = std::chrono::milliseconds(25);
constexpr int kMaxBusyRetries = 15'000;

// Bits shift to shift+7 of v, used for the big-endian byte fields of the CDBs; Byte(0x1234, 8) is
// 0x12 and Byte(0x1234, 0) is 0x34.
std::uint8_t Byte(std::uint32_t v, int shift) { return static_cast<std::uint8_t>(v >> shift); }

// The cooked type that goes with a raw type for the cooked writable address and the gap encoding:
// Mode 1 raw to Mode 1, Mode 2 raw to Mode 2, every other type to XA Mix.
int CookedTypeOf(int raw_type) {
    switch (raw_type) {
        case track_type::kMode1Raw: return track_type::kMode1;
        case track_type::kMode2Raw: return track_type::kMode2;
        default: return track_type::kXaMix;
    }
}

// A character of the ISRC's country and owner code as the track list carries it.
std::uint8_t IsrcCode(char c) { return static_cast<std::uint8_t>((static_cast<unsigned>(c) + 16) & 63); }

// Packs count ASCII digits two per byte, even positions in the high nibble; it ORs into out, so
// those bytes must start zeroed. The digits "123" give 0x12 then 0x30, the odd last digit leaving
// the low nibble zero.
void PutBcdDigits(std::uint8_t* out, const char* digits, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint8_t>(digits[i] - '0');
        out[i / 2] = static_cast<std::uint8_t>(out[i / 2] | (i % 2 == 0 ? value << 4 : value));
    }
}

}  // namespace

// Shared Disc-At-Once pieces ---------------------------------------------------------------

namespace philips {

// Audio gives 4, Mode 1 and Mode 1 raw give 1, any other type 2, plus 8 for a raw type that is not
// audio; Mode 1 raw thus gives 9.
std::uint8_t ModeFlags(int type) {
    std::uint8_t flags = type == track_type::kAudio                                     ? 4
                         : (type == track_type::kMode1 || type == track_type::kMode1Raw) ? 1
                                                                                        : 2;
    if (IsRawTrackType(type) && type != track_type::kAudio) flags |= 8;
    return flags;
}

// The base values match ModeFlags, but the 8 comes from IsRawTrackType alone and pre-emphasis adds
// 1 to audio only; Mode 2 raw gives 10, XA Mix 2.
std::uint8_t WriteTrackFlags(int type, bool pre_emphasis) {
    std::uint8_t flags = IsRawTrackType(type) ? 8 : 0;
    if (type == track_type::kAudio) {
        flags |= 4;
        if (pre_emphasis) flags |= 1;
    } else if (type == track_type::kMode1 || type == track_type::kMode1Raw) {
        flags |= 1;
    } else {
        flags |= 2;
    }
    return flags;
}

// Each track start record yields one entry; the index records between it and the next track start
// or end belong to it, and other record kinds are skipped. out is cleared first and keeps a
// partial list after a failure.
int BuildTrackList(const CueList& cues, std::vector<std::uint8_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const CCueRecord& track = cues[i];
        if (track.kind != CCueRecord::kTrackStart) continue;
        // Bytes 0-1 hold the length, 2 the flags, 3-7 the ISRC country and owner, 8-11 the ISRC
        // digits, 12-15 index 1.
        std::vector<std::uint8_t> entry(16, 0);  // up to index 1; the further indexes and the end follow
        // Data tracks get 0x04; audio gets 0x01 with pre-emphasis and 0 without; an ISRC adds
        // 0x80.
        entry[2] = track.track_type != track_type::kAudio ? 0x04 : track.pre_emphasis ? 0x01 : 0x00;
        if (track.isrc_present) {
            std::array<char, 12> isrc{};
            if (!IsrcCharacters(track, isrc)) return writer_status::kInvalidValue;
            entry[2] |= 0x80;
            // The first five ISRC characters take one byte each through IsrcCode, so '0' becomes 0
            // and 'A' 17; the last seven are digits packed into bytes 8-11 with the low nibble of
            // byte 11 zero.
            for (int k = 0; k < 5; ++k) entry[3 + k] = IsrcCode(isrc[static_cast<std::size_t>(k)]);
            PutBcdDigits(&entry[8], isrc.data() + 5, 7);
        }
        // Index 1 defaults to the track's own LBA when no index 1 record follows; index records
        // hold offsets from the track start, so a track at 1000 with index 1 at 150 stores 1150.
        std::int64_t index1 = track.lba;
        std::vector<std::int64_t> further;
        for (std::size_t j = i + 1; j < cues.size() && cues[j].kind != CCueRecord::kTrackEnd &&
                                    cues[j].kind != CCueRecord::kTrackStart;
             ++j) {
            const CCueRecord& r = cues[j];
            // Index 0 records are skipped; every index from 2 up is appended after index 1 in
            // record order.
            if (r.kind != CCueRecord::kIndex) continue;
            if (r.index_number == 1) index1 = std::int64_t{track.lba} + r.lba;
            if (r.index_number >= 2) further.push_back(std::int64_t{track.lba} + r.lba);
        }
        platform::StoreBE32(&entry[12], static_cast<std::uint32_t>(index1));
        for (const std::int64_t at : further) {
            entry.resize(entry.size() + 4);
            platform::StoreBE32(&entry[entry.size() - 4], static_cast<std::uint32_t>(at));
        }
        entry.resize(entry.size() + 4);
        // The end is start plus length: a track at 1000 of 5000 sectors ends at 6000. With one
        // further index the entry is 24 bytes and its length field 20 + 4 = 24.
        platform::StoreBE32(&entry[entry.size() - 4], static_cast<std::uint32_t>(std::int64_t{track.lba} + track.length));
        // The length counts index 1 and the end (20 bytes) and 4 for each further index.
        platform::StoreBE16(&entry[0], static_cast<std::uint16_t>(20 + 4 * further.size()));
        // The whole list must stay within kTrackListLimit bytes; the entry that would pass it
        // fails the build.
        if (out.size() + entry.size() > kTrackListLimit) return writer_status::kInvalidValue;
        out.insert(out.end(), entry.begin(), entry.end());
    }
    // A cue list without any track start record yields no entries and is refused.
    return out.empty() ? writer_status::kInvalidValue : kGood;
}

// The order is block size code 6, then the catalogue page through the writer's virtual
// SetCatalogueNumber, then the list; a build failure is stored on the unit so callers reading
// unit.Status() see it.
int SendTrackList(CCDWriter& writer, int disc_type, const CueList& cues, const CatalogueNumber& catalogue) {
    devices::CSCSIUnit& unit = writer.Unit();
    if (unit.SetBlockSize(6, 0) != kGood) return unit.Status();
    if (writer.SetCatalogueNumber(catalogue.present, catalogue.low, catalogue.high) != kGood) return unit.Status();
    std::vector<std::uint8_t> list;
    if (const int built = BuildTrackList(cues, list); built != kGood) {
        unit.SetStatus(built);
        return built;
    }
    const auto length = static_cast<std::uint32_t>(list.size());
    // The disc type goes in byte 6 and the list length big-endian in bytes 7-8; the list itself is
    // the data sent.
    unit.SetCdb({kWriteTrackList, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(disc_type), Byte(length, 8),
                 Byte(length, 0), 0});
    return unit.Execute(list.data(), length, 1);
}

// Reads two big-endian 16-bit counts, the lead-in in bytes 0-1 and the lead-out in bytes 2-3; on
// failure both outputs stay untouched.
int LeadSizes(devices::CSCSIUnit& unit, std::int32_t& lead_in, std::int32_t& lead_out) {
    std::array<std::uint8_t, 4> reply{};
    unit.SetCdb({kLeadSizes, 0, 0, 0, 0, 0, 0, 0, 4, 0});
    if (unit.Execute(reply.data(), 4, 0) != kGood) return unit.Status();
    lead_in = platform::LoadBE16(&reply[0]);
    lead_out = platform::LoadBE16(&reply[2]);
    return kGood;
}

// XA Form 1 and Form 2 get their submode set in the subheader; Mode 1, Mode 2 and XA Mix use the
// default one. Returns kGood in every case.
int EncodeSectors(const cdformat::CSectorEncoder& encoder, std::uint8_t* buffer, std::uint32_t count,
                  std::int32_t lba, int type, bool swap_words) {
    cdformat::XaSubheader subheader;
    switch (type) {
        case track_type::kMode1:
        case track_type::kMode2:
        case track_type::kXaMix:
            encoder.Encode(buffer, lba, count, type, subheader);
            break;
        case track_type::kXaForm1:
            subheader.submode = 0x08;
            encoder.Encode(buffer, lba, count, type, subheader);
            break;
        case track_type::kXaForm2:
            subheader.submode = cdformat::CSectorEncoder::kSubmodeForm2;
            encoder.Encode(buffer, lba, count, type, subheader);
            break;
        default:
            break;  // audio and the raw types are whole sectors already
    }
    // The swap runs pairwise over count × kRawSectorSize bytes, so the buffer must hold whole raw
    // sectors; bytes 0 and 1 trade places, then 2 and 3, and so on.
    if (swap_words && type != track_type::kAudio) {
        const std::size_t bytes = std::size_t{count} * cdformat::kRawSectorSize;
        for (std::size_t i = 0; i + 1 < bytes; i += 2) std::swap(buffer[i], buffer[i + 1]);
    }
    return kGood;
}

// On return data points either at buffer unchanged or into work, so it is valid only until work is
// next reassigned.
int WholeDaoSectors(CCDWriter& writer, const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba,
                    std::uint32_t length, int type, bool raw_too, std::vector<std::uint8_t>& work,
                    const std::uint8_t*& data) {
    const std::uint64_t raw_bytes = std::uint64_t{count} * cdformat::kRawSectorSize;
    data = buffer;
    // Mode 1 and Mode 2 count as cooked only when length is below the raw size, so a chunk that
    // already holds 2352 bytes per sector is passed through.
    const bool cooked = (type == track_type::kMode1 || type == track_type::kMode2) && length < raw_bytes;
    const bool raw = raw_too && (type == track_type::kMode1Raw || type == track_type::kMode2Raw || type == track_type::kXaRaw);
    if (!cooked && !raw) return kGood;
    // in is count times the type's own sector size; a length short of it sets kInvalidValue on the
    // unit and fails.
    const std::size_t in = static_cast<std::size_t>(count) * static_cast<std::size_t>(TrackTypeSectorSize(type));
    if (length < in) {
        writer.Unit().SetStatus(writer_status::kInvalidValue);
        return writer_status::kInvalidValue;
    }
    // work is zero-filled at the raw size, the input copied to its start, and the writer's virtual
    // EncodeSectors, with lead_in false, turns it into whole sectors in place.
    work.assign(static_cast<std::size_t>(raw_bytes), 0);
    std::memcpy(work.data(), buffer, in);
    if (writer.EncodeSectors(work.data(), count, lba, type, false) != kGood) return writer.Unit().Status();
    data = work.data();
    return kGood;
}

}  // namespace philips

// The writer ---------------------------------------------------------------------------------

CPhilipsWriter::CPhilipsWriter(devices::CSCSIUnit& unit, int drive_class) : CPhilipsWriter(unit, drive_class, true) {}

// page_buffer_ holds kPageOffset bytes of header room before a page of up to 256 bytes.
CPhilipsWriter::CPhilipsWriter(devices::CSCSIUnit& unit, int drive_class, bool disc_at_once)
    : CCDWriter(unit), drive_class_(drive_class), disc_at_once_(disc_at_once), page_buffer_(kPageOffset + 256, 0) {}

// TOC type 0 gives 0x00, types 1 and 2 give 0x10, and any other value, negative ones too, gives
// 0x20.
int CPhilipsWriter::DiscTypeFor(int toc_type) {
    switch (toc_type) {
        case 0: return 0x00;
        case 1: case 2: return 0x10;
        default: return 0x20;
    }
}

// Zeroing the whole buffer first keeps bytes of an earlier, longer page from reaching a shorter
// one.
int CPhilipsWriter::ReadVendorPage(int page, std::uint32_t length) {
    std::fill(page_buffer_.begin(), page_buffer_.end(), 0);
    return unit_.ModeSense(page_buffer_.data(), length, page, 0);
}

// Bytes 8-11 are zeroed and sent as the 4-byte header just before the page at byte 12, so a page
// of length bytes goes out as length + 4; bytes 0-7 of the sense reply are not sent.
int CPhilipsWriter::WriteVendorPage(std::uint32_t length) {
    std::fill(page_buffer_.begin() + 8, page_buffer_.begin() + kPageOffset, 0);
    return unit_.ModeSelect(page_buffer_.data() + 8, length + 4, false, true);
}

// A bound reader answers first; otherwise the 4-byte header of READ TOC gives the last track in
// byte 3.
int CPhilipsWriter::LastTrackNumber(int& last) {
    int first = 0;
    last = 0;
    if (CCDDrive* reader = BoundReader(); reader != nullptr && reader->FirstAndLastTrack(first, last) == kGood)
        return kGood;
    // The table of contents; a blank disc has none (the reader reports that as a failure).
    last = 0;
    std::array<std::uint8_t, 4> reply{};
    unit_.SetCdb({kReadToc, 0, 0, 0, 0, 0, 0, 0, 4, 0});
    if (unit_.Execute(reply.data(), 4, 0) == kGood) {
        last = reply[3];
        return kGood;
    }
    // No medium is an error; any other TOC failure is taken as a blank disc and answers success
    // with last 0.
    if (FailedWith(kNoMedium)) return unit_.Status();
    return Succeed();
}

// Asks the track information of the track after the last one, the first unwritten track (track 1
// on a blank disc), and takes its free blocks from bytes 12-15.
int CPhilipsWriter::FreeBlocks(std::int32_t& blocks) {
    int last = 0;
    if (LastTrackNumber(last) != kGood) return unit_.Status();
    std::array<std::uint8_t, 19> reply{};
    unit_.SetCdb({kReadTrackInfo, 0, 0, 0, 0, static_cast<std::uint8_t>(last + 1), 0, 0, 19, 0});
    if (unit_.Execute(reply.data(), 19, 0) != kGood) return unit_.Status();
    blocks = static_cast<std::int32_t>(platform::LoadBE32(&reply[12]));
    return kGood;
}

int CPhilipsWriter::NextWritableAddress(std::int32_t& lba, int track_type) {
    // The CDD2600 gets a one-second pause and two TEST UNIT READY commands, their results ignored,
    // before the question.
    if (drive_class_ == dc::kPhilipsCdd2600) {
        Sleep(std::chrono::milliseconds(1000));
        unit_.TestUnitReady();
        unit_.TestUnitReady();
    }
    std::array<std::uint8_t, 6> reply{};
    // The mode flags of the track type in byte 3 select which address the drive reports;
    // BeginTrack asks once with the raw type and once with its cooked type.
    unit_.SetCdb({kFirstWritableAddress, 0, 0, philips::ModeFlags(track_type), 0, 0, 0, 0, 6, 0});
    if (unit_.Execute(reply.data(), 6, 0) != kGood) {
        // No medium maps to drive_status::kNotReady, other failures pass the unit status through;
        // the address is big-endian in reply bytes 1-4.
        if (FailedWith(kNoMedium)) return Fail(drive_status::kNotReady);
        return unit_.Status();
    }
    lba = static_cast<std::int32_t>(platform::LoadBE32(&reply[1]));
    return kGood;
}

// Every track type is accepted.
int CPhilipsWriter::CanWriteTrackType(int) {
    Succeed();
    return 1;
}

// Reads page 0x23 first so byte 3, the simulation flag, survives. Factor 1 writes code 1 and every
// other factor code 2; an unknown factor is still written before kSpeedNotSupported is returned.
int CPhilipsWriter::SetWriteSpeed(int factor) {
    if (ReadVendorPage(kPageSpeed, 8) != kGood) return unit_.Status();
    std::uint8_t* page = page_buffer_.data() + kPageOffset;
    page[0] = kPageSpeed;
    page[1] = 6;
    const bool known = factor == 0 || factor == 1 || factor == 2;
    page[2] = factor == 1 ? 1 : 2;
    if (WriteVendorPage(8) != kGood) return unit_.Status();
    return known ? kGood : Fail(writer_status::kSpeedNotSupported);
}

// Shares page 0x23 with SetWriteSpeed: only byte 3 changes, and the speed code in byte 2 is kept
// from the sense reply.
int CPhilipsWriter::SetSimulation(bool simulate) {
    if (ReadVendorPage(kPageSpeed, 8) != kGood) return unit_.Status();
    std::uint8_t* page = page_buffer_.data() + kPageOffset;
    page[0] = kPageSpeed;
    page[1] = 6;
    page[3] = simulate ? 1 : 0;
    return WriteVendorPage(8);
}

// With a bound reader it ejects, then loads and answers the load's status; otherwise the same
// 6-byte command goes twice, byte 4 0x02 then 0x03, and only the second status is returned.
int CPhilipsWriter::ReloadDisc() {
    if (CCDDrive* reader = BoundReader(); reader != nullptr) {
        reader->LoadOrEject(false);
        return reader->LoadOrEject(true);
    }
    for (const bool load : {false, true}) {
        unit_.SetCdb({0x1B, 0, 0, 0, static_cast<std::uint8_t>(load ? 0x03 : 0x02), 0});
        unit_.Execute(nullptr, 0, 0);
    }
    return unit_.Status();
}

// The same answer for every mode.
int CPhilipsWriter::AudioByteOrder(int) { return 1; }

int CPhilipsWriter::CapabilityFlags() {
    // The relatives whose own Disc-At-Once cannot be sent say so here, so that a write asks for
    // it nowhere.
    return writer_caps::kTrackAtOnce | (disc_at_once_ ? writer_caps::kDiscAtOnce : 0);
}

// Mirrors SetWriteSpeed: requests 0 and 2 give factor 2, 1 gives 1, anything else 0.
int CPhilipsWriter::SpeedFactorFor(int requested) {
    Succeed();
    switch (requested) {
        case 0: return 2;
        case 1: return 1;
        case 2: return 2;
        default: return 0;
    }
}

// Every disc is reported as not erasable.
int CPhilipsWriter::IsDiscErasable() {
    Succeed();
    return 0;
}

int CPhilipsWriter::WriteAtDrivePosition(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t length,
                                         std::uint8_t control) {
    // The sector count fills the 16-bit field of bytes 7-8, so more than 0xFFFF sectors is
    // refused.
    if (count > 0xFFFF) return Fail(writer_status::kInvalidValue);
    // Only the CDD2600 retries, and only on kDriveBusy: at most kMaxBusyRetries + 1 attempts, 25
    // ms apart; other classes and other failures leave the loop at once.
    for (int attempt = 0;; ++attempt) {
        unit_.SetCdb({kWrite10, 0, 0, 0, 0, 0, 0, Byte(count, 8), Byte(count, 0), control});
        if (unit_.Execute(const_cast<std::uint8_t*>(buffer), length, 1) == kGood) return kGood;
        if (drive_class_ != dc::kPhilipsCdd2600 || attempt >= kMaxBusyRetries || !FailedWith(kDriveBusy)) break;
        Sleep(kBusyRetryInterval);
    }
    // The sense is read after the loop, so retries that end on busy return the unit status rather
    // than an under-run.
    if (FailedWith(kUnderrun)) return Fail(writer_status::kBufferUnderrun);
    return unit_.Status();
}

// Clears bits 4-5 of byte 3 and ORs speed_bits in; then, if asked, keeps bits 4-7 and sets bit 0
// to the simulation flag, clearing bits 1-3. The speed step runs first, so both settings combine
// in one call.
int CPhilipsWriter::SelectSpeedPage31(std::uint8_t speed_bits, bool set_speed, bool simulate, bool set_simulate) {
    if (ReadVendorPage(kPageSpeed31, 4) != kGood) return unit_.Status();
    std::uint8_t* page = VendorPageBytes();
    page[0] = kPageSpeed31;
    page[1] = 2;
    if (set_speed) page[3] = static_cast<std::uint8_t>((page[3] & ~0x30) | speed_bits);
    if (set_simulate) page[3] = static_cast<std::uint8_t>((page[3] & 0xF0) | (simulate ? 1 : 0));
    return WriteVendorPage(4);
}

int CPhilipsWriter::SelectSpeedCodePage31(std::uint8_t code, bool known) {
    if (ReadVendorPage(kPageSpeed31, 4) != kGood) return unit_.Status();
    std::uint8_t* page = VendorPageBytes();
    page[0] = kPageSpeed31;
    page[1] = 2;
    page[2] = code;
    if (WriteVendorPage(4) != kGood) return unit_.Status();
    return known ? kGood : Fail(writer_status::kSpeedNotSupported);
}

// Refuses more than 0xFFFF blocks or a length short of count packed blocks. Block i goes to offset
// i × kMode2DataSize of the zeroed wide_, so each block is followed by zero bytes up to its
// widened size.
int CPhilipsWriter::WriteWideXaMix(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t length,
                                   std::uint8_t control) {
    constexpr std::size_t kWide = cdformat::kMode2DataSize;
    if (std::uint64_t{count} * cdformat::kXaBlockSize > length || count > 0xFFFF) return Fail(writer_status::kInvalidValue);
    wide_.assign(std::size_t{count} * kWide, 0);
    for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(&wide_[std::size_t{i} * kWide], buffer + std::size_t{i} * cdformat::kXaBlockSize, cdformat::kXaBlockSize);
    return WriteAtDrivePosition(wide_.data(), count, static_cast<std::uint32_t>(wide_.size()), control);
}

// The LBA is ignored because writes go to the drive's position; XA Mix uses control 0x40, the same
// byte BeginTrack puts in WRITE TRACK.
int CPhilipsWriter::WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t, std::uint32_t length,
                                 int track_type) {
    std::uint8_t control = 0;
    if (track_type == track_type::kXaMix) {
        control = 0x40;
        // Operation 22 packed the blocks; their length is read back from their subheaders.
        length = static_cast<std::uint32_t>(cdformat::sector_format::PackedXaMixLength(buffer, count, length));
        // A chunk whose subheaders yield no packed length is refused unless it holds no blocks.
        if (length == 0 && count > 0) return Fail(writer_status::kInvalidValue);
    }
    return WriteAtDrivePosition(buffer, count, length, control);
}

// No layout is refused, and SetSessionParameters below sends nothing.
int CPhilipsWriter::CheckTrackLayout(int, int, const std::vector<CTrackEntry>&) { return Succeed(); }

int CPhilipsWriter::SetSessionParameters(int, int) { return Succeed(); }

// Each chunk is encoded as the cooked type and written as the raw type with n whole raw sectors;
// 60 gap sectors go out as 25, 25 and 10. The buffer is zeroed per chunk so every chunk starts
// from blank user data.
int CPhilipsWriter::WriteGapSectors(std::int32_t raw_start, std::int32_t sectors, int cooked_type, int raw_type) {
    std::vector<std::uint8_t> buffer(std::size_t{kGapChunk + 1} * cdformat::kRawSectorSize);
    for (std::int32_t done = 0; done < sectors;) {
        const auto n = static_cast<std::uint32_t>(std::min(kGapChunk, sectors - done));
        std::fill(buffer.begin(), buffer.end(), 0);
        if (EncodeSectors(buffer.data(), n, raw_start + done, cooked_type, false) != kGood) return unit_.Status();
        // WriteSectors ignores raw_start + done; the sectors land at the drive's position, right
        // after WRITE TRACK.
        if (WriteSectors(buffer.data(), n, raw_start + done, n * static_cast<std::uint32_t>(cdformat::kRawSectorSize),
                         raw_type) != kGood)
            return unit_.Status();
        done += static_cast<std::int32_t>(n);
    }
    return Succeed();
}

// start_lba is set only for raw non-audio tracks; other types leave the caller's value.
// gap_sectors_ is cleared first so LastGapSectors reflects this call even when it fails.
int CPhilipsWriter::BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t& start_lba, bool pre_emphasis) {
    const int type = track.track_type;
    const bool raw = IsRawTrackType(type) && type != track_type::kAudio;
    gap_sectors_ = 0;
    // Audio leaves the block size as it is; every other type sets block_size_code first.
    if (type != track_type::kAudio && unit_.SetBlockSize(block_size_code, 0) != kGood) return unit_.Status();

    // Page 0x24 follows a 4-byte zero header; its length byte is kTrackPageLength - 2 = 197,
    // leaving out the code and length bytes.
    std::vector<std::uint8_t> select(4 + kTrackPageLength, 0);
    std::uint8_t* page = select.data() + 4;
    page[0] = kPageTrack;
    page[1] = static_cast<std::uint8_t>(kTrackPageLength - 2);
    if (raw) {
        page[2] = 1;
        std::int32_t raw_start = 0;
        std::int32_t cooked_start = 0;
        // The difference between the raw and the cooked address is the gap the host writes itself:
        // raw 1000 and cooked 1150 give 150 gap sectors from 1000; a cooked address not beyond the
        // raw one gives none.
        if (NextWritableAddress(raw_start, type) != kGood) return unit_.Status();
        if (NextWritableAddress(cooked_start, CookedTypeOf(type)) != kGood) return unit_.Status();
        start_lba = raw_start;
        if (cooked_start > raw_start) gap_sectors_ = cooked_start - raw_start;
        // The gap count goes big-endian into page bytes 3-6, with byte 2 set to 1 for a raw track.
        platform::StoreBE32(&page[3], static_cast<std::uint32_t>(gap_sectors_));
    }
    if (unit_.ModeSelect(select.data(), static_cast<std::uint32_t>(select.size()), false, true) != kGood)
        return unit_.Status();

    // XA Form 2 also sends page 0x20 (length 6, page byte 5 0x28) after page 0x24.
    if (type == track_type::kXaForm2) {
        std::array<std::uint8_t, 12> form2{};
        form2[4] = kPageForm2;
        form2[5] = 6;
        form2[4 + 5] = 0x28;
        if (unit_.ModeSelect(form2.data(), form2.size(), false, true) != kGood) return unit_.Status();
    }

    // Track flags go in byte 6 and control 0x40 for XA Mix in byte 9; the gap is written only
    // after this command, so it opens the track.
    unit_.SetCdb({kWriteTrack, 0, 0, 0, 0, 0, philips::WriteTrackFlags(type, pre_emphasis), 0, 0,
                  static_cast<std::uint8_t>(type == track_type::kXaMix ? 0x40 : 0)});
    if (unit_.Execute(nullptr, 0, 0) != kGood) return unit_.Status();

    if (gap_sectors_ > 0) return WriteGapSectors(start_lba, gap_sectors_, CookedTypeOf(type), type);
    return Succeed();
}

int CPhilipsWriter::CloseTrack(const CTrackEntry&) {
    // The cache flush ends the track; a failure with a track-closed code still counts as success.
    if (unit_.SynchronizeCache(0, 0) == kGood) return kGood;
    if (FailedWith(kTrackClosed)) return Succeed();
    if (drive_class_ == dc::kPhilipsCdd2600 && FailedWith(kCdd2600TrackClosed)) return Succeed();
    return unit_.Status();
}

// Byte 8 is 8 for a multisession close plus toc_type + 1 for TOC types 0-3; other types add
// nothing. TOC type 1 with multisession gives 10, type 5 without gives 0.
int CPhilipsWriter::CloseSession(int toc_type, int multisession) {
    int byte8 = multisession != 0 ? 8 : 0;
    if (toc_type >= 0 && toc_type <= 3) byte8 += toc_type + 1;
    unit_.SetCdb({kFixation, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(byte8), 0});
    return unit_.Execute(nullptr, 0, 0);
}

int CPhilipsWriter::Finalize() { return Succeed(); }

// The digits are checked before any command, so a bad number changes nothing on the drive.
int CPhilipsWriter::SetCatalogueNumber(bool present, std::int32_t low, std::int32_t high) {
    std::array<char, 13> digits{};
    if (present && !CatalogueDigits(low, high, digits)) return Fail(writer_status::kInvalidValue);
    if (ReadVendorPage(kPageCatalogue, 10) != kGood) return unit_.Status();
    std::uint8_t* page = page_buffer_.data() + kPageOffset;
    // The page is cleared after the sense, so an absent number goes out as flag 0 with no digits.
    std::fill(page, page + 10, 0);
    page[0] = kPageCatalogue;
    page[1] = 8;
    if (present) {
        page[2] = 1;
        // Digits 0-3 pack into bytes 3-4 and digits 4-12 into bytes 5-9, the last low nibble zero.
        PutBcdDigits(&page[3], digits.data(), 4);
        PutBcdDigits(&page[5], digits.data() + 4, 9);
    }
    return WriteVendorPage(10);
}

int CPhilipsWriter::Flush() { return unit_.SynchronizeCache(0, 0); }

// 225 sectors between tracks of different data forms, 150 otherwise.
int CPhilipsWriter::GapBefore(int previous_type, int type) {
    return TrackTypeDataForm(previous_type) != TrackTypeDataForm(type) ? 225 : 150;
}

// 11400 sectors for the first session, 6900 for each later one.
int CPhilipsWriter::SessionOverhead(bool first_session) { return first_session ? 11400 : 6900; }

// Raw non-audio sectors are scrambled in place one by one; XA Mix blocks are packed and length
// shrinks to the packed size, which WriteSectors later reads back from the subheaders; other types
// pass unchanged.
int CPhilipsWriter::PrepareSectors(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& length, int track_type) {
    if (IsRawTrackType(track_type) && track_type != track_type::kAudio) {
        if (std::uint64_t{count} * cdformat::kRawSectorSize > length) return Fail(writer_status::kInvalidValue);
        for (std::uint32_t i = 0; i < count; ++i)
            cdformat::CSectorEncoder::ScrambleSector(buffer + std::size_t{i} * cdformat::kRawSectorSize);
    } else if (track_type == track_type::kXaMix) {
        if (std::uint64_t{count} * cdformat::kXaBlockSize > length) return Fail(writer_status::kInvalidValue);
        length = static_cast<std::uint32_t>(cdformat::sector_format::PackXaMix(buffer, count));
    }
    return Succeed();
}

// Disc-At-Once -------------------------------------------------------------------------------

int CPhilipsWriter::WriteDaoSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                                    int track_type) {
    // Relatives without the track list fall back to the base writer here and in each Disc-At-Once
    // operation below.
    if (!disc_at_once_) return CCDWriter::WriteDaoSectors(buffer, count, lba, length, track_type);
    const std::uint64_t raw_bytes = std::uint64_t{count} * cdformat::kRawSectorSize;
    // The byte count goes to the drive as 32 bits, so a chunk above 0xFFFFFFFF bytes is refused.
    if (raw_bytes > 0xFFFFFFFFu) return Fail(writer_status::kInvalidValue);
    const std::uint8_t* data = nullptr;
    // raw_too is set, so raw types pass through EncodeSectors as well; the data then goes out as
    // count whole raw sectors, whatever length was passed.
    if (philips::WholeDaoSectors(*this, buffer, count, lba, length, track_type, true, dao_buffer_, data) != kGood)
        return unit_.Status();
    return WriteAtDrivePosition(data, count, static_cast<std::uint32_t>(raw_bytes), 0);
}

// Nothing to prepare: the drive reports the lead sizes and EncodeSectors builds their sectors.
int CPhilipsWriter::PrepareLeadGeneration(int, const CueList&, const CatalogueNumber&, bool) { return Succeed(); }

int CPhilipsWriter::BeginDiscAtOnce(int toc_type, const CueList& cues, const CatalogueNumber& catalogue, bool next) {
    if (!disc_at_once_) return CCDWriter::BeginDiscAtOnce(toc_type, cues, catalogue, next);
    // next is ignored; the list goes out with the disc type byte of the TOC type.
    return philips::SendTrackList(*this, DiscTypeFor(toc_type), cues, catalogue);
}

int CPhilipsWriter::FinishDiscAtOnce() {
    if (!disc_at_once_) return CCDWriter::FinishDiscAtOnce();
    // The cache flush ends the pass.
    if (unit_.SynchronizeCache(0, 0) == kGood) return kGood;
    // The older drives answer the end of the pass with a check condition that names nothing.
    if (drive_class_ == dc::kPhilipsCdr && unit_.Status() == kCheckCondition &&
        (!unit_.HasValidSense() || unit_.AscAscq() == 0))
        return Succeed();
    return unit_.Status();
}

// With the track list every type is accepted.
int CPhilipsWriter::CanDaoWriteTrackType(int type) {
    if (!disc_at_once_) return CCDWriter::CanDaoWriteTrackType(type);
    Succeed();
    return 1;
}

int CPhilipsWriter::EncodeSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, int type, bool lead_in) {
    if (!disc_at_once_) return CCDWriter::EncodeSectors(buffer, count, lba, type, lead_in);
    // Words are always swapped here and lead_in is unused; the encoder is the writer's own
    // encoder_.
    return philips::EncodeSectors(encoder_, buffer, count, lba, type, true) == kGood ? Succeed() : unit_.Status();
}

// Answers 1, in step with EncodeSectors building whole sectors on the host.
int CPhilipsWriter::SoftwareEcc() {
    if (!disc_at_once_) return CCDWriter::SoftwareEcc();
    Succeed();
    return 1;
}

// Each size issues the whole 0xEE command and keeps one of its two values; sectors starts at 0 and
// stays 0 if the command fails.
int CPhilipsWriter::LeadInSize(std::int32_t& sectors) {
    if (!disc_at_once_) return CCDWriter::LeadInSize(sectors);
    std::int32_t lead_out = 0;
    sectors = 0;
    return philips::LeadSizes(unit_, sectors, lead_out);
}

int CPhilipsWriter::LeadOutSize(std::int32_t& sectors) {
    if (!disc_at_once_) return CCDWriter::LeadOutSize(sectors);
    std::int32_t lead_in = 0;
    sectors = 0;
    return philips::LeadSizes(unit_, lead_in, sectors);
}

int CPhilipsWriter::FlushAfterUnderrun() {
    if (!disc_at_once_) return CCDWriter::FlushAfterUnderrun();
    return unit_.SynchronizeCache(0, 0);
}

// call_once keeps repeated calls from registering twice; both creators use the two-argument
// constructor, so both classes get the track list Disc-At-Once.
void RegisterPhilipsWriters() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kPhilipsCdr,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CPhilipsWriter>(unit, dc::kPhilipsCdr);
                            });
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kPhilipsCdd2600,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CPhilipsWriter>(unit, dc::kPhilipsCdd2600);
                            });
    });
}

}  // namespace vantrel::drives
