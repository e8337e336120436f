// The reader implementation of every drive class built so far.
#include "drives/readers/reader_registry.h"

#include <memory>
#include <mutex>

#include "drives/drive_factory.h"
#include "drives/readers/mmc_reader.h"
#include "drives/readers/mmc_recorder_reader.h"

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

}  // namespace

void RegisterReaderFamilies() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kReader, 5, &Create<CAtapiMmcReader>);
        RegisterDriveObject(DriveObjectRole::kReader, 6, &Create<CScsi3MmcReader>);
        for (const int c : {1009, 1013, 1014, 1016, 1019, 2003, 2007, 2008})
            RegisterDriveObject(DriveObjectRole::kReader, c, &Create<AtapiRecorderReader>);
        for (const int c : {1010, 1011, 1012, 1017, 1018, 2001})
            RegisterDriveObject(DriveObjectRole::kReader, c, &Create<ScsiRecorderReader>);
    });
}

}  // namespace vantrel::drives
