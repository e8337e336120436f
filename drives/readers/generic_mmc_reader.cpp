// The reader of the generic MMC recorder class.
#include "drives/readers/generic_mmc_reader.h"

#include "devices/scsi_unit.h"
#include "drives/cd_speed.h"

namespace vantrel::drives {

CGenericMmcReader::CGenericMmcReader(devices::CSCSIUnit& unit) : CMmcRecorderReader(unit, unit.IsAtapi()) {}

std::uint16_t CGenericMmcReader::ReadSpeedOf(int factor) const {
    if (factor <= 0 || factor > kFastestReadFactor) return 0xFFFF;
    return KilobytesPerSecondOf(factor);
}

}  // namespace vantrel::drives
