// The SCSI-2 reader and its close relatives.
#include "drives/readers/scsi2_reader.h"

#include <array>
#include <vector>

#include "devices/scsi_unit.h"
#include "cdformat/sector_encoder.h"
#include "drives/track_types.h"
#include "platform/byte_order.h"

namespace vantrel::drives {

using devices::unit_status::kCheckCondition;
using devices::unit_status::kGood;

namespace {
// This is the mode page that SetSpeedPage31 reads with MODE SENSE and writes back with MODE
// SELECT.
constexpr std::uint8_t kSpeedPage = 0x31;
constexpr std::uint32_t kPageOffset = 12;  // the page follows the header and block descriptor
}  // namespace

// READ TOC is sent with 0x40 in byte 9 and a 12-byte allocation. When reply bytes 2 and 3 (the
// first and last session) are equal, lba is 0, as for a single-session disc. Otherwise lba comes
// from the big-endian address in bytes 8 to 11.
int CScsi2Reader::StartOfLastSession(std::int32_t& lba) {
    std::array<std::uint8_t, 12> reply{};
    unit_.SetCdb({0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0x40});
    if (!ExecuteTocCommand(reply.data(), 12)) return unit_.Status();
    lba = reply[2] == reply[3] ? 0 : static_cast<std::int32_t>(platform::LoadBE32(reply.data() + 8));
    return kGood;
}

// Every track type is accepted: this reports 1 with a good status whatever the type.
int CScsi2Reader::CanReadTrackType(int) {
    unit_.SetStatus(kGood);
    return 1;
}

// Any factor not listed, such as 3 or 8, gives nullopt. SetSpeedPage31 then writes back the
// drive's own byte 2 of the page unchanged.
std::optional<std::uint8_t> CScsi2Reader::SpeedCode(int factor) {
    switch (factor) {
        case 1: return 0x00;
        case 2: return 0x01;
        case 4: return 0x03;
        case 0: return 0xFF;
        default: return std::nullopt;
    }
}

// The base version never refuses a factor. CTeacReader overrides it and returns a non-good status
// to refuse one.
int CScsi2Reader::SpeedCodeFor(int factor, std::optional<std::uint8_t>& code) {
    code = SpeedCode(factor);
    return kGood;
}

// The page must be sensed first, because the select list reuses its length byte and, for an
// unmapped factor, its current speed byte. A refusal is stored on the unit as well as returned, so
// callers reading Status see it.
int CScsi2Reader::SetSpeedPage31(int factor) {
    std::array<std::uint8_t, 4 + kPageOffset> sense{};
    if (ModeSense(sense.data(), 4, kSpeedPage, 0) != kGood) return unit_.Status();
    std::optional<std::uint8_t> code;
    if (const int refused = SpeedCodeFor(factor, code); refused != kGood) {
        unit_.SetStatus(refused);
        return refused;
    }
    const std::uint8_t* page = sense.data() + kPageOffset;
    // The list is a 4-byte zero header followed by the page. For example, factor 4 gives
    // {0,0,0,0,0x31,page[1],3,0}, while factor 5 keeps page[2] as the speed byte.
    std::uint8_t list[8] = {0, 0, 0, 0, kSpeedPage, page[1], code.value_or(page[2]), 0};
    return unit_.ModeSelect(list, sizeof list, false, true);
}

int CScsi2Reader::SetReadSpeed(int factor) { return SetSpeedPage31(factor); }

// XA Mix reports kXaBlockSize rather than the 2336 bytes that PrepareTrackRead sets, because
// ReadSectors shrinks each sector before the caller sees it.
int CScsi2Reader::ReadBlockBytes(int type) const {
    return type == track_type::kXaMix ? static_cast<int>(cdformat::kXaBlockSize) : TrackTypeSectorSize(type);
}

// read_mode_ is stored first so that ReadSectors picks the right path even for audio. Audio leaves
// the block size alone, because the READ CD-DA command gives its own sector count and the transfer
// is sized at 2352 bytes a sector.
int CScsi2Reader::PrepareTrackRead(const CTrackEntry& track) {
    read_mode_ = track.track_type;
    if (track.track_type == track_type::kAudio) {
        unit_.SetStatus(kGood);
        return kGood;
    }
    // XA Mix sectors are read whole (2336 bytes after the header) so their form shows.
    const int bytes = track.track_type == track_type::kXaMix ? static_cast<int>(cdformat::kMode2DataSize)
                                                            : TrackTypeSectorSize(track.track_type);
    return unit_.SetBlockSize(devices::BlockSizeCode(bytes), 0);
}

// The LBA goes in bytes 2 to 5 and the count in bytes 6 to 9. The transfer length must fit 32
// bits: count 2,000,000 needs about 4.7 GB, so it fails with CHECK CONDITION before anything is
// sent. The command is tried up to kAudioAttempts times, and the last status is returned.
int CScsi2Reader::ReadAudio(void* buffer, std::uint32_t count, std::int32_t lba) {
    std::uint8_t cdb[12] = {0xD8};
    platform::StoreBE32(cdb + 2, static_cast<std::uint32_t>(lba));
    platform::StoreBE32(cdb + 6, count);
    const std::uint64_t length = std::uint64_t{count} * cdformat::kRawSectorSize;
    if (length > 0xFFFFFFFFu) {
        unit_.SetStatus(kCheckCondition);
        return kCheckCondition;
    }
    int status = kGood;
    for (int attempt = 0; attempt < kAudioAttempts; ++attempt) {
        unit_.SetCdb(cdb, sizeof cdb);
        status = unit_.Execute(buffer, static_cast<std::uint32_t>(length), 0);
        if (status == kGood) break;
    }
    return status;
}

// The path follows read_mode_, which PrepareTrackRead sets. For XA Mix, count 10 reads 23,360
// bytes into a temporary buffer, shrinks them in place, and copies 23,320 to the caller. The
// caller's buffer must therefore hold count times kXaBlockSize bytes.
int CScsi2Reader::ReadSectors(void* buffer, std::uint32_t count, std::int32_t lba) {
    if (read_mode_ == track_type::kAudio) return ReadAudio(buffer, count, lba);
    if (read_mode_ != track_type::kXaMix) return unit_.Read(buffer, count, lba, TrackTypeSectorSize(read_mode_));
    // 2336 bytes a sector from the drive, 2332 (subheader and data) to the caller.
    std::vector<std::uint8_t> whole(std::size_t{count} * cdformat::kMode2DataSize);
    if (unit_.Read(whole.data(), count, lba, cdformat::kMode2DataSize) != kGood) return unit_.Status();
    cdformat::sector_format::Shrink2336To2332(whole.data(), count);
    std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::size_t{count} * cdformat::kXaBlockSize),
              static_cast<std::uint8_t*>(buffer));
    return kGood;
}

// Nothing is sent to the drive. Every factor is refused, and the status is also stored on the
// unit.
int CNecReader::SetReadSpeed(int) {
    unit_.SetStatus(reader_status::kSpeedNotSupported);
    return reader_status::kSpeedNotSupported;
}

// The sector count is a 16-bit field at bytes 7 and 8, so counts above 65535 are rejected without
// a command. At most, 65535 × 2352 bytes fits the 32-bit transfer length.
int CNecReader::ReadAudio(void* buffer, std::uint32_t count, std::int32_t lba) {
    if (count > 0xFFFF) {
        unit_.SetStatus(kCheckCondition);
        return kCheckCondition;
    }
    std::uint8_t cdb[10] = {0xD4};
    platform::StoreBE32(cdb + 2, static_cast<std::uint32_t>(lba));
    platform::StoreBE16(cdb + 7, count);
    int status = kGood;
    for (int attempt = 0; attempt < kAudioAttempts; ++attempt) {
        unit_.SetCdb(cdb, sizeof cdb);
        status = unit_.Execute(buffer, count * static_cast<std::uint32_t>(cdformat::kRawSectorSize), 0);
        if (status == kGood) break;
    }
    return status;
}

// Factors 1 and 2 are refused, and SetSpeedPage31 stores and returns that status without
// selecting. Any other unlisted factor resets the code so the drive's current speed byte is kept.
int CTeacReader::SpeedCodeFor(int factor, std::optional<std::uint8_t>& code) {
    switch (factor) {
        case 4: code = 0x02; return kGood;
        case 0: code = 0xFF; return kGood;
        case 1:
        case 2: return reader_status::kSpeedNotSupported;
        default: code.reset(); return kGood;
    }
}

// The changers take no speed command: this reports success without sending anything.
int CChangerReader::SetReadSpeed(int) {
    unit_.SetStatus(kGood);
    return kGood;
}

}  // namespace vantrel::drives
