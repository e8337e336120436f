// The Sony command set (drive classes 1006: Sony CDU920S/924S/926S and their SAF equivalents;
// 1015: Sony CDU948S): the writable area from vendor pages 0x22 (disc) and 0x23 (track), speed
// in page 0x31 byte 2, test write in page 0x20, the session in page 0x22, each track begun by
// 0xF5 and its mode in page 0x23, data sent with the vendor WRITE 0xE1 (length in bytes),
// tracks closed with 0xF0 and the catalogue number set with 0xF9 (0xF8 clears it); audio least
// significant byte first. Its own Disc-At-Once commands are not known byte for byte, so it
// answers 1503 for Disc-At-Once.
#pragma once

#include <vector>

#include "drives/writers/philips_writer.h"

namespace vantrel::drives {

class CSonyWriter : public CPhilipsWriter {
public:
    CSonyWriter(devices::CSCSIUnit& unit, int drive_class);

    // Page 0x22 bytes 4-7: the free blocks.
    int FreeBlocks(std::int32_t& blocks) override;
    // Page 0x23 bytes 5-7: the next track's start time (minute, second, frame); all 0xFF when
    // there is no disc to write on.
    int NextWritableAddress(std::int32_t& lba, int track_type) override;
    // Raw types and XA Mix refused.
    int CanWriteTrackType(int track_type) override;
    // Page 0x31 (2 bytes) byte 2: 0 for factor 1, 1 for 2, 0xFF for 0 (the fastest), for class
    // 1015 also 3 for 4; any other factor 0xFF and status 1500.
    int SetWriteSpeed(int factor) override;
    // Page 0x20 (6 bytes) byte 3: 2 to simulate.
    int SetSimulation(bool simulate) override;
    int AudioByteOrder(int mode) override;
    int SpeedFactorFor(int requested) override;
    // Vendor WRITE 0xE1: bytes 1-3 the transfer length in bytes (byte 1 bits 16-20 only); XA
    // Form 2 blocks go with the subheader 0, 0, 8, 0 (twice) in front, 2332 bytes each.
    // ASC/ASCQ 0xC500 and 0x0401 (for class 1015 also 0xD400) are an under-run.
    int WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                     int track_type) override;
    // A track shorter than 300 sectors: 1509.
    int CheckTrackLayout(int disc_type, int flags, const std::vector<CTrackEntry>& tracks) override;
    // Page 0x22 (30 bytes) byte 2 = 0xC0, byte 3 the disc type of the table of contents.
    int SetSessionParameters(int toc_type, int multisession) override;
    // Block size (2332 bytes for XA Form 2), 0xF5, then page 0x23 (34 bytes) byte 4 = track mode;
    // 1503 for a track type the set cannot write (raw data, XA Mix), before any command.
    int BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t& start_lba, bool pre_emphasis) override;
    // 0xF0; ASC/ASCQ 0xD400, 0x2800, 0xCB01 count as success (class 1015: also no sense data).
    int CloseTrack(const CTrackEntry& track) override;
    // 0xF9 with the 13 digits, 0xF8 without a number; 1501 on model variants 1 and 2.
    int SetCatalogueNumber(bool present, std::int32_t low, std::int32_t high) override;

    // Page 0x23 byte 4 for a track type.
    static std::uint8_t TrackMode(int track_type, bool pre_emphasis);

private:
    // count blocks of `bytes` in all through 0xE1: as many commands as its 21-bit length
    // field needs, each of whole blocks.
    int SendWrite(const std::uint8_t* data, std::uint32_t count, std::uint32_t bytes);
    int SendWriteCommand(const std::uint8_t* data, std::uint32_t bytes);

    std::vector<std::uint8_t> form2_;  // XA Form 2 blocks behind their subheaders
};

// Registers the writers of drive classes 1006 and 1015 (idempotent).
void RegisterSonyWriters();

}  // namespace vantrel::drives
