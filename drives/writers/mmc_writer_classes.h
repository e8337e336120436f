// The writer classes of the MMC recorders in the drive database: one writer on the SCSI MMC or
// ATAPI MMC family, told by its drive class what sets that class apart (its speed factor
// table, the sense codes it answers for an under-run or a successful close, its busy wait and
// rewrite, its reload, and whether it has cue sheet Disc-At-Once). RegisterMmcWriters binds
// it to its drive classes in the factory.
#pragma once

#include <array>

#include "drives/writers/mmc_writer.h"

namespace vantrel::drives {

// Up to two ASC/ASCQ values; kNoSenseCode fills the unused places.
inline constexpr int kNoSenseCode = -1;
using SenseCodes = std::array<int, 2>;

// What one MMC drive class changes against the writer of its family.
struct MmcClassTraits {
    MmcFamily family = MmcFamily::kScsi;
    MmcCueSheet cue_sheet = MmcCueSheet::kNone;
    // Reload by REZERO UNIT instead of eject and load.
    bool rezero_reload = false;
    // A write that finds the drive busy waits for it and writes the same chunk again.
    bool rewrite_when_busy = false;
    // Sense codes besides the family's that mean an under-run after a write and after the
    // cache flush that closes a track; those that mean one after a write only.
    SenseCodes underruns{kNoSenseCode, kNoSenseCode};
    SenseCodes write_underruns{kNoSenseCode, kNoSenseCode};
    // Failures of CLOSE TRACK/SESSION that count as success or as an under-run.
    SenseCodes close_track_successes{kNoSenseCode, kNoSenseCode};
    SenseCodes close_track_underruns{kNoSenseCode, kNoSenseCode};
    SenseCodes close_session_successes{kNoSenseCode, kNoSenseCode};
};

// Drive classes 1010/2005, 1011, 1012, 1017, 1018 on the SCSI MMC family; 1009/2004, 1013,
// 1014, 1016, 1019 on the ATAPI MMC family.
class CMmcClassWriter : public CMmcWriter {
public:
    CMmcClassWriter(devices::CSCSIUnit& unit, int drive_class);

    int SpeedFactorFor(int requested) override;
    int ReloadDisc() override;
    int WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                     int track_type) override;

    int DriveClass() const { return drive_class_; }

protected:
    bool WriteUnderrunCondition() override;
    bool CloseTrackSuccessCondition() override;
    bool CloseTrackUnderrunCondition() override;
    bool CloseSessionSuccessCondition() override;

private:
    // True when the last command failed with one of the codes.
    bool FailedWithAny(const SenseCodes& codes);
    // The drive answered that a write is still in progress.
    bool DriveBusy();
    // Asks for the disc information, pausing between the questions, until the drive is no
    // longer busy; false when it still is after kMaxBusyPolls questions.
    bool WaitWhileBusy();

    int drive_class_;
    const MmcClassTraits& traits_;
};

// The speed factor table of a drive class (operation 9) for the MMC classes; erasable is the
// answer of operation 10.
int MmcSpeedFactor(int drive_class, int model_variant, bool erasable, int requested);

// Registers the writer creators of the MMC drive classes (idempotent).
void RegisterMmcWriters();

}  // namespace vantrel::drives
