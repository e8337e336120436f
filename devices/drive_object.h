// The drive objects a unit owns (reader, writer, erase object, disk object) and the binder
// that makes them. The command sets live in the drive layer above the units, so the units
// only know the common base, the reader operations they forward, and a binder that the
// drive layer installs at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devices/track_entry.h"

namespace vantrel::devices {

class CSCSIUnit;

class CDriveObject {
public:
    virtual ~CDriveObject() = default;
};

// The reader operations a CD unit forwards to its reader (the reader command set
// implements them).
class CReaderObject : public CDriveObject {
public:
    using TrackList = std::vector<std::unique_ptr<CTrackEntry>>;

    virtual int TestUnitReady(int retries) = 0;
    virtual int LoadOrEject(bool load) = 0;
    virtual int ReadTableOfContents(TrackList& tracks, int& first_track, int& last_track, int& disc_type) = 0;
    virtual void FreeTrackList(TrackList& tracks) = 0;
    virtual int StartOfLastSession(std::int32_t& lba) = 0;
    virtual int FirstAndLastTrack(int& first_track, int& last_track) = 0;
    virtual int CanReadTrackType(int type) = 0;
    virtual int SetReadSpeed(int factor) = 0;
    virtual int PrepareTrackRead(const CTrackEntry& track) = 0;
    virtual int SectorDataMode(std::int32_t lba, int& mode) = 0;
    virtual int ReadSectors(void* buffer, std::uint32_t count, std::int32_t lba) = 0;
    virtual int ReadSectorsSecondForm(void* buffer, std::uint32_t count, std::int32_t lba) = 0;
    virtual int ReadCapacity(std::int32_t& last_lba) = 0;
};

// The erase object of a CD-RW unit (the drive classes that can blank a disc).
class CEraseObject : public CDriveObject {
public:
    // Erase types: 0 the entire disc, 1 the entire disc quickly, 2 the last session, 3 the
    // last track. Starts (or runs) the erase; the unit status.
    virtual int Erase(int erase_type) = 0;
    // 1 when the drive is ready, 0 while an erase is in progress, -1 when the drive failed
    // (its status and sense are in the unit). `immediate` learns whether the erase object
    // asks the drive itself (1) or waits for the unit's own request (0).
    virtual int Poll(int& immediate) = 0;
};

enum class DriveObjectRole { kReader, kWriter, kEraser, kDisk };

// Makes the drive objects of a drive class. The drive layer installs one; without it every
// unit that needs drive objects refuses to open (status 8).
class CDriveBinder {
public:
    virtual ~CDriveBinder() = default;
    // True when the drive class has an object of this role at all. Its family may still be
    // missing from this program, in which case Create answers null.
    virtual bool HasRole(DriveObjectRole role, int drive_class) const = 0;
    virtual std::unique_ptr<CDriveObject> Create(DriveObjectRole role, int drive_class, CSCSIUnit& unit) const = 0;
    // The LUNs a changer's drive class serves (0 for every other class).
    virtual int ChangerLunCount(int drive_class, int model_variant) const = 0;
};

// The binder lives as long as the program; installing another replaces it.
void InstallDriveBinder(const CDriveBinder* binder);
const CDriveBinder* InstalledDriveBinder();

}  // namespace vantrel::devices
