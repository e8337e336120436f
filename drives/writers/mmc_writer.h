// The writer of recorders that follow the multimedia command set, in its two families: the
// SCSI MMC writer (10-byte commands, cue sheet Disc-At-Once) and the ATAPI MMC writer
// (12-byte packets, Track-At-Once unless its class has a cue sheet). Both drive the write
// parameters mode page (page 5) for write type, multisession, track mode, data block type,
// catalogue number and ISRC, read the next writable address and free blocks with READ TRACK
// INFORMATION, and close tracks and sessions with CLOSE TRACK/SESSION.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "drives/writers/cd_writer.h"

namespace vantrel::drives {

// Byte offsets in the write parameters mode page (page 5) that the MMC writers set.
namespace write_parameters_page {
inline constexpr std::size_t kWriteType = 2;
inline constexpr std::size_t kTrackMode = 3;
inline constexpr std::size_t kDataBlockType = 4;
inline constexpr std::size_t kSessionFormat = 8;
inline constexpr std::size_t kMcnValid = 16;
inline constexpr std::size_t kIsrcValid = 32;
}  // namespace write_parameters_page

using devices::CDriveObject;
using devices::CTrackEntry;

// The two MMC families: SCSI drives take 10-byte commands and a 56-byte page 5, ATAPI drives
// 12-byte packets and a 52-byte page 5.
enum class MmcFamily { kScsi, kAtapi };

// Disc-At-Once by cue sheet: none (Track-At-Once only), the standard sheet, or the sheet of
// the ATAPI classes whose lead-in entry carries data form 0 and whose lead-out entry the data
// form of the last track.
enum class MmcCueSheet { kNone, kStandard, kAtapiForms };

class CMmcWriter : public CCDWriter {
public:
    // Bounds of the drive waits (close session on ATAPI, busy waits of the MMC classes).
    static constexpr int kMaxBusyPolls = 600;

    CMmcWriter(devices::CSCSIUnit& unit, MmcFamily family, MmcCueSheet cue_sheet);

    int FreeBlocks(std::int32_t& blocks) override;
    int NextWritableAddress(std::int32_t& lba, int track_type) override;
    int CanWriteTrackType(int track_type) override;
    int SetWriteSpeed(int factor) override;
    int SetSimulation(bool simulate) override;
    int ReloadDisc() override;
    int AudioByteOrder(int mode) override;
    int IsDiscErasable() override;
    int WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                     int track_type) override;
    int CheckTrackLayout(int disc_type, int flags, const std::vector<CTrackEntry>& tracks) override;
    int SetSessionParameters(int toc_type, int multisession) override;
    int BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t& start_lba, bool pre_emphasis) override;
    int CloseTrack(const CTrackEntry& track) override;
    int CloseSession(int toc_type, int multisession) override;
    int Finalize() override;
    int SetCatalogueNumber(bool present, std::int32_t low, std::int32_t high) override;
    int Flush() override;
    int GapBefore(int previous_type, int type) override;
    int SessionOverhead(bool first_session) override;
    int PrepareSectors(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& length, int track_type) override;
    int SetTrackIsrc(const std::array<char, 12>* isrc) override;
    int CapabilityFlags() override;
    int BufferSize(bool refresh, int& kilobytes) override;
    int ReadDiscStatus() override;

    // Cue sheet Disc-At-Once (SCSI MMC, and the ATAPI classes that have it); status 1503
    // where the class has none.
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
    int ControlNibble(int type, bool pre_emphasis, bool four_channel) override;
    int DataForm(int type) override;
    int LeadDataForm(int type) override;

    bool IsAtapiFamily() const { return atapi_; }
    bool HasCueSheet() const { return cue_sheet_dao_; }
    // The cue sheet last sent by operation 25.
    const std::vector<std::uint8_t>& LastCueSheet() const { return cue_sheet_; }

    // Page 5 field values the writers set.
    static std::uint8_t SessionFormatFor(int toc_type, int multisession);
    static std::uint8_t TrackModeFor(int track_type, bool pre_emphasis);
    std::uint8_t DataBlockTypeFor(int track_type) const;
    static std::uint16_t WriteSpeedFor(int factor);

protected:
    // Reads page 5 into the work buffer; the page starts at PageOffset().
    int ReadWriteParameters();
    // Writes the work buffer's page 5 back (header cleared, page code set).
    int WriteWriteParameters();
    std::uint8_t* Page() { return page_buffer_.data() + kPageOffset; }
    // The last track number as reader operation 6 gives it (0 on a blank disc).
    int LastTrackNumber(int& last);
    // READ TRACK INFORMATION by track number (10 or 12 bytes by family).
    int ReadTrackInformation(int track, std::uint8_t* reply, std::uint32_t allocation);
    // READ DISC INFORMATION (10 or 12 bytes by family), 32 bytes.
    int ReadDiscInformation(std::uint8_t* reply);
    // Sends the CDB as 12 bytes on ATAPI, else cut to scsi_length bytes.
    void SetFamilyCdb(std::initializer_list<std::uint8_t> cdb12, std::size_t scsi_length);
    // Failures a drive class turns into success or a buffer under-run after a write, a close
    // of track or a close of session; the generic writers keep the MMC answers.
    virtual bool WriteUnderrunCondition();
    virtual bool CloseTrackSuccessCondition();
    virtual bool CloseTrackUnderrunCondition();
    virtual bool CloseSessionSuccessCondition();

    static constexpr std::size_t kPageOffset = 12;

    const bool atapi_;
    std::vector<std::uint8_t> page_buffer_;
    int buffer_kb_ = 0;
    bool buffer_cached_ = false;
    bool erasable_ = false;
    std::optional<std::array<char, 12>> isrc_;
    const bool cue_sheet_dao_;
    const bool atapi_cue_forms_;
    // The ATAPI writer sends WRITE(10) in its 12-byte packet instead of WRITE(12).
    bool write10_packet_ = false;
    std::vector<std::uint8_t> cue_sheet_;
};

// Builds the cue sheet of SEND CUE SHEET from a cue list: catalogue number entries, the
// lead-in entry, ISRC and index entries per track, the lead-out entry; 8 bytes each with the
// absolute time in binary. atapi_forms: the lead-in entry carries data form 0 and the lead-out
// entry the data form of the last track. Returns 0, or status 1506 when a value does not fit
// its field (catalogue number, ISRC, track or index number, a time beyond 99:59:74) or the
// sheet outgrows its buffer.
int BuildMmcCueSheet(CCDWriter& writer, const CueList& cues, const CatalogueNumber& catalogue, bool atapi_forms,
                     std::vector<std::uint8_t>& out);

}  // namespace vantrel::drives
