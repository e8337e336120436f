// The unit classes that bind drive objects: CCDROMUnit (reader), CCDRUnit (plus writer),
// CCDRWUnit (plus erase object) and CHardDiskUnit (disk object). A unit whose drive
// objects cannot be created refuses the open with status 8 and keeps its identification
// results readable, so callers can say what the device was.
#pragma once

#include <memory>

#include "devices/scsi_unit.h"
#include "devices/drive_object.h"

namespace vantrel::devices {

class CCDROMUnit : public CSCSIUnit {
public:
    using CSCSIUnit::CSCSIUnit;
    ~CCDROMUnit() override;

    bool OpenByAddress(const CSCSIAddress& address) override;
    void Close() override;

    // The reader; null while none is bound (its family not yet built in).
    CReaderObject* Reader() const;

    // Forwarding operations of the reader: status 5 when no reader is bound.
    int DriveTestUnitReady(int retries);
    int DriveLoadOrEject(bool load);
    int DriveReadTableOfContents(CReaderObject::TrackList& tracks, int& first_track, int& last_track,
                                 int& disc_type);
    int DriveFreeTrackList(CReaderObject::TrackList& tracks);
    int DriveStartOfLastSession(std::int32_t& lba);
    int DriveFirstAndLastTrack(int& first_track, int& last_track);
    int DriveCanReadTrackType(int type);
    int DriveSetReadSpeed(int factor);
    int DrivePrepareTrackRead(const CTrackEntry& track);
    int DriveSectorDataMode(std::int32_t lba, int& mode);
    int DriveReadSectors(void* buffer, std::uint32_t count, std::int32_t lba);
    int DriveReadSectorsSecondForm(void* buffer, std::uint32_t count, std::int32_t lba);
    int DriveReadCapacity(std::int32_t& last_lba);

protected:
    // Creates the drive objects of this unit class; false refuses the device (status 8).
    virtual bool BindDriveObjects();
    virtual void ReleaseDriveObjects();

private:
    // Runs `op` on the reader, or leaves status 5 when there is none.
    template <typename Op>
    int WithReader(Op op);

    std::unique_ptr<CDriveObject> reader_;
};

class CCDRUnit : public CCDROMUnit {
public:
    using CCDROMUnit::CCDROMUnit;
    ~CCDRUnit() override;
    CDriveObject* Writer() const { return writer_.get(); }

protected:
    bool BindDriveObjects() override;
    void ReleaseDriveObjects() override;

private:
    std::unique_ptr<CDriveObject> writer_;
};

class CCDRWUnit : public CCDRUnit {
public:
    using CCDRUnit::CCDRUnit;
    ~CCDRWUnit() override;
    CDriveObject* Eraser() const { return eraser_.get(); }

    // Forwarding operations of the erase object: status 5 when none is bound.
    int DriveErase(int erase_type);
    // 1 ready, 0 erase in progress, -1 failed; status 5 (and -1) without an erase object.
    int DrivePollErase(int& immediate);

protected:
    bool BindDriveObjects() override;
    void ReleaseDriveObjects() override;

private:
    std::unique_ptr<CDriveObject> eraser_;
};

class CHardDiskUnit : public CSCSIUnit {
public:
    using CSCSIUnit::CSCSIUnit;
    ~CHardDiskUnit() override;
    bool OpenByAddress(const CSCSIAddress& address) override;
    void Close() override;
    CDriveObject* Disk() const { return disk_.get(); }

private:
    std::unique_ptr<CDriveObject> disk_;
};

}  // namespace vantrel::devices
