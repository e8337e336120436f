// The erase operation.
#include "ops/erase_operation.h"

#include <array>

#include "devices/cd_units.h"
#include "devices/drive_database.h"
#include "ops/unit_write_recorder.h"
#include "platform/clock.h"

namespace vantrel::engine {

using devices::unit_status::kGood;
using devices::unit_status::kPending;

namespace {
// Perform returns this, not kOpFailure, for every failure of its own.
constexpr int kEraseFailedResult = 2;  // the operation's own failure value
constexpr int kLine1 = 1, kLine2 = 2;

// What READ DISC INFORMATION says of the disc: whether there is one the drive can read, is it
// blank, can it be erased.
struct DiscLook {
    bool read = false;
    bool blank = false;
    bool erasable = false;
};

DiscLook LookAtDisc(devices::CCDRWUnit& unit) {
    std::array<std::uint8_t, 32> reply{};
    // READ DISC INFORMATION, with the reply size as the allocation length in byte 8.
    unit.SetCdb({0x51, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(reply.size()), 0});
    DiscLook look;
    // When the command fails, the look reports no readable disc, so blank and erasable stay false.
    if (unit.Execute(reply.data(), static_cast<std::uint32_t>(reply.size()), 0) != kGood) return look;
    look.read = true;
    // Blank when the low two bits of byte 2 are zero; erasable when bit 0x10 of the same byte is
    // set.
    look.blank = (reply[2] & 0x03) == 0;
    look.erasable = (reply[2] & 0x10) != 0;
    return look;
}
}  // namespace

CEraseOperation::CEraseOperation(OpWindowFactory window_factory) : COperation(std::move(window_factory)) {}
CEraseOperation::~CEraseOperation() {
    // The unit opened by OpenUnit stays open for the whole operation and is closed only here.
    if (unit_) unit_->Close();
}

COperation::WindowSetup CEraseOperation::Window(const CCDRJob&) const {
    WindowSetup setup;
    setup.kind = kKindErase;
    setup.title = erase_texts::kTitle;
    setup.lines[0] = erase_texts::kElapsed;
    setup.lines[1] = erase_texts::kOperation;
    setup.operationLine = kLine2;
    return setup;
}

bool CEraseOperation::OpenUnit(const CCDRJob& job) {
    COpWindowLink& link = Link();
    unit_ = std::make_unique<devices::CCDRWUnit>();
    if (unit_->OpenByAddress(job.writerUnit)) return true;
    // A unit the CD-RW class refuses keeps what identification found, to say why.
    const int kind = unit_->DeviceKind();
    // Why the unit was refused is judged from what identification found: nothing identified, no
    // device kind or drive class, a kind other than CD-RW, or otherwise unsupported.
    if (!unit_->IsIdentified()) link.Status(erase_texts::kCannotOpen);
    else if (kind == devices::device_kind::kNone || unit_->DriveClass() == devices::drive_class::kNone)
        link.Status(erase_texts::kNotSupported);
    else if (kind != devices::device_kind::kCdrw) link.Status(erase_texts::kNotCdrw);
    else link.Status(erase_texts::kNotSupported);
    unit_.reset();
    return false;
}

int CEraseOperation::Perform(CCDRJob& job) {
    COpWindowLink& link = Link();
    StartElapsed();
    if (!OpenUnit(job)) return kEraseFailedResult;

    DiscWaitTexts wait{erase_texts::kExamining, erase_texts::kExamining, erase_texts::kInsert1, erase_texts::kInsert2};
    bool ready = false;
    // With a jukebox, nobody is asked to insert a disc: the unit is polled up to 20 times, one
    // second apart.
    if (job.useJukebox) {
        link.Text(kLine2, erase_texts::kExamining);
        for (int attempt = 0; attempt < 20 && !ready; ++attempt) {
            ready = unit_->TestUnitReady() == kGood;
            if (!ready) Clock().SleepFor(std::chrono::seconds(1));
        }
    } else {
        ready = WaitForDisc(job, kLine2, wait, [&] { return unit_->TestUnitReady() == kGood; }) == kOpSuccess;
    }
    // A look at the disc also passes a unit attention the wait left.
    DiscLook look = LookAtDisc(*unit_);
    if (!look.read) look = LookAtDisc(*unit_);
    if (!ready || !look.read) {
        link.Status(erase_texts::kNoDisc);
        return kEraseFailedResult;
    }
    // Erasability is checked before blankness, so a blank disc that cannot be erased still fails.
    if (!look.erasable) {
        link.Status(erase_texts::kNotErasable);
        return kEraseFailedResult;
    }
    if (look.blank) {
        link.Status(erase_texts::kAlreadyBlank);
        // An already blank disc counts as success, and no erase command is sent.
        return kOpSuccess;
    }

    // Once the drive has the command the erase cannot be stopped.
    link.DisableAbort();
    link.Text(kLine2, erase_texts::kErasing);
    ShowElapsed(kLine1);
    // The request is made in the background, so DriveErase may answer pending. Both pending and
    // good count as started, and the end is then found by polling.
    unit_->SetBackgroundRequest(true);
    const int started = unit_->DriveErase(job.eraseType);
    if (started != kGood && started != kPending) {
        ReportDriveFailure(link, *unit_, erase_texts::kEraseFailed);
        return kEraseFailedResult;
    }
    return WaitForErase();
}

int CEraseOperation::WaitForErase() {
    COpWindowLink& link = Link();
    // The deadline is 120 minutes from the start of polling. Every second, the elapsed time is
    // refreshed and the drive is asked again.
    const auto deadline = Clock().Now() + kEraseTimeLimit;
    for (;;) {
        int immediate = 0;
        const int ready = unit_->DrivePollErase(immediate);
        ShowElapsed(kLine1);
        // A positive answer means the drive finished, a negative one means the erase failed, and
        // zero means it is still working.
        if (ready > 0) return kOpSuccess;
        if (ready < 0) {
            ReportDriveFailure(link, *unit_, erase_texts::kEraseFailed);
            return kEraseFailedResult;
        }
        if (Clock().Now() >= deadline) {
            link.Status(erase_texts::kEraseTooLong);
            return kEraseFailedResult;
        }
        Clock().SleepFor(kPollInterval);
    }
}

}  // namespace vantrel::engine
