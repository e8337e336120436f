// The finalize operation.
#include "ops/finalize_operation.h"

#include <array>

#include "devices/cd_units.h"
#include "devices/drive_database.h"
#include "drives/writers/cd_writer.h"
#include "ops/unit_write_recorder.h"
#include "ops/write_operation.h"
#include "platform/clock.h"

namespace vantrel::engine {

using devices::unit_status::kGood;

namespace {
// The elapsed time goes on kLine1, and kLine2 is the operation line that Window names and
// CloseDiscOrSession writes to.
constexpr int kLine1 = 1, kLine2 = 2;
// Only finalizeType 0 closes the whole disc and calls Finalize; any other value closes just the
// session, with multisession set to kNextSessionAllowed.
constexpr int kFinalizeCloseDisc = 0;
constexpr int kNextSessionAllowed = 2;
constexpr int kReadyTries = 3;  // past a unit attention
}  // namespace

CFinalizeOperation::CFinalizeOperation(OpWindowFactory window_factory) : COperation(std::move(window_factory)) {}
// Perform returns early without closing unit_ when no disc is ready or the disc is blank or
// closed, so the unit that is still open is closed here.
CFinalizeOperation::~CFinalizeOperation() {
    if (unit_) unit_->Close();
}

COperation::WindowSetup CFinalizeOperation::Window(const CCDRJob&) const {
    WindowSetup setup;
    setup.kind = kKindFinalize;
    setup.title = finalize_texts::kTitle;
    setup.lines[0] = finalize_texts::kElapsed;
    setup.lines[1] = finalize_texts::kOperation;
    setup.operationLine = kLine2;
    return setup;
}

// Refusals are checked in order: not opened and not identified, then a device kind other than CD-R
// or CD-RW, then not opened or no bound writer; on refusal unit_ is closed and reset, on success
// it stays open for Perform.
bool CFinalizeOperation::OpenUnit(const CCDRJob& job) {
    COpWindowLink& link = Link();
    unit_ = std::make_unique<devices::CCDRUnit>();
    const bool opened = unit_->OpenByAddress(job.writerUnit);
    const int kind = unit_->DeviceKind();
    const bool recorder = kind == devices::device_kind::kCdr || kind == devices::device_kind::kCdrw;
    const char* refusal = nullptr;
    if (!opened && !unit_->IsIdentified()) refusal = write_texts::kCannotOpen;
    else if (!recorder) refusal = write_texts::kNotWriter;
    else if (!opened || drives::BoundWriter(*unit_) == nullptr) refusal = write_texts::kNotSupported;
    if (refusal == nullptr) return true;
    link.Status(refusal);
    unit_->Close();
    unit_.reset();
    return false;
}

int CFinalizeOperation::CloseDiscOrSession(const CCDRJob& job) {
    // BoundWriter is dereferenced unchecked because OpenUnit already refused a unit without one.
    drives::CCDWriter& writer = *drives::BoundWriter(*unit_);
    const bool close_disc = job.finalizeType == kFinalizeCloseDisc;
    const int multisession = close_disc ? 0 : kNextSessionAllowed;
    Link().Text(kLine2, close_disc ? finalize_texts::kClosingDisc : finalize_texts::kClosingSession);
    // The || chain stops at the first status other than kGood, so later commands are skipped;
    // Finalize is sent only when closing the disc, after CloseSession.
    if (writer.SetSimulation(job.simulate != 0) != kGood || writer.SetSessionParameters(job.tocType, multisession) != kGood ||
        writer.CloseSession(job.tocType, multisession) != kGood || (close_disc && writer.Finalize() != kGood)) {
        ReportDriveFailure(Link(), *unit_, finalize_texts::kCloseFailed);
        return kOpFailure;
    }
    return kOpSuccess;
}

int CFinalizeOperation::Perform(CCDRJob& job) {
    COpWindowLink& link = Link();
    StartElapsed();
    ShowElapsed(kLine1);
    if (!OpenUnit(job)) return kOpFailure;
    bool ready = false;
    // Stops at the first kGood, after at most kReadyTries tries.
    for (int attempt = 0; attempt < kReadyTries && !ready; ++attempt) ready = unit_->TestUnitReady() == kGood;
    std::array<std::uint8_t, 32> info{};
    // Byte 8 carries info.size(), 32, so the reply fits the buffer.
    unit_->SetCdb({0x51, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(info.size()), 0});
    // When the unit is not ready, Execute is skipped; both cases give the same no-disc message.
    if (!ready || unit_->Execute(info.data(), static_cast<std::uint32_t>(info.size()), 0) != kGood) {
        link.Status(finalize_texts::kNoDisc);
        return kOpFailure;
    }
    // Disc status of READ DISC INFORMATION: 0 blank, 1 appendable, 2 closed.
    switch (info[2] & 0x03) {
        // Only an appendable disc (status 1) goes on to the close; status values 2 and 3 both take
        // the default and get the closed-disc message.
        case 0: link.Status(finalize_texts::kBlankDisc); return kOpFailure;
        case 1: break;
        default: link.Status(finalize_texts::kClosedDisc); return kOpFailure;
    }
    const int result = CloseDiscOrSession(job);
    ShowElapsed(kLine1);
    // Past this point the close commands have been sent, so the settle and eject run to the end.
    link.DisableAbort();
    // A real recorder is given 5 seconds to settle before it is used again; an emulated one is
    // ready at once.
    if (!unit_->IsEmulated()) Clock().SleepFor(std::chrono::seconds(5));
    // The disc is finalized either way: a tray that stays shut is no failure.
    if (job.ejectAfterWriting) (void)unit_->DriveLoadOrEject(false);
    // Closed and reset here, so the destructor does nothing more; the close result is returned
    // whatever the eject gave.
    unit_->Close();
    unit_.reset();
    return result;
}

}  // namespace vantrel::engine
