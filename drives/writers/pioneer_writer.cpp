// The Pioneer command set writer (drive class 1005).
#include "drives/writers/pioneer_writer.h"

#include <mutex>

#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/drive_factory.h"
#include "drives/track_types.h"

namespace vantrel::drives {

using devices::unit_status::kGood;
namespace dc = devices::drive_class;

namespace {
// Vendor mode page holding the speed code; SetWriteSpeed reads and writes it as 8 bytes and puts
// this number back in byte 0.
constexpr int kPageSpeed = 0x23;
// Sense code that CloseTrack accepts as success when SYNCHRONIZE CACHE fails with it.
constexpr int kTrackClosed = 0xB500;
}  // namespace

CPioneerWriter::CPioneerWriter(devices::CSCSIUnit& unit) : CPhilipsWriter(unit, dc::kPioneerCdr, false) {}

int CPioneerWriter::CanWriteTrackType(int track_type) {
    Succeed();
    // Raw track types other than audio get 0; every other type, audio included, gets 1.
    return IsRawTrackType(track_type) && track_type != track_type::kAudio ? 0 : 1;
}

int CPioneerWriter::SetWriteSpeed(int factor) {
    if (ReadVendorPage(kPageSpeed, 8) != kGood) return unit_.Status();
    std::uint8_t* page = VendorPageBytes();
    page[0] = kPageSpeed;
    page[1] = 6;
    const bool known = factor == 0 || factor == 2 || factor == 4;
    // Factor 2 gets code 2 and every other factor gets 4, so the page is written even for an
    // unknown factor. Factor 8 leaves the drive at code 4 and then returns kSpeedNotSupported.
    page[2] = factor == 2 ? 2 : 4;
    if (WriteVendorPage(8) != kGood) return unit_.Status();
    return known ? kGood : Fail(writer_status::kSpeedNotSupported);
}

// Returns 0 for every mode.
int CPioneerWriter::AudioByteOrder(int) { return 0; }

int CPioneerWriter::SpeedFactorFor(int requested) {
    Succeed();
    switch (requested) {
        case 0: return 4;
        case 2: return 2;
        case 4: return 4;
        // Any factor outside 0, 2 and 4 maps to 0, matching the set that SetWriteSpeed accepts.
        default: return 0;
    }
}

int CPioneerWriter::CloseTrack(const CTrackEntry&) {
    if (unit_.SynchronizeCache(0, 0) == kGood) return kGood;
    // Any other failure returns the unit's own status.
    if (FailedWith(kTrackClosed)) return Succeed();
    return unit_.Status();
}

int CPioneerWriter::SetCatalogueNumber(bool, std::int32_t, std::int32_t) {
    // Always fails, whatever the arguments.
    return Fail(writer_status::kCatalogueNotSupported);
}


void RegisterPioneerWriter() {
    static std::once_flag once;
    // call_once keeps concurrent or repeated calls from registering the factory more than once.
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kPioneerCdr,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CPioneerWriter>(unit);
                            });
    });
}

}  // namespace vantrel::drives
