// The immediate erase family: BLANK with the immediate bit, then READ DISC INFORMATION until
// the drive stops answering that the erase is in progress.
#include <array>

#include "devices/scsi_unit.h"
#include "drives/erasers/cd_eraser.h"

namespace vantrel::drives {

using devices::unit_status::kGood;
using devices::unit_status::kPending;

namespace {
constexpr int kLongWriteInProgress = 0x0408;
constexpr int kOperationInProgress = 0x0407;
constexpr int kIllegalModeAsc = 0x64;
}  // namespace

int CImmediateEraser::Blank(int type, bool background) {
    if (ExecuteBlank(type, true) != kGood) return unit_.Status();
    unit_.SetStatus(kPending);
    if (background) return unit_.Status();
    // Wait until the drive reports the erase under way. An erase that is over before the
    // first look never reports it: after a few looks the drive's readiness is the answer.
    int immediate = 1;
    for (int poll = 0; poll < kStartPolls; ++poll) {
        const int ready = Poll(immediate);
        if (ready < 0) return unit_.Status();
        if (ready == 0) break;
        Sleep(kStartPollInterval);
    }
    unit_.SetStatus(kGood);
    return kGood;
}

int CImmediateEraser::Poll(int& immediate) {
    immediate = 1;
    std::array<std::uint8_t, 32> reply{};
    unit_.SetCdb({0x51, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(reply.size()), 0, 0, 0});
    if (unit_.Execute(reply.data(), static_cast<std::uint32_t>(reply.size()), 0) == kGood) return 1;
    const int code = unit_.AscAscq();
    // Every drive that follows MMC answers "operation in progress" while it blanks; the older
    // classes of this family also answer "long write in progress" or "illegal mode".
    if (code == kOperationInProgress) return 0;
    if (!own_poll_ && (code == kLongWriteInProgress || (code >> 8) == kIllegalModeAsc)) return 0;
    return -1;
}

}  // namespace vantrel::drives
