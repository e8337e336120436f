// The unit classes that bind drive objects: CCDROMUnit (reader), CCDRUnit (plus writer),
// CCDRWUnit (plus erase object) and CHardDiskUnit (disk object). A unit whose drive
// objects cannot be created refuses the open with status 8 and keeps its identification
// results readable, so callers can say what the device was.
#pragma once

#include <memory>

#include "devices/scsi_unit.h"
#include "drives/cd_drive.h"
#include "drives/drive_object.h"

namespace vantrel::devices {

class CCDROMUnit : public CSCSIUnit {
public:
    using CSCSIUnit::CSCSIUnit;
    ~CCDROMUnit() override;

    bool OpenByAddress(const CSCSIAddress& address) override;
    void Close() override;

    // The reader; null while none is bound (its family not yet built in).
    drives::CCDDrive* Reader() const;
    drives::CDriveObject* ReaderObject() const { return reader_.get(); }

    // Forwarding operations: status 5 when no reader is bound.
    int DriveTestUnitReady(int retries);
    int DriveLoadOrEject(bool load);
    int DriveReadCapacity(std::int32_t& last_lba);

protected:
    // Creates the drive objects of this unit class; false refuses the device (status 8).
    virtual bool BindDriveObjects();
    virtual void ReleaseDriveObjects();

private:
    std::unique_ptr<drives::CDriveObject> reader_;
};

class CCDRUnit : public CCDROMUnit {
public:
    using CCDROMUnit::CCDROMUnit;
    ~CCDRUnit() override;
    drives::CDriveObject* Writer() const { return writer_.get(); }

protected:
    bool BindDriveObjects() override;
    void ReleaseDriveObjects() override;

private:
    std::unique_ptr<drives::CDriveObject> writer_;
};

class CCDRWUnit : public CCDRUnit {
public:
    using CCDRUnit::CCDRUnit;
    ~CCDRWUnit() override;
    drives::CDriveObject* Eraser() const { return eraser_.get(); }

protected:
    bool BindDriveObjects() override;
    void ReleaseDriveObjects() override;

private:
    std::unique_ptr<drives::CDriveObject> eraser_;
};

class CHardDiskUnit : public CSCSIUnit {
public:
    using CSCSIUnit::CSCSIUnit;
    ~CHardDiskUnit() override;
    bool OpenByAddress(const CSCSIAddress& address) override;
    void Close() override;
    drives::CDriveObject* Disk() const { return disk_.get(); }

private:
    std::unique_ptr<drives::CDriveObject> disk_;
};

}  // namespace vantrel::devices
