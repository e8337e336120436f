// CCDDrive: the operations every drive class shares.
#include "drives/cd_drive.h"

#include <array>
#include <thread>

#include "devices/scsi_unit.h"
#include "platform/byte_order.h"

namespace vantrel::drives {

using devices::unit_status::kCheckCondition;
using devices::unit_status::kGood;

// Every drive class reads the full table of contents' times as BCD, but the virtual drives
// answer binary times as MMC drives do.
CCDDrive::CCDDrive(devices::CSCSIUnit& unit) : unit_(unit), times_in_bcd_(!unit.IsVirtualDrive()) {}

CCDDrive::~CCDDrive() = default;

// A sleeper set by a test replaces the real sleep, so retry loops finish at once.
void CCDDrive::Sleep(std::chrono::milliseconds duration) {
    if (sleeper_) {
        sleeper_(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

// Reading the sense may change the unit status, so check condition is put back afterwards. That
// way callers that return `unit_.Status()` after a non-match still report the failure.
bool CCDDrive::FailedWith(int asc_ascq) {
    if (unit_.Status() != kCheckCondition || !unit_.HasValidSense()) return false;
    const int value = unit_.AscAscq();
    unit_.SetStatus(kCheckCondition);
    return value == asc_ascq;
}

// Makes retries + 1 attempts. For example, retries 2 gives three attempts, with a 1 s sleep after
// each failure including the last, so up to 3 s in all. Retries 0 gives one attempt and no sleep.
// Each failure overwrites the status with 1000, so that is what returns when the drive never
// becomes ready.
int CCDDrive::TestUnitReady(int retries) {
    for (int attempt = 0; attempt <= retries; ++attempt) {
        if (unit_.TestUnitReady() == kGood) return kGood;
        unit_.SetStatus(drive_status::kNotReady);
        if (retries > 0) Sleep(std::chrono::milliseconds(1000));
    }
    return unit_.Status();
}

int CCDDrive::LoadOrEject(bool load) {
    // The background flag is meant for START STOP UNIT; each request clears it, so it is
    // held back while the two unit-ready commands run.
    const bool background = unit_.BackgroundRequest();
    unit_.SetBackgroundRequest(false);
    unit_.TestUnitReady();
    unit_.TestUnitReady();
    unit_.SetBackgroundRequest(background);
    // In byte 4, 0x03 sets both LoEj and Start (load), and 0x02 sets LoEj alone (eject).
    unit_.SetCdb({0x1B, 0, 0, 0, static_cast<std::uint8_t>(load ? 0x03 : 0x02), 0});
    // `Start` returns without waiting, and the caller collects the outcome with `Wait`.
    if (background) return unit_.Start(nullptr, 0, 0);
    return unit_.Execute(nullptr, 0, 0);
}

// Asks for 10000 bytes in MSF form. The 0x80 in the last CDB byte selects the full TOC through the
// older format bits. The buffer holds 5 more zeroed bytes than the request, and the parser is
// given the whole 10005.
int CCDDrive::ReadTableOfContents(TrackList& tracks, int& first_track, int& last_track, int& disc_type) {
    std::vector<std::uint8_t> reply(10005, 0);
    unit_.SetCdb({0x43, 0x02, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(10000 >> 8), static_cast<std::uint8_t>(10000 & 0xFF),
                  0x80});
    if (unit_.Execute(reply.data(), 10000, 0) != kGood) {
        // A check condition whose ASC/ASCQ is 0/0 carries no real error, so it is cleared and the
        // reply is parsed as if good.
        if (!FailedWith(0x0000)) return unit_.Status();
        unit_.SetStatus(kGood);
    }
    if (ParseTableOfContents(reply.data(), reply.size(), tracks, first_track, last_track, disc_type) != kGood)
        return unit_.Status();
    return FinishTrackList(tracks);
}

void CCDDrive::FreeTrackList(TrackList& tracks) { tracks.clear(); }

// Reads only the 4-byte TOC header, whose bytes 2 and 3 are the first and last track. It tolerates
// the same 0/0 sense as the full read.
int CCDDrive::FirstAndLastTrack(int& first_track, int& last_track) {
    std::array<std::uint8_t, 4> reply{};
    unit_.SetCdb({0x43, 0, 0, 0, 0, 0, 0, 0, 4, 0});
    if (unit_.Execute(reply.data(), 4, 0) != kGood) {
        if (!FailedWith(0x0000)) return unit_.Status();
        unit_.SetStatus(kGood);
    }
    first_track = reply[2];
    last_track = reply[3];
    return kGood;
}

// READ HEADER with the LBA big-endian in bytes 2-5. Byte 0 of the reply is the data mode: 1 and 2
// are accepted, and anything else (such as 0) becomes status 1002 with `mode` left untouched.
int CCDDrive::SectorDataMode(std::int32_t lba, int& mode) {
    std::array<std::uint8_t, 8> reply{};
    const auto l = static_cast<std::uint32_t>(lba);
    unit_.SetCdb({0x44, 0, static_cast<std::uint8_t>(l >> 24), static_cast<std::uint8_t>(l >> 16),
                  static_cast<std::uint8_t>(l >> 8), static_cast<std::uint8_t>(l), 0, 0, 8, 0});
    if (unit_.Execute(reply.data(), 8, 0) != kGood) return unit_.Status();
    if (reply[0] == 1 || reply[0] == 2) {
        mode = reply[0];
        return kGood;
    }
    unit_.SetStatus(drive_status::kUnexpectedDataMode);
    return unit_.Status();
}

// Bytes 0-3 hold the last LBA, big-endian. For example, 00 04 5F 13 gives 286483. If bytes 1-3 are
// all FF, whatever byte 0 is, or the signed value is negative, the result is 0.
int CCDDrive::ReadCapacity(std::int32_t& last_lba) {
    std::array<std::uint8_t, 8> reply{};
    unit_.SetCdb({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    if (unit_.Execute(reply.data(), 8, 0) != kGood) return unit_.Status();
    const auto value = static_cast<std::int32_t>(platform::LoadBE32(reply.data()));
    const bool all_ones = reply[1] == 0xFF && reply[2] == 0xFF && reply[3] == 0xFF;
    last_lba = (all_ones || value < 0) ? 0 : value;
    return kGood;
}

// No command is sent; the unit status is just set to check condition. Operations 15 and 16 give
// the same answer.
int CCDDrive::OptionalOperation14() {
    unit_.SetStatus(kCheckCondition);
    return kCheckCondition;
}
int CCDDrive::OptionalOperation15() { return OptionalOperation14(); }
int CCDDrive::OptionalOperation16() { return OptionalOperation14(); }

std::vector<std::string> CCDDrive::FirmwareUpdateInstructions() const {
    return {"Wait until all activity finishes on the drive", "lights then power-off the entire system."};
}

int CCDDrive::SectorDataModeSecondForm(std::int32_t lba, int& mode) { return SectorDataMode(lba, mode); }

}  // namespace vantrel::drives
