// Lead-in and lead-out areas made by the host: nothing for the MMC cue sheet writers, and for
// a writer that wants them the records in the cue list, the mode from the first or last track,
// the encoded sectors, and where the Disc-At-Once pass then starts.
#include <gtest/gtest.h>

#include "devices/scsi_unit.h"
#include "drives/writers/lead_area.h"
#include "drives/writers/mmc_writer_classes.h"

namespace vantrel::drives {
namespace {

// A writer that wants the host to send its lead areas.
class HostLeadWriter : public CMmcClassWriter {
public:
    explicit HostLeadWriter(devices::CSCSIUnit& unit) : CMmcClassWriter(unit, 2005) {}
    int LeadInSize(std::int32_t& sectors) override {
        sectors = 4500;
        return 0;
    }
    int LeadOutSize(std::int32_t& sectors) override {
        sectors = fail_lead_out ? 0 : 6750;
        return fail_lead_out ? 6 : 0;
    }
    int PrepareLeadGeneration(int toc_type, const CueList&, const CatalogueNumber&, bool build) override {
        prepared_toc = toc_type;
        builds.push_back(build);
        return 0;
    }
    int EncodeSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, int type, bool lead_in) override {
        encoded.push_back({type, lead_in ? 1 : 0});
        return CMmcClassWriter::EncodeSectors(buffer, count, lba, type, lead_in);
    }

    bool fail_lead_out = false;
    int prepared_toc = -1;
    std::vector<bool> builds;
    std::vector<std::pair<int, int>> encoded;
};

CueList TwoTracks(int first_type, int last_type) {
    CueList cues(2);
    cues[0].kind = CCueRecord::kTrackStart;
    cues[0].track_type = first_type;
    cues[0].lba = -150;
    cues[0].length = 450;
    cues[1].kind = CCueRecord::kTrackEnd;
    cues[1].track_type = last_type;
    return cues;
}

TEST(LeadArea, CueSheetWriterMakesItsOwnLeadAreas) {
    devices::CSCSIUnit unit;
    CMmcClassWriter writer(unit, 2005);
    CueList cues = TwoTracks(0, 0);
    for (const bool lead_in : {true, false}) {
        LeadAreaPlan plan;
        ASSERT_EQ(PlanLeadArea(writer, lead_in, 4, cues, {}, plan), LeadAreaError::kNone);
        EXPECT_EQ(plan.sectors, 0);
        InsertLeadRecord(cues, plan);
    }
    EXPECT_EQ(cues.size(), 2u);
}

TEST(LeadArea, HostMadeAreasGetTheirRecordsAndModes) {
    devices::CSCSIUnit unit;
    HostLeadWriter writer(unit);
    CueList cues = TwoTracks(1, 6);
    LeadAreaPlan lead_in;
    LeadAreaPlan lead_out;
    ASSERT_EQ(PlanLeadArea(writer, true, 1, cues, {}, lead_in), LeadAreaError::kNone);
    ASSERT_EQ(PlanLeadArea(writer, false, 1, cues, {}, lead_out), LeadAreaError::kNone);
    EXPECT_EQ(writer.prepared_toc, 1);
    EXPECT_EQ(writer.builds, (std::vector<bool>{true, false}));
    EXPECT_EQ(lead_in.sectors, 4500);
    EXPECT_EQ(lead_in.mode, 1);
    EXPECT_EQ(lead_in.raw_mode, 2);
    EXPECT_EQ(lead_out.sectors, 6750);
    EXPECT_EQ(lead_out.mode, 6);  // from the last record
    EXPECT_EQ(lead_out.raw_mode, 8);

    InsertLeadRecord(cues, lead_in);
    InsertLeadRecord(cues, lead_out);
    ASSERT_EQ(cues.size(), 4u);
    EXPECT_EQ(cues.front().kind, CCueRecord::kLeadIn);
    EXPECT_EQ(cues.front().length, 4500);
    EXPECT_EQ(cues.front().sector_size, 2352);
    EXPECT_EQ(cues.back().kind, CCueRecord::kLeadOut);
    EXPECT_EQ(cues.back().length, 6750);

    // Sectors: zeros through the writer's encode operation with the lead-in flag.
    std::vector<std::uint8_t> buffer(3 * 2352, 0xEE);
    ASSERT_EQ(FillLeadSectors(writer, lead_out, buffer.data(), buffer.size(), 3, 1000), 0);
    ASSERT_EQ(writer.encoded.size(), 1u);
    EXPECT_EQ(writer.encoded[0], (std::pair<int, int>{6, 0}));
    // XA Form 2 sectors: sync, header of LBA 1000 (00:15:25 in BCD) in mode 2.
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_EQ(buffer[12], 0x00);
    EXPECT_EQ(buffer[13], 0x15);
    EXPECT_EQ(buffer[14], 0x25);
    EXPECT_EQ(buffer[15], 0x02);
    EXPECT_EQ(buffer[2352 + 14], 0x26);
}

TEST(LeadArea, FailuresAreNamed) {
    devices::CSCSIUnit unit;
    HostLeadWriter writer(unit);
    LeadAreaPlan plan;
    EXPECT_EQ(PlanLeadArea(writer, true, 0, {}, {}, plan), LeadAreaError::kNoCueRecord);
    writer.fail_lead_out = true;
    EXPECT_EQ(PlanLeadArea(writer, false, 0, TwoTracks(0, 0), {}, plan), LeadAreaError::kSize);
    // A writer without Disc-At-Once cannot tell a size either.
    CMmcClassWriter tao_only(unit, 1013);
    EXPECT_EQ(PlanLeadArea(tao_only, true, 0, TwoTracks(0, 0), {}, plan), LeadAreaError::kSize);
}

}  // namespace
}  // namespace vantrel::drives
