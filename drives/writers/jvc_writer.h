// The JVC command set (drive classes 1004: JVC, Pinnacle, TEAC, Traxdata and SAF 2x/4x
// writers; 2006: SAF CD-RW226, JVC XR-W2040/XR-W2042, the CD-RW of the set): speed in page
// 0x31 byte 2, test write in page 0x21, the session by 0xE4, page 0x22 and 0xEC (which also
// carries the catalogue number), WRITE(10) at the track's own address, the block size set with
// a density code per track type, and audio least significant byte first. The set's
// Disc-At-Once commands are not known byte for byte, so it answers 1503 for Disc-At-Once.
#pragma once

#include <array>

#include "drives/writers/philips_writer.h"

namespace vantrel::drives {

class CJvcWriter : public CPhilipsWriter {
public:
    CJvcWriter(devices::CSCSIUnit& unit, int drive_class);

    // Page 0x31 (2 bytes) byte 2: 0 for factor 1, 1 for 2, 2 for 4 (variants 1 and 2 only),
    // 0xFF for 0 (the fastest); any other factor 0xFF and status 1500.
    int SetWriteSpeed(int factor) override;
    // Page 0x21 (1 byte) byte 2: 1 to simulate.
    int SetSimulation(bool simulate) override;
    int AudioByteOrder(int mode) override;
    int SpeedFactorFor(int requested) override;
    // Class 2006: READ DISC INFORMATION byte 2 bit 4; 0 when the command fails. Class 1004: 0.
    int IsDiscErasable() override;
    // READ CAPACITY with control byte 0x80: bytes 0-3 the next writable address, bytes 4-7 the
    // free blocks (the set's own layout of these answers is not known byte for byte).
    int FreeBlocks(std::int32_t& blocks) override;
    int NextWritableAddress(std::int32_t& lba, int track_type) override;
    // WRITE(10) at the given address; control 0x80 and count x 2352 bytes for XA Mix; ASC/ASCQ
    // 0xBA00 is an under-run.
    int WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                     int track_type) override;
    // The block size with the density of the track type, then WRITE TRACK with the Philips flags.
    int BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t& start_lba, bool pre_emphasis) override;
    // Vendor 0xE4 readies the drive for the session's parameters, page 0x22 (length 7) gives
    // them, and vendor 0xEC sends the catalogue number the writer holds (none before operation
    // 18), so that a session begun in the middle of a write keeps the disc's number.
    int SetSessionParameters(int toc_type, int multisession) override;
    // Vendor 0xEC with the 13 digits (or none). The set's page 0x22 is its 7-byte session page,
    // so the Philips 10-byte catalogue page is not sent to it.
    int SetCatalogueNumber(bool present, std::int32_t low, std::int32_t high) override;
    // Raw types scrambled as the Philips set sends them (the drive writes the pregap of a raw
    // track itself, so no gap sectors come from the host); nothing to pack, as XA Mix goes as
    // whole 2352-byte sectors.
    int PrepareSectors(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& length, int track_type) override;

    // The density code of MODE SELECT for a track type (the given code for Mode 1).
    static int DensityFor(int track_type, int block_size_code);

private:
    int ReadWritableArea(std::int32_t& next, std::int32_t& free_blocks);
    int SendCatalogue();

    std::array<char, 13> catalogue_{};  // the digits of the number set by operation 18
    bool has_catalogue_ = false;

    std::vector<std::uint8_t> whole_;  // XA Mix blocks encoded as whole sectors
};

// Registers the writers of drive classes 1004 and 2006 (idempotent).
void RegisterJvcWriters();

}  // namespace vantrel::drives
