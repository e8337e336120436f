// Drive-class mapping and the registry of drive object creators.
#include "drives/drive_factory.h"

#include <map>
#include <mutex>
#include <utility>

#include "devices/drive_database.h"
#include "drives/erasers/cd_eraser.h"
#include "drives/readers/reader_registry.h"
#include "drives/writers/generic_mmc_writer.h"
#include "drives/writers/jvc_writer.h"
#include "drives/writers/mmc_writer_classes.h"
#include "drives/writers/philips_writer.h"
#include "drives/writers/pioneer_writer.h"
#include "drives/writers/raw_pq_writer.h"
#include "drives/writers/vendor_write_mmc_writer.h"
#include "drives/writers/ricoh_writer.h"
#include "drives/writers/sony_writer.h"
#include "drives/writers/track_list_mmc_writer.h"
#include "drives/writers/yamaha_writer.h"

namespace vantrel::drives {

namespace dc = devices::drive_class;

// Classes from kScsi2CdRom to kPioneerAtapiCdRom, and most writer classes, are their own reader.
// The CD-R/CD-RW pairs of JVC and Yamaha share the CD-R reader, and the Pioneer DVD-ROM borrows
// the ATAPI CD-ROM reader. Any other class gets kNone, which `HasRole` tests as 0.
int ReaderClassFor(int c) {
    if (c >= dc::kScsi2CdRom && c <= dc::kPioneerAtapiCdRom) return c;
    switch (c) {
        case dc::kPhilipsCdr: case dc::kPhilipsCdd2600: case dc::kYamahaCdr100: case dc::kPioneerCdr:
        case dc::kSonyCdr: case dc::kRicohCdr: case dc::kPlextorPxR412: case dc::kPanasonicCw7502:
        case dc::kMitsumiCr2600: case dc::kSonyCdu928: case dc::kSonyCdu948: case dc::kMitsumiCr4801:
        case dc::kSafCdr8020: case dc::kPlextorPxR820: case dc::kPanasonicCw7582:
            return c;
        case dc::kJvcCdr: case dc::kJvcCdrw: return dc::kJvcCdr;
        case dc::kYamahaAtapiCdr: case dc::kYamahaAtapiCdrw: return dc::kYamahaAtapiCdr;
        case dc::kYamahaScsiCdr: case dc::kYamahaScsiCdrw: return dc::kYamahaScsiCdr;
        case dc::kRicohMp6200S: case dc::kHpCdWriterPlus7200: case dc::kHpCdWriterPlus8100: case dc::kRicohMp6200A:
            return c;
        case dc::kPioneerDvdRom: return dc::kAtapiCdRom;
        case dc::kGenericMmcRecorder: return c;
        default: return dc::kNone;
    }
}

// Unlike the reader mapping, the JVC CD-RW keeps its own writer number. Only the Yamaha pairs fold
// onto their CD-R class.
int WriterClassFor(int c) {
    switch (c) {
        case dc::kPhilipsCdr: case dc::kPhilipsCdd2600: case dc::kYamahaCdr100: case dc::kJvcCdr:
        case dc::kPioneerCdr: case dc::kSonyCdr: case dc::kRicohCdr: case dc::kPlextorPxR412:
        case dc::kPanasonicCw7502: case dc::kMitsumiCr2600: case dc::kSonyCdu928: case dc::kSonyCdu948:
        case dc::kMitsumiCr4801: case dc::kSafCdr8020: case dc::kPlextorPxR820: case dc::kPanasonicCw7582:
        case dc::kRicohMp6200S: case dc::kHpCdWriterPlus7200: case dc::kJvcCdrw: case dc::kHpCdWriterPlus8100:
        case dc::kRicohMp6200A: case dc::kGenericMmcRecorder:
            return c;
        case dc::kYamahaAtapiCdr: case dc::kYamahaAtapiCdrw: return dc::kYamahaAtapiCdr;
        case dc::kYamahaScsiCdr: case dc::kYamahaScsiCdrw: return dc::kYamahaScsiCdr;
        default: return dc::kNone;
    }
}

// The range test depends on the numeric order of the classes from kHpCdWriterPlus7200 to
// kRicohMp6200A.
bool HasEraseObject(int c) {
    return c == dc::kRicohMp6200S || (c >= dc::kHpCdWriterPlus7200 && c <= dc::kRicohMp6200A) ||
           c == dc::kGenericMmcRecorder;
}

int ChangerLunCount(int drive_class, int model_variant) {
    // The Nakamichi changers: the MJ-4.8S holds four discs, the MBR-7.4 seven.
    if (drive_class == dc::kNakamichiChanger) return model_variant == 1 ? 7 : 4;
    return 0;
}

namespace {
std::mutex g_mutex;
// A function-local static, so the map exists before the first registration whatever the
// initialisation order. Every access takes `g_mutex`.
std::map<std::pair<DriveObjectRole, int>, DriveObjectCreator>& Registry() {
    static std::map<std::pair<DriveObjectRole, int>, DriveObjectCreator> registry;
    return registry;
}

// The families built into the program register their creators before the first look-up.
void RegisterBuiltInFamilies() {
    // This runs on every look-up rather than once. `RegisterErasers` protects itself with
    // `call_once`.
    RegisterReaderFamilies();
    RegisterMmcWriters();
    RegisterRawPqWriter();
    RegisterVendorWriteMmcWriter();
    RegisterGenericMmcWriter();
    RegisterPhilipsWriters();
    RegisterTrackListMmcWriters();
    RegisterPioneerWriter();
    RegisterRicohWriter();
    RegisterYamahaWriter();
    RegisterJvcWriters();
    RegisterSonyWriters();
    RegisterErasers();
}

class CDriveFamilyBinder final : public devices::CDriveBinder {
public:
    // Answers from the class mapping alone, not from the registry. So a role can be reported for a
    // class whose family has no creator, and `Create` then returns null.
    bool HasRole(DriveObjectRole role, int drive_class) const override {
        switch (role) {
            case DriveObjectRole::kReader: return ReaderClassFor(drive_class) != 0;
            case DriveObjectRole::kWriter: return WriterClassFor(drive_class) != 0;
            case DriveObjectRole::kEraser: return HasEraseObject(drive_class);
            // Every class has a disk object, under implementation 0.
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

// Builds the registry key. For example, a Yamaha SCSI CD-RW writer looks up (kWriter,
// kYamahaScsiCdr). Erasers are keyed by their own class, and disk objects always by 0.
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
    // Static, so the pointer handed to `InstallDriveBinder` stays valid for the rest of the
    // program.
    static const CDriveFamilyBinder binder;
    RegisterBuiltInFamilies();
    devices::InstallDriveBinder(&binder);
}

void RegisterDriveObject(DriveObjectRole role, int implementation_class, DriveObjectCreator creator) {
    std::lock_guard lock(g_mutex);
    // A second registration for the same role and implementation replaces the first.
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
    // The creator is copied under the lock but called after it is released. The mutex is not
    // recursive, so this lets a creator use the registry without deadlocking.
    return creator != nullptr ? creator(unit) : nullptr;
}

}  // namespace vantrel::drives
