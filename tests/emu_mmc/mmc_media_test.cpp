// The generic virtual MMC drives answering real command blocks: tray and disc slot, the
// table of contents in its three formats, disc and track information, READ CD and READ(10),
// Track-At-Once recording, test writes and injected faults.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "cdformat/sector_encoder.h"
#include "tests/emu_mmc/mmc_fixture.h"

namespace vantrel::testing {
namespace {

using emu::TrackMode;

// A mixed-mode pressed disc: Mode 1 track 1 (LBA 0-999), audio tracks 2 and 3 with 2-second
// pregaps, lead-out at 3000.
fs::path MixedModeDisc(const ScratchDir& dir) {
    // Builds the disc once per test in the caller's scratch folder; the returned path stays valid
    // only while that ScratchDir lives.
    const fs::path file = dir / "mixed.vdisc";
    // Track 2 starts at 1150 with a 150-sector pregap, so its pregap begins at 1000, where track 1
    // ends. Track 3's pregap runs 2000-2149 and the track ends at 3000, the lead-out. Track 3's
    // flags 0x01 reach its control nibble, which the table of contents tests expect as 0x1.
    MakePressedDisc(file, {{emu::session_format::kCdDaOrCdRom, 3000}},
                    {{1, TrackMode::kMode1, false, 0, 1000, 0, 0},
                     {1, TrackMode::kAudio, false, 1150, 850, 150, 0},
                     {1, TrackMode::kAudio, false, 2150, 850, 150, 0x01}});
    return file;
}

// Byte 1 bit 0x02 asks for MSF addresses, byte 2 selects the format, byte 6 names the starting
// track or session, and bytes 7-8 hold the big-endian allocation length.
std::vector<std::uint8_t> ReadTocCdb(int format, bool msf, std::uint16_t allocation, std::uint8_t from = 0) {
    return {0x43, static_cast<std::uint8_t>(msf ? 0x02 : 0x00), static_cast<std::uint8_t>(format), 0, 0, 0, from,
            static_cast<std::uint8_t>(allocation >> 8), static_cast<std::uint8_t>(allocation), 0};
}

// Byte 4 of START STOP UNIT carries LoEj in bit 1 and Start in bit 0, so 0x02 ejects and 0x03
// loads.
std::vector<std::uint8_t> StartStop(std::uint8_t byte4) { return {0x1B, 0, 0, 0, byte4, 0}; }
// TEST UNIT READY is opcode 0 with five zero bytes; the tests use its sense to read the tray and
// disc state.
const std::vector<std::uint8_t> kTestUnitReady = {0, 0, 0, 0, 0, 0};

// --- tray and disc slot -------------------------------------------------------------

TEST(MmcMediaTray, NoDiscIsNotReadyForEveryMediaCommand) {
    // No disc path is given, so the drive starts with a closed, empty tray.
    auto rig = OpenRig(RecorderProfile());
    // Each entry pairs a label for the failure message with a CDB that needs a medium to answer.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> commands = {
        {"TEST UNIT READY", kTestUnitReady},
        {"READ TOC", ReadTocCdb(0, false, 12)},
        {"READ DISC INFORMATION", {0x51, 0, 0, 0, 0, 0, 0, 0, 32, 0}},
        {"READ CD", ReadCdCdb(0, 1, 0, 0x10)},
        {"READ(10)", Cdb10(0x28, 0, 1)},
        {"READ CAPACITY", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    // The 2352-byte read buffer is large enough for every reply in the list, so only the missing
    // medium can make a command fail.
    for (const auto& [name, cdb] : commands) {
        // Sense 2/3A/00 is NOT READY, medium not present; a closed empty tray must report it for
        // every command here.
        const Answer a = Send(*rig.unit, cdb, 2352);
        EXPECT_TRUE(a.Sense(2, 0x3A, 0x00)) << name << ": " << a;
    }
    // Commands about the drive itself work without a disc.
    EXPECT_TRUE(Send(*rig.unit, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 30, 0}, 30).Good());
}

// Covers both outcomes of loading after an eject: the disc comes back when it stayed in the open
// tray and does not when it was removed.
TEST(MmcMediaTray, EjectOpensTheTrayAndLoadTakesTheDiscBackUnlessItWasTakenOut) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), MixedModeDisc(dir));
    // The first command after opening has to be good, which shows that a disc present from the
    // start raises no unit attention.
    ASSERT_TRUE(Send(*rig.unit, kTestUnitReady).Good());
    bool notified = false;
    // The listener is registered only after the ready check, so it can fire only because of the
    // eject that follows.
    rig.Media().SetEjectListener([&] { notified = true; });

    ASSERT_TRUE(Send(*rig.unit, StartStop(0x02)).Good());
    EXPECT_FALSE(rig.Media().HasDisc());
    EXPECT_TRUE(notified);
    // ASCQ 02 tells an open tray apart from the closed empty tray, which reports ASCQ 00.
    EXPECT_TRUE(Send(*rig.unit, kTestUnitReady).Sense(2, 0x3A, 0x02));  // tray open

    // Nobody took the disc out of the open tray: loading brings it back, as a medium change.
    ASSERT_TRUE(Send(*rig.unit, StartStop(0x03)).Good());
    EXPECT_TRUE(rig.Media().HasDisc());
    // The reload shows up once as UNIT ATTENTION 6/28/00 and is used up by this command, so the
    // next TEST UNIT READY is good.
    EXPECT_TRUE(Send(*rig.unit, kTestUnitReady).Sense(6, 0x28, 0x00));
    EXPECT_TRUE(Send(*rig.unit, kTestUnitReady).Good());

    // Taken out by hand while the tray was open: loading closes it empty.
    ASSERT_TRUE(Send(*rig.unit, StartStop(0x02)).Good());
    // Calling Eject on the media directly stands in for a hand lifting the disc out of the open
    // tray, without any CDB.
    rig.Media().Eject();
    ASSERT_TRUE(Send(*rig.unit, StartStop(0x03)).Good());
    EXPECT_FALSE(rig.Media().HasDisc());
    EXPECT_TRUE(Send(*rig.unit, kTestUnitReady).Sense(2, 0x3A, 0x00));  // closed, empty
}

// PREVENT ALLOW MEDIUM REMOVAL holds the disc until a second command lifts the prevention.
TEST(MmcMediaTray, PreventedRemovalKeepsTheDisc) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), MixedModeDisc(dir));
    // Byte 4 bit 0 set means prevent; clearing it at the allow step below lets the eject go
    // through.
    ASSERT_TRUE(Send(*rig.unit, {0x1E, 0, 0, 0, 0x01, 0}).Good());
    // While removal is prevented an eject fails with 5/53/02, and the tray stays closed with the
    // disc in it.
    EXPECT_TRUE(Send(*rig.unit, StartStop(0x02)).Sense(5, 0x53, 0x02));
    EXPECT_TRUE(rig.Media().HasDisc());
    ASSERT_TRUE(Send(*rig.unit, {0x1E, 0, 0, 0, 0x00, 0}).Good());
    EXPECT_TRUE(Send(*rig.unit, StartStop(0x02)).Good());
    EXPECT_FALSE(rig.Media().HasDisc());
}

// Only the first media command after a new insertion reports the change; later commands see a
// ready drive.
TEST(MmcMediaTray, ChangedDiscRaisesUnitAttentionOnce) {
    ScratchDir dir;
    const fs::path disc = MixedModeDisc(dir);
    auto rig = OpenRig(ReaderProfile(), disc);
    // A disc in the drive from the start is no change.
    EXPECT_TRUE(Send(*rig.unit, kTestUnitReady).Good());

    ASSERT_TRUE(Send(*rig.unit, StartStop(0x02)).Good());
    // Putting the same file back after an eject still counts as a medium change.
    ASSERT_TRUE(rig.Media().InsertDisc(disc, true).ok());
    // A media command other than TEST UNIT READY also receives the pending unit attention and uses
    // it up.
    EXPECT_TRUE(Send(*rig.unit, ReadTocCdb(0, false, 12), 12).Sense(6, 0x28, 0x00));
    EXPECT_TRUE(Send(*rig.unit, kTestUnitReady).Good());
    EXPECT_TRUE(Send(*rig.unit, ReadTocCdb(0, false, 12), 12).Good());
}

// A file that fails to open as a disc is refused without affecting the drive, which stays empty
// and closed.
TEST(MmcMediaTray, DamagedDiscFileIsRefusedWithItsReason) {
    ScratchDir dir;
    const fs::path file = dir / "garbage.vdisc";
    {
        // The scratch file holds a short text line, nothing a virtual disc could be read from.
        std::FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not a disc", f);
        std::fclose(f);
    }
    auto rig = OpenRig(ReaderProfile());
    const emu::DiscStatus status = rig.Media().InsertDisc(file, true);
    EXPECT_FALSE(status.ok());
    // The refusal has to give a reason, not just a failed status.
    EXPECT_FALSE(status.message.empty());
    EXPECT_TRUE(Send(*rig.unit, kTestUnitReady).Sense(2, 0x3A, 0x00));
}

TEST(MmcMediaTray, ShortCommandBlocksAreAnsweredWithoutReadingPastThem) {
    // Every opcode the media answers, sent as a lone byte in a buffer of exactly that size.
    ScratchDir dir;
    // The drive is driven here without a unit or transport, so each CDB reaches Execute exactly as
    // built.
    auto profile = RecorderProfile();
    // A blank recordable disc is loaded so that media commands get past the no-disc check and
    // parse their CDB.
    auto drive = std::make_shared<emu::CMmcVirtualDrive>(profile, MakeBlankDisc(dir / "d.vdisc"));
    std::vector<std::uint8_t> buffer(4096, 0);
    for (const std::uint8_t op : emu::CMmcMedia::Opcodes()) {
        // A heap array of exactly one byte means any CDB byte read past the opcode leaves the
        // allocation, where memory checkers can catch it.
        auto cdb = std::make_unique<std::uint8_t[]>(1);
        cdb[0] = op;
        emu::VirtualCommand c;
        c.cdb = cdb.get();
        c.cdb_length = 1;
        c.data = buffer.data();
        c.length = static_cast<std::uint32_t>(buffer.size());
        emu::CancelToken cancel;
        // Each opcode must come back answered, even when it is only a failure sense; any other
        // result kind fails the test with the opcode in hex.
        const emu::VirtualResult r = drive->Execute(c, cancel, std::chrono::milliseconds(10));
        EXPECT_EQ(r.kind, emu::VirtualResult::Kind::kAnswered) << std::hex << int{op};
        // The reported transfer must never go beyond the 4096 bytes the command offered.
        EXPECT_LE(r.transferred, buffer.size());
    }
}

// --- table of contents ---------------------------------------------------------------

TEST(MmcMediaToc, Format0ListsTracksAndLeadOutInLbaAndMsf) {
    // Format 0 lists one 8-byte descriptor per track and one for the lead-out, after a 4-byte
    // header.
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), MixedModeDisc(dir));
    // 804 bytes hold the 4-byte header plus 100 descriptors (99 tracks and the lead-out), so the
    // reply is never cut short.
    const Answer lba = Send(*rig.unit, ReadTocCdb(0, false, 804), 804);
    ASSERT_TRUE(lba.Good()) << lba;
    // The data length leaves out its own two bytes: 2 header bytes plus 4 descriptors of 8 gives
    // 34.
    EXPECT_EQ(Be16(&lba.data[0]), 2u + 4 * 8);
    EXPECT_EQ(lba.data[2], 1);
    EXPECT_EQ(lba.data[3], 3);
    const struct {
        int point, control;
        std::int32_t start;
    } want[] = {{1, 0x4, 0}, {2, 0x0, 1150}, {3, 0x1, 2150}, {0xAA, 0x1, 3000}};
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* d = &lba.data[4 + 8 * i];
        // The high nibble 0x10 is ADR 1; the low nibble is the track's control, 0x4 for the data
        // track and 0x1 for the track 3 flags, which the lead-out takes over.
        EXPECT_EQ(d[1], 0x10 | want[i].control) << i;
        EXPECT_EQ(d[2], want[i].point) << i;
        // In LBA form the start is big-endian in bytes 4-7 of each descriptor.
        EXPECT_EQ(static_cast<std::int32_t>(Be32(d + 4)), want[i].start) << i;
    }
    const Answer msf = Send(*rig.unit, ReadTocCdb(0, true, 804), 804);
    ASSERT_TRUE(msf.Good());
    // Track 2 at 1150 + 150 = 1300 frames = 00:17:25; lead-out 3150 frames = 00:42:00.
    EXPECT_EQ(msf.data[4 + 8 + 5], 0);
    EXPECT_EQ(msf.data[4 + 8 + 6], 17);
    EXPECT_EQ(msf.data[4 + 8 + 7], 25);
    EXPECT_EQ(msf.data[4 + 24 + 6], 42);
    // A starting track beyond the last one is refused.
    EXPECT_TRUE(Send(*rig.unit, ReadTocCdb(0, false, 804, 5), 804).Sense(5, 0x24, 0x00));
}

// The full table of contents' times are binary, as MMC specifies, for this system's own drives
// and ATAPI drives; a drive that identifies as a model whose drive class reads BCD answers BCD,
// and so does a SCSI drive the database does not know.
TEST(MmcMediaToc, FullTocTimesAreBinaryUnlessTheDriveClassReadsBcd) {
    ScratchDir dir;
    const fs::path disc = MixedModeDisc(dir);
    // Builds a profile from the reader's defaults with only the vendor and product changed, so the
    // BCD choice can depend on nothing else.
    auto identity = [](const char* vendor, const char* product, bool atapi) {
        emu::VirtualDriveProfile p = ReaderProfile(atapi);
        p.vendor = vendor;
        p.product = product;
        return p;
    };
    struct Case {
        const char* name;
        emu::VirtualDriveProfile profile;
        bool bcd;
    };
    // Whether the answer is BCD depends on the identity and the bus together: the same unknown
    // model answers BCD over SCSI and binary over ATAPI.
    const Case cases[] = {
        {"the virtual reader", ReaderProfile(false), false},
        {"the virtual reader on ATAPI", ReaderProfile(true), false},
        {"a SCSI-3 class model", identity("PIONEER", "CD-ROM DR-U16S", false), true},
        {"an unknown SCSI drive", identity("ACME", "SPINNER", false), true},
        {"an unknown ATAPI drive", identity("ACME", "SPINNER", true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = OpenRig(c.profile, disc);
        // Format 2 with MSF gives 11-byte descriptors after the 4-byte header.
        const Answer a = Send(*rig.unit, ReadTocCdb(2, true, 2000), 2000);
        ASSERT_TRUE(a.Good()) << a;
        // Here the count is derived from the data length: 2 bytes of header counted plus 6
        // descriptors of 11 gives 68, and (68 - 2) / 11 = 6.
        const std::size_t count = (Be16(&a.data[0]) - 2) / 11;
        ASSERT_EQ(count, 6u);  // A0, A1, A2, three tracks; a closed disc has no B0
        // Finds a descriptor by POINT, byte 3; bytes 8-10 hold PMIN, PSEC and PFRAME.
        auto find = [&](int point) -> const std::uint8_t* {
            for (std::size_t i = 0; i < count; ++i)
                if (a.data[4 + 11 * i + 3] == point) return &a.data[4 + 11 * i];
            return nullptr;
        };
        const std::uint8_t* lead_out = find(0xA2);
        ASSERT_NE(lead_out, nullptr);
        // 00:42:00; track 2 at 00:17:25 (0x17 0x25 in BCD).
        EXPECT_EQ(lead_out[9], c.bcd ? 0x42 : 42);
        const std::uint8_t* track2 = find(2);
        ASSERT_NE(track2, nullptr);
        EXPECT_EQ(track2[9], c.bcd ? 0x17 : 17);
        EXPECT_EQ(track2[10], c.bcd ? 0x25 : 25);
        // For point A0 PSEC is the disc type rather than a time, so it does not change with the
        // BCD choice.
        EXPECT_EQ(find(0xA0)[9], 0x00);  // CD-DA / CD-ROM session
        EXPECT_EQ(find(0xB0), nullptr);
    }
}

TEST(MmcMediaToc, TwoSessionXaDiscReportsBothSessions) {
    ScratchDir dir;
    const fs::path file = dir / "xa.vdisc";
    // Session 2's lead-in starts at 1000 + 6750 = 7750, and 12400 - 7750 = 4650, the 4500-sector
    // lead-in plus a 150-sector pregap; its lead-out is 12400 + 1000.
    MakePressedDisc(file, {{emu::session_format::kCdRomXa, 1000}, {emu::session_format::kCdRomXa, 13400}},
                    {{1, TrackMode::kMode2, true, 0, 1000, 0, 0}, {2, TrackMode::kMode2, true, 12400, 1000, 0, 0}});
    auto rig = OpenRig(ReaderProfile(), file);
    // Format 1 gives the first and last session numbers in bytes 2-3 and, from byte 4, a single
    // descriptor for the first track of the last session.
    const Answer s = Send(*rig.unit, ReadTocCdb(1, false, 12), 12);
    ASSERT_TRUE(s.Good()) << s;
    EXPECT_EQ(s.data[2], 1);
    EXPECT_EQ(s.data[3], 2);
    EXPECT_EQ(s.data[6], 2);  // first track of the last session
    // Bytes 8-11 hold that track's start in LBA form.
    EXPECT_EQ(Be32(&s.data[8]), 12400u);
    const Answer full = Send(*rig.unit, ReadTocCdb(2, false, 2000), 2000);
    ASSERT_TRUE(full.Good());
    // The same descriptor count as the format 2 test: 11 bytes each after the 2 counted header
    // bytes.
    const std::size_t count = (Be16(&full.data[0]) - 2) / 11;
    int a0 = 0, b0 = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* d = &full.data[4 + 11 * i];
        if (d[3] == 0xA0) {
            ++a0;
            // Each session's A0 descriptor reports disc type 0x20 in PSEC.
            EXPECT_EQ(d[9], 0x20);  // CD-ROM XA
        }
        if (d[3] == 0xB0) ++b0;
    }
    EXPECT_EQ(a0, 2);
    // Only session 1 has a following session to point at, so session 2, closed and last, has no
    // B0.
    EXPECT_EQ(b0, 1);  // only the first session points at a next one
}

// --- reading -------------------------------------------------------------------------

TEST(MmcMediaRead, ReadCdReturnsTheFieldsTheFlagsAsk) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), MixedModeDisc(dir));
    // Cooked Mode 1: user data only.
    Answer a = Send(*rig.unit, ReadCdCdb(10, 2, 2, 0x10), 2 * 2048);
    ASSERT_TRUE(a.Good()) << a;
    EXPECT_EQ(std::vector<std::uint8_t>(a.data.begin(), a.data.begin() + 2048), UserPattern(10));
    EXPECT_EQ(std::vector<std::uint8_t>(a.data.begin() + 2048, a.data.end()), UserPattern(11));
    // Whole sector: sync, header with BCD address 00:02:10 and mode 1, a valid EDC.
    a = Send(*rig.unit, ReadCdCdb(10, 1, 0, 0xF8), 2352);
    ASSERT_TRUE(a.Good());
    const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(std::memcmp(a.data.data(), sync, 12), 0);
    // The header holds the MSF of LBA + 150: LBA 10 becomes frame 160, which is 00:02:10, written
    // 0x00 0x02 0x10 in BCD.
    EXPECT_EQ(a.data[12], 0x00);
    EXPECT_EQ(a.data[13], 0x02);
    EXPECT_EQ(a.data[14], 0x10);
    EXPECT_EQ(a.data[15], 1);
    // The EDC covers sync, header and user data, the first 2064 bytes, and is stored after them
    // with its low byte first; only that byte is compared.
    const std::uint32_t edc = cdformat::CSectorEncoder::Edc(a.data.data(), 2064);
    EXPECT_EQ(a.data[2064], edc & 0xFF);
    // Audio as CD-DA.
    a = Send(*rig.unit, ReadCdCdb(1200, 1, 1, 0x10), 2352);
    ASSERT_TRUE(a.Good());
    EXPECT_EQ(a.data, AudioPattern(1200));
    // The pregap of an audio track reads as silence.
    a = Send(*rig.unit, ReadCdCdb(1100, 1, 1, 0x10), 2352);
    ASSERT_TRUE(a.Good());
    EXPECT_EQ(a.data, std::vector<std::uint8_t>(2352, 0));
}

// READ CD's cooked R-W (sub-channel selection 4): each sector's four packs of 24 six-bit symbols
// with the recorder's interleave undone (three pairs exchanged in each pack, the symbol at
// position j recorded j mod 8 packs later) and the P and Q bits left out.
TEST(MmcMediaRead, ReadCdCookedRwUndoesThePackInterleave) {
    ScratchDir dir;
    const fs::path file = dir / "rw.vdisc";
    constexpr int kSectors = 6, kPacks = kSectors * 4;
    // Each symbol is masked to six bits and depends on pack and position, so a symbol that is
    // misplaced, swapped or taken from the wrong pack shows up as a mismatch.
    auto symbol = [](int pack, int j) { return static_cast<std::uint8_t>((pack * 24 + j * 5 + 1) & 0x3F); };
    {
        emu::DiscStatus status;
        // Lead-out at kSectors: the disc holds just the six audio sectors and their sub-channel.
        auto disc = emu::VirtualDisc::CreatePressed(file, kSectors, status);
        ASSERT_TRUE(disc) << status.message;
        emu::SessionInfo session;
        session.number = 1;
        session.format = emu::session_format::kCdDaOrCdRom;
        session.closed = true;
        session.leadOutStart = kSectors;
        // Same lead-in offset as MakePressedDisc uses for a first session.
        session.leadInStart = -4650;
        emu::TrackInfo track;
        track.number = 1;
        track.session = 1;
        track.mode = TrackMode::kAudio;
        track.control = 0;
        track.start = 0;
        track.pregapStart = 0;
        track.length = kSectors;
        const emu::DiscStatus layout = disc->SetLayout({session}, {track}, emu::DiscState::kClosed);
        ASSERT_TRUE(layout.ok()) << layout.message;
        // The packs as recorded, P and Q bits all set.
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(kPacks) * 24, 0xC0);
        // The pairs are exchanged before the delay is applied, the reverse of the order in which
        // the reader undoes them.
        const std::pair<int, int> exchanged[] = {{1, 18}, {2, 5}, {3, 23}};
        for (int pack = 0; pack < kPacks; ++pack) {
            std::uint8_t symbols[24];
            for (int j = 0; j < 24; ++j) symbols[j] = symbol(pack, j);
            for (const auto& [a, b] : exchanged) std::swap(symbols[a], symbols[b]);
            for (int j = 0; j < 24; ++j)
                if (pack + j % 8 < kPacks) raw[static_cast<std::size_t>((pack + j % 8) * 24 + j)] |= symbols[j];
        }
        const std::vector<std::uint8_t> main(2352, 0);
        for (int lba = 0; lba < kSectors; ++lba)
            ASSERT_TRUE(disc->WriteSector(lba, main.data(), &raw[static_cast<std::size_t>(lba) * 96]).ok());
    }
    auto rig = OpenRig(ReaderProfile(), file);
    // Sectors 0 and 2 cover packs 0-3 and 8-11; undoing a seven-pack delay reaches at most pack
    // 18, which is still among the 24 packs written.
    for (const int lba : {0, 2}) {
        SCOPED_TRACE("sector " + std::to_string(lba));
        // Selection 4 in byte 10 adds 96 sub-channel bytes after the 2352 audio bytes.
        const Answer a = Send(*rig.unit, ReadCdCdb(lba, 1, 1, 0x10, 4), 2352 + 96);
        ASSERT_TRUE(a.Good()) << a;
        ASSERT_EQ(a.data.size(), 2352u + 96);
        // The expected packs are the symbols as generated, before the exchange and the delay.
        std::vector<std::uint8_t> expected;
        for (int pack = lba * 4; pack < lba * 4 + 4; ++pack)
            for (int j = 0; j < 24; ++j) expected.push_back(symbol(pack, j));
        EXPECT_EQ(std::vector<std::uint8_t>(a.data.begin() + 2352, a.data.end()), expected);
    }
    // Selection 3 names no sub-channel data.
    EXPECT_EQ(Send(*rig.unit, ReadCdCdb(0, 1, 1, 0x10, 3), 2352 + 96).asc, 0x24);
}

TEST(MmcMediaRead, WrongExpectedSectorTypeOrAddressIsRefused) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), MixedModeDisc(dir));
    const struct {
        const char* what;
        std::vector<std::uint8_t> cdb;
        int asc;
    } cases[] = {
        {"CD-DA expected on a data track", ReadCdCdb(10, 1, 1, 0x10), 0x64},
        {"Mode 1 expected on audio", ReadCdCdb(1200, 1, 2, 0x10), 0x64},
        {"Mode 2 expected on Mode 1", ReadCdCdb(10, 1, 3, 0x10), 0x64},
        {"beyond the lead-out", ReadCdCdb(3000, 1, 0, 0x10), 0x21},
        {"READ(10) of audio", Cdb10(0x28, 1200, 1), 0x64},
        {"READ(10) beyond the disc", Cdb10(0x28, 5000, 1), 0x21},
    };
    for (const auto& c : cases) {
        // asc 0x64 (illegal mode for this track) is used where the track type does not match, and
        // 0x21 (LBA out of range) at or beyond the lead-out, 3000.
        const Answer a = Send(*rig.unit, c.cdb, 2352);
        EXPECT_EQ(a.key, 5) << c.what << ": " << a;
        EXPECT_EQ(a.asc, c.asc) << c.what << ": " << a;
    }
}

TEST(MmcMediaRead, Read10FollowsTheBlockLengthOfTheModeSelect) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), MixedModeDisc(dir));
    // With no MODE SELECT the block length is 2048, so two blocks fill 4096 bytes.
    Answer a = Send(*rig.unit, Cdb10(0x28, 5, 2), 4096);
    ASSERT_TRUE(a.Good()) << a;
    EXPECT_EQ(std::vector<std::uint8_t>(a.data.begin(), a.data.begin() + 2048), UserPattern(5));
    // Block descriptor with 2352-byte blocks: whole sectors, audio included.
    std::vector<std::uint8_t> list = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x09, 0x30};
    // MODE SELECT(6) with PF set and a 12-byte parameter list; after it, READ(10) returns whole
    // sectors and accepts audio, which otherwise fails with asc 0x64.
    ASSERT_TRUE(Send(*rig.unit, {0x15, 0x10, 0, 0, 12, 0}, 0, list).Good());
    a = Send(*rig.unit, Cdb10(0x28, 1200, 1), 2352);
    ASSERT_TRUE(a.Good()) << a;
    EXPECT_EQ(a.data, AudioPattern(1200));
    // The mode sense block descriptor reports the length in force.
    a = Send(*rig.unit, {0x1A, 0, 0x2A, 0, 40, 0}, 40);
    ASSERT_TRUE(a.Good());
    EXPECT_EQ(a.data[3], 8);
    EXPECT_EQ((a.data[9] << 16) | (a.data[10] << 8) | a.data[11], 2352);
}

// READ SUB-CHANNEL format 1 answers where the last read left the head: track, index, and the
// absolute and track-relative addresses, which count down through a pregap.
TEST(MmcMediaRead, CurrentPositionFollowsTheLastRead) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), MixedModeDisc(dir));
    const struct {
        std::int32_t read;
        bool msf;
        std::vector<std::uint8_t> position;  // bytes 4-15 of the reply
    } cases[] = {
        {10, false, {0x01, 0x14, 1, 1, 0, 0, 0, 10, 0, 0, 0, 10}},
        {1100, false, {0x01, 0x10, 2, 0, 0, 0, 0x04, 0x4C, 0xFF, 0xFF, 0xFF, 0xCE}},  // 50 before index 1
        {1100, true, {0x01, 0x10, 2, 0, 0, 0, 16, 50, 0, 0, 0, 50}},
        {2300, true, {0x01, 0x11, 3, 1, 0, 0, 32, 50, 0, 0, 2, 0}},
    };
    // LBA 1100 is 50 sectors before track 2's index 1 at 1150: index 0, absolute 0x044C, relative
    // -50 (0xFFFFFFCE). In MSF the absolute frame 1250 is 00:16:50 and the relative time counts
    // down as 00:00:50. LBA 2300 is 150 into track 3: frame 2450 is 00:32:50, relative 00:02:00.
    for (const auto& c : cases) {
        SCOPED_TRACE("read at " + std::to_string(c.read) + (c.msf ? " MSF" : " LBA"));
        ASSERT_TRUE(Send(*rig.unit, ReadCdCdb(c.read, 1, 0, 0x10), 2352).Good());
        // READ SUB-CHANNEL: MSF bit in byte 1, byte 2 0x40 asks for Q data, byte 3 format 1 is the
        // current position, 16-byte allocation.
        const Answer a = Send(*rig.unit, {0x42, static_cast<std::uint8_t>(c.msf ? 0x02 : 0), 0x40, 0x01, 0, 0, 0, 0, 16, 0}, 16);
        ASSERT_TRUE(a.Good()) << a;
        ASSERT_EQ(a.data.size(), 16u);
        // The data length counts the 12 bytes of position that follow the 4-byte header.
        EXPECT_EQ(a.data[3], 12);  // data length
        EXPECT_EQ(std::vector<std::uint8_t>(a.data.begin() + 4, a.data.end()), c.position);
    }
}

TEST(MmcMediaRead, ReadHeaderGivesTheDataMode) {
    ScratchDir dir;
    auto rig = OpenRig(ReaderProfile(), MixedModeDisc(dir));
    // READ HEADER of LBA 20: byte 0 of the reply is the data mode and bytes 4-7 the address.
    const Answer a = Send(*rig.unit, {0x44, 0, 0, 0, 0, 20, 0, 0, 8, 0}, 8);
    ASSERT_TRUE(a.Good()) << a;
    EXPECT_EQ(a.data[0], 1);
    EXPECT_EQ(Be32(&a.data[4]), 20u);
    // 0x04B0 is LBA 1200, inside audio track 2, which has no data header.
    EXPECT_TRUE(Send(*rig.unit, {0x44, 0, 0, 0, 0x04, 0xB0, 0, 0, 8, 0}, 8).Sense(5, 0x64, 0x00));  // audio
}

TEST(MmcMediaRead, SetCdSpeedIsCappedAndShownInTheCapabilitiesPage) {
    auto rig = OpenRig(RecorderProfile());
    // Reads the current read and write speeds from bytes 14-15 and 20-21 of the capabilities page,
    // after its 8-byte mode header.
    auto read_speeds = [&] {
        const Answer a = Send(*rig.unit, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 30, 0}, 30);
        EXPECT_TRUE(a.Good()) << a;
        return std::pair<int, int>(Be16(&a.data[8 + 14]), Be16(&a.data[8 + 20]));
    };
    // SET CD SPEED with read speed in bytes 2-3 and write speed in bytes 4-5, both 0x0161 = 353.
    ASSERT_TRUE(Send(*rig.unit, {0xBB, 0, 0x01, 0x61, 0x01, 0x61, 0, 0, 0, 0, 0, 0}).Good());  // 353, 353
    EXPECT_EQ(read_speeds(), std::make_pair(353, 353));
    // 0xFFFF asks for the fastest speed; the drive caps the read speed at 1378 and the write speed
    // at 706.
    ASSERT_TRUE(Send(*rig.unit, {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}).Good());  // fastest
    EXPECT_EQ(read_speeds(), std::make_pair(1378, 706));
}

// --- Track-At-Once recording ---------------------------------------------------------

class MmcRecording : public ::testing::Test {
protected:
    // Each test gets a fresh blank disc in its own scratch folder and a recorder opened on it.
    void SetUp() override {
        disc_ = MakeBlankDisc(dir_ / "blank.vdisc");
        rig_ = OpenRig(RecorderProfile(), disc_);
    }
    // Reopens the disc file read-only, so the checks see what was stored to the file rather than
    // the drive's view in memory.
    emu::VirtualDisc::Structure Stored() {
        emu::DiscStatus status;
        auto disc = emu::VirtualDisc::Open(disc_, emu::VirtualDisc::OpenMode::kReadOnly, status);
        EXPECT_TRUE(disc) << status.message;
        emu::VirtualDisc::Structure s;
        if (!disc) return s;
        s.state = disc->State();
        s.sessions = disc->Sessions();
        s.tracks = disc->Tracks();
        s.pma = disc->Pma();
        return s;
    }
    // Byte 2 of the disc information reply holds the disc status in bits 0-1 and the state of the
    // last session in bits 2-3.
    Answer DiscInformation() { return Send(*rig_.unit, {0x51, 0, 0, 0, 0, 0, 0, 0, 32, 0}, 32); }

    ScratchDir dir_;
    fs::path disc_;
    DriveRig rig_;
};

TEST_F(MmcRecording, BlankDiscReportsBlankAndTheFirstWritableAddress) {
    const Answer info = DiscInformation();
    ASSERT_TRUE(info.Good()) << info;
    EXPECT_EQ(info.data[2] & 0x03, 0);  // blank
    // A blank disc has no table of contents to read, which gives 5/24/00.
    EXPECT_TRUE(Send(*rig_.unit, ReadTocCdb(0, false, 100), 100).Sense(5, 0x24, 0x00));
    const Invisible t = InvisibleTrack(*rig_.unit);
    EXPECT_EQ(t.track, 1);
    EXPECT_EQ(t.nwa, 0);
    // The free space of the default 80-minute disc only needs to be well above anything these
    // tests write.
    EXPECT_GT(t.free_blocks, 350000);
}

TEST_F(MmcRecording, DataAndAudioTracksAreRecordedAndReadBack) {
    // The first track starts at LBA 0 with no pregap written.
    ASSERT_EQ(WriteTaoTrack(*rig_.unit, {true, 8, 400}, false, false), 0);
    // The open session: the disc is incomplete and has no table of contents yet.
    Answer info = DiscInformation();
    ASSERT_TRUE(info.Good());
    EXPECT_EQ(info.data[2] & 0x03, 1);
    EXPECT_EQ((info.data[2] >> 2) & 0x03, 1);  // incomplete session
    const std::int32_t audio1 = WriteTaoTrack(*rig_.unit, {false, 0, 300}, false, false);
    // The 150-sector pregap of audio after data places track 2's pregap at 400-549.
    EXPECT_EQ(audio1, 400 + 150);  // audio after data: 2-second pregap
    const std::int32_t audio2 = WriteTaoTrack(*rig_.unit, {false, 0, 300}, false, false);
    // Audio after audio also gets a 150-sector pregap here: 550 + 300 + 150.
    EXPECT_EQ(audio2, audio1 + 300 + 150);
    ASSERT_TRUE(CloseSession(*rig_.unit).Good());

    info = DiscInformation();
    EXPECT_EQ(info.data[2] & 0x03, 2);  // complete
    const Answer toc = Send(*rig_.unit, ReadTocCdb(0, false, 100), 100);
    ASSERT_TRUE(toc.Good()) << toc;
    EXPECT_EQ(toc.data[3], 3);
    // The descriptor for track 2 is at offset 4 + 8, with its start in bytes 4-7.
    EXPECT_EQ(Be32(&toc.data[4 + 8 + 4]), static_cast<std::uint32_t>(audio1));
    // The lead-out descriptor is at offset 4 + 24 and starts right after the last audio sector.
    EXPECT_EQ(Be32(&toc.data[4 + 24 + 4]), static_cast<std::uint32_t>(audio2 + 300));  // lead-out

    // Data written cooked comes back as encoded Mode 1 sectors; audio bytes unchanged.
    Answer a = Send(*rig_.unit, ReadCdCdb(399, 1, 0, 0xF8), 2352);
    ASSERT_TRUE(a.Good());
    EXPECT_EQ(a.data[15], 1);
    EXPECT_EQ(std::vector<std::uint8_t>(a.data.begin() + 16, a.data.begin() + 2064), UserPattern(399));
    std::vector<std::uint8_t> reencoded(2352, 0);
    const auto user = UserPattern(399);
    std::memcpy(reencoded.data(), user.data(), 2048);
    cdformat::CSectorEncoder().Encode(reencoded.data(), 399, 1, cdformat::CSectorEncoder::kTypeMode1);
    // Encoding the same user data locally has to reproduce the stored sector byte for byte, sync,
    // header, EDC and ECC included.
    EXPECT_EQ(a.data, reencoded);
    a = Send(*rig_.unit, ReadCdCdb(audio2 + 299, 1, 1, 0x10), 2352);
    ASSERT_TRUE(a.Good());
    EXPECT_EQ(a.data, AudioPattern(audio2 + 299));

    const auto stored = Stored();
    EXPECT_EQ(stored.state, emu::DiscState::kClosed);
    ASSERT_EQ(stored.tracks.size(), 3u);
    // The PMA keeps one entry for each recorded track.
    EXPECT_EQ(stored.pma.size(), 3u);
    EXPECT_EQ(stored.tracks[1].pregapStart, 400);
    EXPECT_EQ(stored.tracks[1].start, 550);
}

TEST_F(MmcRecording, WritesAwayFromTheWritableAddressAreRefused) {
    const Invisible t = InvisibleTrack(*rig_.unit);
    ASSERT_TRUE(SelectWriteParameters(*rig_.unit, 1, true, 8, false, false).Good());
    std::vector<std::uint8_t> block(2048, 0);
    // A write must start exactly at the next writable address: 5 sectors ahead gives 5/21/02.
    EXPECT_TRUE(Send(*rig_.unit, Cdb10(0x2A, t.nwa + 5, 1), 0, block).Sense(5, 0x21, 0x02));
    ASSERT_TRUE(Send(*rig_.unit, Cdb10(0x2A, t.nwa, 1), 0, block).Good());
    // After the good write the next writable address has moved on by one, so writing the same LBA
    // again is refused the same way.
    EXPECT_TRUE(Send(*rig_.unit, Cdb10(0x2A, t.nwa, 1), 0, block).Sense(5, 0x21, 0x02));  // already written
    // A pressed disc is not recordable at all.
    ScratchDir other;
    auto pressed = OpenRig(RecorderProfile(), MixedModeDisc(other));
    ASSERT_TRUE(SelectWriteParameters(*pressed.unit, 1, true, 8, false, false).Good());
    // A pressed disc refuses the write with 5/30/00, even at its lead-out LBA where a recordable
    // disc might continue.
    EXPECT_TRUE(Send(*pressed.unit, Cdb10(0x2A, 3000, 1), 0, block).Sense(5, 0x30, 0x00));
}

TEST_F(MmcRecording, OpenSessionLeavesTheDiscAppendableForASecondSession) {
    // multisession true sets the multisession bits 0xC0 in byte 3, so closing the session leaves
    // the disc appendable.
    ASSERT_EQ(WriteTaoTrack(*rig_.unit, {true, 8, 300}, true, false), 0);
    ASSERT_TRUE(CloseSession(*rig_.unit).Good());
    Answer info = DiscInformation();
    EXPECT_EQ(info.data[2] & 0x03, 1);         // appendable
    EXPECT_EQ((info.data[2] >> 2) & 0x03, 0);  // last session empty
    const Invisible next = InvisibleTrack(*rig_.unit);
    EXPECT_EQ(next.track, 2);
    // 11400 = 6750 lead-out of a first session + 4500 lead-in + 150 pregap, the same gaps
    // MakePressedDisc uses.
    EXPECT_EQ(next.nwa, 300 + 11400);  // lead-out, lead-in and pregap of a first session
    ASSERT_EQ(WriteTaoTrack(*rig_.unit, {true, 8, 300}, false, false), next.nwa);
    ASSERT_TRUE(CloseSession(*rig_.unit).Good());

    const Answer toc = Send(*rig_.unit, ReadTocCdb(1, false, 12), 12);
    ASSERT_TRUE(toc.Good()) << toc;
    EXPECT_EQ(toc.data[3], 2);
    // Bytes 8-11 of the session-format reply hold the first track of the last session, which must
    // be where the second track was written.
    EXPECT_EQ(static_cast<std::int32_t>(Be32(&toc.data[8])), next.nwa);
    EXPECT_EQ(Stored().state, emu::DiscState::kClosed);
}

TEST_F(MmcRecording, TestWriteLeavesTheDiscUntouched) {
    ASSERT_EQ(WriteTaoTrack(*rig_.unit, {true, 8, 200}, false, true), 0);
    ASSERT_EQ(WriteTaoTrack(*rig_.unit, {false, 0, 200}, false, true), 200 + 150);
    // The audio track ends at 350 + 200 = 550, and data after audio gets a 225-sector pregap: 550
    // + 225 = 775.
    ASSERT_EQ(WriteTaoTrack(*rig_.unit, {true, 8, 100}, false, true), 200 + 150 + 200 + 225);  // data after audio
    ASSERT_TRUE(CloseSession(*rig_.unit).Good());
    // Test writes go through every command yet store nothing: the file is still blank, with no
    // tracks and no PMA.
    const auto stored = Stored();
    EXPECT_EQ(stored.state, emu::DiscState::kBlank);
    EXPECT_TRUE(stored.tracks.empty());
    EXPECT_TRUE(stored.pma.empty());
    const Answer info = DiscInformation();
    EXPECT_EQ(info.data[2] & 0x03, 0);
    // The next writable address is back at 0, as on an untouched disc.
    EXPECT_EQ(InvisibleTrack(*rig_.unit).nwa, 0);
    emu::DiscStatus status;
    auto disc = emu::VirtualDisc::Open(disc_, emu::VirtualDisc::OpenMode::kReadOnly, status);
    ASSERT_TRUE(disc);
    EXPECT_FALSE(disc->IsWritten(0));
}

TEST_F(MmcRecording, EjectDuringATrackKeepsWhatWasWritten) {
    // The track is opened and written without CLOSE TRACK, so the eject happens in the middle of
    // it.
    ASSERT_TRUE(SelectWriteParameters(*rig_.unit, 1, true, 8, false, false).Good());
    std::vector<std::uint8_t> blocks(10 * 2048, 0x5A);
    // Ten cooked blocks at LBA 0; the fill byte does not matter, only the count.
    ASSERT_TRUE(Send(*rig_.unit, Cdb10(0x2A, 0, 10), 0, blocks).Good());
    EXPECT_EQ(InvisibleTrack(*rig_.unit).nwa, 10);
    ASSERT_TRUE(Send(*rig_.unit, StartStop(0x02)).Good());
    const auto stored = Stored();
    ASSERT_EQ(stored.tracks.size(), 1u);
    EXPECT_EQ(stored.tracks[0].length, 10);
    // The partial track is stored with its 10 sectors and leaves the disc appendable rather than
    // blank or closed.
    EXPECT_EQ(stored.state, emu::DiscState::kAppendable);
}

// Injected faults at an LBA: the write covering it fails with the sense given, the ones
// before it succeed.
TEST_F(MmcRecording, InjectedWriteFaultsHitTheWriteCoveringTheirLba) {
    const struct {
        const char* rule;
        int key, asc, ascq;
    } cases[] = {
        {"2A 03/0C/09 lba=40", 3, 0x0C, 0x09},
        {"2A 05/24/00 lba=40", 5, 0x24, 0x00},
        {"2A 05/64/00 lba=40", 5, 0x64, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        ScratchDir dir;
        auto rig = OpenRig(RecorderProfile(), MakeBlankDisc(dir / "d.vdisc"));
        std::string error;
        const auto rule = emu::FaultRule::Parse(c.rule, &error);
        ASSERT_TRUE(rule) << error;
        rig.drive->AddFault(*rule);
        Answer failure;
        // With chunks of 16 the writes of 0-15 and 16-31 succeed and the write of 32-47 covers LBA
        // 40 and fails with the rule's sense, so the function returns -1.
        EXPECT_EQ(WriteTaoTrack(*rig.unit, {true, 8, 100}, false, false, &failure, 16), -1);
        EXPECT_TRUE(failure.Sense(c.key, c.asc, c.ascq)) << failure;
        // 32 sectors went in before the write of 32-47 failed.
        const Invisible t = InvisibleTrack(*rig.unit);
        // The failed write stores nothing, so the next writable address stays at 32.
        EXPECT_EQ(t.nwa, 32);
    }
}

TEST_F(MmcRecording, CatalogueNumberAndIsrcFromTheWriteParametersAreKept) {
    std::vector<std::uint8_t> list(8 + 52, 0);
    std::uint8_t* p = list.data() + 8;
    // Write type 1, byte 3 zero for an audio track, block type 0 for raw 2352-byte blocks, and 150
    // in the low byte of bytes 14-15.
    p[0] = 0x05, p[1] = 50, p[2] = 0x01, p[3] = 0x00, p[4] = 0x00, p[15] = 150;
    // Bit 0x80 marks the catalogue number in bytes 17-29 as valid; byte 32's 0x80 does the same
    // for the ISRC in bytes 33-44.
    p[16] = 0x80;
    std::memcpy(p + 17, "0012000000345", 13);
    p[32] = 0x80;
    std::memcpy(p + 33, "USABC9900001", 12);
    // Parameter list length 60: the 8-byte mode header plus the 52-byte page.
    ASSERT_TRUE(Send(*rig_.unit, {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, 0, list).Good());
    const Invisible t = InvisibleTrack(*rig_.unit);
    std::vector<std::uint8_t> audio(20 * 2352, 0x11);
    ASSERT_TRUE(Send(*rig_.unit, Cdb10(0x2A, t.nwa, 20), 0, audio).Good());
    // CLOSE TRACK with byte 2 set to 0x01 closes the track whose number is in byte 5, here track
    // 1.
    ASSERT_TRUE(Send(*rig_.unit, {0x5B, 0, 0x01, 0, 0, 1, 0, 0, 0, 0}).Good());
    ASSERT_TRUE(CloseSession(*rig_.unit).Good());
    emu::DiscStatus status;
    auto disc = emu::VirtualDisc::Open(disc_, emu::VirtualDisc::OpenMode::kReadOnly, status);
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->Mcn(), "0012000000345");
    EXPECT_EQ(disc->Track(1)->isrc, "USABC9900001");
}

TEST_F(MmcRecording, WriteParametersRejectUnknownTypes) {
    // Write type 5 and block types 7 and 15 are each refused with 5/26/00, invalid field in the
    // parameter list.
    for (const auto& [write_type, block_type] : {std::pair{5, 8}, std::pair{1, 7}, std::pair{1, 15}}) {
        EXPECT_TRUE(SelectWriteParameters(*rig_.unit, write_type, true, block_type, false, false).Sense(5, 0x26, 0x00))
            << write_type << "/" << block_type;
    }
    // Byte 4 of the page still holds block type 8, so a refused select leaves the stored page as
    // it was.
    EXPECT_EQ(rig_.Media().WriteParametersPage()[4], 8);  // unchanged
}

}  // namespace
}  // namespace vantrel::testing
