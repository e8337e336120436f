// The ATAPI and SCSI-3 MMC readers.
#include "drives/readers/mmc_reader.h"

#include <algorithm>
#include <array>
#include <vector>

#include "devices/scsi_unit.h"
#include "drives/readers/toc_parse.h"
#include "drives/readers/toc_time_encoding.h"
#include "cdformat/subcode.h"
#include "drives/track_types.h"
#include "platform/byte_order.h"

namespace vantrel::drives {

using devices::unit_status::kCheckCondition;
using devices::unit_status::kGood;

namespace {
constexpr std::uint8_t kReadToc = 0x43;
constexpr std::uint8_t kReadCd = 0xBE;
constexpr std::uint8_t kSetCdSpeed = 0xBB;
constexpr std::uint32_t kPageBufferExtra = 12;  // the page starts at byte 12 of a mode sense buffer
constexpr std::uint32_t kCapabilitiesLength = 22;
// READ TOC format 0: the header and 8 bytes for each of 99 tracks and the lead-out.
constexpr std::uint16_t kLbaTocLength = 4 + 100 * 8;
// Split a 16-bit length into the two allocation bytes of a CDB, high byte first: kLbaTocLength 804
// gives 0x03 and 0x24.
constexpr std::uint8_t Hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
constexpr std::uint8_t Lo(std::uint16_t v) { return static_cast<std::uint8_t>(v); }

// The five forms of READ TOC an ATAPI drive is asked in turn; the first that works counts.
constexpr std::array<std::array<std::uint8_t, 12>, 5> kAtapiTocForms = {{
    {0x43, 0x02, 0x02, 0, 0, 0, 0, 0x27, 0x10, 0x80, 0, 0},
    {0x43, 0x02, 0x02, 0, 0, 0, 0, 0x27, 0x10, 0x00, 0, 0},
    {0x43, 0x00, 0x02, 0, 0, 0, 0, 0x27, 0x10, 0x80, 0, 0},
    {0x43, 0x00, 0x02, 0, 0, 0, 0, 0x27, 0x10, 0x00, 0, 0},
    {0x43, 0x00, 0x00, 0, 0, 0, 0, 0x27, 0x10, 0x80, 0, 0},
}};
// The same ten bytes as the fourth ATAPI form, sent as a 10-byte command.
constexpr std::array<std::uint8_t, 10> kScsi3TocForm = {0x43, 0x00, 0x02, 0, 0, 0, 0, 0x27, 0x10, 0x00};
}  // namespace

CMmcReader::CMmcReader(devices::CSCSIUnit& unit, bool atapi) : CCDReader(unit), atapi_(atapi) {}

CAtapiMmcReader::CAtapiMmcReader(devices::CSCSIUnit& unit) : CMmcReader(unit, true) {
    // The ATAPI drives of the database report binary times.
    if (unit.DriveClass() == 5 && unit.ModelVariant() >= 1 && unit.ModelVariant() <= 6) times_in_bcd_ = false;
}

// All twelve bytes are always given, but a SCSI unit takes only the first scsi_length. Callers
// therefore write the 10-byte layout in the first ten bytes and zeros after, and the same list
// serves both families.
void CMmcReader::SetFamilyCdb(std::initializer_list<std::uint8_t> cdb12, std::size_t scsi_length) {
    unit_.SetCdb(cdb12.begin(), atapi_ ? 12 : scsi_length);
}

// With kAttempts 4 the command goes out at most four times in all; after the last failure the
// unit's status from that attempt is returned.
int CMmcReader::ExecuteWithRetries(void* buffer, std::uint32_t length, int direction) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (unit_.Execute(buffer, length, direction) == kGood) return kGood;
    }
    return unit_.Status();
}

int CMmcReader::ReadTableOfContents(TrackList& tracks, int& first_track, int& last_track, int& disc_type) {
    std::vector<std::uint8_t> reply(kTocBufferSize, 0);
    bool read = false;
    if (atapi_) {
        for (const auto& form : kAtapiTocForms) {
            // Cleared before each form, so a reply left over from a failed form is never parsed as
            // the answer to the next.
            std::fill(reply.begin(), reply.end(), 0);
            unit_.SetCdb(form.data(), form.size());
            if (ExecuteTocCommand(reply.data(), kTocReplyLimit)) {
                read = true;
                break;
            }
        }
    } else {
        unit_.SetCdb(kScsi3TocForm.data(), kScsi3TocForm.size());
        read = ExecuteTocCommand(reply.data(), kTocReplyLimit);
    }
    // No form worked: the status of the last failed command is returned.
    if (!read) return unit_.Status();
    // The LBA comparison runs only for drives without a database row, and only until one disc has
    // settled the encoding.
    if (!unit_.KnownToDatabase() && !toc_encoding_settled_) SettleTocTimeEncoding(reply.data());
    int status = ParseTableOfContents(reply.data(), kTocReplyLimit, tracks, first_track, last_track, disc_type);
    // A drive without a database row whose answers did not settle the encoding: when the BCD
    // reading fails, a binary reading that gives a sound table settles it for this drive.
    if (status == kTocUnusableStatus && !unit_.KnownToDatabase() && !toc_encoding_settled_ && times_in_bcd_) {
        times_in_bcd_ = false;
        status = ParseTableOfContents(reply.data(), kTocReplyLimit, tracks, first_track, last_track, disc_type);
        if (status != kGood) {
            // Back to BCD, and the status names the table as unusable rather than the binary
            // parse's failure, so the next read starts the same way.
            times_in_bcd_ = true;
            unit_.SetStatus(kTocUnusableStatus);
        }
    }
    // On success FinishTrackList logs the tracks and sets the status to good.
    if (status != kGood) return unit_.Status();
    return FinishTrackList(tracks);
}

void CMmcReader::SettleTocTimeEncoding(const std::uint8_t* full) {
    // The same table in LBA form (format 0, TIME bit clear), which has no encoding to guess.
    std::vector<std::uint8_t> lba_form(kLbaTocLength, 0);
    SetFamilyCdb({kReadToc, 0, 0, 0, 0, 0, 0, Hi(kLbaTocLength), Lo(kLbaTocLength), 0, 0, 0}, 10);
    if (!ExecuteTocCommand(lba_form.data(), kLbaTocLength)) {
        unit_.SetStatus(kGood);  // the full table alone still stands
        return;
    }
    // kUndecided leaves toc_encoding_settled_ false, so a later disc gets another chance to
    // decide.
    switch (TocTimeEncodingByLbaForm(full, kTocReplyLimit, lba_form.data(), lba_form.size())) {
        case TocTimeEncoding::kBcd: times_in_bcd_ = true; break;
        case TocTimeEncoding::kBinary: times_in_bcd_ = false; break;
        case TocTimeEncoding::kUndecided: return;  // this disc reads the same either way
    }
    toc_encoding_settled_ = true;
}

int CMmcReader::StartOfLastSession(std::int32_t& lba) {
    std::array<std::uint8_t, 12> reply{};
    // A SCSI unit takes the first ten bytes; the reply is twelve bytes.
    SetFamilyCdb({kReadToc, 0, 0x01, 0, 0, 0, 0, 0, 0x0C, 0, 0, 0}, 10);
    // One attempt and up to four more while it fails.
    int status = kCheckCondition;
    for (int attempt = 0; attempt < 1 + kAttempts; ++attempt) {
        reply.fill(0);
        status = unit_.Execute(reply.data(), static_cast<std::uint32_t>(reply.size()), 0);
        if (status == kGood) break;
        // A SCSI-3 drive that fails with 0x2400 is given a start of 0 and good status at once,
        // with no further attempts.
        if (!atapi_ && FailedWith(0x2400)) {
            lba = 0;
            unit_.SetStatus(kGood);
            return kGood;
        }
    }
    // All five attempts failed: the last status is returned and lba is left untouched.
    if (status != kGood) return status;
    // When reply bytes 2 and 3 are equal (say both 1) the start is 0; otherwise it is the
    // big-endian value in bytes 8 to 11.
    lba = reply[2] == reply[3] ? 0 : static_cast<std::int32_t>(platform::LoadBE32(reply.data() + 8));
    return kGood;
}

int CMmcReader::FirstAndLastTrack(int& first_track, int& last_track) {
    // Only the ATAPI family asks for the 4-byte header itself; a sense of 0 counts as success, so
    // an all-zero reply gives first and last track 0.
    if (!atapi_) return CCDDrive::FirstAndLastTrack(first_track, last_track);
    std::array<std::uint8_t, 4> reply{};
    unit_.SetCdb({kReadToc, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0});
    if (!ExecuteTocCommand(reply.data(), 4)) return unit_.Status();
    first_track = reply[2];
    last_track = reply[3];
    return kGood;
}

bool CMmcReader::LoadCapabilities() {
    // Only a successful read is cached; after a failed mode sense every caller asks the drive
    // again.
    if (caps_cached_) return true;
    std::array<std::uint8_t, kCapabilitiesLength + kPageBufferExtra> buffer{};
    if (ModeSense(buffer.data(), kCapabilitiesLength, 0x2A, 0) != kGood) return false;
    // Offsets used: bit 0 of byte 5 (CD-DA), bit 0 of byte 3 (CD-R writing), bytes 14-15 (read
    // speed) and bytes 20-21 (write speed), all inside the 22 bytes asked for.
    const std::uint8_t* page = buffer.data() + kPageBufferExtra;
    caps_cdda_ = (page[5] & 0x01) != 0;
    caps_cdr_write_ = (page[3] & 0x01) != 0;
    caps_read_speed_ = static_cast<int>(platform::LoadBE16(page + 14));
    caps_write_speed_ = static_cast<int>(platform::LoadBE16(page + 20));
    caps_cached_ = true;
    return true;
}

bool CMmcReader::ReadsCdda() { return LoadCapabilities() && caps_cdda_; }
bool CMmcReader::WritesCdr() { return LoadCapabilities() && caps_cdr_write_; }
int CMmcReader::CurrentWriteSpeed() { return LoadCapabilities() ? caps_write_speed_ : 0; }

int CMmcReader::CanReadTrackType(int type) {
    // Every non-audio type is reported readable without asking the drive.
    if (type != track_type::kAudio) return 1;
    const int result = ReadsCdda() ? 1 : 0;
    // Good even when the capabilities page could not be read; that failure only shows as 0.
    unit_.SetStatus(kGood);
    return result;
}

// 1x is 75 sectors of 2352 bytes a second, 176.4 kB/s, so 176, 353 and 706 are 1x, 2x and 4x
// rounded. Any other factor asks for 0xFFFF.
std::uint16_t CMmcReader::ReadSpeedFor(int factor) {
    switch (factor) {
        case 1: return 176;
        case 2: return 353;
        case 4: return 706;
        default: return 0xFFFF;
    }
}

int CMmcReader::SetReadSpeed(int factor) {
    // The write speed field carries the cached page value only when the drive writes CD-R,
    // otherwise 0; the read speed goes through the virtual ReadSpeedOf, so subclasses send their
    // own rates.
    const std::uint16_t write_speed = WritesCdr() ? static_cast<std::uint16_t>(caps_write_speed_) : 0;
    std::uint8_t cdb[12] = {kSetCdSpeed};
    platform::StoreBE16(cdb + 2, ReadSpeedOf(factor));
    platform::StoreBE16(cdb + 4, write_speed);
    unit_.SetCdb(cdb, sizeof cdb);
    // One attempt with no data transfer.
    return unit_.Execute(nullptr, 0, 0);
}

int CMmcReader::PrepareTrackRead(const CTrackEntry& track) {
    // ReadSectors reads with this type, so it must be called for a track before its sectors are
    // read.
    read_mode_ = track.track_type;
    unit_.SetStatus(kGood);
    return kGood;
}

// Value for READ CD's expected sector type field (bits 2 to 4 of byte 1); any type not listed gets
// 0.
std::uint8_t CMmcReader::ReadCdSectorType(int type) {
    switch (type) {
        case track_type::kAudio: return 1;
        case track_type::kMode1:
        case track_type::kMode1Raw: return 2;
        case track_type::kMode2:
        case track_type::kMode2Raw: return 3;
        case track_type::kXaForm1: return 4;
        case track_type::kXaForm2: return 5;
        default: return 0;
    }
}

std::uint8_t CMmcReader::ReadCdFlags(int type) {
    // 0xF8 asks for the whole sector with sync, headers, EDC and ECC; 0x10 asks for user data
    // only, matching the sizes ReadBlockBytes gives.
    return (IsRawTrackType(type) || type == track_type::kXaMix) ? 0xF8 : 0x10;
}

int CMmcReader::ReadBlockBytes(int type) const {
    // XA Mix sectors come whole (with sync, headers, EDC and ECC) so their form is known.
    if (type == track_type::kXaMix) return cdformat::kRawSectorSize;
    return TrackTypeSectorSize(type);
}

int CMmcReader::ReadSectors(void* buffer, std::uint32_t count, std::int32_t lba) {
    const int type = read_mode_;
    std::uint8_t cdb[12] = {kReadCd, static_cast<std::uint8_t>(ReadCdSectorType(type) << 2)};
    platform::StoreBE32(cdb + 2, static_cast<std::uint32_t>(lba));
    platform::StoreBE24(cdb + 6, count);
    cdb[9] = ReadCdFlags(type);
    unit_.SetCdb(cdb, sizeof cdb);
    // The transfer is never longer than the sectors the caller's buffer holds; a drive that
    // sends less (a Form 2 sector's 2324 user bytes) with good status has read them all.
    const std::uint64_t length = std::uint64_t{count} * static_cast<std::uint64_t>(ReadBlockBytes(type));
    // A count whose bytes do not fit a 32-bit transfer length is refused before anything is sent.
    if (length > 0xFFFFFFFFu) {
        unit_.SetStatus(kCheckCondition);
        return kCheckCondition;
    }
    return ExecuteWithRetries(buffer, static_cast<std::uint32_t>(length), 0);
}

// One whole 2352-byte sector of any type is read. Byte 15 follows the 12 sync bytes and 3 address
// bytes; only 1 or 2 is accepted, and any other value is kUnexpectedDataMode.
int CMmcReader::SectorDataModeSecondForm(std::int32_t lba, int& mode) {
    std::vector<std::uint8_t> sector(cdformat::kRawSectorSize, 0);
    std::uint8_t cdb[12] = {kReadCd, 0};
    platform::StoreBE32(cdb + 2, static_cast<std::uint32_t>(lba));
    platform::StoreBE24(cdb + 6, 1);
    cdb[9] = 0xF8;
    unit_.SetCdb(cdb, sizeof cdb);
    if (ExecuteWithRetries(sector.data(), static_cast<std::uint32_t>(sector.size()), 0) != kGood) return unit_.Status();
    if (sector[15] == 1 || sector[15] == 2) {
        mode = sector[15];
        return kGood;
    }
    unit_.SetStatus(drive_status::kUnexpectedDataMode);
    return unit_.Status();
}

int CMmcReader::ReadCatalogueNumber(std::string& mcn) {
    mcn.clear();
    std::array<std::uint8_t, 24> reply{};
    SetFamilyCdb({0x42, 0, 0x40, 0x02, 0, 0, 0, 0, 24, 0, 0, 0}, 10);
    if (ExecuteWithRetries(reply.data(), static_cast<std::uint32_t>(reply.size()), 0) != kGood) return unit_.Status();
    // Bit 7 of byte 8 clear: no catalogue number, empty result with good status.
    if ((reply[8] & 0x80) == 0) return kGood;
    const std::string text(reinterpret_cast<const char*>(&reply[9]), 13);
    if (cdformat::subcode::IsValidMcn(text)) mcn = text;
    return kGood;
}

int CMmcReader::ReadTrackIsrc(int track, std::string& isrc) {
    isrc.clear();
    // Track numbers outside 1 to 99 are refused without sending a command.
    if (track < 1 || track > 99) {
        unit_.SetStatus(kCheckCondition);
        return kCheckCondition;
    }
    std::array<std::uint8_t, 24> reply{};
    SetFamilyCdb({0x42, 0, 0x40, 0x03, 0, 0, static_cast<std::uint8_t>(track), 0, 24, 0, 0, 0}, 10);
    if (ExecuteWithRetries(reply.data(), static_cast<std::uint32_t>(reply.size()), 0) != kGood) return unit_.Status();
    // Bit 7 of byte 8 clear, or text that fails the check below: empty result with good status.
    if ((reply[8] & 0x80) == 0) return kGood;
    const std::string text(reinterpret_cast<const char*>(&reply[9]), 12);
    if (cdformat::subcode::IsValidIsrc(text)) isrc = text;
    return kGood;
}

// Byte 1 is 0 (any sector type), byte 9 is 0 (no main data), and byte 10 selects the sub-channel.
// Only the first q.size() bytes of the 16-byte reply are kept.
int CMmcReader::ReadSubchannelQ(std::int32_t lba, cdformat::subcode::QFrame& q) {
    // Sub-channel selection 010b: 16 bytes, the Q frame first.
    std::array<std::uint8_t, 16> reply{};
    std::uint8_t cdb[12] = {kReadCd, 0};
    platform::StoreBE32(cdb + 2, static_cast<std::uint32_t>(lba));
    platform::StoreBE24(cdb + 6, 1);
    cdb[10] = 0x02;
    unit_.SetCdb(cdb, sizeof cdb);
    if (ExecuteWithRetries(reply.data(), static_cast<std::uint32_t>(reply.size()), 0) != kGood) return unit_.Status();
    std::copy_n(reply.begin(), q.size(), q.begin());
    return kGood;
}

}  // namespace vantrel::drives
