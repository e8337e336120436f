// Disc-At-Once writing end to end on a blank virtual CD-R: the cue sheet goes to the
// recorder, the pass starts at LBA -150 and runs through every track's gap and data, and the
// recorder lays the session down. Read back: tracks, pregaps and index marks where the layout
// put them, audio and data bytes intact, catalogue number and ISRC in the Q subchannel, the
// table of contents through the reader. Failures (under-run, a class without Disc-At-Once)
// never come back as success, and a test write leaves the disc blank.
#include <gtest/gtest.h>

#include "drives/readers/mmc_recorder_reader.h"
#include "cdformat/subcode.h"
#include "drives/track_types.h"
#include "emu/disc/disc_export.h"
#include "tests/drives_writers/dao_layout.h"
#include "tests/drives_writers/writer_fixture.h"
#include "tests/support/cd_info.h"
#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"

namespace vantrel::testing {
namespace {

using drives::CCueRecord;
using drives::CueList;
using drives::DaoParameters;
using drives::WriteFailure;
using drives::WriteNote;
namespace ws = drives::writer_status;

// Runs one Disc-At-Once pass with a feed and a cue list both built from the same layout, so the
// two agree. Whatever the result, the feed must have had every chunk taken, and each caller gets
// that check, failing passes included.
drives::WriteResult WriteDao(WriterRig& w, const std::vector<LayoutTrack>& tracks, DaoParameters p = {},
                             NoteLog* log = nullptr) {
    ChunkFeed feed = PassFeed(tracks);
    const drives::WriteResult r = drives::RunDiscAtOnce(*w.writer, p, CueListFor(tracks), feed, log);
    EXPECT_EQ(feed.Outstanding(), 0);
    return r;
}

// Builds an assertion message from the result: the failure enum as its integer, the status code
// and the report's error line.
std::string Describe(const drives::WriteResult& r) {
    return "failure " + std::to_string(static_cast<int>(r.failure)) + " status " + std::to_string(r.status) + " " +
           r.report.error_line;
}

TEST(DiscAtOnce, AudioDiscWithCatalogueIsrcAndIndexMarks) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    // As the read-back assertions show, each entry gives the track type, pregap sectors, data
    // sectors, index marks counted from the track start, and ISRC. Track 2 gets a mark 200 sectors
    // in.
    const std::vector<LayoutTrack> tracks = {{0, 150, 400, {}, ""}, {0, 150, 500, {200}, "GBABC9800001"}};
    DaoParameters p;
    p.toc_type = 4;
    // The catalogue becomes 13 digits. The last value, padded to four digits, leads, and the
    // middle value, padded to nine, follows. So 12 and 345 give 0012000000345.
    p.catalogue = {true, 345, 12};
    NoteLog log;
    const drives::WriteResult r = WriteDao(w, tracks, p, &log);
    ASSERT_TRUE(r.ok()) << Describe(r);
    EXPECT_TRUE(log.Has(WriteNote::kClosingDisc));
    // Every pregap and data sector goes out raw: (150 + 400 + 150 + 500) × 2352 = 1200 × 2352 =
    // 2,822,400 bytes.
    EXPECT_EQ(r.bytes_written, (150u + 400 + 150 + 500) * 2352);

    // The pass starts at -150 and the cue sheet went ahead of it.
    const auto& cdbs = w.rig.transport->cdbs_;
    // Both indexes start at the list size, which means not found. The loop keeps the first SEND
    // CUE SHEET (0x5D) and the first WRITE(10) (0x2A).
    std::size_t first_write = cdbs.size();
    std::size_t cue_sheet = cdbs.size();
    for (std::size_t i = 0; i < cdbs.size(); ++i) {
        if (cdbs[i][0] == 0x5D && cue_sheet == cdbs.size()) cue_sheet = i;
        if (cdbs[i][0] == 0x2A && first_write == cdbs.size()) first_write = i;
    }
    ASSERT_LT(cue_sheet, first_write);
    // WRITE(10) carries its start address big-endian in bytes 2-5. Read as signed, the first write
    // must start at -150, the beginning of track 1's pregap.
    EXPECT_EQ(static_cast<std::int32_t>(Be32(&cdbs[first_write][2])), -150);
    // Catalogue 2, lead-in, track 1 indexes 0 and 1, ISRC 2, track 2 indexes 0-2, lead-out.
    EXPECT_EQ(w.writer->LastCueSheet().size(), 11u * 8);

    auto disc = TakeOutDisc(w);
    EXPECT_EQ(disc->State(), emu::DiscState::kClosed);
    EXPECT_EQ(disc->Mcn(), "0012000000345");
    const auto written = disc->Tracks();
    ASSERT_EQ(written.size(), 2u);
    // Track 1's pregap runs from -150 to -1 and its data from 0 to 399. Track 2's pregap runs from
    // 400 to 549 and its data from 550 to 1049. So its index mark at 200 lands on 750, and the
    // lead-out lands on 1050.
    EXPECT_EQ(written[0].pregapStart, -150);
    EXPECT_EQ(written[0].start, 0);
    EXPECT_EQ(written[0].length, 400);
    EXPECT_EQ(written[1].pregapStart, 400);
    EXPECT_EQ(written[1].start, 550);
    ASSERT_EQ(written[1].indexes.size(), 1u);
    EXPECT_EQ(written[1].indexes[0], 750);
    EXPECT_EQ(written[1].isrc, "GBABC9800001");
    EXPECT_EQ(disc->LeadOut(), 1050);

    // Checks both ends of each track and a neighbouring pair inside it. In track 2, sectors 199
    // and 200 straddle the index mark, so the data must run across the mark without a shift.
    for (const std::int32_t i : {0, 23, 24, 399}) EXPECT_EQ(SectorMain(*disc, i), TrackSector(0, i, 2352)) << i;
    for (const std::int32_t i : {0, 199, 200, 499}) EXPECT_EQ(SectorMain(*disc, 550 + i), TrackSector(1, i, 2352)) << i;

    // Q subchannel: the catalogue number and track 2's ISRC appear in their frames.
    bool mcn_seen = false;
    bool isrc_seen = false;
    std::vector<std::uint8_t> sub(96);
    // Only track 2's data area is scanned, since the ISRC belongs to that track and the catalogue
    // number only has to turn up somewhere.
    for (std::int32_t lba = 550; lba < 1050; ++lba) {
        ASSERT_TRUE(disc->ReadSector(lba, nullptr, sub.data()).ok());
        const auto q = cdformat::subcode::ExtractQ(sub.data());
        // The low nibble of the first Q byte is the ADR mode: 2 for a catalogue frame, 3 for an
        // ISRC frame. The high nibble is carried into the expected frame, so the whole frame built
        // for that LBA must match.
        if ((q[0] & 0x0F) == 2 && q == cdformat::subcode::McnQ(q[0] >> 4, "0012000000345", lba)) mcn_seen = true;
        if ((q[0] & 0x0F) == 3 && q == cdformat::subcode::IsrcQ(q[0] >> 4, "GBABC9800001", lba)) isrc_seen = true;
    }
    EXPECT_TRUE(mcn_seen);
    EXPECT_TRUE(isrc_seen);
}

TEST(DiscAtOnce, MixedModeDiscReadsBackThroughTheReader) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    // A 600-sector Mode 1 track comes first, then two audio tracks. The third track has no pregap,
    // so it starts right where track 2's data ends.
    const std::vector<LayoutTrack> tracks = {{1, 150, 600, {}, ""}, {0, 150, 300, {}, ""}, {0, 0, 200, {}, ""}};
    DaoParameters p;
    p.toc_type = 0;
    const drives::WriteResult r = WriteDao(w, tracks, p);
    ASSERT_TRUE(r.ok()) << Describe(r);

    // The table of contents is read back through the reader class, so it is the recorder's answers
    // that get checked.
    drives::CMmcRecorderReader reader(w.Unit(), false);
    drives::CCDDrive::TrackList list;
    int first = 0, last = 0, disc_type = 0;
    ASSERT_EQ(reader.ReadTableOfContents(list, first, last, disc_type), 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->track_type, drives::track_type::kMode1);
    EXPECT_EQ(list[0]->start_lba, 0);
    EXPECT_EQ(list[1]->track_type, drives::track_type::kAudio);
    // Track 2 starts after track 1's 600 sectors and its own 150-sector pregap, at 750. Track 3
    // follows at 1050 with no gap.
    EXPECT_EQ(list[1]->start_lba, 600 + 150);
    EXPECT_EQ(list[2]->start_lba, 600 + 150 + 300);
    EXPECT_EQ(list[2]->length, 200);
    EXPECT_FALSE(reader.Multisession());

    // Cooked Mode 1 sectors came back with their user data.
    std::vector<std::uint8_t> cooked(2048 * 3);
    // Bytes 2-5 give LBA 0x012C = 300 and bytes 7-8 a count of 3, so 3 × 2048 user bytes come
    // back.
    w.Unit().SetCdb({0x28, 0, 0, 0, 0x01, 0x2C, 0, 0, 3, 0});  // READ(10) at 300
    ASSERT_EQ(w.Unit().Execute(cooked.data(), static_cast<std::uint32_t>(cooked.size()), 0), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Slice(cooked, static_cast<std::size_t>(i) * 2048, 2048), TrackSector(0, 300 + i, 2048));
}

TEST(DiscAtOnce, XaFormOneTrackIsEncodedByTheWriter) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    const std::vector<LayoutTrack> tracks = {{5, 150, 100, {}, ""}};
    DaoParameters p;
    p.toc_type = 1;
    const drives::WriteResult r = WriteDao(w, tracks, p);
    ASSERT_TRUE(r.ok()) << Describe(r);
    // Raw sectors went out: 2352 bytes each.
    for (std::size_t i = 0; i < w.rig.transport->cdbs_.size(); ++i) {
        const auto& cdb = w.rig.transport->cdbs_[i];
        // Each WRITE(10) transfers its block count from bytes 7-8 times 2352, so no cooked
        // 2048-byte blocks went to the drive.
        if (cdb[0] == 0x2A) {
            EXPECT_EQ(w.rig.transport->lengths_[i], Be16(&cdb[7]) * 2352u);
        }
    }
    auto disc = TakeOutDisc(w);
    for (const std::int32_t i : {0, 50, 99}) {
        const auto main = SectorMain(*disc, i);
        // Byte 15 of a raw sector is the header's mode byte, 2 for XA. User data starts at byte
        // 24, after 12 sync bytes, the 4-byte header and the 8-byte subheader.
        EXPECT_EQ(main[15], 2);
        EXPECT_EQ(Slice(main, 24, 2048), TrackSector(0, i, 2048)) << i;
    }
}

TEST(DiscAtOnce, SimulationLeavesTheDiscBlank) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    DaoParameters p;
    // A test write runs and reports success, but nothing may reach the disc, not even the
    // catalogue.
    p.simulate = true;
    p.catalogue = {true, 1, 2};
    const drives::WriteResult r = WriteDao(w, {{0, 150, 300, {}, ""}}, p);
    ASSERT_TRUE(r.ok()) << Describe(r);
    auto disc = TakeOutDisc(w);
    EXPECT_EQ(disc->State(), emu::DiscState::kBlank);
    EXPECT_TRUE(disc->Tracks().empty());
    EXPECT_EQ(disc->Mcn(), "");
    EXPECT_FALSE(disc->IsWritten(0));
}

TEST(DiscAtOnce, InjectedUnderrunIsReportedAsAnUnderrun) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    emu::FaultRule rule;
    // The fault targets WRITE(10) at LBA 200, inside track 1's data.
    rule.opcode = 0x2A;
    rule.lba = 200;
    rule.sense = {0x03, 0x0C, 0x09};
    w.Drive().AddFault(rule);
    NoteLog log;
    const drives::WriteResult r = WriteDao(w, {{0, 150, 400, {}, ""}}, DaoParameters{}, &log);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failure, WriteFailure::kBufferUnderrun);
    EXPECT_EQ(r.status, ws::kBufferUnderrun);
    EXPECT_FALSE(log.Has(WriteNote::kClosingDisc));
    // The last command is SYNCHRONIZE CACHE (0x35), and no closing follows the under-run.
    EXPECT_EQ(w.rig.transport->cdbs_.back()[0], 0x35);  // flushed after the under-run
    auto disc = TakeOutDisc(w);
    EXPECT_NE(disc->State(), emu::DiscState::kClosed);
}

TEST(DiscAtOnce, MissingDataIsAFailure) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    const std::vector<LayoutTrack> tracks = {{0, 150, 300, {}, ""}};
    // The cue list expects 150 + 300 sectors but the feed holds only 150 + 200, so the pass runs
    // out of data 100 sectors early.
    ChunkFeed feed = PassFeed({{0, 150, 200, {}, ""}});  // 100 sectors short
    const drives::WriteResult r = drives::RunDiscAtOnce(*w.writer, DaoParameters{}, CueListFor(tracks), feed);
    EXPECT_EQ(r.failure, WriteFailure::kMissingData);
    EXPECT_EQ(feed.Outstanding(), 0);
}

TEST(DiscAtOnce, ClassWithoutDiscAtOnceStopsBeforeWriting) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"), true);
    // Class 1013 has no Disc-At-Once. The no-op sleeper keeps any waits from taking real time.
    drives::CMmcClassWriter tao_only(w.Unit(), 1013);
    tao_only.SetSleeper([](std::chrono::milliseconds) {});
    ChunkFeed feed = PassFeed({{0, 150, 100, {}, ""}});
    const drives::WriteResult r =
        drives::RunDiscAtOnce(tao_only, DaoParameters{}, CueListFor({{0, 150, 100, {}, ""}}), feed);
    EXPECT_EQ(r.failure, WriteFailure::kDaoNotSupported);
    EXPECT_EQ(r.status, ws::kNotSupported);
    EXPECT_EQ(feed.Outstanding(), 0);
    // The refusal comes before any data: no WRITE(12) (0xAA) was sent.
    for (const auto& cdb : w.rig.transport->cdbs_) EXPECT_NE(cdb[0], 0xAA);
}

TEST(DiscAtOnce, AtapiCueSheetClassWritesTheDisc) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"), true);
    const drives::WriteResult r = WriteDao(w, {{1, 150, 200, {}, ""}, {0, 150, 100, {}, ""}});
    ASSERT_TRUE(r.ok()) << Describe(r);
    const auto& sheet = w.writer->LastCueSheet();
    ASSERT_GE(sheet.size(), 16u);
    // Each cue sheet record is 8 bytes, and byte 3 holds its data form. The first record is the
    // lead-in and the last is the lead-out.
    EXPECT_EQ(sheet[3], 0x00);                  // lead-in form of this class
    EXPECT_EQ(sheet[sheet.size() - 8 + 3], 0x00);  // lead-out: the audio track's own form
    auto disc = TakeOutDisc(w);
    EXPECT_EQ(disc->State(), emu::DiscState::kClosed);
    ASSERT_EQ(disc->Tracks().size(), 2u);
    EXPECT_EQ(disc->Tracks()[1].start, 200 + 150);
}

TEST(DiscAtOnce, ExportedDiscShowsTheLayoutInCdInfo) {
    // The test is skipped, not failed, when cd-info is not installed.
    if (!test_process::RequireTool("cd-info")) return;
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    const std::vector<LayoutTrack> tracks = {
        {1, 150, 300, {}, ""}, {0, 150, 250, {100}, "USRC19800001"}, {0, 0, 120, {}, ""}};
    DaoParameters p;
    p.catalogue = {true, 123456789, 4321};
    const drives::WriteResult r = WriteDao(w, tracks, p);
    ASSERT_TRUE(r.ok()) << Describe(r);
    auto disc = TakeOutDisc(w);
    const fs::path cue = dir / "export.cue";
    const emu::DiscStatus exported = emu::ExportCue(*disc, cue);
    ASSERT_TRUE(exported.ok()) << exported.message;

    const test_process::CdInfoListing cd_info = test_process::ListWithCdInfo(cue);
    const std::vector<test_process::CdInfoTrack>& listed = cd_info.tracks;
    ASSERT_EQ(listed.size(), 4u) << "three tracks and the lead-out\n" << cd_info.output;
    // Track 1 starts at 0. Track 2 starts at 300 + 150 = 450, after its pregap. Track 3 starts at
    // 450 + 250 = 700, with no gap. The lead-out follows at 820.
    const int starts[] = {0, 300 + 150, 300 + 150 + 250};
    const char* types[] = {"data", "audio", "audio"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(listed[static_cast<std::size_t>(i)].lsn, starts[i]) << i;
        EXPECT_EQ(listed[static_cast<std::size_t>(i)].type, types[i]) << i;
    }
    EXPECT_EQ(listed[3].lsn, 300 + 150 + 250 + 120);
    // The catalogue values 4321 and 123456789 print as 4321 followed by the nine digits.
    EXPECT_EQ(cd_info.mcn, "4321123456789");
    // The exported cue carries the index mark and the ISRC where the layout put them.
    const std::vector<std::uint8_t> text = test_files::ReadBytes(cue);
    const std::string sheet(text.begin(), text.end());
    EXPECT_NE(sheet.find("ISRC USRC19800001"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("INDEX 02"), std::string::npos) << sheet;
}

}  // namespace
}  // namespace vantrel::testing
