// The vendor readers.
#include "drives/readers/vendor_readers.h"

#include <array>

#include "cdformat/msf.h"
#include "cdformat/subcode.h"
#include "devices/scsi_unit.h"
#include "drives/track_types.h"
#include "platform/byte_order.h"

namespace vantrel::drives {

using devices::unit_status::kGood;

namespace {
using cdformat::subcode::FromBcd;
using cdformat::subcode::IsBcd;
}  // namespace

// Toshiba ---------------------------------------------------------------------------------

int CToshibaReader::LoadOrEject(bool load) {
    // Two TEST UNIT READY commands are sent first, and their results are ignored. A load is START
    // STOP UNIT with 0x03 in byte 4, and an eject is the vendor 10-byte 0xC4. Only the status of
    // the final command is returned.
    unit_.TestUnitReady();
    unit_.TestUnitReady();
    if (load) {
        unit_.SetCdb({0x1B, 0, 0, 0, 0x03, 0});
    } else {
        unit_.SetCdb({0xC4, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    return unit_.Execute(nullptr, 0, 0);
}

// The vendor command 0xC7 with 0x03 in byte 1 returns the last session's start as three BCD bytes
// (minutes, seconds, frames). Any non-BCD byte gives kTocUnusable, stored on the unit.
int CToshibaReader::StartOfLastSession(std::int32_t& lba) {
    std::array<std::uint8_t, 4> reply{};
    unit_.SetCdb({0xC7, 0x03, 0, 0, 0, 0, 0, 0, 0, 0});
    if (unit_.Execute(reply.data(), 4, 0) != kGood) return unit_.Status();
    if (!IsBcd(reply[0]) || !IsBcd(reply[1]) || !IsBcd(reply[2])) {
        unit_.SetStatus(reader_status::kTocUnusable);
        return reader_status::kTocUnusable;
    }
    const auto frames =
        static_cast<std::int32_t>(cdformat::MsfToFrames(FromBcd(reply[0]), FromBcd(reply[1]), FromBcd(reply[2])));
    // A single-session disc answers 00:00:00.
    lba = frames == 0 ? 0 : frames - cdformat::kLbaToAbsoluteFrames;
    return kGood;
}

// The vendor command 0xC7 with 0x00 in byte 1 returns the first and last track numbers as BCD in
// bytes 0 and 1.
int CToshibaReader::FirstAndLastTrack(int& first_track, int& last_track) {
    std::array<std::uint8_t, 4> reply{};
    unit_.SetCdb({0xC7, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
    if (unit_.Execute(reply.data(), 4, 0) != kGood) return unit_.Status();
    if (!IsBcd(reply[0]) || !IsBcd(reply[1])) {
        unit_.SetStatus(reader_status::kTocUnusable);
        return reader_status::kTocUnusable;
    }
    first_track = FromBcd(reply[0]);
    last_track = FromBcd(reply[1]);
    return kGood;
}

// The page data byte sits 12 bytes into the sense reply plus 2. The rest of that byte is kept, and
// only bit 0 changes. A negative factor changes nothing, and the byte is written back as it was
// read.
int CToshibaReader::SetReadSpeed(int factor) {
    std::array<std::uint8_t, 3 + 12> sense{};
    if (ModeSense(sense.data(), 3, 0x20, 0) != kGood) return unit_.Status();
    // Bit 0 of the data byte: 0 the single speed, 1 the drive's fastest.
    std::uint8_t value = sense[12 + 2];
    if (factor == 1) value = static_cast<std::uint8_t>(value & ~0x01);
    if (factor == 0 || factor >= 2) value = static_cast<std::uint8_t>(value | 0x01);
    std::uint8_t list[7] = {0, 0, 0, 0, 0x20, 0x01, value};
    return unit_.ModeSelect(list, sizeof list, false, true);
}

// Audio is read with READ(10) at 2352 bytes a sector after the block size and kAudioDensity are
// set, not with READ CD-DA. Data tracks take the SCSI-2 path.
int CToshibaReader::PrepareTrackRead(const CTrackEntry& track) {
    if (track.track_type != track_type::kAudio) return CScsi2Reader::PrepareTrackRead(track);
    read_mode_ = track.track_type;
    return unit_.SetBlockSize(devices::BlockSizeCode(cdformat::kRawSectorSize), kAudioDensity);
}

int CToshibaReader::ReadSectors(void* buffer, std::uint32_t count, std::int32_t lba) {
    if (read_mode_ == track_type::kAudio) return unit_.Read(buffer, count, lba, cdformat::kRawSectorSize);
    return CScsi2Reader::ReadSectors(buffer, count, lba);
}

// Pioneer DR-A12X -----------------------------------------------------------------------

int CPioneerAtapiReader::CanReadTrackType(int) {
    unit_.SetStatus(kGood);
    return 1;
}

// Older recorders ------------------------------------------------------------------------

int CVendorRecorderReader::LoadOrEject(bool load) {
    // Without the vendor flag, loading and ejecting use the SCSI-2 reader's own command.
    if (!vendor_load_) return CScsi2Reader::LoadOrEject(load);
    unit_.TestUnitReady();
    unit_.TestUnitReady();
    // LOAD/UNLOAD: byte 8 bit 0 set unloads.
    unit_.SetCdb({0xE7, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(load ? 0x00 : 0x01), 0});
    return unit_.Execute(nullptr, 0, 0);
}

// The unit counts as ready only when READ CAPACITY succeeds and the first four reply bytes are
// non-zero. The command is tried retries + 1 times. When retries is above 0, the loop sleeps one
// second after each failure, including the last. When every attempt fails, the stored kNotReady is
// returned.
int CCapacityReadyReader::TestUnitReady(int retries) {
    for (int attempt = 0; attempt <= retries; ++attempt) {
        std::array<std::uint8_t, 8> reply{};
        unit_.SetCdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0x80});
        if (unit_.Execute(reply.data(), 8, 0) == kGood && platform::LoadBE32(reply.data()) != 0) return kGood;
        unit_.SetStatus(drive_status::kNotReady);
        if (retries > 0) Sleep(std::chrono::milliseconds(1000));
    }
    return unit_.Status();
}

}  // namespace vantrel::drives
