// The SCSI-2 reader (drive class 1) and the CD-ROM drives whose readers follow it with their
// own audio read or speed command: Plextor and Pioneer DR-104X (class 3), Pioneer (4), NEC (7),
// TEAC (8) and the Nakamichi changers (9). Data is read with READ(10) after the block length
// is switched; audio with the vendor READ CD-DA.
#pragma once

#include <cstdint>
#include <optional>

#include "drives/readers/cd_reader.h"

namespace vantrel::drives {

class CScsi2Reader : public CCDReader {
public:
    static constexpr int kAudioAttempts = 4;

    explicit CScsi2Reader(devices::CSCSIUnit& unit) : CCDReader(unit) {}

    int StartOfLastSession(std::int32_t& lba) override;
    int CanReadTrackType(int type) override;
    int SetReadSpeed(int factor) override;
    int PrepareTrackRead(const CTrackEntry& track) override;
    int ReadSectors(void* buffer, std::uint32_t count, std::int32_t lba) override;
    int ReadBlockBytes(int type) const override;

    // Speed code of page 0x31 for a factor: 1 -> 0, 2 -> 1, 4 -> 3, 0 -> 0xFF; nullopt keeps
    // the drive's code.
    static std::optional<std::uint8_t> SpeedCode(int factor);

protected:
    // The page 0x31 speed code for a factor; a status other than 0 refuses the factor.
    virtual int SpeedCodeFor(int factor, std::optional<std::uint8_t>& code);
    // count audio sectors of 2352 bytes.
    virtual int ReadAudio(void* buffer, std::uint32_t count, std::int32_t lba);
    int SetSpeedPage31(int factor);
};

// Class 3 (Plextor, Pioneer DR-104X) and 4 (Pioneer): the SCSI-2 reader's commands and codes.
using CPlextorReader = CScsi2Reader;

// Class 7: audio with the 10-byte READ CD-DA 0xD4; the speed cannot be set (status 1001).
class CNecReader : public CScsi2Reader {
public:
    using CScsi2Reader::CScsi2Reader;
    int SetReadSpeed(int factor) override;

protected:
    int ReadAudio(void* buffer, std::uint32_t count, std::int32_t lba) override;
};

// Class 8: page 0x31 code 2 for factor 4 and 0xFF for the fastest; factors 1 and 2 refused.
class CTeacReader : public CScsi2Reader {
public:
    using CScsi2Reader::CScsi2Reader;

protected:
    int SpeedCodeFor(int factor, std::optional<std::uint8_t>& code) override;
};

// Class 9: the changers; their speed is fixed, so setting one does nothing.
class CChangerReader : public CScsi2Reader {
public:
    using CScsi2Reader::CScsi2Reader;
    int SetReadSpeed(int factor) override;
};

}  // namespace vantrel::drives
