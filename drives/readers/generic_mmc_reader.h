// The reader of the generic MMC recorder class (recorders no database row names): the MMC
// recorder reader of the unit's family, reading at any speed factor the drive offers, up to
// the 72x of today's drives, instead of the 1x, 2x and 4x of the classic readers.
#pragma once

#include "drives/readers/mmc_recorder_reader.h"

namespace vantrel::drives {

class CGenericMmcReader : public CMmcRecorderReader {
public:
    static constexpr int kFastestReadFactor = 72;

    explicit CGenericMmcReader(devices::CSCSIUnit& unit);

    // 0: the drive's fastest (0xFFFF); 1 to 72: the factor's rate; above: the fastest.
    std::uint16_t ReadSpeedOf(int factor) const override;
};

}  // namespace vantrel::drives
