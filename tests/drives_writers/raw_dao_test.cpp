// Raw Disc-At-Once with host-made P-Q subcode (drive class 2003) against the virtual recorder
// of that class: the generator's lead-in table, Q, P and CRC; a whole pass from the first
// lead-in block through the lead-out; and the disc it leaves, compared with the disc the cue
// sheet path of the generic MMC recorder writes for the same layout.
#include <gtest/gtest.h>

#include "cdformat/subcode.h"
#include "devices/drive_database.h"
#include "drives/writers/lead_area.h"
#include "drives/writers/raw_pq_writer.h"
#include "emu/disc/disc_export.h"
#include "tests/drives_writers/dao_layout.h"
#include "tests/drives_writers/writer_fixture.h"
#include "tests/support/cd_info.h"
#include "tests/support/lead_pass_feed.h"
#include "tests/support/outside_tools.h"

namespace vantrel::testing {
namespace {

namespace sc = cdformat::subcode;
using drives::CPqSubcodeGenerator;

// The two tracks of the track layout example: 150 sectors of gap and 300 of audio, then 300
// of audio without a gap.
const std::vector<LayoutTrack> kExample = {{0, 150, 300, {}, ""}, {0, 0, 300, {}, ""}};

sc::QFrame QOf(const std::vector<std::uint8_t>& blocks, std::size_t i) {
    sc::QFrame q{};
    std::memcpy(q.data(), &blocks[i * CPqSubcodeGenerator::kBlockSize + 2352], q.size());
    return q;
}
bool POf(const std::vector<std::uint8_t>& blocks, std::size_t i) {
    return blocks[i * CPqSubcodeGenerator::kBlockSize + 2352 + 15] == 0x80;
}

std::vector<std::uint8_t> Encode(CPqSubcodeGenerator& g, std::uint32_t count, std::int32_t lba, int type, bool lead_in) {
    std::vector<std::uint8_t> buffer(std::size_t{count} * CPqSubcodeGenerator::kBlockSize, 0);
    EXPECT_TRUE(g.EncodeBlocks(buffer.data(), count, lba, type, lead_in));
    return buffer;
}

TEST(PqSubcodeGenerator, LeadInTableCyclesWithItsOwnRunningTime) {
    CPqSubcodeGenerator g;
    ASSERT_TRUE(g.Prepare(4, CueListFor(kExample), {}, true));
    ASSERT_EQ(g.LeadInTable().size(), 15u);
    const std::int32_t first = -11475 - 150;  // a lead-in of 11,475 blocks
    const auto blocks = Encode(g, 16, first, 0, true);
    // Track 1 at 00:02:00, track 2 at 00:06:00 (LBA 300), A0/A1/A2, each three times.
    const std::uint8_t points[] = {0x01, 0x02, 0xA0, 0xA1, 0xA2};
    for (std::size_t i = 0; i < 16; ++i) {
        const sc::QFrame q = QOf(blocks, i);
        EXPECT_EQ(q[2], points[(i % 15) / 3]) << i;
        EXPECT_EQ(sc::ToBcd(sc::LbaToAbsoluteMsf(first + static_cast<std::int32_t>(i)).frames), q[5]) << i;
        EXPECT_FALSE(POf(blocks, i));
        EXPECT_TRUE(sc::QCrcReflectedValid(q)) << i;
    }
    EXPECT_EQ(QOf(blocks, 0)[3], 0x97);  // 97:27:00
    EXPECT_EQ(QOf(blocks, 0)[4], 0x27);
    EXPECT_EQ(QOf(blocks, 3)[7], 0x00);  // track 2 at 00:06:00
    EXPECT_EQ(QOf(blocks, 3)[8], 0x06);
    EXPECT_EQ(QOf(blocks, 12)[7], 0x00);  // lead-out at 00:10:00 (LBA 600)
    EXPECT_EQ(QOf(blocks, 12)[8], 0x10);
}

// A track without an index 1 mark after its record: the table holds fewer entries than three
// per track, and the lead-in must cycle through those it holds, never through empty ones.
TEST(PqSubcodeGenerator, LeadInNeverCarriesAnUnfilledEntry) {
    CueList cues = CueListFor(kExample);
    std::erase_if(cues, [](const CCueRecord& r) { return r.kind == CCueRecord::kIndex && r.track_number == 2; });
    CPqSubcodeGenerator g;
    ASSERT_TRUE(g.Prepare(4, cues, {}, true));
    const std::size_t size = g.LeadInTable().size();
    const auto blocks = Encode(g, static_cast<std::uint32_t>(2 * 15), -1000, 0, true);
    for (std::size_t i = 0; i < 2 * 15; ++i) EXPECT_NE(QOf(blocks, i)[2], 0) << "block " << i << " of a table of " << size;
}

TEST(PqSubcodeGenerator, ProgramAreaAndLeadOutQAndP) {
    CPqSubcodeGenerator g;
    ASSERT_TRUE(g.Prepare(4, CueListFor(kExample), {}, false));
    // The gap counts down 00:02:00 .. 00:00:01; index 1 starts at 00:00:00.
    auto gap = Encode(g, 151, -150, 0, false);
    EXPECT_EQ((std::array<int, 3>{QOf(gap, 0)[2], QOf(gap, 0)[4], QOf(gap, 0)[5]}), (std::array<int, 3>{0, 0x02, 0}));
    EXPECT_EQ((std::array<int, 3>{QOf(gap, 149)[2], QOf(gap, 149)[4], QOf(gap, 149)[5]}), (std::array<int, 3>{0, 0, 1}));
    EXPECT_EQ((std::array<int, 3>{QOf(gap, 150)[2], QOf(gap, 150)[4], QOf(gap, 150)[5]}), (std::array<int, 3>{1, 0, 0}));
    EXPECT_TRUE(POf(gap, 0));
    EXPECT_FALSE(POf(gap, 150));
    // P is set in the last 224 blocks before the lead-out although the index is 1.
    auto tail = Encode(g, 2, 600 - 225, 0, false);
    EXPECT_FALSE(POf(tail, 0));
    EXPECT_TRUE(POf(tail, 1));
    EXPECT_EQ(QOf(tail, 1)[1], 0x02);
    // Lead-out: clear for 225 blocks, then set for 38 and clear for 37.
    auto lead_out = Encode(g, 225 + 150, 600, 0, false);
    for (std::size_t i = 0; i < 225 + 150; ++i) {
        const bool expected = i >= 225 && (i - 225) % 75 < 38;
        EXPECT_EQ(POf(lead_out, i), expected) << i;
    }
    EXPECT_EQ(QOf(lead_out, 0)[1], 0xAA);
    EXPECT_EQ(QOf(lead_out, 75)[4], 0x01);
}

// The host's CRC form is not the disc's: a reader checking Q rejects it.
TEST(PqSubcodeGenerator, CrcIsTheHostFormNotTheDiscForm) {
    CPqSubcodeGenerator g;
    ASSERT_TRUE(g.Prepare(4, CueListFor(kExample), {}, false));
    const auto blocks = Encode(g, 1, 10, 0, false);
    sc::QFrame q = QOf(blocks, 0);
    EXPECT_TRUE(sc::QCrcReflectedValid(q));
    EXPECT_FALSE(sc::QCrcValid(q));
    sc::SetQCrc(q);
    EXPECT_TRUE(sc::QCrcValid(q));
}

emu::VirtualDriveProfile RawPqProfile() {
    emu::VirtualDriveProfile p;
    p.family = emu::kRawPqFamily;
    p.vendor = "HP";
    p.product = "CD-Writer+ 7200";
    p.ansi_version = 0;
    return p;
}

struct RawRig {
    DriveRig rig;
    std::unique_ptr<drives::CDriveObject> object;
    drives::CRawPqWriter* writer = nullptr;
};

RawRig OpenRawWriter(const fs::path& disc) {
    RawRig w;
    w.rig = OpenRig(RawPqProfile(), disc);
    EXPECT_EQ(w.rig.unit->DriveClass(), devices::drive_class::kHpCdWriterPlus7200);
    w.object = drives::CreateDriveObject(drives::DriveObjectRole::kWriter, w.rig.unit->DriveClass(), *w.rig.unit);
    w.writer = dynamic_cast<drives::CRawPqWriter*>(w.object.get());
    EXPECT_NE(w.writer, nullptr);
    return w;
}

drives::WriteResult WriteRaw(RawRig& w, const std::vector<LayoutTrack>& tracks, int toc_type) {
    CueList cues = CueListFor(tracks);
    std::int32_t program = 0;
    for (const auto& r : cues)
        if (r.kind == CCueRecord::kTrackStart) program += r.length;
    const std::int32_t lead_out_lba = cues.front().lba + program;
    // The lead-in and lead-out sources have writers of their own, each with its generator.
    drives::CRawPqWriter lead_in_writer(*w.rig.unit), lead_out_writer(*w.rig.unit);
    drives::LeadAreaPlan lead_in, lead_out;
    EXPECT_EQ(drives::PlanLeadArea(lead_in_writer, true, toc_type, cues, {}, lead_in), drives::LeadAreaError::kNone);
    EXPECT_EQ(drives::PlanLeadArea(lead_out_writer, false, toc_type, cues, {}, lead_out), drives::LeadAreaError::kNone);
    EXPECT_EQ(lead_in.sectors, 11475);
    EXPECT_EQ(lead_out.sectors, 6750);
    drives::InsertLeadRecord(cues, lead_in);
    drives::InsertLeadRecord(cues, lead_out);
    LeadPassFeed feed(lead_in_writer, lead_in, drives::LeadAreaPlan{}, -150 - lead_in.sectors, lead_out_lba,
                      CPqSubcodeGenerator::kBlockSize, PassFeed(tracks, 24, CPqSubcodeGenerator::kBlockSize));
    LeadPassFeed out_feed(lead_out_writer, drives::LeadAreaPlan{}, lead_out, 0, lead_out_lba,
                          CPqSubcodeGenerator::kBlockSize, ChunkFeed(1));
    // One feed through the whole pass: the lead-in, the program, then the lead-out.
    struct Chain : drives::CWriteFeed {
        drives::CWriteFeed& a;
        drives::CWriteFeed& b;
        bool first_over = false;
        Chain(drives::CWriteFeed& x, drives::CWriteFeed& y) : a(x), b(y) {}
        bool NextChunk(int t, drives::WriteChunk& c) override {
            if (!first_over && a.NextChunk(t, c)) return true;
            first_over = true;
            return b.NextChunk(t, c);
        }
        void ReleaseChunk(drives::WriteChunk& c) override { (first_over ? b : a).ReleaseChunk(c); }
    } chain(feed, out_feed);
    drives::DaoParameters p;
    p.toc_type = toc_type;
    return drives::RunDiscAtOnce(*w.writer, p, cues, chain);
}

std::unique_ptr<emu::VirtualDisc> OpenDisc(const fs::path& path) {
    emu::DiscStatus status;
    auto disc = emu::VirtualDisc::Open(path, emu::VirtualDisc::OpenMode::kReadOnly, status);
    EXPECT_TRUE(disc) << status.message;
    return disc;
}

TEST(RawDiscAtOnce, ExampleLayoutGivesTheDiscOfTheCueSheetPath) {
    ScratchDir dir;
    // The raw pass on the class 2003 recorder.
    RawRig raw = OpenRawWriter(MakeBlankDisc(dir / "raw.vdisc", emu::DiscKind::kCdr74));
    ASSERT_NE(raw.writer, nullptr);
    const drives::WriteResult r = WriteRaw(raw, kExample, 4);
    ASSERT_TRUE(r.ok()) << static_cast<int>(r.failure) << " status " << r.status << " " << r.report.error_line;
    // The first write went to the first lead-in block: -(lead-in length) - 150.
    bool found = false;
    for (const auto& cdb : raw.rig.transport->cdbs_)
        if (cdb[0] == 0x2A && !found) {
            found = true;
            EXPECT_EQ(static_cast<std::int32_t>((cdb[2] << 24) | (cdb[3] << 16) | (cdb[4] << 8) | cdb[5]), -11625);
            EXPECT_EQ(cdb.size(), 12u);
        }
    raw.rig.Media().Eject();

    // The cue sheet path of the generic MMC recorder.
    WriterRig cue = OpenWriter(MakeBlankDisc(dir / "cue.vdisc", emu::DiscKind::kCdr74));
    ChunkFeed feed = PassFeed(kExample);
    drives::DaoParameters p;
    p.toc_type = 4;
    ASSERT_TRUE(drives::RunDiscAtOnce(*cue.writer, p, CueListFor(kExample), feed).ok());
    cue.Media().Eject();

    auto a = OpenDisc(dir / "raw.vdisc");
    auto b = OpenDisc(dir / "cue.vdisc");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->State(), emu::DiscState::kClosed);
    EXPECT_EQ(a->LeadOut(), b->LeadOut());
    const auto ta = a->Tracks(), tb = b->Tracks();
    ASSERT_EQ(ta.size(), tb.size());
    for (std::size_t i = 0; i < ta.size(); ++i) {
        EXPECT_EQ(ta[i].number, tb[i].number);
        EXPECT_EQ(ta[i].pregapStart, tb[i].pregapStart) << "track " << i + 1;
        EXPECT_EQ(ta[i].start, tb[i].start) << "track " << i + 1;
        EXPECT_EQ(ta[i].length, tb[i].length) << "track " << i + 1;
        EXPECT_EQ(ta[i].indexes, tb[i].indexes) << "track " << i + 1;
        EXPECT_EQ(ta[i].control, tb[i].control) << "track " << i + 1;
        EXPECT_EQ(ta[i].mode, tb[i].mode) << "track " << i + 1;
    }
    // Every sector: the same main bytes, a Q that a reader accepts and that names the same
    // track, index and absolute time. (The relative time in a gap counts down to 1 in the
    // host's Q and to 0 in the recorder's own.)
    std::vector<std::uint8_t> ma(2352), mb(2352), sa(96), sb(96);
    for (std::int32_t lba = -150; lba < a->LeadOut() + 100; ++lba) {
        ASSERT_TRUE(a->ReadSector(lba, ma.data(), sa.data()).ok()) << lba;
        ASSERT_TRUE(b->ReadSector(lba, mb.data(), sb.data()).ok()) << lba;
        if (lba < a->LeadOut()) {
            ASSERT_EQ(ma, mb) << "LBA " << lba;
        }
        const sc::QFrame qa = sc::ExtractQ(sa.data()), qb = sc::ExtractQ(sb.data());
        ASSERT_TRUE(sc::QCrcValid(qa)) << "LBA " << lba;
        if ((qa[0] & 0x0F) != 1 || (qb[0] & 0x0F) != 1) continue;
        ASSERT_EQ(Slice(std::vector<std::uint8_t>(qa.begin(), qa.end()), 0, 3),
                  Slice(std::vector<std::uint8_t>(qb.begin(), qb.end()), 0, 3)) << "LBA " << lba;
        ASSERT_EQ(Slice(std::vector<std::uint8_t>(qa.begin(), qa.end()), 7, 3),
                  Slice(std::vector<std::uint8_t>(qb.begin(), qb.end()), 7, 3)) << "LBA " << lba;
    }

    // An outside reader of the exported disc sees the tracks and lead-out the Q gave.
    if (!test_process::RequireTool("cd-info")) return;
    const auto raw_cue = dir / "raw.cue";
    ASSERT_TRUE(emu::ExportCue(*a, raw_cue).ok());
    const test_process::CdInfoListing listed = test_process::ListWithCdInfo(raw_cue);
    ASSERT_EQ(listed.tracks.size(), ta.size() + 1) << listed.output;
    for (std::size_t i = 0; i < ta.size(); ++i) {
        EXPECT_EQ(listed.tracks[i].number, ta[i].number) << listed.output;
        EXPECT_EQ(listed.tracks[i].lsn, ta[i].start) << listed.output;
        EXPECT_EQ(listed.tracks[i].type, "audio") << listed.output;
    }
    EXPECT_EQ(listed.tracks.back().lsn, a->LeadOut()) << listed.output;
}

// A disc that is not blank would give a lead-in reaching back over what is written: the
// writer refuses before anything is sent.
TEST(RawDiscAtOnce, DiscThatIsNotBlankIsRefused) {
    ScratchDir dir;
    RawRig raw = OpenRawWriter(MakeBlankDisc(dir / "raw.vdisc", emu::DiscKind::kCdr74));
    ASSERT_TRUE(WriteRaw(raw, kExample, 4).ok());
    std::int32_t size = -1;
    EXPECT_EQ(raw.writer->LeadInSize(size), 1000);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(raw.writer->BeginDiscAtOnce(4, CueListFor(kExample), {}, false), 1000);
}

// Operation 28 with room for 2352 bytes a sector (what the lead sources of the writing
// operation give) cannot take 2368-byte blocks: refused, nothing written past the room.
TEST(RawDiscAtOnce, EncodeWithoutRoomForTheBlocksIsRefused) {
    ScratchDir dir;
    RawRig raw = OpenRawWriter(MakeBlankDisc(dir / "raw.vdisc", emu::DiscKind::kCdr74));
    ASSERT_EQ(raw.writer->PrepareLeadGeneration(4, CueListFor(kExample), {}, true), 0);
    std::vector<std::uint8_t> buffer(2 * 2352 + 64, 0xEE);
    EXPECT_EQ(raw.writer->EncodeSectors(buffer.data(), 2, -1000, 0, true), 1506);
    EXPECT_EQ(raw.writer->EncodeDaoBlocks(buffer.data(), 2 * 2352, 2, -1000, 0, true), 1506);
    for (std::size_t i = 2 * 2352; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
    buffer.resize(2 * CPqSubcodeGenerator::kBlockSize);
    EXPECT_EQ(raw.writer->EncodeDaoBlocks(buffer.data(), buffer.size(), 2, -1000, 0, true), 0);
}

}  // namespace
}  // namespace vantrel::testing
