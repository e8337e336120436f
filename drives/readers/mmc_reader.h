// The generic readers of drives that follow the multimedia command set: the ATAPI MMC
// reader (drive class 5, 12-byte packets) and the SCSI-3 MMC reader (drive class 6,
// 10-byte commands where they exist). Both read with READ CD and set speeds with SET CD
// SPEED; the capabilities page 0x2A is read once and cached.
#pragma once

#include <cstdint>
#include <string>

#include "cdformat/subcode.h"
#include "drives/readers/cd_reader.h"

namespace vantrel::drives {

class CMmcReader : public CCDReader {
public:
    static constexpr int kAttempts = 4;

    CMmcReader(devices::CSCSIUnit& unit, bool atapi);

    int ReadTableOfContents(TrackList& tracks, int& first_track, int& last_track, int& disc_type) override;
    int StartOfLastSession(std::int32_t& lba) override;
    int FirstAndLastTrack(int& first_track, int& last_track) override;
    int CanReadTrackType(int type) override;
    int SetReadSpeed(int factor) override;
    int PrepareTrackRead(const CTrackEntry& track) override;
    int ReadSectors(void* buffer, std::uint32_t count, std::int32_t lba) override;
    int SectorDataModeSecondForm(std::int32_t lba, int& mode) override;
    int ReadBlockBytes(int type) const override;

    bool IsAtapiFamily() const { return atapi_; }

    // The disc's catalogue number and a track's ISRC as the drive reads them from the Q
    // subchannel (READ SUB-CHANNEL formats 2 and 3); empty when the disc carries none. A text
    // that is not a well-formed number or code counts as none.
    int ReadCatalogueNumber(std::string& mcn);
    int ReadTrackIsrc(int track, std::string& isrc);
    // The Q subchannel of one sector (READ CD, no main data, formatted Q): 10 data bytes and
    // the CRC as the disc holds them.
    int ReadSubchannelQ(std::int32_t lba, cdformat::subcode::QFrame& q);

    // Capability values of page 0x2A (read once; false when the page cannot be read).
    bool ReadsCdda();
    bool WritesCdr();
    int CurrentWriteSpeed();  // page bytes 20-21, kB/s

    // READ CD as operation 11 sends it: expected sector type and the flags byte.
    static std::uint8_t ReadCdSectorType(int type);
    static std::uint8_t ReadCdFlags(int type);
    // Read speed in kB/s of SET CD SPEED for a speed factor.
    static std::uint16_t ReadSpeedFor(int factor);
    // The read speed operation 8 sends for a factor: ReadSpeedFor here; readers of drives that
    // read faster than 4x send the factor's own rate.
    virtual std::uint16_t ReadSpeedOf(int factor) const { return ReadSpeedFor(factor); }

protected:
    // Runs the CDB held by the unit up to kAttempts times while it fails.
    int ExecuteWithRetries(void* buffer, std::uint32_t length, int direction);
    // Sends a CDB of 12 bytes (ATAPI) or `scsi_length` bytes.
    void SetFamilyCdb(std::initializer_list<std::uint8_t> cdb12, std::size_t scsi_length);
    bool LoadCapabilities();
    // For a drive no database row names: reads the table in LBA form and sets the
    // times-in-BCD flag to the encoding the full table `full` (kTocReplyLimit bytes) agrees
    // with; a disc that reads the same either way leaves it open.
    void SettleTocTimeEncoding(const std::uint8_t* full);

    bool atapi_;
    bool toc_encoding_settled_ = false;
    bool caps_cached_ = false;
    bool caps_cdda_ = false;
    bool caps_cdr_write_ = false;
    int caps_write_speed_ = 0;
    int caps_read_speed_ = 0;
};

// Drive class 5: the generic ATAPI drive.
class CAtapiMmcReader : public CMmcReader {
public:
    explicit CAtapiMmcReader(devices::CSCSIUnit& unit);
};

// Drive class 6: the generic SCSI-3 drive.
class CScsi3MmcReader : public CMmcReader {
public:
    explicit CScsi3MmcReader(devices::CSCSIUnit& unit) : CMmcReader(unit, false) {}
};

}  // namespace vantrel::drives
