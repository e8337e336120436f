// The MMC readers against the virtual drives: every operation goes out as a real command
// block and is answered by the emulated drive, so what is tested is the pair of them.
#include <gtest/gtest.h>

#include <cstring>

#include "devices/cd_units.h"
#include "drives/readers/mmc_reader.h"
#include "drives/readers/mmc_recorder_reader.h"
#include "drives/readers/reader_registry.h"
#include "drives/readers/toc_parse.h"
#include "drives/track_types.h"
#include "tests/emu_mmc/mmc_fixture.h"

namespace vantrel::testing {
namespace {

using drives::CCDDrive;
using drives::CTrackEntry;
using emu::TrackMode;
namespace tt = drives::track_type;

struct Toc {
    int status = -1;
    CCDDrive::TrackList tracks;
    int first = 0, last = 0, disc_type = -1;
};

// Hands the Toc fields to ReadTableOfContents as out-parameters and keeps its return code in
// status, so each test checks the code and the table from one value.
Toc ReadToc(drives::CCDReader& reader) {
    Toc t;
    t.status = reader.ReadTableOfContents(t.tracks, t.first, t.last, t.disc_type);
    return t;
}

fs::path MixedModeDisc(const ScratchDir& dir) {
    // Mode 1 track 1, audio tracks 2-10 of 200 sectors each with 2-second pregaps.
    std::vector<PressedTrack> tracks = {{1, TrackMode::kMode1, false, 0, 1000, 0, 0}};
    // Running start of the next audio track's pregap: each of the nine tracks adds 150 pregap plus
    // 200 sectors, so it ends at 1000 + 9 * 350 = 4150, which becomes the session's lead-out.
    std::int32_t at = 1000;
    for (int i = 2; i <= 10; ++i) {
        // Track 2 starts at 1000 + 150 = 1150, track 6 at 1000 + 4 * 350 + 150 = 2550, track 10 at
        // 3950, which leaves it 4150 - 3950 = 200 sectors to the lead-out.
        tracks.push_back({1, TrackMode::kAudio, false, at + 150, 200, 150, 0});
        at += 350;
    }
    const fs::path file = dir / "mixed.vdisc";
    MakePressedDisc(file, {{emu::session_format::kCdDaOrCdRom, at}}, tracks);
    return file;
}

// Two XA sessions. The first ends at 1000. The second starts at 12400 with a 1000-sector XA track
// ending at 13400. An audio track follows with a 150-sector pregap (13400..13550) and 850 sectors,
// reaching the second lead-out at 14400.
fs::path XaTwoSessionDisc(const ScratchDir& dir) {
    const fs::path file = dir / "xa.vdisc";
    MakePressedDisc(file, {{emu::session_format::kCdRomXa, 1000}, {emu::session_format::kCdRomXa, 14400}},
                    {{1, TrackMode::kMode2, true, 0, 1000, 0, 0},
                     {2, TrackMode::kMode2, true, 12400, 1000, 0, 0},
                     {2, TrackMode::kAudio, false, 13550, 850, 150, 0}});
    return file;
}

TEST(MmcReader, AudioDiscOnTheScsi3Reader) {
    ScratchDir dir;
    const fs::path file = dir / "audio.vdisc";
    // Track 1 covers 0..499 and track 2 starts at 650 after a 150-sector pregap; the trailing 0x01
    // on track 2 is what comes back as pre_emphasis.
    MakePressedDisc(file, {{0, 1300}},
                    {{1, TrackMode::kAudio, false, 0, 500, 0, 0}, {1, TrackMode::kAudio, false, 650, 650, 150, 0x01}});
    auto rig = OpenRig(ReaderProfile(), file);
    drives::CScsi3MmcReader reader(*rig.unit);
    const Toc toc = ReadToc(reader);
    ASSERT_EQ(toc.status, 0);
    ASSERT_EQ(toc.tracks.size(), 2u);
    for (const auto& t : toc.tracks) EXPECT_EQ(t->track_type, tt::kAudio);
    EXPECT_EQ(toc.tracks[0]->length, 650);  // to the next track's start, pregap included
    EXPECT_TRUE(toc.tracks[1]->pre_emphasis);
    EXPECT_FALSE(reader.Multisession());
    // A pressed, finished disc reports 0 here; the appendable discs of the recorder tests report
    // 2.
    EXPECT_EQ(reader.DiscState(), 0);
    EXPECT_EQ(toc.first, 1);
    EXPECT_EQ(toc.last, 2);
    // The SCSI-3 reader sends the one 10-byte full-TOC form.
    const auto& cdb = rig.transport->cdbs_.front();
    // Bytes 7 and 8 are the allocation length in big-endian order, 0x2710 = 10000 bytes, and byte
    // 2 selects the full-TOC format.
    EXPECT_EQ(cdb, (std::vector<std::uint8_t>{0x43, 0x00, 0x02, 0, 0, 0, 0, 0x27, 0x10, 0x00}));
    std::int32_t session_start = -1;
    ASSERT_EQ(reader.StartOfLastSession(session_start), 0);
    // On a single-session disc the last session is the first, so its start is LBA 0.
    EXPECT_EQ(session_start, 0);
}

TEST(MmcReader, MixedModeDiscEndsTheDataTrackAtTheFirstAudioTrack) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), MixedModeDisc(dir));
    drives::CScsi3MmcReader reader(*rig.unit);
    const Toc toc = ReadToc(reader);
    ASSERT_EQ(toc.status, 0);
    ASSERT_EQ(toc.tracks.size(), 10u);
    EXPECT_EQ(toc.tracks[0]->track_type, tt::kMode1);
    EXPECT_EQ(toc.tracks[0]->sector_size, 2048);
    // 1000 data sectors plus the 150-sector pregap of track 2, since a track's length runs to the
    // next track's start.
    EXPECT_EQ(toc.tracks[0]->length, 1150);
    EXPECT_EQ(toc.tracks[1]->start_lba, 1150);
    for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(toc.tracks[i]->track_type, tt::kAudio) << i;
    EXPECT_EQ(toc.tracks[9]->length, 200);
    int first = 0, last = 0;
    ASSERT_EQ(reader.FirstAndLastTrack(first, last), 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 10);
}

TEST(MmcReader, TwoSessionXaDisc) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), XaTwoSessionDisc(dir));
    drives::CScsi3MmcReader reader(*rig.unit);
    const Toc toc = ReadToc(reader);
    ASSERT_EQ(toc.status, 0);
    ASSERT_EQ(toc.tracks.size(), 3u);
    EXPECT_EQ(toc.tracks[0]->track_type, tt::kXaMix);
    EXPECT_EQ(toc.tracks[1]->track_type, tt::kXaMix);
    EXPECT_EQ(toc.tracks[1]->session, 2);
    EXPECT_EQ(toc.tracks[2]->track_type, tt::kAudio);
    EXPECT_TRUE(reader.Multisession());
    EXPECT_EQ(reader.DiscState(), 0);
    std::int32_t session_start = 0;
    ASSERT_EQ(reader.StartOfLastSession(session_start), 0);
    EXPECT_EQ(session_start, 12400);
}

TEST(MmcReader, AtapiReaderReadsBinaryTimesOfADatabaseDrive) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(true), MixedModeDisc(dir));
    rig.unit->SetDriveClass(5);
    rig.unit->SetModelVariant(1);
    drives::CAtapiMmcReader reader(*rig.unit);
    // The database row already fixes binary times before any command is sent, so no learning step
    // is needed.
    EXPECT_FALSE(reader.TimesInBcd());
    const Toc toc = ReadToc(reader);
    ASSERT_EQ(toc.status, 0);
    ASSERT_EQ(toc.tracks.size(), 10u);
    // Track 6 is the fifth audio track: 1000 + 4 * 350 + 150 = 2550, which is correct only if the
    // MSF times were decoded as binary.
    EXPECT_EQ(toc.tracks[5]->start_lba, 1000 + 4 * 350 + 150);
    // The first of the five ATAPI forms already worked.
    EXPECT_EQ(rig.transport->cdbs_.front(),
              (std::vector<std::uint8_t>{0x43, 0x02, 0x02, 0, 0, 0, 0, 0x27, 0x10, 0x80, 0, 0}));
}

TEST(MmcReader, AtapiReaderWithoutDatabaseRowLearnsBinaryTimes) {
    // A BCD reading of binary times hits a nibble above 9 (a lead-out at 0:42 is 0x2A) and
    // the reader settles on binary for this drive.
    ScratchDir dir;
    const fs::path file = dir / "d.vdisc";
    // Lead-out LBA 3000 plus the 150-sector offset is 3150 frames, exactly 42 seconds. That gives
    // the 0x2A byte that cannot be BCD.
    MakePressedDisc(file, {{0, 3000}}, {{1, TrackMode::kAudio, false, 0, 1000, 0, 0}, {1, TrackMode::kAudio, false, 1150, 1850, 150, 0}});
    // A model the database does not know (the virtual drives' own rows read binary from the start).
    emu::VirtualDriveProfile unknown = ReaderProfile(true);
    unknown.vendor = "ACME";
    unknown.product = "SPINNER";
    auto rig = OpenRig(unknown, file);
    rig.unit->SetDriveClass(5);
    rig.unit->SetModelVariant(0);
    drives::CAtapiMmcReader reader(*rig.unit);
    // Before the first table is read, a drive with no database row is assumed to answer in BCD.
    EXPECT_TRUE(reader.TimesInBcd());
    const Toc toc = ReadToc(reader);
    ASSERT_EQ(toc.status, 0);
    // Reading the table itself flips the encoding, and the right start and length of track 2 show
    // that the table was decoded again as binary.
    EXPECT_FALSE(reader.TimesInBcd());
    ASSERT_EQ(toc.tracks.size(), 2u);
    EXPECT_EQ(toc.tracks[1]->start_lba, 1150);
    EXPECT_EQ(toc.tracks[1]->length, 1850);
}

// Drives no database row names, ATAPI and SCSI-3, answering the full table of contents in
// binary or in BCD, give the table the default reader gives. Binary times are mostly valid
// BCD: the lead-out of the 1,647-sector disc, 0:23:72, is 00 17 48 in binary, which read as
// BCD is 0:17:48 (LBA 1,173), so the reader must learn the encoding from the drive itself.
TEST(MmcReader, UnknownDrivesReadTheTableOfTheDefaultReader) {
    ScratchDir dir;
    const fs::path data = dir / "data.vdisc";
    MakePressedDisc(data, {{0, 1647}}, {{1, TrackMode::kMode1, false, 0, 1647, 0, 0}});
    struct Case {
        const char* name;
        bool atapi;
        bool bcd;
    };
    const Case cases[] = {
        {"ATAPI, binary", true, false},
        {"ATAPI, BCD", true, true},
        {"SCSI-3, binary", false, false},
        {"SCSI-3, BCD", false, true},
    };
    // Each disc is read once through a reader for a database-known drive, and that table is the
    // reference for all four unknown-drive cases.
    for (const fs::path& disc : {data, MixedModeDisc(dir)}) {
        auto reference_rig = OpenRig(ReaderProfile(), disc);
        drives::CScsi3MmcReader reference(*reference_rig.unit);
        const Toc expected = ReadToc(reference);
        ASSERT_EQ(expected.status, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + disc.filename().string());
            emu::VirtualDriveProfile profile = ReaderProfile(c.atapi);
            // The new product name takes the drive out of the database, which the assertion below
            // checks; ansi_version 0 or 3 goes with the ATAPI or SCSI-3 profile.
            profile.product = "VIRTUAL READER";
            profile.ansi_version = c.atapi ? 0 : 3;
            profile.toc_times_bcd = c.bcd;
            auto rig = OpenRig(profile, disc);
            ASSERT_FALSE(rig.unit->KnownToDatabase());
            // ATAPI units get class 5 and SCSI-3 units class 6, the same class the registry test
            // below sees for the plain reader profile.
            rig.unit->SetDriveClass(c.atapi ? 5 : 6);
            std::unique_ptr<drives::CMmcReader> reader;
            if (c.atapi) reader = std::make_unique<drives::CAtapiMmcReader>(*rig.unit);
            else reader = std::make_unique<drives::CScsi3MmcReader>(*rig.unit);
            const Toc toc = ReadToc(*reader);
            ASSERT_EQ(toc.status, 0);
            // The reader must end up with the encoding the drive really uses, whether it started
            // from a BCD guess or not.
            EXPECT_EQ(reader->TimesInBcd(), c.bcd);
            ASSERT_EQ(toc.tracks.size(), expected.tracks.size());
            for (std::size_t i = 0; i < toc.tracks.size(); ++i) {
                EXPECT_EQ(toc.tracks[i]->start_lba, expected.tracks[i]->start_lba) << i;
                EXPECT_EQ(toc.tracks[i]->length, expected.tracks[i]->length) << i;
                EXPECT_EQ(toc.tracks[i]->track_type, expected.tracks[i]->track_type) << i;
            }
        }
    }
}

TEST(MmcReader, ReadSectorsSendsTheReadCdOfTheTrackType) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), XaTwoSessionDisc(dir));
    drives::CScsi3MmcReader reader(*rig.unit);
    const Toc toc = ReadToc(reader);
    ASSERT_EQ(toc.status, 0);

    // XA Mix: any sector type, whole sectors of 2352 bytes.
    ASSERT_EQ(reader.PrepareTrackRead(*toc.tracks[1]), 0);
    std::vector<std::uint8_t> buffer(3 * 2352);
    ASSERT_EQ(reader.ReadSectors(buffer.data(), 3, 12400), 0);
    auto cdb = rig.transport->cdbs_.back();
    EXPECT_EQ(cdb[1], 0x00);
    // Byte 1 at 0 accepts any sector type. Byte 9 asks for sync, header, subheader, user data and
    // EDC/ECC, so each sector arrives whole and the transfer is 3 * 2352 bytes.
    EXPECT_EQ(cdb[9], 0xF8);
    EXPECT_EQ(rig.transport->lengths_.back(), 3u * 2352);
    // Offset 15 is the mode byte after the 12-byte sync and 3-byte address; XA tracks carry mode
    // 2.
    EXPECT_EQ(buffer[15], 2);
    // In the second raw sector, user data starts after the 16-byte header and the 8-byte
    // subheader, at 2352 + 24, and holds the pattern of LBA 12401.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 2352 + 24, buffer.begin() + 2352 + 24 + 2048), UserPattern(12401));

    // Audio: CD-DA, user data.
    ASSERT_EQ(reader.PrepareTrackRead(*toc.tracks[2]), 0);
    // LBA 13600 lies in the audio track, which starts at 13550 after its pregap.
    ASSERT_EQ(reader.ReadSectors(buffer.data(), 2, 13600), 0);
    cdb = rig.transport->cdbs_.back();
    // Expected sector type 1 (CD-DA) sits in bits 2-4 of byte 1, giving 0x04; byte 9 = 0x10 asks
    // only for the 2352 bytes of audio.
    EXPECT_EQ(cdb[1], 0x04);
    EXPECT_EQ(cdb[9], 0x10);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 2352), AudioPattern(13600));

    // XA Form 1 cooked.
    CTrackEntry form1 = *toc.tracks[0];
    form1.track_type = tt::kXaForm1;
    ASSERT_EQ(reader.PrepareTrackRead(form1), 0);
    ASSERT_EQ(reader.ReadSectors(buffer.data(), 1, 7), 0);
    // Expected sector type 4, Mode 2 Form 1, in bits 2-4 of byte 1.
    EXPECT_EQ(rig.transport->cdbs_.back()[1], 4 << 2);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 2048), UserPattern(7));
}

TEST(MmcReader, Form2ReadIntoAnExactBufferIsAShortTransferNotAnOverrun) {
    // Form 2 user data is 2324 bytes a sector; the buffer is exactly that many bytes per
    // sector and the request never asks for more than it holds.
    ScratchDir dir;
    const fs::path file = dir / "f2.vdisc";
    {
        emu::DiscStatus status;
        auto disc = emu::VirtualDisc::CreatePressed(file, 500, status);
        ASSERT_TRUE(disc) << status.message;
        emu::SessionInfo s;
        s.format = emu::session_format::kCdRomXa;
        s.closed = true;
        // Session and track layout set by hand, because the pressed-disc helper is not used for
        // this single Form 2 track.
        s.leadInStart = -4650;
        s.leadOutStart = 500;
        emu::TrackInfo t;
        t.mode = TrackMode::kMode2;
        t.xa = true;
        t.length = 500;
        ASSERT_TRUE(disc->SetLayout({s}, {t}, emu::DiscState::kClosed).ok());
        cdformat::CSectorEncoder encoder;
        for (std::int32_t lba = 0; lba < 500; ++lba) {
            std::vector<std::uint8_t> sector(2352, 0);
            // Each sector's 2324 user bytes are its LBA's pattern, so the last sector read can be
            // matched by its address.
            const auto user = UserPattern(lba, 2324);
            std::memcpy(sector.data(), user.data(), user.size());
            cdformat::XaSubheader sh;
            sh.submode = cdformat::CSectorEncoder::kSubmodeForm2;
            encoder.Encode(sector.data(), lba, 1, cdformat::CSectorEncoder::kTypeXaForm2, sh);
            ASSERT_TRUE(disc->WriteSector(lba, sector.data(), nullptr).ok());
        }
    }
    auto rig = OpenRig(ReaderProfile(), file);
    drives::CScsi3MmcReader reader(*rig.unit);
    CTrackEntry entry;
    entry.track_number = 1;
    entry.track_type = tt::kXaForm2;
    ASSERT_EQ(reader.PrepareTrackRead(entry), 0);
    // 4 * 2324 = 9296 bytes, with no spare room for a raw-sized sector.
    std::vector<std::uint8_t> buffer(4 * 2324);
    ASSERT_EQ(reader.ReadSectors(buffer.data(), 4, 100), 0);
    EXPECT_EQ(rig.transport->lengths_.back(), 4u * 2324);
    // Expected sector type 5, Mode 2 Form 2, in bits 2-4 of byte 1.
    EXPECT_EQ(rig.transport->cdbs_.back()[1], 5 << 2);
    // The fourth sector, at offset 3 * 2324, is LBA 100 + 3 = 103.
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 3 * 2324, buffer.end()), UserPattern(103, 2324));
}

TEST(MmcReader, DataModeOfASectorFromTheRawHeader) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), XaTwoSessionDisc(dir));
    drives::CScsi3MmcReader reader(*rig.unit);
    int mode = 0;
    // 12400 is the first sector of the second-session XA track, so its raw header reports mode 2.
    ASSERT_EQ(reader.SectorDataModeSecondForm(12400, mode), 0);
    EXPECT_EQ(mode, 2);
    // An audio sector has no mode byte of 1 or 2.
    EXPECT_EQ(reader.SectorDataModeSecondForm(13600, mode), drives::drive_status::kUnexpectedDataMode);
    // READ HEADER through the base operation.
    ASSERT_EQ(reader.SectorDataMode(5, mode), 0);
    EXPECT_EQ(mode, 2);
}

TEST(MmcReader, ReadSpeedFactorsBecomeSetCdSpeed) {
    auto rig = OpenRig(RecorderProfile());
    drives::CScsi3MmcReader reader(*rig.unit);
    const struct {
        int factor;
        std::uint16_t read;
    } cases[] = {{1, 176}, {2, 353}, {4, 706}, {0, 0xFFFF}, {8, 0xFFFF}};
    for (const auto& c : cases) {
        ASSERT_EQ(reader.SetReadSpeed(c.factor), 0);
        const auto& cdb = rig.transport->cdbs_.back();
        // SET CD SPEED (0xBB) is a 12-byte block; bytes 2-3 carry the read speed and bytes 4-5 the
        // write speed, both big-endian.
        ASSERT_EQ(cdb.size(), 12u);
        EXPECT_EQ(cdb[0], 0xBB);
        EXPECT_EQ(Be16(&cdb[2]), c.read) << c.factor;
        EXPECT_EQ(Be16(&cdb[4]), 706u);  // the recorder's current write speed from page 2A
    }
    EXPECT_EQ(reader.CanReadTrackType(tt::kAudio), 1);
    // A plain reader writes nothing: write speed 0.
    auto plain = OpenRig(ReaderProfile());
    drives::CScsi3MmcReader plain_reader(*plain.unit);
    ASSERT_EQ(plain_reader.SetReadSpeed(2), 0);
    EXPECT_EQ(Be16(&plain.transport->cdbs_.back()[4]), 0u);
}

TEST(MmcReader, NoDiscAndDiscChangeThroughTheBaseOperations) {
    ScratchDir dir;
    const fs::path disc = MixedModeDisc(dir);
    auto rig = OpenRig(ReaderProfile());
    drives::CScsi3MmcReader reader(*rig.unit);
    int sleeps = 0;
    // The injected sleeper counts the waits between retries in place of real delays.
    reader.SetSleeper([&](std::chrono::milliseconds) { ++sleeps; });
    EXPECT_EQ(reader.TestUnitReady(2), drives::drive_status::kNotReady);
    // A retry count of 2 leads to three sleeps on a tray with no disc; the count of 1 below leads
    // to one.
    EXPECT_EQ(sleeps, 3);
    EXPECT_NE(ReadToc(reader).status, 0);
    EXPECT_EQ(rig.unit->SenseKey(), 2);
    // Sense key 2 with ASC 0x3A is NOT READY with no medium present, left on the unit by the
    // failed table read.
    EXPECT_EQ(rig.unit->Asc(), 0x3A);

    // A new disc: the first command meets UNIT ATTENTION, a retry finds the drive ready.
    ASSERT_TRUE(rig.Media().InsertDisc(disc, true).ok());
    sleeps = 0;
    EXPECT_EQ(reader.TestUnitReady(1), 0);
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(ReadToc(reader).status, 0);

    // Eject through the base operation opens the tray; load takes the disc back in, and
    // once the disc has been taken out by hand, closes the tray empty.
    ASSERT_EQ(reader.LoadOrEject(false), 0);
    EXPECT_FALSE(rig.Media().HasDisc());
    ASSERT_EQ(reader.LoadOrEject(true), 0);
    EXPECT_TRUE(rig.Media().HasDisc());
    // The disc is ejected again and then pulled out by hand, so the following load closes an empty
    // tray and the unit is not ready.
    ASSERT_EQ(reader.LoadOrEject(false), 0);
    rig.Media().Eject();
    ASSERT_EQ(reader.LoadOrEject(true), 0);
    EXPECT_EQ(reader.TestUnitReady(0), drives::drive_status::kNotReady);
}

// --- the CD-R/RW readers on the virtual recorder --------------------------------------

class RecorderReader : public ::testing::Test {
protected:
    // Every recorder test starts on its own blank disc, so the tracks one test writes never reach
    // another.
    void SetUp() override { rig_ = OpenRig(RecorderProfile(), MakeBlankDisc(dir_ / "blank.vdisc")); }
    ScratchDir dir_;
    DriveRig rig_;
};

TEST_F(RecorderReader, BlankDiscHasNoTracks) {
    drives::CMmcRecorderReader reader(*rig_.unit, false);
    int first = -1, last = -1;
    ASSERT_EQ(reader.FirstAndLastTrack(first, last), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
    std::int32_t capacity = -1;
    ASSERT_EQ(reader.ReadCapacity(capacity), 0);
    EXPECT_EQ(capacity, 0);
    // With no track written there is no table to read, so the read must fail rather than return an
    // empty list.
    EXPECT_NE(ReadToc(reader).status, 0);
}

TEST_F(RecorderReader, TracksOfAnUnfinishedSessionAreAdded) {
    ASSERT_EQ(WriteTaoTrack(*rig_.unit, {true, 8, 300}, true, false), 0);
    // WriteTaoTrack returns the start LBA. The second track starts at 300 + 150 = 450 and the
    // capacity below is 450 + 400 = 850.
    ASSERT_EQ(WriteTaoTrack(*rig_.unit, {false, 0, 400}, true, false), 450);
    drives::CMmcRecorderReader reader(*rig_.unit, false);
    const Toc toc = ReadToc(reader);
    ASSERT_EQ(toc.status, 0);
    ASSERT_EQ(toc.tracks.size(), 2u);
    EXPECT_EQ(toc.tracks[0]->track_type, tt::kMode1);
    EXPECT_EQ(toc.tracks[0]->length, 300);
    EXPECT_EQ(toc.tracks[1]->track_type, tt::kAudio);
    EXPECT_EQ(toc.tracks[1]->start_lba, 450);
    EXPECT_EQ(toc.tracks[1]->length, 400);
    // Neither track's session is closed, so the disc stays appendable and reports 2.
    EXPECT_EQ(reader.DiscState(), 2);
    std::int32_t capacity = 0;
    ASSERT_EQ(reader.ReadCapacity(capacity), 0);
    EXPECT_EQ(capacity, 850);
}

TEST_F(RecorderReader, ClosedTrackInASecondOpenSessionIsFoundAfterTheToc) {
    ASSERT_EQ(WriteTaoTrack(*rig_.unit, {true, 8, 300}, true, false), 0);
    ASSERT_TRUE(CloseSession(*rig_.unit).Good());
    const std::int32_t second = WriteTaoTrack(*rig_.unit, {true, 8, 200}, true, false);
    // Closing the first session puts 11400 sectors between its last written sector at 300 and the
    // next session's first track, the same gap the pressed XA disc has between 1000 and 12400.
    ASSERT_EQ(second, 300 + 11400);
    drives::CMmcRecorderReader reader(*rig_.unit, false);
    const Toc toc = ReadToc(reader);
    ASSERT_EQ(toc.status, 0);
    ASSERT_EQ(toc.tracks.size(), 2u);
    EXPECT_EQ(toc.tracks[1]->track_number, 2);
    EXPECT_EQ(toc.tracks[1]->start_lba, second);
    EXPECT_EQ(toc.tracks[1]->length, 200);
    EXPECT_EQ(toc.tracks[1]->session, 2);
    EXPECT_EQ(toc.last, 2);
    EXPECT_EQ(reader.DiscState(), 2);  // the table of contents ends in a B0 with room
}

TEST_F(RecorderReader, SecondSessionStartAfterClosingIt) {
    ASSERT_EQ(WriteTaoTrack(*rig_.unit, {true, 8, 300}, true, false), 0);
    ASSERT_TRUE(CloseSession(*rig_.unit).Good());
    const std::int32_t second = WriteTaoTrack(*rig_.unit, {true, 8, 200}, true, false);
    ASSERT_TRUE(CloseSession(*rig_.unit).Good());
    // The same disc is read through both the SCSI-3 and the ATAPI forms of the recorder reader,
    // and both must find the second session at the start of its track.
    for (const bool atapi : {false, true}) {
        drives::CMmcRecorderReader reader(*rig_.unit, atapi);
        const Toc toc = ReadToc(reader);
        ASSERT_EQ(toc.status, 0);
        EXPECT_TRUE(reader.Multisession());
        EXPECT_EQ(reader.DiscState(), 2);  // still appendable: both sessions left it open
        std::int32_t start = 0;
        ASSERT_EQ(reader.StartOfLastSession(start), 0);
        EXPECT_EQ(start, second);
    }
}

TEST_F(RecorderReader, CatalogueNumberAndIsrcComeBackFromTheSubchannel) {
    // Two audio tracks; the write parameters carry the catalogue number, and an ISRC for track 1.
    for (const bool with_isrc : {true, false}) {
        // An 8-byte parameter header and a 52-byte write parameters page, whose length byte is 50
        // (52 minus the two header bytes). The 60-byte total is the list length sent in byte 8 of
        // the command below.
        std::vector<std::uint8_t> list(8 + 52, 0);
        std::uint8_t* p = list.data() + 8;
        p[0] = 0x05, p[1] = 50, p[2] = 0x01, p[15] = 150;
        // 0x80 marks the catalogue number as valid; its 13 characters follow at page offset 17.
        // The ISRC block at offset 32 is set the same way with 12 characters, only for the first
        // pass.
        p[16] = 0x80;
        std::memcpy(p + 17, "0012000000345", 13);
        if (with_isrc) {
            p[32] = 0x80;
            std::memcpy(p + 33, "USABC9900001", 12);
        }
        ASSERT_TRUE(Send(*rig_.unit, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, 0, list).Good());
        const Invisible t = InvisibleTrack(*rig_.unit);
        // Ten writes of 30 sectors each give a 300-sector audio track starting at the invisible
        // track's next writable address; the first pass becomes track 1, the second track 2.
        for (int chunk = 0; chunk < 10; ++chunk) {
            std::vector<std::uint8_t> audio(30 * 2352, static_cast<std::uint8_t>(chunk));
            ASSERT_TRUE(Send(*rig_.unit, Cdb10(0x2A, t.nwa + chunk * 30, 30), 0, audio).Good());
        }
        // Closes the track just written, by its number from the invisible-track query, before the
        // next pass changes the write parameters.
        ASSERT_TRUE(Send(*rig_.unit, {0x5B, 0, 0x01, 0, 0, static_cast<std::uint8_t>(t.track), 0, 0, 0, 0}).Good());
    }
    ASSERT_TRUE(CloseSession(*rig_.unit).Good());
    drives::CScsi3MmcReader reader(*rig_.unit);
    std::string text;
    ASSERT_EQ(reader.ReadCatalogueNumber(text), 0);
    EXPECT_EQ(text, "0012000000345");
    // READ SUB-CHANNEL with the Q bit (0x40) and format 2, the media catalogue number, with a
    // 24-byte allocation.
    EXPECT_EQ(rig_.transport->cdbs_.back(), (std::vector<std::uint8_t>{0x42, 0, 0x40, 0x02, 0, 0, 0, 0, 24, 0}));
    ASSERT_EQ(reader.ReadTrackIsrc(1, text), 0);
    EXPECT_EQ(text, "USABC9900001");
    ASSERT_EQ(reader.ReadTrackIsrc(2, text), 0);
    // Track 2 was written after the ISRC block was dropped, so the reader answers success with an
    // empty string.
    EXPECT_EQ(text, "");
    EXPECT_NE(reader.ReadTrackIsrc(3, text), 0);  // no such track
}

TEST(MmcReader, DiscWithoutCatalogueNumberReportsNone) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), MixedModeDisc(dir));
    drives::CScsi3MmcReader reader(*rig.unit);
    // Seeded with "x" so the test can tell that the reader cleared the string rather than leaving
    // it untouched.
    std::string text = "x";
    ASSERT_EQ(reader.ReadCatalogueNumber(text), 0);
    EXPECT_EQ(text, "");
}

TEST(ReaderRegistry, UnitsBindTheMmcReaders) {
    // Registers the reader families before any unit opens, so opening the unit can pick a reader
    // by its drive class.
    drives::RegisterReaderFamilies();
    ScratchDir dir;
    const struct {
        emu::VirtualDriveProfile profile;
        int drive_class;
    } cases[] = {{ReaderProfile(), 6}, {RecorderProfile(), 2005}};
    for (const auto& c : cases) {
        auto drive = std::make_shared<emu::CMmcVirtualDrive>(c.profile, MixedModeDisc(dir));
        devices::CCDROMUnit unit(16, std::make_unique<DirectTransport>(drive));
        ASSERT_TRUE(unit.OpenByAddress(devices::CSCSIAddress(0, 0, 0, 0)));
        EXPECT_EQ(unit.DriveClass(), c.drive_class);
        auto* reader = dynamic_cast<drives::CMmcReader*>(unit.Reader());
        ASSERT_NE(reader, nullptr);
        CCDDrive::TrackList tracks;
        int first = 0, last = 0, type = 0;
        EXPECT_EQ(reader->ReadTableOfContents(tracks, first, last, type), 0);
        EXPECT_EQ(tracks.size(), 10u);
        // Deletes the disc file so the next pass's MixedModeDisc writes it afresh at the same
        // path.
        fs::remove(dir / "mixed.vdisc");
    }
}

}  // namespace
}  // namespace vantrel::testing
