// The reader implementation of every drive class built so far.
#include "drives/readers/reader_registry.h"

#include <memory>
#include <mutex>

#include "devices/drive_database.h"
#include "drives/drive_factory.h"
#include "drives/readers/generic_mmc_reader.h"
#include "drives/readers/mmc_reader.h"
#include "drives/readers/mmc_recorder_reader.h"
#include "drives/readers/scsi2_reader.h"
#include "drives/readers/vendor_readers.h"

namespace vantrel::drives {

namespace {

// Each instantiation is a function that matches DriveObjectCreator: it builds one reader type over
// the given unit and passes ownership to the caller. CPlextorReader is an alias of CScsi2Reader,
// so Create<CPlextorReader> and Create<CScsi2Reader> are the same function.
template <typename Reader>
std::unique_ptr<CDriveObject> Create(devices::CSCSIUnit& unit) {
    return std::make_unique<Reader>(unit);
}

// These wrappers fix the second constructor argument so that the one-argument Create template can
// build them. For the MMC recorders the flag is the ATAPI switch. For CVendorRecorderReader a true
// flag makes LoadOrEject send the vendor 0xE7 command, and a false flag falls back to the SCSI-2
// load.
struct AtapiRecorderReader : CMmcRecorderReader {
    explicit AtapiRecorderReader(devices::CSCSIUnit& unit) : CMmcRecorderReader(unit, true) {}
};
struct ScsiRecorderReader : CMmcRecorderReader {
    explicit ScsiRecorderReader(devices::CSCSIUnit& unit) : CMmcRecorderReader(unit, false) {}
};
struct VendorLoadRecorderReader : CVendorRecorderReader {
    explicit VendorLoadRecorderReader(devices::CSCSIUnit& unit) : CVendorRecorderReader(unit, true) {}
};
struct PlainLoadRecorderReader : CVendorRecorderReader {
    explicit PlainLoadRecorderReader(devices::CSCSIUnit& unit) : CVendorRecorderReader(unit, false) {}
};

}  // namespace

// std::call_once lets only the first call register anything. A concurrent caller waits until that
// registration has finished, and any later call returns without registering again.
void RegisterReaderFamilies() {
    static std::once_flag once;
    std::call_once(once, [] {
        namespace dc = devices::drive_class;
        // This shorthand registers each creator under the reader role, so every line below is one
        // drive class paired with one reader type.
        const auto reader = [](int drive_class, DriveObjectCreator creator) {
            RegisterDriveObject(DriveObjectRole::kReader, drive_class, creator);
        };
        reader(dc::kScsi2CdRom, &Create<CScsi2Reader>);
        reader(dc::kToshibaCdRom, &Create<CToshibaReader>);
        reader(dc::kPlextorCdRom, &Create<CPlextorReader>);
        // The Pioneer class gets the same reader as the Plextor class and as plain SCSI-2 drives.
        reader(dc::kPioneerCdRom, &Create<CPlextorReader>);
        reader(dc::kNecCdRom, &Create<CNecReader>);
        reader(dc::kTeacCdRom, &Create<CTeacReader>);
        reader(dc::kNakamichiChanger, &Create<CChangerReader>);
        reader(dc::kPioneerAtapiCdRom, &Create<CPioneerAtapiReader>);
        for (const int c : {dc::kPhilipsCdr, dc::kPhilipsCdd2600}) reader(c, &Create<VendorLoadRecorderReader>);
        for (const int c : {dc::kYamahaCdr100, dc::kPioneerCdr, dc::kRicohCdr}) reader(c, &Create<PlainLoadRecorderReader>);
        reader(dc::kJvcCdr, &Create<CCapacityReadyReader>);
        // Both Sony recorder classes are read as plain SCSI-2 drives, with no recorder-specific
        // commands.
        for (const int c : {dc::kSonyCdr, dc::kSonyCdu948}) reader(c, &Create<CScsi2Reader>);
        reader(dc::kAtapiCdRom, &Create<CAtapiMmcReader>);
        reader(dc::kScsi3CdRom, &Create<CScsi3MmcReader>);
        // The generic MMC recorder class uses CGenericMmcReader and not the recorder reader
        // registered below for the named ATAPI and SCSI recorders.
        reader(dc::kGenericMmcRecorder, &Create<CGenericMmcReader>);
        // Every class in this list gets the MMC recorder reader in ATAPI mode.
        for (const int c : {dc::kYamahaAtapiCdr, dc::kMitsumiCr2600, dc::kSonyCdu928, dc::kMitsumiCr4801,
                            dc::kPanasonicCw7582, dc::kHpCdWriterPlus7200, dc::kHpCdWriterPlus8100, dc::kRicohMp6200A})
            reader(c, &Create<AtapiRecorderReader>);
        // Every class in this list gets the MMC recorder reader in SCSI mode.
        for (const int c : {dc::kYamahaScsiCdr, dc::kPlextorPxR412, dc::kPanasonicCw7502, dc::kSafCdr8020,
                            dc::kPlextorPxR820, dc::kRicohMp6200S})
            reader(c, &Create<ScsiRecorderReader>);
    });
}

}  // namespace vantrel::drives
