// Drive-class mapping and the registry of drive object creators.
#include "drives/drive_factory.h"

#include <map>
#include <mutex>
#include <utility>

#include "drives/readers/reader_registry.h"
#include "drives/writers/mmc_writer_classes.h"

namespace vantrel::drives {

int ReaderClassFor(int c) {
    if (c >= 1 && c <= 10) return c;
    switch (c) {
        case 1000: case 1001: case 1002: case 1005: case 1006: case 1008:
        case 1011: case 1012: case 1013: case 1014: case 1015: case 1016: case 1017: case 1018: case 1019:
            return c;
        case 1004: case 2006: return 1004;
        case 1009: case 2004: return 1009;
        case 1010: case 2005: return 1010;
        case 2001: case 2003: case 2007: case 2008: return c;
        case 5002: return 5;
        default: return 0;
    }
}

int WriterClassFor(int c) {
    switch (c) {
        case 1000: case 1001: case 1002: case 1004: case 1005: case 1006: case 1008:
        case 1011: case 1012: case 1013: case 1014: case 1015: case 1016: case 1017: case 1018: case 1019:
        case 2001: case 2003: case 2006: case 2007: case 2008:
            return c;
        case 1009: case 2004: return 1009;
        case 1010: case 2005: return 1010;
        default: return 0;
    }
}

bool HasEraseObject(int c) { return c == 2001 || (c >= 2003 && c <= 2008); }

int ChangerLunCount(int drive_class, int model_variant) {
    // The Nakamichi changers: the MJ-4.8S holds four discs, the MBR-7.4 seven.
    if (drive_class == 9) return model_variant == 1 ? 7 : 4;
    return 0;
}

namespace {
std::mutex g_mutex;
std::map<std::pair<DriveObjectRole, int>, DriveObjectCreator>& Registry() {
    static std::map<std::pair<DriveObjectRole, int>, DriveObjectCreator> registry;
    return registry;
}

// The families built into the program register their creators before the first look-up.
void RegisterBuiltInFamilies() {
    RegisterReaderFamilies();
    RegisterMmcWriters();
}

class CDriveFamilyBinder final : public devices::CDriveBinder {
public:
    bool HasRole(DriveObjectRole role, int drive_class) const override {
        switch (role) {
            case DriveObjectRole::kReader: return ReaderClassFor(drive_class) != 0;
            case DriveObjectRole::kWriter: return WriterClassFor(drive_class) != 0;
            case DriveObjectRole::kEraser: return HasEraseObject(drive_class);
            case DriveObjectRole::kDisk: return true;
        }
        return false;
    }
    std::unique_ptr<CDriveObject> Create(DriveObjectRole role, int drive_class,
                                         devices::CSCSIUnit& unit) const override {
        return CreateDriveObject(role, drive_class, unit);
    }
    int ChangerLunCount(int drive_class, int model_variant) const override {
        return drives::ChangerLunCount(drive_class, model_variant);
    }
};

int ImplementationFor(DriveObjectRole role, int drive_class) {
    switch (role) {
        case DriveObjectRole::kReader: return ReaderClassFor(drive_class);
        case DriveObjectRole::kWriter: return WriterClassFor(drive_class);
        case DriveObjectRole::kEraser: return HasEraseObject(drive_class) ? drive_class : 0;
        case DriveObjectRole::kDisk: return 0;
    }
    return 0;
}
}  // namespace

void RegisterDriveFamilies() {
    static const CDriveFamilyBinder binder;
    RegisterBuiltInFamilies();
    devices::InstallDriveBinder(&binder);
}

void RegisterDriveObject(DriveObjectRole role, int implementation_class, DriveObjectCreator creator) {
    std::lock_guard lock(g_mutex);
    Registry()[{role, implementation_class}] = creator;
}

bool HasCreator(DriveObjectRole role, int drive_class) {
    RegisterBuiltInFamilies();
    std::lock_guard lock(g_mutex);
    return Registry().count({role, ImplementationFor(role, drive_class)}) != 0;
}

std::unique_ptr<CDriveObject> CreateDriveObject(DriveObjectRole role, int drive_class, devices::CSCSIUnit& unit) {
    RegisterBuiltInFamilies();
    DriveObjectCreator creator = nullptr;
    {
        std::lock_guard lock(g_mutex);
        const auto it = Registry().find({role, ImplementationFor(role, drive_class)});
        if (it != Registry().end()) creator = it->second;
    }
    return creator != nullptr ? creator(unit) : nullptr;
}

}  // namespace vantrel::drives
