// The Pioneer command set (drive class 1005, the DW-S114X): the Philips set's commands for
// Track-At-Once with its own speed codes (2x and 4x), least significant byte first audio, no
// raw track types, no catalogue number and no Disc-At-Once.
#pragma once

#include "drives/writers/philips_writer.h"

namespace vantrel::drives {

class CPioneerWriter : public CPhilipsWriter {
public:
    explicit CPioneerWriter(devices::CSCSIUnit& unit);

    int CanWriteTrackType(int track_type) override;
    // Page 0x23 speed code 2 for factor 2, 4 for factors 0 and 4; any other factor gets 4 and
    // status 1500.
    int SetWriteSpeed(int factor) override;
    int AudioByteOrder(int mode) override;
    int SpeedFactorFor(int requested) override;
    // SYNCHRONIZE CACHE; only 0xB500 counts as success.
    int CloseTrack(const CTrackEntry& track) override;
    int SetCatalogueNumber(bool present, std::int32_t low, std::int32_t high) override;
};

// Registers the writer of drive class 1005 (idempotent).
void RegisterPioneerWriter();

}  // namespace vantrel::drives
