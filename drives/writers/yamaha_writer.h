// The Yamaha command set (drive class 1002: CDR100 as variant 1, CDR102 as variant 2): the
// Philips set's track information, writable address and WRITE TRACK, with speed and test
// write in page 0x31, the session in page 0x32, XA Mix sent as 2336-byte blocks, audio least
// significant byte first, no catalogue number, and a cache flush that waits for the drive. Its
// own Disc-At-Once commands (0xE6, 0xEA) are not known byte for byte, so it answers 1503 for
// Disc-At-Once.
#pragma once

#include "drives/writers/philips_writer.h"

namespace vantrel::drives {

class CYamahaWriter : public CPhilipsWriter {
public:
    explicit CYamahaWriter(devices::CSCSIUnit& unit);

    int CanWriteTrackType(int track_type) override;
    // Page 0x31 byte 3 bits 4-5: 0x00 for factor 1; the CDR102 0x10 for 0 and 2; the CDR100
    // 0x10 for 2 and 0x20 for 0 and 4; any other factor the fastest code and status 1500.
    int SetWriteSpeed(int factor) override;
    int SetSimulation(bool simulate) override;
    // Eject only.
    int ReloadDisc() override;
    int AudioByteOrder(int mode) override;
    int SpeedFactorFor(int requested) override;
    int WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                     int track_type) override;
    // Page 0x32 byte 3 = 0 (Track-At-Once).
    int SetSessionParameters(int toc_type, int multisession) override;
    // Block size (2336 bytes for XA Mix), then WRITE TRACK with the Philips flags.
    int BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t& start_lba, bool pre_emphasis) override;
    int CloseTrack(const CTrackEntry& track) override;
    int SetCatalogueNumber(bool present, std::int32_t low, std::int32_t high) override;
    // SYNCHRONIZE CACHE, again after a second while the drive answers 0x5000, at most 10 times.
    int Flush() override;
    int GapBefore(int previous_type, int type) override;
    int PrepareSectors(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& length, int track_type) override;
};

// Registers the writer of drive class 1002 (idempotent).
void RegisterYamahaWriter();

}  // namespace vantrel::drives
