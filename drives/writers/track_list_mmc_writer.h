// The writer of drive classes 2001 (SCSI MMC) and 2008 (ATAPI MMC): Track-At-Once of its MMC
// family with the class's own sense answers and layout check, and Disc-At-Once by the Philips
// track list (philips_writer.h) in the MMC byte order: the pass goes at the drive's own
// position with the lead-in and lead-out made by the host, data words unswapped.
#pragma once

#include <vector>

#include "drives/writers/mmc_writer.h"

namespace vantrel::drives {

class CTrackListMmcWriter : public CMmcWriter {
public:
    CTrackListMmcWriter(devices::CSCSIUnit& unit, int drive_class);

    int CapabilityFlags() override;
    int SpeedFactorFor(int requested) override;
    // Neighbouring tracks of one session: audio then data is 1507, two data tracks of
    // different data form classes 1508.
    int CheckTrackLayout(int disc_type, int flags, const std::vector<CTrackEntry>& tracks) override;
    // SYNCHRONIZE CACHE (0x2A02 counts as success), then CLOSE TRACK (0x6400 counts as success).
    int CloseTrack(const CTrackEntry& track) override;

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

    // The disc type byte of WRITE TRACK LIST for a table-of-contents type: 1, 2, 3, 4, 0.
    static int DiscTypeFor(int toc_type);

protected:
    bool WriteUnderrunCondition() override;
    bool CloseSessionSuccessCondition() override;

private:
    int drive_class_;
    std::vector<std::uint8_t> dao_buffer_;
};

// Registers the writers of drive classes 2001 and 2008 (idempotent).
void RegisterTrackListMmcWriters();

}  // namespace vantrel::drives
