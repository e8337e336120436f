// The MMC writer of both families: write parameters page, Track-At-Once commands and the
// cue sheet of Disc-At-Once.
#include "drives/writers/mmc_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cdformat/msf.h"
#include "devices/scsi_unit.h"
#include "drives/cd_drive.h"
#include "drives/track_types.h"
#include "platform/byte_order.h"

namespace vantrel::drives {

using devices::unit_status::kCheckCondition;
using devices::unit_status::kGood;

namespace {

constexpr std::uint8_t kWrite10 = 0x2A;
constexpr std::uint8_t kWrite12 = 0xAA;
constexpr std::uint8_t kReadDiscInformation = 0x51;
constexpr std::uint8_t kReadTrackInformation = 0x52;
constexpr std::uint8_t kCloseTrackSession = 0x5B;
constexpr std::uint8_t kSendCueSheet = 0x5D;
constexpr std::uint8_t kSetCdSpeed = 0xBB;

constexpr std::uint32_t kScsiPageLength = 56;   // page 5 as the SCSI writer reads it
constexpr std::uint32_t kAtapiPageLength = 52;  // and the ATAPI writer
constexpr std::uint32_t kAtapiSelectLength = 60;
constexpr std::uint32_t kDiscInfoLength = 32;
// Each cue entry is 8 bytes, so the sheet holds at most 8193 entries (65544 bytes); the next entry
// would pass the limit and is refused.
constexpr std::size_t kCueSheetLimit = 65'545;  // the work buffer of the cue sheet
constexpr std::size_t kCueEntry = 8;

using namespace write_parameters_page;

// These helpers pick single bytes of a 32-bit value by shifting and truncating; for 0x00012345, B3
// gives 0x00, B2 0x01, Hi 0x23 and Lo 0x45.
std::uint8_t Hi(std::uint32_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t Lo(std::uint32_t v) { return static_cast<std::uint8_t>(v); }
std::uint8_t B3(std::uint32_t v) { return static_cast<std::uint8_t>(v >> 24); }
std::uint8_t B2(std::uint32_t v) { return static_cast<std::uint8_t>(v >> 16); }

}  // namespace

// The page buffer is sized for the SCSI page, the longer of the two, so both families share it.
// Disc-At-Once by cue sheet is on for any cue sheet kind other than kNone.
CMmcWriter::CMmcWriter(devices::CSCSIUnit& unit, MmcFamily family, MmcCueSheet cue_sheet)
    : CCDWriter(unit),
      atapi_(family == MmcFamily::kAtapi),
      page_buffer_(kPageOffset + kScsiPageLength, 0),
      cue_sheet_dao_(cue_sheet != MmcCueSheet::kNone),
      atapi_cue_forms_(cue_sheet == MmcCueSheet::kAtapiForms) {}

// The CDB is always zero-padded to 12 bytes. ATAPI gets all 12 as its packet, and SCSI gets only
// the first scsi_length bytes, which is 10 for the commands built here.
void CMmcWriter::SetFamilyCdb(std::initializer_list<std::uint8_t> cdb12, std::size_t scsi_length) {
    std::array<std::uint8_t, 12> cdb{};
    std::copy(cdb12.begin(), cdb12.end(), cdb.begin());
    unit_.SetCdb(cdb.data(), atapi_ ? 12 : scsi_length);
}

// Page 5 -----------------------------------------------------------------------------

int CMmcWriter::ReadWriteParameters() {
    // Zeroing first means that bytes the drive does not return read as 0 rather than as the
    // previous page's values.
    std::fill(page_buffer_.begin(), page_buffer_.end(), 0);
    const std::uint32_t length = atapi_ ? kAtapiPageLength : kScsiPageLength;
    return unit_.ModeSense(page_buffer_.data(), length, 0x05, 0);
}

int CMmcWriter::WriteWriteParameters() {
    std::uint8_t* page = Page();
    page[0] = 0x05;
    // ATAPI sends a fixed page length of 50 and 60 bytes starting at buffer offset 4, after
    // clearing the header bytes between offset 4 and the page.
    if (atapi_) {
        page[1] = static_cast<std::uint8_t>(kAtapiPageLength - 2);
        std::fill(page_buffer_.begin() + 4, page_buffer_.begin() + kPageOffset, 0);
        return unit_.ModeSelect(page_buffer_.data() + 4, kAtapiSelectLength, false, true);
    }
    // The page goes back after a 4-byte header; a drive that claims a longer page than was
    // read gets only what is held.
    page[1] = std::min<std::uint8_t>(page[1], static_cast<std::uint8_t>(kScsiPageLength - 2));
    // The header bytes before the page are cleared. The length sent is the 4-byte header, the
    // page's two leading bytes and page[1] more, so page[1] = 50 sends 56 bytes.
    std::fill(page_buffer_.begin() + 8, page_buffer_.begin() + kPageOffset, 0);
    return unit_.ModeSelect(page_buffer_.data() + 8, std::uint32_t{page[1]} + 6, false, true);
}

// Types 0 and 4 give 0x00, 1 and 2 give 0x20, and 3 gives 0x10. Any other toc type puts the
// multisession value itself into the byte, truncated to 8 bits.
std::uint8_t CMmcWriter::SessionFormatFor(int toc_type, int multisession) {
    switch (toc_type) {
        case 0: case 4: return 0x00;
        case 1: case 2: return 0x20;
        case 3: return 0x10;
        default: return static_cast<std::uint8_t>(multisession);
    }
}

// The result fills only the low four bits of the track mode byte; BeginTrack keeps the upper bits.
std::uint8_t CMmcWriter::TrackModeFor(int track_type, bool pre_emphasis) {
    if (track_type != track_type::kAudio) return 4;
    return pre_emphasis ? 1 : 0;
}

// XA Form 2 differs by family because the ATAPI path of WriteSectors expands Form 2 to 2332-byte
// blocks with their subheaders; the SCSI family gets type 12.
std::uint8_t CMmcWriter::DataBlockTypeFor(int track_type) const {
    switch (track_type) {
        case track_type::kMode1: return 8;
        case track_type::kMode2: return 9;
        case track_type::kXaForm1: return 10;
        case track_type::kXaForm2: return atapi_ ? 13 : 12;
        case track_type::kXaMix: return 13;
        default: return 0;  // audio and the raw types
    }
}

// Factors become rates of 176 per unit, except that 2 and 4 use 353 and 706. The clamp keeps any
// other factor below 0xFFFF, which stands for the fastest speed: 8 gives 1408, 400 is held at
// 0xFFFE, and a negative factor gives 0.
std::uint16_t CMmcWriter::WriteSpeedFor(int factor) {
    switch (factor) {
        case 0: return 0xFFFF;
        case 1: return 176;
        case 2: return 353;
        case 4: return 706;
        default: return static_cast<std::uint16_t>(std::clamp(176 * factor, 0, 0xFFFE));
    }
}

// Disc and track information -----------------------------------------------------------

int CMmcWriter::ReadDiscInformation(std::uint8_t* reply) {
    std::fill(reply, reply + kDiscInfoLength, 0);
    SetFamilyCdb({kReadDiscInformation, 0, 0, 0, 0, 0, 0, 0, kDiscInfoLength, 0, 0, 0}, 10);
    return unit_.Execute(reply, kDiscInfoLength, 0);
}

int CMmcWriter::LastTrackNumber(int& last) {
    int first = 0;
    last = 0;
    // With a bound reader, its track count is the answer. Otherwise disc status 0 (bits 0-1 of
    // byte 2) means no tracks; status 1 takes one off byte 6, so 3 gives 2, with 0 held at 0; any
    // other status takes byte 6 as it is.
    if (CCDDrive* reader = BoundReader(); reader != nullptr) return reader->FirstAndLastTrack(first, last);
    // No reader bound (a bare unit): the recorder readers' answer, from the disc information.
    std::array<std::uint8_t, kDiscInfoLength> reply{};
    if (ReadDiscInformation(reply.data()) != kGood) return unit_.Status();
    switch (reply[2] & 0x03) {
        case 0: last = 0; break;
        case 1: last = reply[6] > 0 ? reply[6] - 1 : 0; break;
        default: last = reply[6]; break;
    }
    return kGood;
}

int CMmcWriter::ReadTrackInformation(int track, std::uint8_t* reply, std::uint32_t allocation) {
    std::fill(reply, reply + allocation, 0);
    // Byte 1 = 1 addresses the track by number in CDB byte 5. The allocation length goes
    // big-endian into bytes 7-8.
    SetFamilyCdb({kReadTrackInformation, 1, 0, 0, 0, static_cast<std::uint8_t>(track), 0, Hi(allocation),
                  Lo(allocation), 0, 0, 0},
                 10);
    return unit_.Execute(reply, allocation, 0);
}

// Operations 1-22 ------------------------------------------------------------------------

int CMmcWriter::FreeBlocks(std::int32_t& blocks) {
    // The track after the last one is queried. Free blocks are read from reply bytes 16-19; both
    // allocations (28 for ATAPI, 24 for SCSI) reach that far.
    int last = 0;
    if (LastTrackNumber(last) != kGood) return unit_.Status();
    std::array<std::uint8_t, 28> reply{};
    const std::uint32_t allocation = atapi_ ? 28 : 24;
    if (ReadTrackInformation(last + 1, reply.data(), allocation) != kGood) return unit_.Status();
    blocks = static_cast<std::int32_t>(platform::LoadBE32(&reply[16]));
    return kGood;
}

int CMmcWriter::NextWritableAddress(std::int32_t& lba, int) {
    int last = 0;
    if (LastTrackNumber(last) != kGood) return unit_.Status();
    std::array<std::uint8_t, 28> reply{};
    const std::uint32_t allocation = atapi_ ? 28 : 24;
    if (ReadTrackInformation(last + 1, reply.data(), allocation) != kGood) return unit_.Status();
    lba = static_cast<std::int32_t>(platform::LoadBE32(&reply[12]));
    // A reported next writable address of -150 is taken as 0, so the track starts at address 0.
    if (lba == -150) lba = 0;
    return kGood;
}

int CMmcWriter::CanWriteTrackType(int track_type) {
    // Mode 2 on the ATAPI family is the only type refused; the SCSI family accepts every type.
    if (atapi_ && track_type == track_type::kMode2) return 0;
    return 1;
}

int CMmcWriter::SetWriteSpeed(int factor) {
    std::array<std::uint8_t, 12 + 22> caps{};
    std::uint16_t read_speed = 0xFFFF;
    // The read speed is taken from page 0x2A bytes 14-15 so that SET CD SPEED does not change it.
    // If the page cannot be read, 0xFFFF is sent.
    if (unit_.ModeSense(caps.data(), 22, 0x2A, 0) == kGood) {
        read_speed = platform::LoadBE16(&caps[kPageOffset + 14]);
    }
    const std::uint16_t write_speed = WriteSpeedFor(factor);
    unit_.SetCdb({kSetCdSpeed, 0, Hi(read_speed), Lo(read_speed), Hi(write_speed), Lo(write_speed), 0, 0, 0, 0, 0, 0});
    return unit_.Execute(nullptr, 0, 0);
}

int CMmcWriter::SetSimulation(bool simulate) {
    if (ReadWriteParameters() != kGood) return unit_.Status();
    std::uint8_t* page = Page();
    if (simulate) {
        // Bit 0x10 of the write type byte is the test write bit. On ATAPI, a write type nibble of
        // 0 is raised to 1 along with it. Clearing the bit leaves the write type nibble as it was.
        page[kWriteType] |= 0x10;
        if (atapi_ && (page[kWriteType] & 0x0F) == 0) page[kWriteType] |= 0x01;
    } else {
        page[kWriteType] &= static_cast<std::uint8_t>(~0x10);
    }
    return WriteWriteParameters();
}

int CMmcWriter::ReloadDisc() {
    // With a bound reader, the disc is ejected and then loaded, and the load's status is returned.
    // Otherwise START STOP UNIT is sent twice (0x02 to eject, then 0x03 to load and start), each
    // after two TEST UNIT READY whose results are ignored. The status returned is that of the
    // load.
    if (CCDDrive* reader = BoundReader(); reader != nullptr) {
        reader->LoadOrEject(false);
        return reader->LoadOrEject(true);
    }
    for (const bool load : {false, true}) {
        unit_.TestUnitReady();
        unit_.TestUnitReady();
        unit_.SetCdb({0x1B, 0, 0, 0, static_cast<std::uint8_t>(load ? 0x03 : 0x02), 0});
        unit_.Execute(nullptr, 0, 0);
    }
    return unit_.Status();
}

int CMmcWriter::AudioByteOrder(int) { return 0; }

int CMmcWriter::CapabilityFlags() {
    return writer_caps::kTrackAtOnce | (cue_sheet_dao_ ? writer_caps::kDiscAtOnce : 0);
}

int CMmcWriter::ReadDiscStatus() {
    std::array<std::uint8_t, kDiscInfoLength> reply{};
    if (ReadDiscInformation(reply.data()) != kGood) return unit_.Status();
    // The erasable bit is byte 2 bit 4. IsDiscErasable reads it afresh on each call and answers 0
    // when the read fails.
    erasable_ = (reply[2] & 0x10) != 0;
    return kGood;
}

int CMmcWriter::IsDiscErasable() {
    if (ReadDiscStatus() != kGood) return 0;
    return erasable_ ? 1 : 0;
}

bool CMmcWriter::WriteUnderrunCondition() {
    // A failed write counts as an under-run on sense 0x0C09 in both families, on 0x2400 for ATAPI
    // and on 0x6400 for SCSI.
    if (atapi_) return FailedWith(0x2400) || FailedWith(0x0C09);
    return FailedWith(0x6400) || FailedWith(0x0C09);
}

// On ATAPI, a CLOSE TRACK or CLOSE SESSION that fails with 0x1004 is taken as done. The SCSI
// family has no such exception, and no close failure is ever reported as an under-run.
bool CMmcWriter::CloseTrackSuccessCondition() { return atapi_ && FailedWith(0x1004); }

bool CMmcWriter::CloseTrackUnderrunCondition() { return false; }

bool CMmcWriter::CloseSessionSuccessCondition() { return atapi_ && FailedWith(0x1004); }

int CMmcWriter::WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                             int track_type) {
    const auto address = static_cast<std::uint32_t>(lba);
    std::vector<std::uint8_t> expanded;
    const std::uint8_t* data = buffer;
    if (atapi_) {
        if (track_type == track_type::kXaForm2) {
            // The drive takes Form 2 as 2332-byte blocks (data block type 13), each led by its
            // subheader; the chunk holds 2324-byte blocks, so they are expanded here rather
            // than sending bytes that were never filled.
            const std::uint64_t need = std::uint64_t{count} * cdformat::kXaBlockSize;
            // For 10 blocks the chunk must hold at least 23240 bytes (10 x 2324), and 23320 bytes
            // are sent. The second test keeps the expanded length within the 32-bit length field.
            if (std::uint64_t{count} * cdformat::kForm2DataSize > length || need > 0xFFFFFFFFu) return Fail(writer_status::kInvalidValue);
            expanded.assign(static_cast<std::size_t>(need), 0);
            std::memcpy(expanded.data(), buffer, std::size_t{count} * cdformat::kForm2DataSize);
            cdformat::XaSubheader subheader;
            subheader.submode = cdformat::CSectorEncoder::kSubmodeForm2;
            cdformat::sector_format::AddSubheader(expanded.data(), count, subheader);
            data = expanded.data();
            length = static_cast<std::uint32_t>(need);
        }
        // WRITE(10) carries a 16-bit block count, so larger counts are refused. WRITE(12) takes
        // the count in four bytes.
        if (write10_packet_) {
            if (count > 0xFFFF) return Fail(writer_status::kInvalidValue);
            unit_.SetCdb({kWrite10, 0, B3(address), B2(address), Hi(address), Lo(address), 0, Hi(count), Lo(count), 0,
                          0, 0});
        } else {
            unit_.SetCdb({kWrite12, 0, B3(address), B2(address), Hi(address), Lo(address), B3(count), B2(count),
                          Hi(count), Lo(count), 0, 0});
        }
    } else {
        if (count > 0xFFFF) return Fail(writer_status::kInvalidValue);
        unit_.SetCdb({kWrite10, 0, B3(address), B2(address), Hi(address), Lo(address), 0, Hi(count), Lo(count), 0});
    }
    if (unit_.Execute(const_cast<std::uint8_t*>(data), length, 1) == kGood) return kGood;
    if (WriteUnderrunCondition()) return Fail(writer_status::kBufferUnderrun);
    return unit_.Status();
}

int CMmcWriter::CheckTrackLayout(int, int, const std::vector<CTrackEntry>&) { return Succeed(); }

int CMmcWriter::SetSessionParameters(int toc_type, int multisession) {
    if (ReadWriteParameters() != kGood) return unit_.Status();
    std::uint8_t* page = Page();
    // Only the low nibble changes to 1 (Track-At-Once), so the test write bit set by SetSimulation
    // survives.
    page[kWriteType] = static_cast<std::uint8_t>((page[kWriteType] & 0xF0) | 0x01);
    // The multi-session field (top two bits of the track mode byte) becomes 11b only for
    // multisession == 2; a value of 1 gives 00b, the same as 0.
    page[kTrackMode] = static_cast<std::uint8_t>((page[kTrackMode] & 0x3F) | (multisession == 2 ? 0xC0 : 0x00));
    page[kSessionFormat] = SessionFormatFor(toc_type, multisession);
    return WriteWriteParameters();
}

int CMmcWriter::BeginTrack(CTrackEntry& track, int, std::int32_t& start_lba, bool pre_emphasis) {
    if (ReadWriteParameters() != kGood) return unit_.Status();
    std::uint8_t* page = Page();
    // Only the low nibbles of track mode and data block type are replaced. An ISRC held by
    // SetTrackIsrc is written with its valid bit for this track and every later one until it is
    // reset; otherwise the 16 ISRC bytes are cleared.
    page[kTrackMode] = static_cast<std::uint8_t>((page[kTrackMode] & 0xF0) | TrackModeFor(track.track_type, pre_emphasis));
    page[kDataBlockType] = static_cast<std::uint8_t>((page[kDataBlockType] & 0xF0) | DataBlockTypeFor(track.track_type));
    if (isrc_) {
        page[kIsrcValid] = 0x80;
        std::memcpy(page + kIsrcValid + 1, isrc_->data(), isrc_->size());
    } else {
        std::fill(page + kIsrcValid, page + kIsrcValid + 16, 0);
    }
    if (WriteWriteParameters() != kGood) return unit_.Status();
    // The track's number and start come from the drive, so every track follows what is on
    // the disc (the SCSI family too, which the session's first address alone would not).
    int last = 0;
    // The page is written before the drive is asked for the track's number and next writable
    // address. The number is one past the last track the drive reports.
    if (LastTrackNumber(last) != kGood) return unit_.Status();
    if (NextWritableAddress(start_lba, track.track_type) != kGood) return unit_.Status();
    track.track_number = last + 1;
    track.start_lba = start_lba;
    return Succeed();
}

int CMmcWriter::CloseTrack(const CTrackEntry& track) {
    // The cache is flushed before the close so that buffered data reaches the disc first; an
    // under-run during the flush is reported as an under-run.
    if (unit_.SynchronizeCache(0, 0) != kGood) {
        if (WriteUnderrunCondition()) return Fail(writer_status::kBufferUnderrun);
        return unit_.Status();
    }
    const auto number = static_cast<std::uint32_t>(track.track_number);
    // Byte 2 = 1 closes a track; the track number goes in bytes 4-5.
    SetFamilyCdb({kCloseTrackSession, 0, 1, 0, Hi(number), Lo(number), 0, 0, 0, 0, 0, 0}, 10);
    if (unit_.Execute(nullptr, 0, 0) == kGood || CloseTrackSuccessCondition()) return Succeed();
    if (CloseTrackUnderrunCondition()) return Fail(writer_status::kBufferUnderrun);
    return unit_.Status();
}

int CMmcWriter::CloseSession(int, int) {
    // Byte 2 = 2 closes the session.
    SetFamilyCdb({kCloseTrackSession, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10);
    if (unit_.Execute(nullptr, 0, 0) != kGood && !CloseSessionSuccessCondition()) return unit_.Status();
    if (atapi_) {
        // The drive answers "operation in progress" while it writes the lead-in and lead-out;
        // the wait has a bound.
        std::array<std::uint8_t, kDiscInfoLength> reply{};
        int polls = 0;
        // The loop ends on the first successful read or on any failure other than 0x2E00. Either
        // way, the method goes on to the one-second pause and reports success. It gives up with
        // the unit status after kMaxBusyPolls waits of 500 ms.
        while (ReadDiscInformation(reply.data()) != kGood && FailedWith(0x2E00)) {
            if (++polls >= kMaxBusyPolls) return unit_.Status();
            Sleep(std::chrono::milliseconds(500));
        }
        Sleep(std::chrono::milliseconds(1000));
    }
    return Succeed();
}

int CMmcWriter::Finalize() { return Succeed(); }

int CMmcWriter::SetCatalogueNumber(bool present, std::int32_t low, std::int32_t high) {
    std::array<char, 13> digits{};
    // The number is checked before the page is read, so invalid digits send nothing. Clearing the
    // 16 bytes first means that present == false removes a number set earlier.
    if (present && !CatalogueDigits(low, high, digits)) return Fail(writer_status::kInvalidValue);
    if (ReadWriteParameters() != kGood) return unit_.Status();
    std::uint8_t* page = Page();
    std::fill(page + kMcnValid, page + kMcnValid + 16, 0);
    if (present) {
        page[kMcnValid] = 0x80;
        std::memcpy(page + kMcnValid + 1, digits.data(), digits.size());
    }
    return WriteWriteParameters();
}

int CMmcWriter::SetTrackIsrc(const std::array<char, 12>* isrc) {
    // Twelve characters are copied into the writer, and BeginTrack uses them for each later track.
    if (isrc == nullptr) {
        isrc_.reset();
    } else {
        isrc_ = *isrc;
    }
    return Succeed();
}

int CMmcWriter::Flush() {
    // Only the SCSI family flushes here.
    if (atapi_) return Succeed();
    return unit_.SynchronizeCache(0, 0);
}

int CMmcWriter::GapBefore(int previous_type, int type) {
    const bool previous_audio = previous_type == track_type::kAudio;
    const bool audio = type == track_type::kAudio;
    // The gap is 150 between two audio tracks, from data to audio, and between data tracks of the
    // same form. From audio to data it is 225. Between data tracks of different forms it is 225 on
    // SCSI and 150 on ATAPI.
    if (previous_audio) return audio ? 150 : 225;
    if (audio) return 150;
    if (TrackTypeDataForm(previous_type) == TrackTypeDataForm(type)) return 150;
    return atapi_ ? 150 : 225;
}

// These are fixed counts, not asked of the drive.
int CMmcWriter::SessionOverhead(bool first_session) { return first_session ? 11400 : 6900; }

int CMmcWriter::PrepareSectors(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& length, int track_type) {
    // Raw types are scrambled only for the SCSI family; ATAPI chunks pass unchanged.
    if (!atapi_ && IsRawTrackType(track_type)) {
        // Only whole raw sectors are scrambled: a chunk of smaller blocks is refused rather
        // than scrambled past its end.
        if (std::uint64_t{count} * cdformat::kRawSectorSize > length) return Fail(writer_status::kInvalidValue);
        for (std::uint32_t i = 0; i < count; ++i) cdformat::CSectorEncoder::ScrambleSector(buffer + std::size_t{i} * cdformat::kRawSectorSize);
    }
    return Succeed();
}

int CMmcWriter::BufferSize(bool refresh, int& kilobytes) {
    // The buffer size (page 0x2A bytes 18-19) is cached after the first good read. A failed read
    // leaves the cache as it was.
    if (buffer_cached_ && !refresh) {
        kilobytes = buffer_kb_;
        return Succeed();
    }
    std::array<std::uint8_t, 12 + 22> caps{};
    if (unit_.ModeSense(caps.data(), 22, 0x2A, 0) != kGood) return unit_.Status();
    buffer_kb_ = platform::LoadBE16(&caps[kPageOffset + 18]);
    buffer_cached_ = true;
    kilobytes = buffer_kb_;
    return kGood;
}

// Disc-At-Once -------------------------------------------------------------------------

int CMmcWriter::WriteDaoSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                                int track_type) {
    if (!cue_sheet_dao_) return Fail(writer_status::kNotSupported);
    // XA sectors are sent at their full size under the raw type, which keeps WriteSectors from
    // expanding Form 2 again; 20 sectors give 47040 bytes.
    if (track_type == track_type::kXaForm1 || track_type == track_type::kXaForm2 || track_type == track_type::kXaMix) {
        // Operation 28 built these as full sectors.
        if (std::uint64_t{count} * cdformat::kRawSectorSize > 0xFFFFFFFFu) return Fail(writer_status::kInvalidValue);
        length = count * static_cast<std::uint32_t>(cdformat::kRawSectorSize);
        track_type = track_type::kXaRaw;
    }
    return WriteSectors(buffer, count, lba, length, track_type);
}

// Nothing needs preparing because LeadInSize and LeadOutSize report 0 and no lead sectors are
// made.
int CMmcWriter::PrepareLeadGeneration(int, const CueList&, const CatalogueNumber&, bool) { return Succeed(); }

int CMmcWriter::BeginDiscAtOnce(int toc_type, const CueList& cues, const CatalogueNumber& catalogue,
                                bool next_session) {
    if (!cue_sheet_dao_) return Fail(writer_status::kNotSupported);
    // Page 5: session at once (the simulation bit stays as set); the multi-session field is
    // 11b when another session may follow (a CD-Extra's audio session), else 00b.
    if (ReadWriteParameters() != kGood) return unit_.Status();
    std::uint8_t* page = Page();
    // The write type nibble becomes 2 (session at once), and the upper bits are kept.
    page[kWriteType] = static_cast<std::uint8_t>((page[kWriteType] & 0xF0) | 0x02);
    page[kTrackMode] = static_cast<std::uint8_t>((page[kTrackMode] & 0x3F) | (next_session ? 0xC0 : 0x00));
    // The multisession argument here is 0, so a toc type outside 0-4 gives session format 0x00.
    page[kSessionFormat] = SessionFormatFor(toc_type, 0);
    if (WriteWriteParameters() != kGood) return unit_.Status();

    std::vector<std::uint8_t> sheet;
    // A build failure's status is passed to Fail. The built sheet is kept in cue_sheet_ before it
    // is sent, with its length in CDB bytes 6-8.
    const int built = BuildMmcCueSheet(*this, cues, catalogue, atapi_cue_forms_, sheet);
    if (built != kGood) return Fail(built);
    cue_sheet_ = sheet;
    const auto length = static_cast<std::uint32_t>(sheet.size());
    unit_.SetCdb({kSendCueSheet, 0, 0, 0, 0, 0, B2(length), Hi(length), Lo(length), 0});
    return unit_.Execute(sheet.data(), length, 1);
}

int CMmcWriter::FinishDiscAtOnce() {
    if (!cue_sheet_dao_) return Fail(writer_status::kNotSupported);
    // Finishing only flushes the cache.
    return unit_.SynchronizeCache(0, 0);
}

int CMmcWriter::CanDaoWriteTrackType(int) { return cue_sheet_dao_ ? 1 : 0; }

int CMmcWriter::EncodeSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, int type, bool) {
    if (!cue_sheet_dao_) return Fail(writer_status::kNotSupported);
    // Only XA types are encoded: Form 1 with submode 0x08, Form 2 with the Form 2 submode, and Mix
    // with a default subheader. Every other type leaves the buffer as given.
    if (type == track_type::kXaForm1 || type == track_type::kXaForm2 || type == track_type::kXaMix) {
        cdformat::XaSubheader subheader;
        if (type == track_type::kXaForm1) subheader.submode = 0x08;
        if (type == track_type::kXaForm2) subheader.submode = cdformat::CSectorEncoder::kSubmodeForm2;
        encoder_.Encode(buffer, lba, count, type, subheader);
    }
    return Succeed();
}

int CMmcWriter::SoftwareEcc() {
    // With a cue sheet, the answer is 0. Without one, the base class decides.
    if (!cue_sheet_dao_) return CCDWriter::SoftwareEcc();
    Succeed();
    return 0;
}

// A size of 0 tells the lead-area planning that the drive makes this area itself.
int CMmcWriter::LeadInSize(std::int32_t& sectors) {
    sectors = 0;
    return cue_sheet_dao_ ? Succeed() : Fail(writer_status::kNotSupported);
}

int CMmcWriter::LeadOutSize(std::int32_t& sectors) {
    sectors = 0;
    return cue_sheet_dao_ ? Succeed() : Fail(writer_status::kNotSupported);
}

int CMmcWriter::FlushAfterUnderrun() {
    if (!cue_sheet_dao_) return Fail(writer_status::kNotSupported);
    return unit_.SynchronizeCache(0, 0);
}

// These forward to the base class and keep its nibble and form values.
int CMmcWriter::ControlNibble(int type, bool pre_emphasis, bool four_channel) {
    return CCDWriter::ControlNibble(type, pre_emphasis, four_channel);
}

int CMmcWriter::DataForm(int type) { return CCDWriter::DataForm(type); }

int CMmcWriter::LeadDataForm(int type) { return CCDWriter::LeadDataForm(type); }

// The cue sheet ----------------------------------------------------------------------------

namespace {

struct CueSheetWriter {
    std::vector<std::uint8_t>& out;
    bool Add(std::array<std::uint8_t, kCueEntry> entry) {
        // A refused entry leaves the sheet unchanged.
        if (out.size() + kCueEntry > kCueSheetLimit) return false;
        out.insert(out.end(), entry.begin(), entry.end());
        return true;
    }
};

// Absolute time of a position as binary minutes, seconds and frames; false beyond 99:59:74.
bool BinaryMsf(std::int64_t frames, std::uint8_t* out) {
    // The values are binary, not BCD; 4650 frames give 01:02:00.
    if (frames < 0 || frames >= cdformat::kAbsoluteFramesWrap) return false;
    const cdformat::Msf msf = cdformat::FramesToMsf(frames);
    out[0] = static_cast<std::uint8_t>(msf.minutes);
    out[1] = static_cast<std::uint8_t>(msf.seconds);
    out[2] = static_cast<std::uint8_t>(msf.frames);
    return true;
}

}  // namespace

int BuildMmcCueSheet(CCDWriter& writer, const CueList& cues, const CatalogueNumber& catalogue, bool atapi_forms,
                     std::vector<std::uint8_t>& out) {
    using writer_status::kInvalidValue;
    // The sheet is built in order: catalogue entries, the lead-in entry, index entries per track,
    // and the lead-out entry. Control, form and track number carry over from the latest
    // track-start record to the index records after it.
    out.clear();
    if (cues.empty()) return kInvalidValue;
    CueSheetWriter sheet{out};

    const CCueRecord& first = cues.front();
    int control = writer.ControlNibble(first.track_type, first.pre_emphasis, first.four_channel);
    // With ATAPI forms the lead-in data form byte is 0x00. Otherwise it is the writer's lead form
    // for the first record's type.
    const int lead_in_form = atapi_forms ? 0x00 : writer.LeadDataForm(first.track_type);

    if (catalogue.present) {
        std::array<char, 13> digits{};
        if (!CatalogueDigits(catalogue.low, catalogue.high, digits)) return kInvalidValue;
        std::array<std::uint8_t, kCueEntry> a{};
        std::array<std::uint8_t, kCueEntry> b{};
        // The 13 digits are split into 7 in bytes 1-7 of the first entry and 6 in bytes 1-6 of the
        // second; the second entry's last byte stays 0.
        a[0] = b[0] = static_cast<std::uint8_t>(control | 0x02);
        for (int i = 0; i < 7; ++i) a[1 + i] = static_cast<std::uint8_t>(digits[i]);
        for (int i = 0; i < 6; ++i) b[1 + i] = static_cast<std::uint8_t>(digits[7 + i]);
        if (!sheet.Add(a) || !sheet.Add(b)) return kInvalidValue;
    }
    // The lead-in entry has track 0 and index 0, with the data form in byte 3.
    if (!sheet.Add({static_cast<std::uint8_t>(control | 0x01), 0, 0, static_cast<std::uint8_t>(lead_in_form), 0, 0, 0, 0}))
        return kInvalidValue;

    std::int64_t track_start = 0;
    std::int64_t track_length = 0;
    std::int64_t position = 0;
    int form = 0;
    int number = 0;
    int last_type = first.track_type;
    bool have_track = false;
    for (const CCueRecord& r : cues) {
        switch (r.kind) {
            case CCueRecord::kTrackStart: {
                // A track start only sets state; it adds entries only for its ISRC, which goes in
                // two entries of 6 characters each with the track number in byte 1.
                if (r.track_number < 1 || r.track_number > 99 || r.length < 0) return kInvalidValue;
                track_start = r.lba;
                track_length = r.length;
                position = track_start + track_length;
                control = writer.ControlNibble(r.track_type, r.pre_emphasis, r.four_channel);
                form = writer.DataForm(r.track_type);
                number = r.track_number;
                last_type = r.track_type;
                have_track = true;
                if (r.isrc_present) {
                    std::array<char, 12> isrc{};
                    if (!IsrcCharacters(r, isrc)) return kInvalidValue;
                    std::array<std::uint8_t, kCueEntry> a{};
                    std::array<std::uint8_t, kCueEntry> b{};
                    a[0] = b[0] = static_cast<std::uint8_t>(control | 0x03);
                    a[1] = b[1] = static_cast<std::uint8_t>(number);
                    for (int i = 0; i < 6; ++i) {
                        a[2 + i] = static_cast<std::uint8_t>(isrc[i]);
                        b[2 + i] = static_cast<std::uint8_t>(isrc[6 + i]);
                    }
                    if (!sheet.Add(a) || !sheet.Add(b)) return kInvalidValue;
                }
                break;
            }
            case CCueRecord::kIndex: {
                // A zero-length index is skipped before any check, even before the first track.
                if (r.length == 0) break;
                if (!have_track || r.index_number < 0 || r.index_number > 99) return kInvalidValue;
                // The head of a data track's pregap coded as the audio track before it.
                const bool audio_head = r.index_number == 0 && r.track_type == track_type::kAudio &&
                                        last_type != track_type::kAudio;
                std::array<std::uint8_t, kCueEntry> e{};
                // The audio head applies when an index 0 record is typed audio while the current
                // track is not. It takes the audio control nibble and form instead of the track's.
                e[0] = static_cast<std::uint8_t>((audio_head ? writer.ControlNibble(track_type::kAudio, false, false) : control) | 0x01);
                e[1] = static_cast<std::uint8_t>(number);
                e[2] = static_cast<std::uint8_t>(r.index_number);
                e[3] = static_cast<std::uint8_t>(audio_head ? writer.DataForm(track_type::kAudio) : form);
                // The index address is relative to the track start, and 150 is added for the
                // absolute time. An index 1 at 0 in a track starting at 0 gives 00:02:00. Byte 4
                // stays 0.
                if (!BinaryMsf(track_start + r.lba + 150, &e[5]) || !sheet.Add(e)) return kInvalidValue;
                break;
            }
            case CCueRecord::kTrackEnd:
                // The end position is the same start plus length set at the track start, so the
                // lead-out follows the last track.
                position = track_start + track_length;
                break;
            default:
                break;  // lead-in and lead-out records are the host's data, not layout
        }
    }
    if (!have_track) return kInvalidValue;
    std::array<std::uint8_t, kCueEntry> lead_out{};
    lead_out[0] = static_cast<std::uint8_t>(control | 0x01);
    lead_out[1] = 0xAA;
    lead_out[2] = 1;
    // The lead-out entry is track 0xAA, index 1, with the last track's control. For a last track
    // starting at 1000 with length 5000, it is placed at 6150 frames, that is 01:22:00.
    lead_out[3] = static_cast<std::uint8_t>(atapi_forms ? writer.DataForm(last_type) : writer.LeadDataForm(last_type));
    if (!BinaryMsf(position + 150, &lead_out[5]) || !sheet.Add(lead_out)) return kInvalidValue;
    return kGood;
}

}  // namespace vantrel::drives
