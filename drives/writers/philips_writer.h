// The Philips command set (drive classes 1000 and 1001): 10-byte vendor commands for the track
// information, the first writable address, the track and the fixation; the speed, simulation,
// catalogue and track parameters in vendor mode pages 0x20 and 0x22-0x24; writes at the
// drive's own position. Its Disc-At-Once sends the layout as a track list (WRITE TRACK LIST)
// and wants the lead-in and lead-out from the host as raw sectors with their 16-bit words
// swapped; the MMC classes 2001 and 2008 reuse that track list (philips_mmc_writer.h).
#pragma once

#include <cstdint>
#include <vector>

#include "drives/writers/cd_writer.h"

namespace vantrel::drives {

// The Philips Disc-At-Once pieces shared by the Philips set and the MMC classes that use its
// track list.
namespace philips {

// Bytes of the track list: one entry per track record (length, flags, ISRC, index 1, the
// further indexes, the end). Status 1506 when an ISRC does not fit its field or the list
// outgrows the drive's buffer.
int BuildTrackList(const CueList& cues, std::vector<std::uint8_t>& out);

// Operation 25: block size 2352, the catalogue number (the writer's operation 18), then WRITE
// TRACK LIST with the disc type byte.
int SendTrackList(CCDWriter& writer, int disc_type, const CueList& cues, const CatalogueNumber& catalogue);

// Operations 30 and 31: the sizes the drive wants from the host (vendor 0xEE).
int LeadSizes(devices::CSCSIUnit& unit, std::int32_t& lead_in, std::int32_t& lead_out);

// Operation 28: raw sectors from the sector encoder (types 1, 3, 5, 6, 7 are encoded; the raw
// types are taken as they are), then with swap_words the bytes of every 16-bit word of every
// sector but audio are swapped.
int EncodeSectors(const cdformat::CSectorEncoder& encoder, std::uint8_t* buffer, std::uint32_t count,
                  std::int32_t lba, int type, bool swap_words);

// Operation 23's sectors, whole: the pass runs operation 28 on the XA types and the lead areas
// only, so Mode 1 and Mode 2 chunks (cooked) and, with raw_too, the raw types go through the
// writer's operation 28 here, into `work`. `data` is then what goes to the drive.
int WholeDaoSectors(CCDWriter& writer, const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba,
                    std::uint32_t length, int type, bool raw_too, std::vector<std::uint8_t>& work,
                    const std::uint8_t*& data);

// The 4-bit mode flags of FIRST WRITABLE ADDRESS and the track flags of WRITE TRACK.
std::uint8_t ModeFlags(int track_type);
std::uint8_t WriteTrackFlags(int track_type, bool pre_emphasis);

}  // namespace philips

class CPhilipsWriter : public CCDWriter {
public:
    CPhilipsWriter(devices::CSCSIUnit& unit, int drive_class);

    int FreeBlocks(std::int32_t& blocks) override;
    int NextWritableAddress(std::int32_t& lba, int track_type) override;
    int CanWriteTrackType(int track_type) override;
    int SetWriteSpeed(int factor) override;
    int SetSimulation(bool simulate) override;
    int ReloadDisc() override;
    int AudioByteOrder(int mode) override;
    int CapabilityFlags() override;
    int SpeedFactorFor(int requested) override;
    int IsDiscErasable() override;
    int WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                     int track_type) override;
    int CheckTrackLayout(int disc_type, int flags, const std::vector<CTrackEntry>& tracks) override;
    int SetSessionParameters(int toc_type, int multisession) override;
    // Block size, page 0x24 (with the gap the host writes before a raw track), page 0x20 for
    // XA Form 2, WRITE TRACK, then the gap sectors.
    int BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t& start_lba, bool pre_emphasis) override;
    int CloseTrack(const CTrackEntry& track) override;
    int CloseSession(int toc_type, int multisession) override;
    int Finalize() override;
    int SetCatalogueNumber(bool present, std::int32_t low, std::int32_t high) override;
    int Flush() override;
    int GapBefore(int previous_type, int type) override;
    int SessionOverhead(bool first_session) override;
    int PrepareSectors(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& length, int track_type) override;

    // 23: the pass's sectors at the drive's position, 2352 bytes each. Mode 1 and Mode 2
    // chunks come cooked from the pass and are encoded here into a buffer of the writer's own.
    int WriteDaoSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                        int track_type) override;
    int PrepareLeadGeneration(int toc_type, const CueList& cues, const CatalogueNumber& catalogue,
                              bool build) override;
    int BeginDiscAtOnce(int toc_type, const CueList& cues, const CatalogueNumber& catalogue, bool next_session) override;
    int FinishDiscAtOnce() override;
    int CanDaoWriteTrackType(int type) override;
    int EncodeSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, int type, bool lead_in) override;
    int SoftwareEcc() override;
    int LeadInSize(std::int32_t& sectors) override;
    int LeadOutSize(std::int32_t& sectors) override;
    int FlushAfterUnderrun() override;

    int DriveClass() const { return drive_class_; }
    bool HasDiscAtOnce() const { return disc_at_once_; }
    // Gap sectors the last begin track wrote before a raw track.
    std::int32_t LastGapSectors() const { return gap_sectors_; }

    // The disc type byte of WRITE TRACK LIST for a table-of-contents type.
    static int DiscTypeFor(int toc_type);

protected:
    // The relatives of the set whose Disc-At-Once is not the track list answer 1503 for every
    // Disc-At-Once operation (23, 25 to 32).
    CPhilipsWriter(devices::CSCSIUnit& unit, int drive_class, bool disc_at_once);

    // Vendor mode page `page` (length bytes) into the work buffer, page at kPageOffset.
    int ReadVendorPage(int page, std::uint32_t length);
    // The page in the work buffer back after a 4-byte header of zeros.
    int WriteVendorPage(std::uint32_t length);
    int LastTrackNumber(int& last);
    // WRITE(10) at the drive's position with the control byte; the 1001 retry while the drive
    // is busy; 0xAD00 becomes an under-run.
    int WriteAtDrivePosition(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t length, std::uint8_t control);
    int WriteGapSectors(std::int32_t raw_start, std::int32_t sectors, int cooked_type, int raw_type);
    std::uint8_t* VendorPageBytes() { return page_buffer_.data() + kPageOffset; }
    // Page 0x31 of the relatives that keep speed (byte 3 bits 4-5) and test write (byte 3 bit
    // 0, bits 1-3 cleared) there; each part only when asked.
    int SelectSpeedPage31(std::uint8_t speed_bits, bool set_speed, bool simulate, bool set_simulate);
    // Page 0x31 (2 bytes) of the relatives that keep a whole speed code in byte 2; a factor the
    // drive does not know (`known` false) is still set to the given code, then answers 1500.
    int SelectSpeedCodePage31(std::uint8_t code, bool known);
    // WRITE(10) at the drive's position of 2332-byte XA Mix blocks widened to 2336 bytes each
    // (four zero bytes after each), for the relatives that take them so.
    int WriteWideXaMix(const std::uint8_t* buffer, std::uint32_t count, std::uint32_t length, std::uint8_t control);

    static constexpr std::size_t kPageOffset = 12;

private:

    int drive_class_;
    bool disc_at_once_;
    std::vector<std::uint8_t> page_buffer_;
    std::int32_t gap_sectors_ = 0;
    std::vector<std::uint8_t> dao_buffer_;
    std::vector<std::uint8_t> wide_;
};

// Registers the writers of drive classes 1000 and 1001 (idempotent).
void RegisterPhilipsWriters();

}  // namespace vantrel::drives
