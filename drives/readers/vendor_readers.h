// Readers of drives with commands of their own: the Toshiba CD-ROM drives (class 2), the
// Pioneer DR-A12X (class 10, an ATAPI drive), and the older CD recorders whose readers are the
// SCSI-2 reader with vendor load, unit-ready or speed commands (classes 1000, 1001, 1002,
// 1005, 1008; 1004 and 2006; 1006 and 1015).
#pragma once

#include <cstdint>

#include "drives/readers/mmc_reader.h"
#include "drives/readers/scsi2_reader.h"

namespace vantrel::drives {

// Class 2. Session start and first/last track come from the vendor disc information 0xC7,
// eject is the vendor 0xC4, every read (audio too) is READ(10) after the block length is set,
// and the speed is the one data byte of page 0x20.
class CToshibaReader : public CScsi2Reader {
public:
    using CScsi2Reader::CScsi2Reader;

    int LoadOrEject(bool load) override;
    int StartOfLastSession(std::int32_t& lba) override;
    int FirstAndLastTrack(int& first_track, int& last_track) override;
    int SetReadSpeed(int factor) override;
    int PrepareTrackRead(const CTrackEntry& track) override;
    int ReadSectors(void* buffer, std::uint32_t count, std::int32_t lba) override;

    // Density code of the CD-DA block length on these drives.
    static constexpr int kAudioDensity = 0x82;
};

// Class 10: the ATAPI MMC reader; this drive reads every track type, audio included, without
// reporting it in its capabilities page.
class CPioneerAtapiReader : public CAtapiMmcReader {
public:
    using CAtapiMmcReader::CAtapiMmcReader;
    int CanReadTrackType(int type) override;
};

// Classes 1000, 1001, 1002, 1005, 1008. The Philips and HP drives (1000, 1001) load and
// unload with the vendor 0xE7; the others with START STOP UNIT.
class CVendorRecorderReader : public CScsi2Reader {
public:
    CVendorRecorderReader(devices::CSCSIUnit& unit, bool vendor_load) : CScsi2Reader(unit), vendor_load_(vendor_load) {}
    int LoadOrEject(bool load) override;

private:
    bool vendor_load_;
};

// Classes 1004 and 2006: the drive is ready when READ CAPACITY (byte 9 = 0x80) succeeds with a
// capacity other than 0.
class CCapacityReadyReader : public CScsi2Reader {
public:
    using CScsi2Reader::CScsi2Reader;
    int TestUnitReady(int retries) override;
};

}  // namespace vantrel::drives
