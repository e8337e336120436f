// The writer of drive class 2007: an ATAPI MMC recorder whose Disc-At-Once is the SCSI MMC
// cue sheet, sent with a 12-byte SEND CUE SHEET, with page 5 read as 56 bytes and written
// back at the length the drive gives it, and whose Disc-At-Once data goes with the vendor
// write command 0xE1 (the transfer length in bytes). Free blocks are read after page 5 has
// been set to Track-At-Once.
#pragma once

#include "drives/writers/mmc_writer.h"

namespace vantrel::drives {

class CVendorWriteMmcWriter : public CMmcWriter {
public:
    explicit CVendorWriteMmcWriter(devices::CSCSIUnit& unit);

    // 1: page 5 write type 1 first, then the family's READ TRACK INFORMATION.
    int FreeBlocks(std::int32_t& blocks) override;
    int SpeedFactorFor(int requested) override;

    // 23: vendor write 0xE1 with bytes 6-9 = the bytes sent. Sectors of the XA types (5, 6,
    // 7) are sent whole, 2352 bytes each, as operation 28 built them and as the cue sheet
    // declares them (data form 0x21); ASC/ASCQ 0x0C09 is a buffer under-run (1505).
    int WriteDaoSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                        int track_type) override;
    // 25: page 5 session at once (56 bytes read, page length + 10 written), the cue sheet
    // with a 12-byte SEND CUE SHEET.
    int BeginDiscAtOnce(int toc_type, const CueList& cues, const CatalogueNumber& catalogue, bool next_session) override;
    // 26: READ DISC INFORMATION once a second until the drive answers, at most
    // kMaxBusyPolls times; a drive that never answers ends it with its last failure.
    int FinishDiscAtOnce() override;

protected:
    bool WriteUnderrunCondition() override;
};

// Registers the writer of drive class 2007 (idempotent).
void RegisterVendorWriteMmcWriter();

}  // namespace vantrel::drives
