// The reader implementation of every drive class built so far.
#include "drives/readers/reader_registry.h"

#include <memory>
#include <mutex>

#include "drives/drive_factory.h"
#include "drives/readers/mmc_reader.h"
#include "drives/readers/mmc_recorder_reader.h"
#include "drives/readers/scsi2_reader.h"
#include "drives/readers/vendor_readers.h"

namespace vantrel::drives {

namespace {

template <typename Reader>
std::unique_ptr<CDriveObject> Create(devices::CSCSIUnit& unit) {
    return std::make_unique<Reader>(unit);
}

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

void RegisterReaderFamilies() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kReader, 1, &Create<CScsi2Reader>);
        RegisterDriveObject(DriveObjectRole::kReader, 2, &Create<CToshibaReader>);
        RegisterDriveObject(DriveObjectRole::kReader, 3, &Create<CPlextorReader>);
        RegisterDriveObject(DriveObjectRole::kReader, 4, &Create<CPlextorReader>);
        RegisterDriveObject(DriveObjectRole::kReader, 7, &Create<CNecReader>);
        RegisterDriveObject(DriveObjectRole::kReader, 8, &Create<CTeacReader>);
        RegisterDriveObject(DriveObjectRole::kReader, 9, &Create<CChangerReader>);
        RegisterDriveObject(DriveObjectRole::kReader, 10, &Create<CPioneerAtapiReader>);
        for (const int c : {1000, 1001})
            RegisterDriveObject(DriveObjectRole::kReader, c, &Create<VendorLoadRecorderReader>);
        for (const int c : {1002, 1005, 1008})
            RegisterDriveObject(DriveObjectRole::kReader, c, &Create<PlainLoadRecorderReader>);
        RegisterDriveObject(DriveObjectRole::kReader, 1004, &Create<CCapacityReadyReader>);
        for (const int c : {1006, 1015}) RegisterDriveObject(DriveObjectRole::kReader, c, &Create<CScsi2Reader>);
        RegisterDriveObject(DriveObjectRole::kReader, 5, &Create<CAtapiMmcReader>);
        RegisterDriveObject(DriveObjectRole::kReader, 6, &Create<CScsi3MmcReader>);
        for (const int c : {1009, 1013, 1014, 1016, 1019, 2003, 2007, 2008})
            RegisterDriveObject(DriveObjectRole::kReader, c, &Create<AtapiRecorderReader>);
        for (const int c : {1010, 1011, 1012, 1017, 1018, 2001})
            RegisterDriveObject(DriveObjectRole::kReader, c, &Create<ScsiRecorderReader>);
    });
}

}  // namespace vantrel::drives
