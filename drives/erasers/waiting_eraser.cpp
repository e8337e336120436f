// The waiting erase family: BLANK without the immediate bit. With the unit's background flag
// the request runs on while the caller polls the unit; without it the erase returns when the
// drive has finished.
#include "devices/scsi_unit.h"
#include "drives/erasers/cd_eraser.h"

namespace vantrel::drives {

using devices::unit_status::kGood;
using devices::unit_status::kPending;

int CWaitingEraser::Blank(int type, bool background) {
    if (!background) return ExecuteBlank(type, false);
    unit_.SetBackgroundRequest(true);
    SetBlankCdb(type, false);
    return unit_.Start(nullptr, 0, 0);
}

int CWaitingEraser::Poll(int& immediate) {
    immediate = 0;
    if (unit_.RequestRunning()) return 0;
    // The request has been answered (or none runs): collect its outcome once.
    if (unit_.Status() == kPending && unit_.Wait() != kGood) return -1;
    return 1;
}

}  // namespace vantrel::drives
