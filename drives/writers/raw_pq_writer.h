// The writer of drive class 2003 (ATAPI recorders that write Disc-At-Once in the raw write
// mode): no cue sheet; the host sends every block of the lead-in, the program area and the
// lead-out as 2352 bytes of sector data and 16 bytes of P-Q subchannel, made by the P-Q
// subcode generator. Track-At-Once is its ATAPI MMC family's, with every track type taken and
// the class's own under-run answers.
#pragma once

#include "drives/writers/mmc_writer.h"
#include "drives/writers/pq_subcode_generator.h"

namespace vantrel::drives {

class CRawPqWriter : public CMmcWriter {
public:
    explicit CRawPqWriter(devices::CSCSIUnit& unit);

    int CanWriteTrackType(int track_type) override;
    int CapabilityFlags() override;
    int SpeedFactorFor(int requested) override;
    // 14: page 5 track mode 4 for data and 0 for audio (no pre-emphasis bit), data block type
    // as the ATAPI family's; operation 11 is WRITE(10) in a 12-byte packet (2332 bytes a Form 2
    // block, as the family sends them).
    int BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t& start_lba, bool pre_emphasis) override;

    // 23: WRITE(10) sent as a 12-byte CDB, count * 2368 bytes.
    int WriteDaoSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                        int track_type) override;
    // 24: readies the generator (the lead-in table with `build`).
    int PrepareLeadGeneration(int toc_type, const CueList& cues, const CatalogueNumber& catalogue,
                              bool build) override;
    // 25: raw write type with P-Q blocks on page 5; no cue sheet; the generator readied with
    // its lead-in table for blocks the pass encodes itself. A disc that is not blank is
    // refused (status 1000): its lead-in would start where the next session's does.
    int BeginDiscAtOnce(int toc_type, const CueList& cues, const CatalogueNumber& catalogue, bool next_session) override;
    int FinishDiscAtOnce() override;
    int CanDaoWriteTrackType(int type) override;
    // 28 with room for 2352 bytes a sector cannot hold the 2368-byte blocks: refused (1506).
    int EncodeSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, int type, bool lead_in) override;
    // 28: count blocks of 2368 bytes into a buffer of at least count * 2368.
    int EncodeDaoBlocks(std::uint8_t* buffer, std::size_t capacity, std::uint32_t count, std::int32_t lba, int type,
                        bool lead_in) override;
    int SoftwareEcc() override;
    // 30: from the lead-in start of the disc information; only a blank disc has one to fill.
    int LeadInSize(std::int32_t& sectors) override;
    int LeadOutSize(std::int32_t& sectors) override;
    int FlushAfterUnderrun() override;
    std::uint32_t DaoBlockBytes() override { return CPqSubcodeGenerator::kBlockSize; }

    CPqSubcodeGenerator& Generator() { return generator_; }

protected:
    bool WriteUnderrunCondition() override;

private:
    int SynchronizeCache();
    // Status 1000 unless READ DISC INFORMATION says the disc is blank; reply keeps the answer.
    int RequireBlankDisc(std::uint8_t* reply);

    CPqSubcodeGenerator generator_;
};

// Registers the writer of drive class 2003 (idempotent).
void RegisterRawPqWriter();

}  // namespace vantrel::drives
