// The writer classes of the MMC recorders in the drive database: what each drive class adds
// to the SCSI MMC or ATAPI MMC writer (its speed factor table, the sense codes it answers
// for an under-run or a successful close, its busy wait, and whether it has cue sheet
// Disc-At-Once). RegisterMmcWriters binds them to their drive classes in the factory.
#pragma once

#include "drives/writers/mmc_writer.h"

namespace vantrel::drives {

// Drive classes 1010/2005, 1011, 1012, 1017, 1018 on the SCSI MMC writer.
class CScsiMmcClassWriter : public CScsiMmcWriter {
public:
    CScsiMmcClassWriter(devices::CSCSIUnit& unit, int drive_class);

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
    int drive_class_;
};

// Drive classes 1009/2004, 1013, 1014, 1016, 1019 on the ATAPI MMC writer; 1009/2004 with
// cue sheet Disc-At-Once.
class CAtapiMmcClassWriter : public CAtapiMmcWriter {
public:
    CAtapiMmcClassWriter(devices::CSCSIUnit& unit, int drive_class);

    int SpeedFactorFor(int requested) override;
    int ReloadDisc() override;
    int WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                     int track_type) override;

    int DriveClass() const { return drive_class_; }

protected:
    bool WriteUnderrunCondition() override;

private:
    int drive_class_;
};

// The speed factor table of a drive class (operation 9) for the MMC classes; erasable is the
// answer of operation 10.
int MmcSpeedFactor(int drive_class, int model_variant, bool erasable, int requested);

// Registers the writer creators of the MMC drive classes (idempotent).
void RegisterMmcWriters();

}  // namespace vantrel::drives
