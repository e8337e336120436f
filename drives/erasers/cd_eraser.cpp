// The steps every erase object shares, and their registration by drive class.
#include "drives/erasers/cd_eraser.h"

#include <mutex>
#include <thread>

#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/drive_factory.h"
#include "drives/writers/cd_writer.h"

namespace vantrel::drives {

namespace dc = devices::drive_class;
using devices::unit_status::kGood;

namespace {
// BLANK opcode, sent with a 12-byte CDB.
constexpr std::uint8_t kBlankOpcode = 0xA1;
// Bit 4 of byte 1, next to the blanking type in the low bits.
constexpr std::uint8_t kImmediateBit = 0x10;
}  // namespace

void CCDEraser::SetBlankCdb(int type, bool immediate) {
    // The start address (bytes 2-5) stays 0: every type here works from the disc's end.
    unit_.SetCdb({kBlankOpcode, static_cast<std::uint8_t>(type | (immediate ? kImmediateBit : 0)), 0, 0, 0, 0, 0, 0, 0,
                  0, 0, 0});
}

// Always waits for the drive through `Execute`, and transfers no data.
int CCDEraser::ExecuteBlank(int type, bool immediate) {
    SetBlankCdb(type, immediate);
    return unit_.Execute(nullptr, 0, 0);
}

// The background flag is read first, then cleared so that the simulation switch and any unclose
// run in the foreground. Only the final blank gets the saved flag. Types 0-3 map to disc, minimal,
// session and track blanking. Any other type sets `kInvalidValue` and sends no command.
int CCDEraser::Erase(int erase_type) {
    const bool background = unit_.BackgroundRequest();
    if (CCDWriter* writer = BoundWriter(unit_); writer != nullptr) {
        // Simulation is switched off only when a writer is bound to the unit. If that fails, the
        // erase ends with the writer's status.
        if (writer->SetSimulation(false) != kGood) return unit_.Status();
    }
    unit_.SetBackgroundRequest(false);
    int type = blanking_type::kDisc;
    switch (erase_type) {
        case 0: type = blanking_type::kDisc; break;
        case 1: type = blanking_type::kMinimal; break;
        case 2: type = blanking_type::kSession; break;
        case 3:
            // A track can only be taken from an open session: reopen the last one first.
            if (ExecuteBlank(blanking_type::kUncloseSession, false) != kGood) return unit_.Status();
            type = blanking_type::kUnreserveTrack;
            break;
        default: unit_.SetStatus(writer_status::kInvalidValue); return unit_.Status();
    }
    return Blank(type, background);
}

void CCDEraser::Sleep(std::chrono::milliseconds duration) {
    if (sleeper_) sleeper_(duration);
    else std::this_thread::sleep_for(duration);
}

namespace {
// Chosen at compile time: immediate erasers get `kOwnPoll` passed on, and the others become
// waiting erasers.
template <bool kImmediate, bool kOwnPoll>
std::unique_ptr<devices::CDriveObject> Create(devices::CSCSIUnit& unit) {
    if constexpr (kImmediate) return std::make_unique<CImmediateEraser>(unit, kOwnPoll);
    else return std::make_unique<CWaitingEraser>(unit);
}
}  // namespace

void RegisterErasers() {
    static std::once_flag once;
    // `call_once` makes repeat calls from each look-up harmless. Creators are keyed by the drive
    // class itself, which matches `ImplementationFor` for erasers.
    std::call_once(once, [] {
        const auto eraser = [](int drive_class, DriveObjectCreator creator) {
            RegisterDriveObject(DriveObjectRole::kEraser, drive_class, creator);
        };
        for (const int c : {dc::kRicohMp6200S, dc::kYamahaScsiCdrw, dc::kJvcCdrw}) eraser(c, &Create<false, false>);
        for (const int c : {dc::kHpCdWriterPlus7200, dc::kYamahaAtapiCdrw, dc::kHpCdWriterPlus8100,
                            dc::kGenericMmcRecorder})
            eraser(c, &Create<true, false>);
        // Only the Ricoh MP6200A uses an immediate eraser that polls by itself.
        eraser(dc::kRicohMp6200A, &Create<true, true>);
    });
}

}  // namespace vantrel::drives
