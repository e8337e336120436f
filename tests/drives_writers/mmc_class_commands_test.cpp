// The command blocks by which MMC-derived classes differ from their family's writer, as the
// virtual drive of their family receives them: class 2003's Track-At-Once (WRITE(10) in a
// 12-byte packet, page 5 without a pre-emphasis bit, 2332-byte Form 2 blocks) and class
// 2007's page 5 lengths, 12-byte SEND CUE SHEET, vendor write and its bounded end of
// Disc-At-Once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "drives/writers/raw_pq_writer.h"
#include "drives/writers/vendor_write_mmc_writer.h"
#include "tests/drives_writers/dao_layout.h"
#include "tests/support/writer_family_fixture.h"

namespace vantrel::testing {
namespace {

namespace ws = drives::writer_status;
using drives::CTrackEntry;

// Each target gives the drive class number, the virtual family, and the INQUIRY vendor and product
// strings that OpenClass expects the rig to be recognised by.
const FamilyTarget kRawPq{2003, "mmc-raw-pq", "HP", "CD-Writer+ 7200", 0};
const FamilyTarget kVendorWrite{2007, "mmc-vendor-write", "HP", "CD-Writer+ 8100", 0};

// Holds one class under test: the rig, the drive object that owns the writer, a non-owning
// downcast pointer to that writer, and every pause the writer asked its sleeper for.
struct ClassRig {
    DriveRig rig;
    std::unique_ptr<drives::CDriveObject> object;
    drives::CMmcWriter* writer = nullptr;
    std::vector<std::chrono::milliseconds> pauses;

    // Searches newest first. If the opcode was never sent, it returns a static empty vector, so
    // callers check the size before indexing.
    const std::vector<std::uint8_t>& LastCdb(std::uint8_t op) const {
        static const std::vector<std::uint8_t> none;
        for (auto it = rig.transport->cdbs_.rbegin(); it != rig.transport->cdbs_.rend(); ++it)
            if (!it->empty() && (*it)[0] == op) return *it;
        return none;
    }
    // lengths_ runs parallel to cdbs_, so the same index gives that command's transfer length.
    // Returns 0 when the opcode never went out.
    std::uint32_t LastLength(std::uint8_t op) const {
        const auto& cdbs = rig.transport->cdbs_;
        for (std::size_t i = cdbs.size(); i-- > 0;)
            if (!cdbs[i].empty() && cdbs[i][0] == op) return rig.transport->lengths_[i];
        return 0;
    }
    int Count(std::uint8_t op) const {
        int n = 0;
        for (const auto& cdb : rig.transport->cdbs_) n += !cdb.empty() && cdb[0] == op;
        return n;
    }
};

// The ClassRig is heap-allocated so the pointer the sleeper captures stays valid after the
// unique_ptr moves to the caller. Pauses are recorded instead of slept.
std::unique_ptr<ClassRig> OpenClass(const FamilyTarget& target, const fs::path& disc) {
    auto c = std::make_unique<ClassRig>();
    c->rig = OpenRig(ProfileOf(target), MakeBlankDisc(disc, emu::DiscKind::kCdr74));
    EXPECT_EQ(c->rig.unit->DriveClass(), target.drive_class);
    c->object = drives::CreateDriveObject(drives::DriveObjectRole::kWriter, c->rig.unit->DriveClass(), *c->rig.unit);
    c->writer = dynamic_cast<drives::CMmcWriter*>(c->object.get());
    EXPECT_NE(c->writer, nullptr);
    if (c->writer != nullptr) {
        ClassRig* self = c.get();
        c->writer->SetSleeper([self](std::chrono::milliseconds d) { self->pauses.push_back(d); });
    }
    return c;
}

// Reads a big-endian unsigned value. Callers cast to int32 where the field is a signed LBA, so
// 0xFFFFFF6A reads back as -150.
std::uint32_t Be32At(const std::vector<std::uint8_t>& v, std::size_t at) {
    return (std::uint32_t{v[at]} << 24) | (std::uint32_t{v[at + 1]} << 16) | (std::uint32_t{v[at + 2]} << 8) | v[at + 3];
}

TEST(Class2003TrackAtOnce, Write10InATwelveBytePacketAndPage5WithoutPreEmphasis) {
    struct Case {
        int type;
        bool pre_emphasis;
        std::uint8_t track_mode, block_type;
        std::uint32_t input_block, sent_block;
    };
    // Audio asks for pre-emphasis yet expects track mode 0, because this class leaves that bit out
    // of page 5. Form 2 takes 2324-byte input blocks and sends 2332-byte blocks of type 13, so 3
    // blocks send 6996 bytes.
    const Case cases[] = {
        {drives::track_type::kAudio, true, 0, 0, 2352, 2352},
        {drives::track_type::kMode1, false, 4, 8, 2048, 2048},
        {drives::track_type::kXaForm2, false, 4, 13, 2324, 2332},
    };
    for (const Case& c : cases) {
        const std::string what = "type " + std::to_string(c.type);
        ScratchDir dir;
        auto w = OpenClass(kRawPq, dir / "disc.vdisc");
        ASSERT_EQ(w->writer->SetSessionParameters(0, 2), 0) << what;
        CTrackEntry entry;
        entry.track_type = c.type;
        std::int32_t start = -1;
        // start begins at -1, so a BeginTrack that never fills it fails the LBA check below.
        ASSERT_EQ(w->writer->BeginTrack(entry, 2, start, c.pre_emphasis), 0) << what;
        const auto page = w->rig.Media().WriteParametersPage();
        EXPECT_EQ(page[3] & 0x0F, c.track_mode) << what;
        EXPECT_EQ(page[4] & 0x0F, c.block_type) << what;
        std::vector<std::uint8_t> data(std::size_t{c.input_block} * 3, 0x33);
        EXPECT_EQ(w->writer->WriteSectors(data.data(), 3, start, static_cast<std::uint32_t>(data.size()), c.type), 0)
            << what;
        const auto& cdb = w->LastCdb(0x2A);
        // WRITE(10) is padded to a 12-byte packet, with the LBA in bytes 2-5 and the block count
        // in bytes 7-8, here 0 and 3.
        ASSERT_EQ(cdb.size(), 12u) << what;
        EXPECT_EQ(static_cast<std::int32_t>(Be32At(cdb, 2)), start) << what;
        EXPECT_EQ(cdb[7], 0) << what;
        EXPECT_EQ(cdb[8], 3) << what;
        EXPECT_EQ(w->LastLength(0x2A), 3 * c.sent_block) << what;
        EXPECT_EQ(w->Count(0xAA), 0) << what;
    }
}

TEST(Class2007, FreeBlocksAfterPage5IsSetToTrackAtOnce) {
    ScratchDir dir;
    auto w = OpenClass(kVendorWrite, dir / "disc.vdisc");
    // Disc-At-Once sets page 5's write type nibble to 2. FreeBlocks must set it back to 1 before
    // asking for track information.
    ASSERT_EQ(w->writer->BeginDiscAtOnce(0, CueListFor(AdvancedLayout()), {}, false), 0);
    ASSERT_EQ(w->rig.Media().WriteParametersPage()[2] & 0x0F, 2);
    std::int32_t blocks = 0;
    ASSERT_EQ(w->writer->FreeBlocks(blocks), 0);
    EXPECT_GT(blocks, 0);
    EXPECT_EQ(w->rig.Media().WriteParametersPage()[2] & 0x0F, 1);
    // Page 5 went back before the track information was asked for, 60 bytes long.
    const auto& cdbs = w->rig.transport->cdbs_;
    // select ends on the last MODE SELECT (0x55). track_info ends on the first READ TRACK
    // INFORMATION (0x52) seen after any select. The assertion therefore needs the last select to
    // come before that request.
    std::size_t select = cdbs.size(), track_info = cdbs.size();
    for (std::size_t i = 0; i < cdbs.size(); ++i) {
        if (cdbs[i][0] == 0x55) select = i;
        if (cdbs[i][0] == 0x52 && track_info == cdbs.size() && select != cdbs.size()) track_info = i;
    }
    ASSERT_LT(select, track_info);
    // Sixty bytes is the 8-byte mode header, the 2-byte page header and a page length of 50.
    EXPECT_EQ(w->rig.transport->lengths_[select], 60u);
}

TEST(Class2007, CueSheetPage5AndTheVendorWrite) {
    ScratchDir dir;
    auto w = OpenClass(kVendorWrite, dir / "disc.vdisc");
    ASSERT_EQ(w->writer->BeginDiscAtOnce(0, CueListFor(AdvancedLayout()), {}, false), 0);
    // Page 5 read with 56 bytes (after the 8-byte mode header), written with its page length
    // + 10.
    const auto& sense = w->LastCdb(0x5A);
    ASSERT_GE(sense.size(), 9u);
    // The MODE SENSE(10) allocation length in bytes 7-8 must be 8 + 56 = 64.
    EXPECT_EQ((sense[7] << 8) | sense[8], 8 + 56);
    const auto page = w->rig.Media().WriteParametersPage();
    // Page length plus 10: the 8 header bytes plus the page's own code and length bytes.
    EXPECT_EQ(w->LastLength(0x55), std::uint32_t{page[1]} + 10);
    // A 12-byte SEND CUE SHEET with the sheet's length in bytes 6-8.
    const auto& cue = w->LastCdb(0x5D);
    ASSERT_EQ(cue.size(), 12u);
    const std::uint32_t sheet = w->writer->LastCueSheet().size();
    // This 24-bit big-endian length must match both the stored sheet and the bytes actually sent.
    EXPECT_EQ((std::uint32_t{cue[6]} << 16) | (cue[7] << 8) | cue[8], sheet);
    EXPECT_EQ(w->LastLength(0x5D), sheet);

    // The vendor write: bytes 6-9 the bytes sent; XA sectors go whole (the cue sheet declares
    // them as whole sectors and operation 28 built them so).
    struct Case {
        int type;
        std::uint32_t length, sent;
    };
    // For the three XA types, two sectors go out as 2 × 2352 = 4704 bytes whatever length is
    // handed in.
    const Case cases[] = {{drives::track_type::kAudio, 2 * 2352, 2 * 2352},
                          {drives::track_type::kMode1, 2 * 2048, 2 * 2048},
                          {drives::track_type::kXaForm1, 2 * 2048, 2 * 2352},
                          {drives::track_type::kXaForm2, 2 * 2324, 2 * 2352},
                          {drives::track_type::kXaMix, 2 * 2332, 2 * 2352}};
    std::vector<std::uint8_t> data(2 * 2352, 0);
    for (const Case& c : cases) {
        // The status is not checked here, only the command block and the transfer length.
        w->writer->WriteDaoSectors(data.data(), 2, -150, c.length, c.type);
        const auto& cdb = w->LastCdb(0xE1);
        ASSERT_EQ(cdb.size(), 12u) << c.type;
        EXPECT_EQ(Be32At(cdb, 6), c.sent) << c.type;
        EXPECT_EQ(w->LastLength(0xE1), c.sent) << c.type;
    }
    // Every Disc-At-Once sector went by the vendor opcode 0xE1, none by WRITE(10) or WRITE(12).
    EXPECT_EQ(w->Count(0x2A) + w->Count(0xAA), 0);

    emu::FaultRule lost;
    lost.opcode = 0xE1;
    lost.sense = {0x03, 0x0C, 0x09};
    // With times = 1, only the next vendor write fails, and it must come back as the under-run
    // status.
    lost.times = 1;
    w->rig.drive->AddFault(lost);
    EXPECT_EQ(w->writer->WriteDaoSectors(data.data(), 2, -150, 2 * 2352, 0), ws::kBufferUnderrun);
}

// The end of Disc-At-Once asks for the disc information once a second until the drive
// answers; a drive that never does ends it after the bound (it used to be asked forever).
TEST(Class2007, EndOfDiscAtOnceWaitsASecondBetweenQuestionsWithinABound) {
    // With busy 3, three busy answers come before success, giving 4 polls and 3 pauses. With busy
    // -1 the fault never expires, so polling stops at kMaxBusyPolls, with one pause fewer and a
    // failing status.
    for (const int busy : {3, -1}) {
        ScratchDir dir;
        auto w = OpenClass(kVendorWrite, dir / "disc.vdisc");
        emu::FaultRule rule;
        rule.opcode = 0x51;
        rule.sense = {0x02, 0x04, 0x08};
        rule.times = busy;
        w->rig.drive->AddFault(rule);
        const int status = w->writer->FinishDiscAtOnce();
        const int polls = w->Count(0x51);
        const int expected_polls = busy < 0 ? drives::CMmcWriter::kMaxBusyPolls : busy + 1;
        EXPECT_EQ(polls, expected_polls) << busy;
        EXPECT_EQ(static_cast<int>(w->pauses.size()), expected_polls - 1) << busy;
        for (const auto pause : w->pauses) EXPECT_EQ(pause, std::chrono::milliseconds(1000)) << busy;
        if (busy < 0) {
            EXPECT_NE(status, 0);
        } else {
            EXPECT_EQ(status, 0);
        }
        for (const auto& cdb : w->rig.transport->cdbs_) {
            // Every disc information request must go out as a 12-byte packet.
            if (cdb[0] == 0x51) {
                EXPECT_EQ(cdb.size(), 12u);
            }
        }
    }
}

// The virtual recorder of a Track-At-Once class (known by its INQUIRY) refuses what a
// recorder without session at once does not know; one of a cue sheet class takes both.
TEST(TrackAtOnceClassRecorder, RefusesSendCueSheetAndSessionAtOnce) {
    const FamilyTarget targets[] = {
        {1013, "mmc-cdr", "MITSUMI", "CR-2600TE", 0}, {1014, "mmc-cdr", "SONY", "CD-R   CDU928E", 0},
        {1016, "mmc-cdr", "MITSUMI", "CR-4801TE", 0}, {1019, "mmc-cdr", "MATSHITA", "CD-R   CW-7582", 0},
        {2004, "mmc-cdrw", "YAMAHA", "CRW4416E", 0},
    };
    for (const FamilyTarget& t : targets) {
        const std::string what = "class " + std::to_string(t.drive_class);
        // Only class 2004 may write a session at once. The other four are Track-At-Once only.
        const bool tao_only = t.drive_class != 2004;
        ScratchDir dir;
        DriveRig rig = OpenRig(ProfileOf(t), MakeBlankDisc(dir / "disc.vdisc", emu::DiscKind::kCdr74));
        ASSERT_EQ(rig.unit->DriveClass(), t.drive_class) << what;
        // Page 5 as the drive holds it, with write type 2.
        std::vector<std::uint8_t> page = rig.Media().WriteParametersPage();
        // Keeps the high nibble of byte 2 and sets write type 2.
        page[2] = static_cast<std::uint8_t>((page[2] & 0xF0) | 0x02);
        // Eight zero bytes form the mode parameter header ahead of the page. The total size goes
        // in byte 8 of the command, so it must fit in one byte.
        std::vector<std::uint8_t> list(8, 0);
        list.insert(list.end(), page.begin(), page.end());
        const auto n = static_cast<std::uint8_t>(list.size());
        // Byte 1's 0x10 sets the page-format bit. A Track-At-Once recorder must refuse the page
        // with exactly this sense, while class 2004 must accept it.
        const Answer select = Send(*rig.unit, {0x55, 0x10, 0, 0, 0, 0, 0, 0, n, 0, 0, 0}, 0, list);
        if (tao_only) {
            EXPECT_TRUE(select.Sense(0x05, 0x26, 0x00)) << what << " " << select;
        } else {
            EXPECT_TRUE(select.Good()) << what << " " << select;
        }
        const std::vector<std::uint8_t> sheet(16, 0);
        // Sends a 16-byte all-zero sheet, with its length in byte 8.
        const Answer cue = Send(*rig.unit, {0x5D, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0}, 0, sheet);
        if (tao_only) {
            EXPECT_TRUE(cue.Sense(0x05, 0x20, 0x00)) << what << " " << cue;
        } else {
            // For class 2004, the test rules out only this one refusal, not every error.
            EXPECT_FALSE(cue.Sense(0x05, 0x20, 0x00)) << what << " " << cue;
        }
    }
}

}  // namespace
}  // namespace vantrel::testing
