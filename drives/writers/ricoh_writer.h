// The Ricoh command set (drive class 1008: Ricoh RO-1420C, Plextor PX-R24CS): the Philips
// set's track information, writable address, catalogue page and fixation, with speed and test
// write in page 0x31, the track begun by its parameters page 0x21 (no WRITE TRACK), XA Mix
// sent as 2336-byte blocks, and audio most significant byte first. Its own Disc-At-Once
// commands are not known byte for byte, so it answers 1503 for Disc-At-Once.
#pragma once

#include "drives/writers/philips_writer.h"

namespace vantrel::drives {

class CRicohWriter : public CPhilipsWriter {
public:
    explicit CRicohWriter(devices::CSCSIUnit& unit);

    int CanWriteTrackType(int track_type) override;
    // Page 0x31 byte 3 bits 4-5: 0x10 for factor 1, 0x20 for 2, 0x00 for 0 (the fastest); any
    // other factor 0x20 and status 1500.
    int SetWriteSpeed(int factor) override;
    // Page 0x31 byte 3 bit 0.
    int SetSimulation(bool simulate) override;
    int WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                     int track_type) override;
    // Block size (2336 bytes for XA Mix), then page 0x21 with the track mode.
    int BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t& start_lba, bool pre_emphasis) override;
    int CloseTrack(const CTrackEntry& track) override;
    int CloseSession(int toc_type, int multisession) override;
    // Nothing: XA Mix blocks are widened to 2336 bytes by operation 11.
    int PrepareSectors(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& length, int track_type) override;

};

// Registers the writer of drive class 1008 (idempotent).
void RegisterRicohWriter();

}  // namespace vantrel::drives
