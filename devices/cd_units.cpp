// Unit classes: creation rules of the drive objects by device kind and drive class.
#include "devices/cd_units.h"

#include "devices/drive_database.h"
#include <atomic>

namespace vantrel::devices {

namespace {
// The binder every unit consults when it binds drive objects; it is held as a plain pointer, so
// the installer keeps it alive, and null makes every CD unit refuse its open.
std::atomic<const CDriveBinder*> g_binder{nullptr};

// The device kinds a CD-ROM unit reads from.
bool IsOpticalKind(int kind) {
    // Only these kinds get a reader; kNone and any other kind make BindDriveObjects return false,
    // which turns the open into status kNotSupported.
    switch (kind) {
        case device_kind::kCdrom:
        case device_kind::kCdr:
        case device_kind::kCdrw:
        case device_kind::kDvdRom:
        case device_kind::kDvdR:
        case device_kind::kOtherOptical: return true;
        default: return false;
    }
}
}  // namespace

// Replacing or clearing the binder leaves objects already created alone; they live in their units
// until released.
void InstallDriveBinder(const CDriveBinder* binder) { g_binder.store(binder); }
const CDriveBinder* InstalledDriveBinder() { return g_binder.load(); }

CCDROMUnit::~CCDROMUnit() { ReleaseDriveObjects(); }

bool CCDROMUnit::OpenByAddress(const CSCSIAddress& address) {
    // Objects of a previous device are released first, so a reopen on another address never keeps
    // them.
    ReleaseDriveObjects();
    if (!CSCSIUnit::OpenByAddress(address)) return false;
    // A CD-ROM drive that no row names is run by the generic reader of its version.
    if (DeviceKind() == device_kind::kNone && PeripheralType() == peripheral_type::kCdRom) {
        // Fallback for unnamed CD-ROM drives: ATAPI wins over version 2, and version 2 over
        // version 3. A drive that is none of these keeps kind kNone and is refused by
        // BindDriveObjects.
        if (IsAtapi() || IsVersion2() || IsVersion3()) {
            SetDeviceKind(device_kind::kCdrom);
            SetDriveClass(IsAtapi()     ? drive_class::kAtapiCdRom
                          : IsVersion2() ? drive_class::kScsi2CdRom
                                         : drive_class::kScsi3CdRom);
        }
    }
    if (!BindDriveObjects()) {
        // A derived bind can fail after binding part of its set (a CD-R unit with a reader but no
        // writer role), so whatever was created is dropped here.
        ReleaseDriveObjects();
        CloseUnit(true);  // the device is released; who it was stays readable
        // Set after closing, so this is the status the caller reads.
        SetStatus(unit_status::kNotSupported);
        return false;
    }
    const CDriveBinder* binder = InstalledDriveBinder();
    // The count is 0 when no binder is installed at this point; the scanner widens its LUN walk
    // only for a count above 0.
    SetLunCount(binder != nullptr ? binder->ChangerLunCount(DriveClass(), ModelVariant()) : 0);
    SetStatus(unit_status::kGood);
    return true;
}

void CCDROMUnit::Close() {
    // The drive objects were created with a reference to this unit, so they go before the unit
    // itself closes.
    ReleaseDriveObjects();
    CSCSIUnit::Close();
}

// Subclasses call this first and add their roles on top. It returns true once Create ran, even
// when Create hands back null; then Reader() is null and every forwarding operation reports
// kNotOpen.
bool CCDROMUnit::BindDriveObjects() {
    if (!IsOpticalKind(DeviceKind())) return false;
    const CDriveBinder* binder = InstalledDriveBinder();
    if (binder == nullptr || !binder->HasRole(DriveObjectRole::kReader, DriveClass())) return false;
    reader_ = binder->Create(DriveObjectRole::kReader, DriveClass(), *this);
    return true;
}

void CCDROMUnit::ReleaseDriveObjects() { reader_.reset(); }

// reader_ is held as a CDriveObject, so an object that is not a CReaderObject also reads as null
// here.
CReaderObject* CCDROMUnit::Reader() const { return dynamic_cast<CReaderObject*>(reader_.get()); }

template <typename Op>
int CCDROMUnit::WithReader(Op op) {
    auto* reader = Reader();
    if (reader == nullptr) {
        SetStatus(unit_status::kNotOpen);
        // Returns the status the unit holds after that set.
        return Status();
    }
    return op(*reader);
}

int CCDROMUnit::DriveTestUnitReady(int retries) {
    // Each Drive* operation from here on passes its arguments to the reader unchanged and returns
    // the reader's result.
    return WithReader([&](CReaderObject& r) { return r.TestUnitReady(retries); });
}
int CCDROMUnit::DriveLoadOrEject(bool load) {
    return WithReader([&](CReaderObject& r) { return r.LoadOrEject(load); });
}
int CCDROMUnit::DriveReadTableOfContents(CReaderObject::TrackList& tracks, int& first_track, int& last_track,
                                         int& disc_type) {
    return WithReader([&](CReaderObject& r) { return r.ReadTableOfContents(tracks, first_track, last_track, disc_type); });
}
int CCDROMUnit::DriveFreeTrackList(CReaderObject::TrackList& tracks) {
    return WithReader([&](CReaderObject& r) {
        // Freeing cannot fail, so good is reported whenever a reader exists.
        r.FreeTrackList(tracks);
        return unit_status::kGood;
    });
}
int CCDROMUnit::DriveStartOfLastSession(std::int32_t& lba) {
    return WithReader([&](CReaderObject& r) { return r.StartOfLastSession(lba); });
}
int CCDROMUnit::DriveFirstAndLastTrack(int& first_track, int& last_track) {
    return WithReader([&](CReaderObject& r) { return r.FirstAndLastTrack(first_track, last_track); });
}
int CCDROMUnit::DriveCanReadTrackType(int type) {
    return WithReader([&](CReaderObject& r) { return r.CanReadTrackType(type); });
}
int CCDROMUnit::DriveSetReadSpeed(int factor) {
    return WithReader([&](CReaderObject& r) { return r.SetReadSpeed(factor); });
}
int CCDROMUnit::DrivePrepareTrackRead(const CTrackEntry& track) {
    return WithReader([&](CReaderObject& r) { return r.PrepareTrackRead(track); });
}
int CCDROMUnit::DriveSectorDataMode(std::int32_t lba, int& mode) {
    return WithReader([&](CReaderObject& r) { return r.SectorDataMode(lba, mode); });
}
int CCDROMUnit::DriveReadSectors(void* buffer, std::uint32_t count, std::int32_t lba) {
    return WithReader([&](CReaderObject& r) { return r.ReadSectors(buffer, count, lba); });
}
int CCDROMUnit::DriveReadSectorsSecondForm(void* buffer, std::uint32_t count, std::int32_t lba) {
    return WithReader([&](CReaderObject& r) { return r.ReadSectorsSecondForm(buffer, count, lba); });
}
int CCDROMUnit::DriveReadCapacity(std::int32_t& last_lba) {
    return WithReader([&](CReaderObject& r) { return r.ReadCapacity(last_lba); });
}

// In a destructor the virtual call resolves to this class, so each level's destructor releases its
// own objects and those of its bases.
CCDRUnit::~CCDRUnit() { ReleaseDriveObjects(); }

bool CCDRUnit::BindDriveObjects() {
    if (!CCDROMUnit::BindDriveObjects()) return false;
    // A CD-ROM-kind drive passes the reader step but is refused here, which leaves the reader for
    // OpenByAddress to drop.
    if (DeviceKind() != device_kind::kCdr && DeviceKind() != device_kind::kCdrw) return false;
    const CDriveBinder* binder = InstalledDriveBinder();
    if (binder == nullptr || !binder->HasRole(DriveObjectRole::kWriter, DriveClass())) return false;
    writer_ = binder->Create(DriveObjectRole::kWriter, DriveClass(), *this);
    return true;
}

void CCDRUnit::ReleaseDriveObjects() {
    // Released in reverse order of creation: writer before reader.
    writer_.reset();
    CCDROMUnit::ReleaseDriveObjects();
}

CCDRWUnit::~CCDRWUnit() { ReleaseDriveObjects(); }

bool CCDRWUnit::BindDriveObjects() {
    if (!CCDRUnit::BindDriveObjects()) return false;
    const CDriveBinder* binder = InstalledDriveBinder();
    // A plain CD-R kind passes the writer step but fails here, so a CD-RW unit opens only on kCdrw
    // devices.
    if (DeviceKind() != device_kind::kCdrw || binder == nullptr || !binder->HasRole(DriveObjectRole::kEraser, DriveClass()))
        return false;
    eraser_ = binder->Create(DriveObjectRole::kEraser, DriveClass(), *this);
    return true;
}

int CCDRWUnit::DriveErase(int erase_type) {
    auto* eraser = dynamic_cast<CEraseObject*>(eraser_.get());
    if (eraser == nullptr) {
        SetStatus(unit_status::kNotOpen);
        return Status();
    }
    return eraser->Erase(erase_type);
}

int CCDRWUnit::DrivePollErase(int& immediate) {
    auto* eraser = dynamic_cast<CEraseObject*>(eraser_.get());
    if (eraser == nullptr) {
        SetStatus(unit_status::kNotOpen);
        // Unlike DriveErase, this returns -1 rather than the status, matching the poll's failure
        // value; `immediate` is left as the caller set it.
        return -1;
    }
    return eraser->Poll(immediate);
}

void CCDRWUnit::ReleaseDriveObjects() {
    eraser_.reset();
    CCDRUnit::ReleaseDriveObjects();
}

CHardDiskUnit::~CHardDiskUnit() { disk_.reset(); }

bool CHardDiskUnit::OpenByAddress(const CSCSIAddress& address) {
    disk_.reset();
    if (!CSCSIUnit::OpenByAddress(address)) return false;
    // Hard disks accept only kind kHardDisk with no drive class. A missing binder does not refuse
    // the open; it just leaves Disk() null.
    if (DeviceKind() != device_kind::kHardDisk || DriveClass() != drive_class::kNone) {
        CloseUnit(true);
        SetStatus(unit_status::kNotSupported);
        return false;
    }
    const CDriveBinder* binder = InstalledDriveBinder();
    if (binder != nullptr) disk_ = binder->Create(DriveObjectRole::kDisk, drive_class::kNone, *this);
    return true;
}

void CHardDiskUnit::Close() {
    disk_.reset();
    CSCSIUnit::Close();
}

}  // namespace vantrel::devices
