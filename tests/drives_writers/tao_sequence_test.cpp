// Track-At-Once writing end to end on a blank virtual CD-R: a Mode 1 track and two audio
// tracks at the addresses the drive gives (gaps included) with their bytes intact, the
// finalize types, a second session found by the reader, catalogue number and ISRC on the
// disc, test writes that leave the disc blank, and failures (under-run, write error, abort,
// bad ISRC) that never come back as success.
#include <gtest/gtest.h>

#include "drives/readers/mmc_recorder_reader.h"
#include "drives/sense.h"
#include "drives/track_types.h"
#include "tests/drives_writers/writer_fixture.h"

namespace vantrel::testing {
namespace {

using drives::TaoParameters;
using drives::WriteFailure;
using drives::WriteNote;
namespace ft = drives::finalize_type;
namespace ws = drives::writer_status;

drives::TaoTrack Mode1Track(std::int32_t sectors) {
    drives::TaoTrack t;
    t.track_type = drives::track_type::kMode1;
    t.length = sectors;
    return t;
}
drives::TaoTrack AudioTrack(std::int32_t sectors) {
    drives::TaoTrack t;
    t.track_type = drives::track_type::kAudio;
    t.length = sectors;
    return t;
}

// Data of track `track` sector `i`: distinct per track so that a misplaced chunk shows.
std::vector<std::uint8_t> DataSector(int track, std::int32_t i) { return UserPattern(track * 10000 + i, 2048); }
// The 500000 offset keeps audio seeds apart from data seeds: track 1 sector 5 is seeded 510005 as
// audio but 10005 as data, and no track here reaches 10000 sectors.
std::vector<std::uint8_t> AudioSector(int track, std::int32_t i) { return UserPattern(track * 10000 + i + 500000, 2352); }

// A feed for Mode 1 and audio tracks of the given lengths.
ChunkFeed FeedFor(const std::vector<drives::TaoTrack>& tracks, std::int32_t per_chunk = 26) {
    // One feed slot per track; each track's chunks are registered under its index so the writer
    // can pull them in order.
    ChunkFeed feed(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const int n = static_cast<int>(t);
        // Audio tracks are fed as 2352-byte sectors; every other track type falls through to
        // 2048-byte user data, so a Mode 2 or XA track needs its own feed, as the ATAPI Form 2
        // test builds.
        if (tracks[t].track_type == drives::track_type::kAudio) {
            // The lambda captures n by value, so each track's generator keeps its own track number
            // after the loop moves on.
            feed.AddTrack(t, tracks[t].length, 2352, per_chunk, [n](std::int32_t i) { return AudioSector(n, i); });
        } else {
            feed.AddTrack(t, tracks[t].length, 2048, per_chunk, [n](std::int32_t i) { return DataSector(n, i); });
        }
    }
    return feed;
}

TEST(TrackAtOnce, Mode1AndTwoAudioTracksLandAtTheirAddressesIntact) {
    ScratchDir dir;
    // Each test writes to its own blank disc file inside a scratch directory, so no state carries
    // between tests.
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    const std::vector<drives::TaoTrack> tracks = {Mode1Track(300), AudioTrack(400), AudioTrack(250)};
    ChunkFeed feed = FeedFor(tracks);
    NoteLog log;
    TaoParameters p;
    // Closing the whole disc should log the closing-disc note and not the closing-session note,
    // which the checks at the end of this block rely on.
    p.finalize_type = ft::kCloseDisc;
    const drives::WriteResult r = drives::RunTrackAtOnce(*w.writer, p, tracks, feed, &log);
    ASSERT_TRUE(r.ok()) << "failure " << static_cast<int>(r.failure) << " status " << r.status << " "
                        << r.report.error_line;
    // No chunk may be left outstanding once the write returns.
    EXPECT_EQ(feed.Outstanding(), 0);
    // 300 Mode 1 sectors of 2048 bytes plus 650 audio sectors of 2352 bytes: 614400 + 1528800 =
    // 2143200 bytes.
    EXPECT_EQ(r.bytes_written, 300u * 2048 + 650u * 2352);
    EXPECT_TRUE(log.Has(WriteNote::kClosingDisc));
    EXPECT_FALSE(log.Has(WriteNote::kClosingSession));

    auto disc = TakeOutDisc(w);
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->State(), emu::DiscState::kClosed);
    const auto written = disc->Tracks();
    ASSERT_EQ(written.size(), 3u);
    // Starts follow the writer's own gap rule: data to audio 150, audio to audio 150.
    const std::int32_t expected_start[3] = {0, 300 + w.writer->GapBefore(1, 0), 0};
    EXPECT_EQ(written[0].start, expected_start[0]);
    EXPECT_EQ(written[1].start, expected_start[1]);
    // The third start is derived from the second track's end rather than from the expected_start
    // table.
    EXPECT_EQ(written[2].start, written[1].End() + w.writer->GapBefore(0, 0));
    EXPECT_EQ(written[0].length, 300);
    EXPECT_EQ(written[1].length, 400);
    EXPECT_EQ(written[2].length, 250);
    EXPECT_TRUE(written[0].IsData());
    EXPECT_FALSE(written[1].IsData());

    // Mode 1 sectors carry the user data with a correct header; audio is byte for byte.
    for (const std::int32_t i : {0, 1, 25, 26, 299}) {
        const auto main = SectorMain(*disc, written[0].start + i);
        // In a raw Mode 1 sector the 12 sync bytes and 4 header bytes come first, so user data
        // starts at byte 16 and the header's mode byte is byte 15.
        EXPECT_EQ(Slice(main, 16, 2048), DataSector(0, i)) << "data sector " << i;
        EXPECT_EQ(main[15], 1);
    }
    for (int t = 1; t <= 2; ++t) {
        // The last index is taken from each track's written length, so the check reaches the final
        // sector of both audio tracks.
        for (const std::int32_t i : {0, 25, 26, written[static_cast<std::size_t>(t)].length - 1}) {
            EXPECT_EQ(SectorMain(*disc, written[static_cast<std::size_t>(t)].start + i), AudioSector(t, i))
                << "track " << t + 1 << " sector " << i;
        }
    }
}

TEST(TrackAtOnce, EveryTrackStartsAtTheNextWritableAddress) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    const std::vector<drives::TaoTrack> tracks = {Mode1Track(100), AudioTrack(80), AudioTrack(80)};
    // 40 sectors a chunk makes the 100-sector data track span three chunks and each 80-sector
    // audio track two.
    ChunkFeed feed = FeedFor(tracks, 40);
    TaoParameters p;
    ASSERT_TRUE(drives::RunTrackAtOnce(*w.writer, p, tracks, feed).ok());
    // One READ TRACK INFORMATION for the next writable address of each track, at least.
    int track_infos = 0;
    // 0x52 is the MMC READ TRACK INFORMATION opcode; every CDB the writer sent is kept in order in
    // the transport's log.
    for (const auto& cdb : w.rig.transport->cdbs_)
        if (cdb[0] == 0x52) ++track_infos;
    EXPECT_GE(track_infos, 3);
    // And the first write of each track went to its start.
    auto disc = TakeOutDisc(w);
    std::vector<std::int32_t> first_writes;
    bool previous_was_write = false;
    // A run of consecutive WRITE(10) (0x2A) commands is taken as one track, and the LBA in bytes 2
    // to 5 of the run's first CDB is recorded; any other command between writes of one track would
    // split the run and break the count check below.
    for (const auto& cdb : w.rig.transport->cdbs_) {
        const bool write = cdb[0] == 0x2A;
        if (write && !previous_was_write) first_writes.push_back(static_cast<std::int32_t>(Be32(&cdb[2])));
        previous_was_write = write;
    }
    const auto written = disc->Tracks();
    ASSERT_EQ(first_writes.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(first_writes[i], written[i].start) << i;
}

TEST(TrackAtOnce, FinalizeTypesLeaveTheDiscAsAsked) {
    struct Case {
        int finalize;
        emu::DiscState state;
        bool session_closed;
        WriteNote note;
    };
    const Case cases[] = {{ft::kCloseDisc, emu::DiscState::kClosed, true, WriteNote::kClosingDisc},
                          {ft::kCloseSession, emu::DiscState::kAppendable, true, WriteNote::kClosingSession},
                          {ft::kLeaveSessionOpen, emu::DiscState::kAppendable, false, WriteNote::kWritingTrack}};
    // Every case gets a fresh scratch directory and blank disc, so the finalize types are checked
    // independently.
    for (const Case& c : cases) {
        ScratchDir dir;
        WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
        const std::vector<drives::TaoTrack> tracks = {Mode1Track(60)};
        ChunkFeed feed = FeedFor(tracks);
        NoteLog log;
        TaoParameters p;
        p.finalize_type = c.finalize;
        ASSERT_TRUE(drives::RunTrackAtOnce(*w.writer, p, tracks, feed, &log).ok()) << c.finalize;
        EXPECT_TRUE(log.Has(c.note)) << c.finalize;
        auto disc = TakeOutDisc(w);
        EXPECT_EQ(disc->State(), c.state) << c.finalize;
        const auto sessions = disc->Sessions();
        ASSERT_EQ(sessions.size(), 1u);
        // Leaving the session open still yields one session on the disc, but one not marked
        // closed, while the disc stays appendable.
        EXPECT_EQ(sessions[0].closed, c.session_closed) << c.finalize;
    }
}

TEST(TrackAtOnce, SecondSessionIsFoundByTheReaderWithItsStart) {
    ScratchDir dir;
    const fs::path file = MakeBlankDisc(dir / "disc.vdisc");
    // The same writer rig is used for both sessions, so the second write sees the disc exactly as
    // the first left it.
    WriterRig w = OpenWriter(file);
    {
        const std::vector<drives::TaoTrack> tracks = {Mode1Track(500)};
        ChunkFeed feed = FeedFor(tracks);
        TaoParameters p;
        p.toc_type = 1;
        p.finalize_type = ft::kCloseSession;
        ASSERT_TRUE(drives::RunTrackAtOnce(*w.writer, p, tracks, feed).ok());
    }
    std::int32_t second_start = -1;
    // The next writable address is read between the sessions, once the first session is closed,
    // and later compared with what the reader reports.
    ASSERT_EQ(w.writer->NextWritableAddress(second_start, 1), 0);
    EXPECT_EQ(second_start, 500 + 6750 + 4500 + 150);  // lead-out, lead-in and pregap of a first session
    std::int32_t free_before = 0;
    // Free blocks before the second session must exceed the 200 sectors written into it, as
    // checked at the end of the test.
    ASSERT_EQ(w.writer->FreeBlocks(free_before), 0);
    {
        const std::vector<drives::TaoTrack> tracks = {Mode1Track(200)};
        ChunkFeed feed = FeedFor(tracks);
        TaoParameters p;
        p.toc_type = 1;
        p.finalize_type = ft::kCloseDisc;
        ASSERT_TRUE(drives::RunTrackAtOnce(*w.writer, p, tracks, feed).ok());
    }
    // A separate MMC recorder reader on the same unit reads the table of contents the writer
    // produced.
    drives::CMmcRecorderReader reader(w.Unit(), false);
    drives::CCDDrive::TrackList list;
    int first = 0, last = 0, disc_type = 0;
    ASSERT_EQ(reader.ReadTableOfContents(list, first, last, disc_type), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->start_lba, second_start);
    // Session numbers are 1-based: the second track belongs to session 2.
    EXPECT_EQ(list[1]->session, 2);
    EXPECT_TRUE(reader.Multisession());
    std::int32_t session_start = -1;
    ASSERT_EQ(reader.StartOfLastSession(session_start), 0);
    EXPECT_EQ(session_start, second_start);
    // A closed disc has no track to write: no free blocks, or no answer at all.
    std::int32_t free_after = -1;
    const int free_status = w.writer->FreeBlocks(free_after);
    EXPECT_TRUE(free_status != 0 || free_after == 0) << free_after;
    EXPECT_GT(free_before, 200);
}

TEST(TrackAtOnce, OpenSessionTakesMoreTracks) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    // Pass 0 leaves the session open and pass 1 closes the disc, both on the same writer, so the
    // second audio track must be appended to the still open session.
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<drives::TaoTrack> tracks = {AudioTrack(100)};
        ChunkFeed feed = FeedFor(tracks);
        TaoParameters p;
        p.toc_type = 4;
        p.finalize_type = pass == 0 ? ft::kLeaveSessionOpen : ft::kCloseDisc;
        ASSERT_TRUE(drives::RunTrackAtOnce(*w.writer, p, tracks, feed).ok()) << pass;
    }
    auto disc = TakeOutDisc(w);
    EXPECT_EQ(disc->State(), emu::DiscState::kClosed);
    ASSERT_EQ(disc->Sessions().size(), 1u);
    ASSERT_EQ(disc->Tracks().size(), 2u);
    // The second track starts after the first track's 100 sectors plus the 150-sector
    // audio-to-audio gap.
    EXPECT_EQ(disc->Tracks()[1].start, 100 + 150);
}

TEST(TrackAtOnce, CatalogueNumberAndIsrcReachTheDisc) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    std::vector<drives::TaoTrack> tracks = {AudioTrack(100), AudioTrack(100)};
    tracks[1].isrc_present = true;
    tracks[1].isrc_country_owner = "GBABC";
    tracks[1].isrc_serial = 9800001;
    ChunkFeed feed = FeedFor(tracks);
    TaoParameters p;
    p.toc_type = 4;
    p.finalize_type = ft::kCloseDisc;
    // The disc's media catalogue number must read back as the 13-character string checked below.
    p.catalogue = {true, 345, 12};
    ASSERT_TRUE(drives::RunTrackAtOnce(*w.writer, p, tracks, feed).ok());
    auto disc = TakeOutDisc(w);
    EXPECT_EQ(disc->Mcn(), "0012000000345");
    const auto written = disc->Tracks();
    ASSERT_EQ(written.size(), 2u);
    // A track with isrc_present unset gets no ISRC; the other's is the country-owner code followed
    // by the serial.
    EXPECT_EQ(written[0].isrc, "");
    EXPECT_EQ(written[1].isrc, "GBABC9800001");
}

TEST(TrackAtOnce, InvalidIsrcStopsBeforeAnythingIsSent) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    std::vector<drives::TaoTrack> tracks = {AudioTrack(100), AudioTrack(100)};
    tracks[1].isrc_present = true;
    tracks[1].isrc_country_owner = "GB%C0";  // not a country and owner code
    tracks[1].isrc_serial = 1;
    ChunkFeed feed = FeedFor(tracks);
    // The CDB count is taken before the write so the test can prove the bad ISRC was refused
    // before any command reached the drive.
    const std::size_t sent = w.rig.transport->cdbs_.size();
    const drives::WriteResult r = drives::RunTrackAtOnce(*w.writer, TaoParameters{}, tracks, feed);
    EXPECT_EQ(r.failure, WriteFailure::kBeginTrack);
    EXPECT_EQ(r.status, ws::kInvalidValue);
    // track_number is 1-based: the second track, which carries the bad ISRC, is reported.
    EXPECT_EQ(r.track_number, 2);
    EXPECT_EQ(w.rig.transport->cdbs_.size(), sent);
}

TEST(TrackAtOnce, SimulationLeavesTheDiscBlank) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    const std::vector<drives::TaoTrack> tracks = {Mode1Track(120), AudioTrack(90)};
    ChunkFeed feed = FeedFor(tracks);
    TaoParameters p;
    // A test write still counts the bytes it sends, but the disc must come out blank with no
    // tracks, sessions or catalogue number.
    p.simulate = true;
    p.finalize_type = ft::kCloseDisc;
    p.catalogue = {true, 1, 1};
    const drives::WriteResult r = drives::RunTrackAtOnce(*w.writer, p, tracks, feed);
    ASSERT_TRUE(r.ok()) << r.status;
    EXPECT_EQ(r.bytes_written, 120u * 2048 + 90u * 2352);
    auto disc = TakeOutDisc(w);
    EXPECT_EQ(disc->State(), emu::DiscState::kBlank);
    EXPECT_TRUE(disc->Tracks().empty());
    EXPECT_TRUE(disc->Sessions().empty());
    EXPECT_EQ(disc->Mcn(), "");
    EXPECT_FALSE(disc->IsWritten(0));
    EXPECT_FALSE(disc->IsWritten(100));
}

TEST(TrackAtOnce, InjectedUnderrunIsReportedAsAnUnderrunNeverSuccess) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    // The fault fires on a WRITE(10) with the given LBA and returns this sense triple, which the
    // writer must map to a buffer under-run.
    emu::FaultRule rule;
    rule.opcode = 0x2A;
    rule.lba = 100;
    rule.sense = {0x03, 0x0C, 0x09};
    w.Drive().AddFault(rule);
    const std::vector<drives::TaoTrack> tracks = {Mode1Track(300), AudioTrack(100)};
    ChunkFeed feed = FeedFor(tracks);
    NoteLog log;
    const drives::WriteResult r = drives::RunTrackAtOnce(*w.writer, TaoParameters{}, tracks, feed, &log);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.failure, WriteFailure::kBufferUnderrun);
    EXPECT_EQ(r.status, ws::kBufferUnderrun);
    // The failure lies in the first, Mode 1 track, so the second track is never started.
    EXPECT_EQ(r.track_number, 1);
    // The report is the failed write's, taken before the flush that follows it.
    ASSERT_TRUE(r.has_report);
    EXPECT_NE(r.report.error_line.find("Cmd 2a"), std::string::npos) << r.report.error_line;
    EXPECT_NE(r.report.error_line.find("Code 0c"), std::string::npos) << r.report.error_line;
    // The last command sent is SYNCHRONIZE CACHE (0x35).
    EXPECT_EQ(w.rig.transport->cdbs_.back()[0], 0x35);  // flushed
    EXPECT_EQ(feed.Outstanding(), 0);
    // Nothing was closed after the failure.
    int closes = 0;
    for (const auto& cdb : w.rig.transport->cdbs_)
        if (cdb[0] == 0x5B) ++closes;
    EXPECT_EQ(closes, 0);
}

TEST(TrackAtOnce, WriteErrorsEndTheWriteAsFailures) {
    struct Case {
        int opcode;
        emu::SenseTriple sense;
        WriteFailure failure;
    };
    // Each case injects a fault on one command, WRITE(10), CLOSE TRACK/SESSION, MODE SELECT(6) or
    // SET CD SPEED, and expects the failure stage named after that step.
    const Case cases[] = {{0x2A, {0x03, 0x0C, 0x00}, WriteFailure::kWriteData},
                          {0x5B, {0x03, 0x0C, 0x00}, WriteFailure::kCloseTrack},
                          {0x15, {0x05, 0x26, 0x00}, WriteFailure::kSessionParameters},
                          {0xBB, {0x05, 0x24, 0x00}, WriteFailure::kWriteSpeed}};
    for (const Case& c : cases) {
        ScratchDir dir;
        WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
        emu::FaultRule rule;
        rule.opcode = c.opcode;
        // No LBA is set on the rule, unlike the under-run test.
        rule.sense = c.sense;
        w.Drive().AddFault(rule);
        const std::vector<drives::TaoTrack> tracks = {Mode1Track(60)};
        ChunkFeed feed = FeedFor(tracks);
        const drives::WriteResult r = drives::RunTrackAtOnce(*w.writer, TaoParameters{}, tracks, feed);
        EXPECT_EQ(r.failure, c.failure) << "opcode " << c.opcode;
        // A write error must come back as a nonzero status other than under-run, and with a sense
        // report.
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, ws::kBufferUnderrun);
        EXPECT_TRUE(r.has_report);
        EXPECT_EQ(feed.Outstanding(), 0);
    }
}

TEST(TrackAtOnce, AbortedFeedEndsWithAbortAndClosesNothing) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    const std::vector<drives::TaoTrack> tracks = {Mode1Track(300)};
    ChunkFeed feed = FeedFor(tracks);
    // The 300-sector track needs 12 chunks of 26, so aborting after three stops the feed well
    // inside the track.
    feed.AbortAfter(3);
    const drives::WriteResult r = drives::RunTrackAtOnce(*w.writer, TaoParameters{}, tracks, feed);
    EXPECT_EQ(r.failure, WriteFailure::kAborted);
    EXPECT_FALSE(r.ok());
    // An aborted write must not close the track or session.
    for (const auto& cdb : w.rig.transport->cdbs_) EXPECT_NE(cdb[0], 0x5B);
}

TEST(TrackAtOnce, PartialSectorChunkIsRefused) {
    ScratchDir dir;
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"));
    const std::vector<drives::TaoTrack> tracks = {Mode1Track(10)};
    ChunkFeed feed(1);
    // The feed hands over a 1000-byte chunk for a Mode 1 track, which is not a whole 2048-byte
    // sector, and declares only one sector for a 10-sector track.
    feed.AddTrack(0, 1, 1000, 1, [](std::int32_t) { return std::vector<std::uint8_t>(1000, 1); });
    const drives::WriteResult r = drives::RunTrackAtOnce(*w.writer, TaoParameters{}, tracks, feed);
    EXPECT_EQ(r.failure, WriteFailure::kMissingData);
}

TEST(TrackAtOnce, AtapiFormTwoTrackIsSentWithSubheaders) {
    ScratchDir dir;
    // The second argument to OpenWriter opens the ATAPI writer instead of the SCSI one.
    WriterRig w = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"), true);
    drives::TaoTrack t;
    t.track_type = drives::track_type::kXaForm2;
    t.length = 40;
    const std::vector<drives::TaoTrack> tracks = {t};
    ChunkFeed feed(1);
    // 2324 bytes is the user-data size of a Form 2 sector; chunks of 16 put a boundary between
    // sectors 15 and 16, which are among the sectors checked below.
    feed.AddTrack(0, 40, 2324, 16, [](std::int32_t i) { return UserPattern(i + 777, 2324); });
    TaoParameters p;
    p.toc_type = 1;
    p.finalize_type = ft::kCloseDisc;
    const drives::WriteResult r = drives::RunTrackAtOnce(*w.writer, p, tracks, feed);
    ASSERT_TRUE(r.ok()) << r.status << " " << r.report.error_line;
    // WRITE(12) sends 2332 bytes a block: the subheader and the 2324 bytes handed over.
    for (std::size_t i = 0; i < w.rig.transport->cdbs_.size(); ++i) {
        const auto& cdb = w.rig.transport->cdbs_[i];
        if (cdb[0] != 0xAA) continue;
        // 2332 bytes a block is the 8-byte subheader plus the 2324 user bytes; bytes 6 to 9 of
        // WRITE(12) hold the block count.
        EXPECT_EQ(w.rig.transport->lengths_[i], Be32(&cdb[6]) * 2332);
    }
    auto disc = TakeOutDisc(w);
    const auto written = disc->Tracks();
    ASSERT_EQ(written.size(), 1u);
    for (const std::int32_t i : {0, 15, 16, 39}) {
        const auto main = SectorMain(*disc, written[0].start + i);
        EXPECT_EQ(main[15], 2);
        // Bit 0x20 of the submode byte, byte 18 in the subheader that starts at byte 16, marks
        // Form 2; user data follows the 8-byte subheader at byte 24.
        EXPECT_EQ(main[18] & 0x20, 0x20) << "Form 2 submode";
        EXPECT_EQ(Slice(main, 24, 2324), UserPattern(i + 777, 2324)) << i;
    }
}

TEST(TrackAtOnceChecks, TrackTypesLayoutAndCapacity) {
    ScratchDir dir;
    WriterRig atapi = OpenWriter(MakeBlankDisc(dir / "disc.vdisc"), true);
    std::vector<drives::TaoTrack> tracks = {AudioTrack(100), Mode1Track(100)};
    tracks[1].track_type = drives::track_type::kMode2;
    // The ATAPI writer refuses the Mode 2 track at index 1 and accepts the audio track before it.
    const auto refused = drives::FirstRefusedTrackType(*atapi.writer, tracks);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, 1u);
    EXPECT_EQ(drives::TrackTypeName(tracks[*refused].track_type), "CD-ROM Mode 2");
    // CheckTrackLayout returns 0 here, so this track list passes the layout check on the ATAPI
    // writer even though one of its track types is refused.
    EXPECT_EQ(drives::CheckTrackLayout(*atapi.writer, 0, 0, tracks), 0);

    EXPECT_EQ(drives::RequiredFreeBlocks(300000, 10, false), 309001);
    // Setting the last argument raises the requirement for the same 300000 sectors and 10 tracks
    // by 9750 blocks.
    EXPECT_EQ(drives::RequiredFreeBlocks(300000, 10, true), 318751);
}

}  // namespace
}  // namespace vantrel::testing
