// The Philips command set writers (drive classes 1000 and 1001) and the MMC classes that use
// its track list (2001, 2008), each against a virtual recorder of its own family: the vendor
// command blocks and pages, the edge cases of the set (speed codes, packed XA Mix, the track
// list entry), the audio byte order, the speed factor rows, and for every class the same
// advanced layout written and compared with what the cue sheet path of class 2005 writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "devices/drive_database.h"
#include "drives/track_types.h"
#include "drives/writers/jvc_writer.h"
#include "drives/writers/lead_area.h"
#include "drives/writers/philips_writer.h"
#include "drives/writers/track_list_mmc_writer.h"
#include "emu/disc/disc_export.h"
#include "emu/philips/philips_drive.h"
#include "emu/virtual_bus.h"
#include "tests/drives_writers/dao_layout.h"
#include "tests/drives_writers/writer_fixture.h"
#include "tests/support/cd_info.h"
#include "tests/support/lead_pass_feed.h"
#include "tests/support/outside_tools.h"

namespace vantrel::testing {
namespace {

namespace dc = devices::drive_class;
namespace ws = drives::writer_status;
using drives::CPhilipsWriter;

// INQUIRY identities that reach each class of the set.
struct Identity {
    int drive_class;
    const char* family;
    const char* vendor;
    const char* product;
    int ansi;
};
constexpr Identity kPhilips1000{dc::kPhilipsCdr, "philips", "IMS", "CDD522", 2};
constexpr Identity kPhilips1001{dc::kPhilipsCdd2600, "philips", "PHILIPS", "CDD2600", 2};
constexpr Identity kPioneer1005{dc::kPioneerCdr, "pioneer", "PIONEER", "CD-WO DW-S114X", 2};
constexpr Identity kYamaha1002v1{dc::kYamahaCdr100, "yamaha", "YAMAHA", "CDR100", 2};
constexpr Identity kYamaha1002v2{dc::kYamahaCdr100, "yamaha", "YAMAHA", "CDR102", 2};
constexpr Identity kRicoh1008{dc::kRicohCdr, "ricoh", "RICOH", "RO-1420C", 2};
constexpr Identity kJvc1004v1{dc::kJvcCdr, "jvc", "TEAC", "CD-R50S-000", 2};
constexpr Identity kJvc1004v2{dc::kJvcCdr, "jvc", "TEAC", "CD-R55S", 2};
constexpr Identity kJvc1004v3{dc::kJvcCdr, "jvc", "JVC", "XR-W2001", 2};
constexpr Identity kJvc1004v4{dc::kJvcCdr, "jvc", "JVC", "XR-W2010", 2};
constexpr Identity kJvc1004v5{dc::kJvcCdr, "jvc", "JVC", "R2626", 2};
constexpr Identity kJvc2006{dc::kJvcCdrw, "jvc", "JVC", "XR-W2040", 2};
constexpr Identity kSony1006v1{dc::kSonyCdr, "sony", "SONY", "CD-R   CDU920S", 2};
constexpr Identity kSony1006v2{dc::kSonyCdr, "sony", "SONY", "CD-R   CDU924S", 2};
constexpr Identity kSony1006v3{dc::kSonyCdr, "sony", "SONY", "CD-R   CDU926S", 2};
constexpr Identity kSony1015{dc::kSonyCdu948, "sony", "SONY", "CD-R   CDU948S", 2};
constexpr Identity kRicoh2001{dc::kRicohMp6200S, "mmc-track-list", "RICOH", "MP6200S", 2};
constexpr Identity kRicoh2008{dc::kRicohMp6200A, "mmc-track-list", "RICOH", "MP6200A", 0};

// Copies the identity into an emulator profile. The drive class is not passed on, so the class a
// unit reports comes from the drive's own INQUIRY answer, and OpenVendor compares that with
// drive_class.
emu::VirtualDriveProfile ProfileOf(const Identity& id) {
    emu::VirtualDriveProfile p;
    p.family = id.family;
    p.vendor = id.vendor;
    p.product = id.product;
    p.ansi_version = id.ansi;
    return p;
}

// A unit on a virtual recorder of a family, with the writer the factory binds for its class.
struct VendorRig {
    // Shared with the DirectTransport built in OpenVendor, which keeps its own pointer to the same
    // drive; the rig keeps one too for faults and media access.
    std::shared_ptr<emu::VirtualDrive> drive;
    // Non-owning: the unit owns the transport after the move in OpenVendor. The pointer stays
    // valid as long as unit lives, which is as long as the rig lives.
    DirectTransport* transport = nullptr;
    std::unique_ptr<devices::CSCSIUnit> unit;
    // Owns the drive object the factory made; writer below is only a cast view into it, so object
    // must outlive every use of writer.
    std::unique_ptr<drives::CDriveObject> object;
    drives::CCDWriter* writer = nullptr;
    // Kept so a test can reopen the image read-only after ejecting the medium.
    fs::path disc;
    // Filled by the sleeper hook installed in OpenVendor in place of real waits, so retry loops
    // run at once and their pauses can be counted.
    std::vector<std::chrono::milliseconds> sleeps;

    // Tries the Philips virtual drive first. Otherwise the reference dynamic_cast to
    // CMmcVirtualDrive throws std::bad_cast when the drive is of neither type.
    emu::CMmcMedia& Media() {
        if (auto* p = dynamic_cast<emu::CPhilipsVirtualDrive*>(drive.get())) return p->Media();
        return dynamic_cast<emu::CMmcVirtualDrive&>(*drive).Media();
    }
    // Keeps the recorded CDBs whose first byte is op, in the order they were sent, and skips empty
    // records. The result covers only commands sent since the last clear of cdbs_, which
    // OpenVendor and many tests do.
    std::vector<std::vector<std::uint8_t>> CdbsWith(std::uint8_t op) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& c : transport->cdbs_)
            if (!c.empty() && c[0] == op) out.push_back(c);
        return out;
    }
};

// Builds drive, transport, unit and writer in that order, installs the recording sleeper and
// returns with an empty command log. Failures use EXPECT rather than ASSERT because gtest's ASSERT
// needs a void function, so callers must still check writer for null.
std::unique_ptr<VendorRig> OpenVendor(const Identity& id, const fs::path& disc) {
    auto w = std::make_unique<VendorRig>();
    w->disc = disc;
    // The virtual drive serves the image at disc; its family chooses which emulated command set
    // answers.
    w->drive = emu::CreateVirtualDrive(ProfileOf(id), disc);
    auto transport = std::make_unique<DirectTransport>(w->drive);
    // The raw pointer is taken before the move below hands ownership to the unit.
    w->transport = transport.get();
    w->unit = std::make_unique<devices::CSCSIUnit>(16, std::move(transport));
    // With a direct transport only address 0,0,0,0 is used; there is one drive behind it.
    EXPECT_TRUE(w->unit->OpenByAddress(devices::CSCSIAddress(0, 0, 0, 0)));
    EXPECT_EQ(w->unit->DriveClass(), id.drive_class) << id.vendor << " " << id.product;
    // The factory binds the writer from the class the unit derived, not from the identity, so a
    // class mismatch shows up in the check above and in the writer type.
    w->object = drives::CreateDriveObject(drives::DriveObjectRole::kWriter, w->unit->DriveClass(), *w->unit);
    w->writer = dynamic_cast<drives::CCDWriter*>(w->object.get());
    EXPECT_NE(w->writer, nullptr) << "drive class " << id.drive_class;
    // The lambda holds the raw rig pointer. The rig lives on the heap, so its address stays the
    // same after the unique_ptr is returned.
    if (w->writer != nullptr) w->writer->SetSleeper([rig = w.get()](std::chrono::milliseconds d) { rig->sleeps.push_back(d); });
    // Clears what opening, identification and writer creation sent, so the command counts in tests
    // start at the writer's own operations.
    w->transport->cdbs_.clear();
    w->transport->lengths_.clear();
    return w;
}

// Returns the vendor page as the virtual drive last took it by MODE SELECT. The reference cast
// throws std::bad_cast unless the drive is a CPhilipsVirtualDrive, so every family used with it
// here (Philips, Pioneer, Ricoh, Yamaha, JVC, Sony) must be built as one.
std::vector<std::uint8_t> PageOf(VendorRig& w, int code) {
    return dynamic_cast<emu::CPhilipsVirtualDrive&>(*w.drive).VendorPage(code);
}

// The shipped example buses: every identity of these classes reaches its drive class and writer.
TEST(VendorExampleBus, EveryTargetIdentifiesAsItsClass) {
    // Bus 3 holds the Philips set and the track-list MMC recorders, bus 4 its relatives, bus 5
    // the JVC set and bus 6 the Sony set.
    const std::map<std::pair<int, int>, int> classes = {
        {{3, 0}, 1000}, {{3, 1}, 1000}, {{3, 2}, 1000}, {{3, 3}, 1001},  {{3, 4}, 1001},  {{3, 5}, 1001},
        {{3, 6}, 2001}, {{3, 7}, 2001}, {{3, 8}, 2001}, {{3, 9}, 2001},  {{3, 10}, 2001}, {{3, 11}, 2008},
        {{3, 12}, 2008}, {{4, 0}, 1005}, {{4, 1}, 1008}, {{4, 2}, 1008}, {{4, 3}, 1002}, {{4, 4}, 1002},
        {{5, 0}, 1004},  {{5, 1}, 1004}, {{5, 2}, 1004}, {{5, 3}, 1004}, {{5, 4}, 1004},  {{5, 5}, 1004},
        {{5, 6}, 1004},  {{5, 7}, 1004}, {{5, 8}, 1004}, {{5, 9}, 1004}, {{5, 10}, 1004}, {{5, 11}, 1004},
        {{5, 12}, 1004}, {{5, 13}, 2006}, {{5, 14}, 2006}, {{5, 15}, 2006}, {{6, 0}, 1006}, {{6, 1}, 1006},
        {{6, 2}, 1006},  {{6, 3}, 1006}, {{6, 4}, 1006}, {{6, 5}, 1006}, {{6, 6}, 1015},
    };
    // The example configuration is read from the source tree, so the test checks the file as
    // shipped.
    const fs::path file = fs::path(VANTREL_SOURCE_DIR) / "examples" / "virtual-bus.ini";
    std::string error;
    const auto ini = emu::LoadVirtualBusIni(file, nullptr, &error);
    ASSERT_TRUE(ini) << error;
    const auto config = emu::ParseVirtualBusConfig(*ini, &error);
    ASSERT_TRUE(config) << error;
    std::size_t on_these_buses = 0;
    // The readers of the database take free targets of these buses too: only recorders count.
    for (const auto& t : config->targets)
        on_these_buses += (t.bus >= 3 && t.bus <= 6 && t.profile.family != "mmc-cdrom") ? 1 : 0;
    // The map has 41 entries; equal counts mean no recorder was added to or dropped from buses 3
    // to 6 without the map following.
    ASSERT_EQ(on_these_buses, classes.size());
    // The bus builds each target's drive with the same factory OpenVendor uses, from the profile
    // and disc named in the file.
    emu::VirtualBus bus(*config, [](const emu::VirtualTargetConfig& t) { return emu::CreateVirtualDrive(t.profile, t.disc); });
    for (const auto& [where, drive_class] : classes) {
        SCOPED_TRACE("target " + std::to_string(where.second) + "@b" + std::to_string(where.first));
        auto drive = bus.Drive(static_cast<std::uint8_t>(where.first), static_cast<std::uint8_t>(where.second), 0);
        ASSERT_TRUE(drive);
        // Each target gets its own unit on a direct transport, so every drive is opened at address
        // 0,0,0,0 whatever its place on the bus.
        devices::CSCSIUnit unit(16, std::make_unique<DirectTransport>(drive));
        ASSERT_TRUE(unit.OpenByAddress(devices::CSCSIAddress(0, 0, 0, 0)));
        EXPECT_EQ(unit.DriveClass(), drive_class);
        auto object = drives::CreateDriveObject(drives::DriveObjectRole::kWriter, unit.DriveClass(), unit);
        auto* writer = dynamic_cast<drives::CCDWriter*>(object.get());
        ASSERT_NE(writer, nullptr);
        // Only 2001 and 2008 must get the track-list MMC writer. Every other class here, Pioneer,
        // Ricoh, Yamaha, JVC and Sony included, must cast to CPhilipsWriter.
        const bool mmc = drive_class == 2001 || drive_class == 2008;
        EXPECT_EQ(dynamic_cast<CPhilipsWriter*>(writer) != nullptr, !mmc);
        EXPECT_EQ(dynamic_cast<drives::CTrackListMmcWriter*>(writer) != nullptr, mmc);
        // Class 2008 is the only one expected to be ATAPI; its identity is also the only one with
        // ANSI version 0.
        EXPECT_EQ(unit.IsAtapi(), drive_class == 2008);
    }
}

// The Philips set's Track-At-Once operations ------------------------------------------------

TEST(PhilipsWriter, OperationsSendTheVendorCommandsAndPages) {
    // Both classes of the set run the same checks; only the CDD2600's readiness wait differs.
    for (const Identity& id : {kPhilips1000, kPhilips1001}) {
        SCOPED_TRACE(id.drive_class);
        ScratchDir dir;
        auto w = OpenVendor(id, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        // The vendor classes without Disc-At-Once report kTrackAtOnce alone; this set reports 3.
        EXPECT_EQ(w->writer->CapabilityFlags(), 3);
        EXPECT_EQ(w->writer->AudioByteOrder(drives::write_mode::kTrackAtOnce), 1);
        EXPECT_EQ(w->writer->AudioByteOrder(drives::write_mode::kDiscAtOnce), 1);
        EXPECT_EQ(w->writer->SoftwareEcc(), 1);

        std::int32_t blocks = 0;
        // A blank disc reports 360000 free blocks, and the call costs exactly one 0xE5 command.
        ASSERT_EQ(w->writer->FreeBlocks(blocks), 0);
        EXPECT_EQ(blocks, 360000);
        const auto info = w->CdbsWith(0xE5);
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0][5], 1);  // last track 0 + 1
        EXPECT_EQ(info[0][8], 19);

        // Starts at -1 so a call that leaves nwa untouched cannot pass as address 0.
        std::int32_t nwa = -1;
        w->transport->cdbs_.clear();
        ASSERT_EQ(w->writer->NextWritableAddress(nwa, drives::track_type::kAudio), 0);
        EXPECT_EQ(nwa, 0);
        ASSERT_FALSE(w->transport->cdbs_.empty());
        // The whole CDB of the final command is pinned, so any change to its bytes is caught.
        EXPECT_EQ(w->transport->cdbs_.back(), (std::vector<std::uint8_t>{0xE2, 0, 0, 4, 0, 0, 0, 0, 6, 0}));
        // The CDD2600 waits a second and asks twice whether it is ready first.
        const bool cdd2600 = id.drive_class == dc::kPhilipsCdd2600;
        // Opcode 0x00 is TEST UNIT READY. The second row of the check counts the one recorded
        // sleep that comes before them.
        EXPECT_EQ(w->CdbsWith(0x00).size(), cdd2600 ? 2u : 0u);
        EXPECT_EQ(w->sleeps.size(), cdd2600 ? 1u : 0u);

        ASSERT_EQ(w->writer->SetWriteSpeed(1), 0);
        ASSERT_EQ(w->writer->SetSimulation(true), 0);
        // Byte 2 still holds speed code 1 from the call before, so SetSimulation rewrites the page
        // without losing the speed; byte 3 is 1 once simulation is on.
        EXPECT_EQ(PageOf(*w, 0x23), (std::vector<std::uint8_t>{0x23, 6, 1, 1, 0, 0, 0, 0}));
        // The emulated medium mirrors the test write in bit 0x10 of byte 2 of its MMC write
        // parameters page, which is how the drive is seen to have taken it.
        EXPECT_NE(w->Media().WriteParametersPage()[2] & 0x10, 0) << "the drive took the test write";
        // Switched off again so later steps of the loop write for real.
        ASSERT_EQ(w->writer->SetSimulation(false), 0);

        // High part 12, low part 345: 0012 000000345, packed BCD with the last nibble 0.
        ASSERT_EQ(w->writer->SetCatalogueNumber(true, 345, 12), 0);
        // The 13 digits 0012 then 000000345 take seven bytes at two digits each: 00 12 00 00 00
        // 34, and the thirteenth digit 5 with the pad nibble 0 gives 0x50.
        EXPECT_EQ(PageOf(*w, 0x22), (std::vector<std::uint8_t>{0x22, 8, 1, 0x00, 0x12, 0x00, 0x00, 0x00, 0x34, 0x50}));
        const auto selects = w->CdbsWith(0x15);
        // Byte 4 of MODE SELECT(6), opcode 0x15, is the parameter list length: 4 + 10 = 14.
        EXPECT_EQ(selects.back()[4], 14) << "4-byte header and the 10-byte page";
        // The low part holds nine digits, as 000000345 shows, so 1'000'000'000, with ten digits,
        // is refused rather than cut.
        EXPECT_EQ(w->writer->SetCatalogueNumber(true, 1'000'000'000, 0), ws::kInvalidValue);
    }
}

TEST(PhilipsWriter, ModeFlagsGapsAndFixationByte) {
    struct Case {
        int type;
        bool pre_emphasis;
        std::uint8_t mode_flags, write_track_flags;
    };
    namespace tt = drives::track_type;
    // Across the table the two flag sets agree except for pre-emphasis, which adds 1 to the WRITE
    // TRACK flags of audio (4 to 5). The raw types add 8 to their cooked mode: 1 to 9 and 2 to 10.
    // XA Form 1 and XA Mix take the Mode 2 value 2.
    const Case cases[] = {{tt::kAudio, false, 4, 4},     {tt::kAudio, true, 4, 5},   {tt::kMode1, false, 1, 1},
                          {tt::kMode1Raw, false, 9, 9},  {tt::kMode2, false, 2, 2},  {tt::kMode2Raw, false, 10, 10},
                          {tt::kXaForm1, false, 2, 2},   {tt::kXaMix, false, 2, 2},  {tt::kXaRaw, false, 10, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(drives::philips::ModeFlags(c.type), c.mode_flags) << c.type;
        EXPECT_EQ(drives::philips::WriteTrackFlags(c.type, c.pre_emphasis), c.write_track_flags) << c.type;
    }
    ScratchDir dir;
    auto w = OpenVendor(kPhilips1000, MakeBlankDisc(dir / "blank.vdisc"));
    ASSERT_NE(w->writer, nullptr);
    // Audio to Mode 1 and Mode 1 to XA Form 1 take 225 sectors (150 + 75). XA Form 1 to Mode 2 and
    // audio to audio keep the plain 150.
    EXPECT_EQ(w->writer->GapBefore(tt::kAudio, tt::kMode1), 225);
    EXPECT_EQ(w->writer->GapBefore(tt::kMode1, tt::kXaForm1), 225);
    EXPECT_EQ(w->writer->GapBefore(tt::kXaForm1, tt::kMode2), 150);
    EXPECT_EQ(w->writer->GapBefore(tt::kAudio, tt::kAudio), 150);
    // FIXATION byte 8: 8 when another session may follow, plus the TOC type + 1 for 0-3.
    const std::pair<std::pair<int, int>, int> fixations[] = {{{0, 2}, 9}, {{1, 0}, 2}, {{3, 2}, 12}, {{4, 0}, 0}};
    for (const auto& [args, byte8] : fixations) {
        w->transport->cdbs_.clear();
        // The first argument is the TOC type and the second the multisession value, as the
        // expected bytes show.
        w->writer->CloseSession(args.first, args.second);
        ASSERT_FALSE(w->CdbsWith(0xE9).empty());
        EXPECT_EQ(w->CdbsWith(0xE9).back()[8], byte8) << args.first << "/" << args.second;
    }
}

// A CDD2600 asked for speed 4 gets code 2 and status 1500; the write goes on at double speed.
TEST(PhilipsWriter, UnknownSpeedSetsDoubleSpeedAndSays1500) {
    ScratchDir dir;
    auto w = OpenVendor(kPhilips1001, MakeBlankDisc(dir / "blank.vdisc"));
    ASSERT_NE(w->writer, nullptr);
    // Each row is factor -> {page 0x23 byte 2, status}. 0 and 2 give code 2 and 1 gives code 1. 4
    // is not known to the CDD2600, so code 2 is written anyway and 1500 is returned.
    const std::pair<int, std::pair<int, int>> rows[] = {{0, {2, 0}}, {1, {1, 0}}, {2, {2, 0}}, {4, {2, ws::kSpeedNotSupported}}};
    for (const auto& [factor, expected] : rows) {
        EXPECT_EQ(w->writer->SetWriteSpeed(factor), expected.second) << factor;
        // The page is read after every call, so even a refused speed is seen to leave double speed
        // set.
        EXPECT_EQ(PageOf(*w, 0x23)[2], expected.first) << factor;
    }
}

// The family answers its own commands and refuses the multimedia command set's recording ones.
TEST(PhilipsVirtualDrive, RefusesTheMmcRecordingCommands) {
    ScratchDir dir;
    auto w = OpenVendor(kPhilips1001, MakeBlankDisc(dir / "blank.vdisc"));
    // Each is answered with ILLEGAL REQUEST and INVALID COMMAND OPERATION CODE (sense 5/20/00), so
    // the writer cannot fall back on the MMC path with this family.
    const std::vector<std::vector<std::uint8_t>> refused = {
        {0x51, 0, 0, 0, 0, 0, 0, 0, 32, 0},           // READ DISC INFORMATION
        {0x52, 1, 0, 0, 0, 1, 0, 0, 28, 0},           // READ TRACK INFORMATION
        {0x5B, 0, 1, 0, 0, 1, 0, 0, 0, 0},            // CLOSE TRACK/SESSION
        {0x5D, 0, 0, 0, 0, 0, 0, 0, 8, 0},            // SEND CUE SHEET
        {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},  // SET CD SPEED
        {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},      // WRITE(12)
        {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0},        // MODE SENSE(10)
    };
    for (const auto& cdb : refused) {
        // SEND CUE SHEET carries 8 zero bytes out and reads nothing. Every other command asks for
        // 64 bytes in and sends nothing.
        const Answer a = Send(*w->unit, cdb, cdb[0] == 0x5D ? 0 : 64, cdb[0] == 0x5D ? std::vector<std::uint8_t>(8, 0) : std::vector<std::uint8_t>{});
        EXPECT_TRUE(a.Sense(5, 0x20, 0)) << std::hex << int{cdb[0]} << " " << a;
    }
    // Its own: the lead sizes of a blank 80-minute disc, and a write with no track begun.
    const Answer sizes = Send(*w->unit, {0xEE, 0, 0, 0, 0, 0, 0, 0, 4, 0}, 4);
    ASSERT_TRUE(sizes.Good()) << sizes;
    EXPECT_EQ(Be16(&sizes.data[2]), 6750u);
    // One 2352-byte WRITE(10) with no track begun is refused with COMMAND SEQUENCE ERROR (sense
    // 5/2C/00) rather than written somewhere.
    const Answer orphan = Send(*w->unit, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, std::vector<std::uint8_t>(2352, 0));
    EXPECT_TRUE(orphan.Sense(5, 0x2C, 0)) << orphan;
}

// A track entry of the list: flags, ISRC codes, packed serial, index 1, further marks, end.
TEST(PhilipsTrackList, EntriesCarryIsrcIndexesAndEnds) {
    // Track 1: audio, gap 150, marks at index 1 and 2 (75 sectors in), ISRC GBA12 9800123.
    const auto cues = CueListFor({{0, 150, 300, {75}, "GBA129800123"}, {1, 150, 300, {}, ""}});
    std::vector<std::uint8_t> list;
    ASSERT_EQ(drives::philips::BuildTrackList(cues, list), 0);
    // A 20-byte entry is the base size, and each further index mark adds 4 bytes, so the first
    // track's one mark makes 24.
    ASSERT_EQ(list.size(), 24u + 20u);
    const std::vector<std::uint8_t> first(list.begin(), list.begin() + 24);
    // Bytes 0 and 1 are the entry length 24, then the flags 0x80. Five bytes carry the characters
    // GBA12, one each. The year and serial 9800123 are packed two digits a byte with a pad nibble:
    // 98 00 12 30. Then come the index marks and the end 300 = 0x012C.
    EXPECT_EQ(first, (std::vector<std::uint8_t>{0, 24, 0x80, 23, 18, 17, 1, 2, 0x98, 0x00, 0x12, 0x30,  //
                                                0, 0, 0, 0,                    // index 1 at LBA 0
                                                0, 0, 0, 75,                   // index 2
                                                0, 0, 0x01, 0x2C}));           // end at 300
    const std::vector<std::uint8_t> second(list.begin() + 24, list.end());
    // Without an ISRC the flags byte is 0x04 and the ISRC field is zero. Track 2 starts at 300 +
    // 150 gap = 450 = 0x01C2 and ends at 450 + 300 = 750 = 0x02EE.
    EXPECT_EQ(second, (std::vector<std::uint8_t>{0, 20, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                 0, 0, 0x01, 0xC2,                 // index 1 at 450
                                                 0, 0, 0x02, 0xEE}));              // end at 750
    // An ISRC that does not fit its field is refused, not cut.
    auto bad = cues;
    // It has the same length as GBA12, so the refusal comes from its characters, the lower case
    // and the dash, not from its size.
    bad[0].isrc_country_owner = "gb-12";
    EXPECT_EQ(drives::philips::BuildTrackList(bad, list), ws::kInvalidValue);
}

TEST(PhilipsTrackList, DiscTypeByteByTocType) {
    // The Philips codes pair TOC types 1 with 2 (0x10) and 3 with 4 (0x20). The MMC codes are the
    // TOC type plus one, with 4 going to 0.
    const int philips[] = {0x00, 0x10, 0x10, 0x20, 0x20};
    const int mmc[] = {1, 2, 3, 4, 0};
    for (int toc = 0; toc <= 4; ++toc) {
        EXPECT_EQ(CPhilipsWriter::DiscTypeFor(toc), philips[toc]) << toc;
        EXPECT_EQ(drives::CTrackListMmcWriter::DiscTypeFor(toc), mmc[toc]) << toc;
    }
}

// An XA Mix chunk of three blocks, one of them Form 1: 2 x 2332 + 2056 bytes, control 0x40.
TEST(PhilipsWriter, XaMixChunkIsSentPacked) {
    ScratchDir dir;
    auto w = OpenVendor(kPhilips1001, MakeBlankDisc(dir / "blank.vdisc"));
    ASSERT_NE(w->writer, nullptr);
    drives::CTrackEntry track;
    track.track_type = drives::track_type::kXaMix;
    std::int32_t start = 0;
    // Beginning an XA Mix track already carries 0x40 in byte 9 of the 0xE6 command, the same
    // control byte the WRITE below uses.
    ASSERT_EQ(w->writer->BeginTrack(track, 4, start, false), 0);
    EXPECT_EQ(w->CdbsWith(0xE6).back()[9], 0x40);
    // Payload bytes are 0x11 so dropped or moved bytes show in the length. The subheader bytes are
    // cleared below except the two submode copies.
    std::vector<std::uint8_t> chunk(3 * 2332, 0x11);
    for (int i = 0; i < 3; ++i) {
        std::uint8_t* sub = &chunk[static_cast<std::size_t>(i) * 2332];
        // In the XA submode, 0x20 marks Form 2 and 0x08 a Form 1 data block. Bytes 2 and 6 are the
        // two copies of the submode.
        const std::uint8_t submode = i == 1 ? 0x08 : 0x20;  // the middle block is Form 1
        sub[2] = sub[6] = submode;
        sub[0] = sub[1] = sub[3] = sub[4] = sub[5] = sub[7] = 0;
    }
    std::uint32_t length = static_cast<std::uint32_t>(chunk.size());
    // PrepareSectors packs the chunk in place and shrinks length to match. A Form 1 block keeps
    // its 8-byte subheader and 2048 data bytes (2056), while Form 2 blocks keep 2332: 2*2332 +
    // 2056 = 6720.
    ASSERT_EQ(w->writer->PrepareSectors(chunk.data(), 3, length, track.track_type), 0);
    EXPECT_EQ(length, 2u * 2332 + 2056);
    w->transport->cdbs_.clear();
    w->transport->lengths_.clear();
    // The packed length goes out as a single WRITE(10) of 3 blocks, with the transfer equal to the
    // packed byte count, not 3 x 2332.
    ASSERT_EQ(w->writer->WriteSectors(chunk.data(), 3, 0, length, track.track_type), 0);
    ASSERT_EQ(w->transport->cdbs_.size(), 1u);
    EXPECT_EQ(w->transport->cdbs_[0], (std::vector<std::uint8_t>{0x2A, 0, 0, 0, 0, 0, 0, 0, 3, 0x40}));
    EXPECT_EQ(w->transport->lengths_[0], 2u * 2332 + 2056);
}

// The CDD2600 tries again while its buffer is full, within a bound; an under-run is 1505.
TEST(PhilipsWriter, BusyRetryIsBoundedAndUnderrunIs1505) {
    struct Case {
        Identity id;
        const char* fault;
        int expected_status;
        std::size_t writes;
    };
    // Each case is class, fault, status, WRITE count. Three busy answers then success give 4
    // writes on the CDD2600. The CDD522 does not retry, so 1 write and a check condition. A busy
    // answer without end stops after 15'001 writes. An under-run answer ends at once with 1505.
    const Case cases[] = {
        {kPhilips1001, "2a 05/a8/00 times=3", 0, 4},
        {kPhilips1000, "2a 05/a8/00 times=3", devices::unit_status::kCheckCondition, 1},
        {kPhilips1001, "2a 05/a8/00", devices::unit_status::kCheckCondition, 15'001},
        {kPhilips1001, "2a 03/ad/00 times=1", ws::kBufferUnderrun, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ScratchDir dir;
        auto w = OpenVendor(c.id, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        drives::CTrackEntry track;
        std::int32_t start = 0;
        ASSERT_EQ(w->writer->BeginTrack(track, 6, start, false), 0);
        std::string error;
        const auto rule = emu::FaultRule::Parse(c.fault, &error);
        ASSERT_TRUE(rule) << error;
        // The fault is added only after BeginTrack, so only the writes below meet it.
        w->drive->AddFault(*rule);
        w->transport->cdbs_.clear();
        // Two zero audio sectors; the payload does not matter, only the command count and the
        // status do.
        std::vector<std::uint8_t> audio(2352 * 2, 0);
        EXPECT_EQ(w->writer->WriteSectors(audio.data(), 2, 0, static_cast<std::uint32_t>(audio.size()), 0),
                  c.expected_status);
        EXPECT_EQ(w->CdbsWith(0x2A).size(), c.writes);
    }
}

// Track-At-Once of a raw track: the gap the host writes comes first, then the scrambled
// sectors; the disc holds the sectors unscrambled.
// A raw Mode 1 track goes scrambled and lands unchanged on the disc: the Philips set writes the
// track's gap itself first, the JVC set leaves the pregap to the drive.
TEST(PhilipsWriter, RawTrackWritesItsGapThenTheScrambledSectors) {
    struct Row {
        Identity id;
        std::int32_t gap_sectors;  // written by the host before the track
    };
    for (const Row& row : {Row{kPhilips1000, 150}, Row{kJvc1004v3, 0}, Row{kJvc2006, 0}}) {
        SCOPED_TRACE(row.id.product);
        ScratchDir dir;
        auto w = OpenVendor(row.id, MakeBlankDisc(dir / "raw.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        // Raw Mode 1 is accepted on the Philips class and on both JVC classes; the Pioneer writer
        // refuses it.
        EXPECT_EQ(w->writer->CanWriteTrackType(drives::track_type::kMode1Raw), 1);
        drives::TaoTrack track;
        track.track_type = drives::track_type::kMode1Raw;
        track.length = 40;
        ChunkFeed feed(1);
        cdformat::CSectorEncoder encoder;
        // The same lambda makes the expected sector at read-back, so the disc must hold exactly
        // what was fed, unscrambled.
        auto sector = [&encoder](std::int32_t lba) {
            std::vector<std::uint8_t> s(2352, 0);
            const auto user = UserPattern(lba);
            std::memcpy(s.data(), user.data(), user.size());
            encoder.Encode(s.data(), lba, 1, cdformat::CSectorEncoder::kTypeMode1);
            return s;
        };
        feed.AddTrack(0, 40, 2352, 16, sector);
        drives::TaoParameters p;
        p.toc_type = 0;
        p.finalize_type = drives::finalize_type::kCloseDisc;
        // Track-At-Once with the disc closed, so the image can be opened and its track table read
        // below.
        const drives::WriteResult r = drives::RunTrackAtOnce(*w->writer, p, {track}, feed);
        ASSERT_TRUE(r.ok()) << static_cast<int>(r.failure) << " status " << r.status << " " << r.report.error_line;
        // This cast also succeeds for the JVC rows, so their writers derive from CPhilipsWriter.
        auto* philips = dynamic_cast<CPhilipsWriter*>(w->writer);
        ASSERT_NE(philips, nullptr);
        // 150 for the Philips class, which writes the gap itself; 0 for JVC, which leaves the
        // pregap to the drive.
        EXPECT_EQ(philips->LastGapSectors(), row.gap_sectors);
        // Ejected before reopening, so the image is read as the drive left it when the write
        // ended.
        w->Media().Eject();
        emu::DiscStatus status;
        auto disc = emu::VirtualDisc::Open(w->disc, emu::VirtualDisc::OpenMode::kReadOnly, status);
        ASSERT_TRUE(disc) << status.message;
        ASSERT_EQ(disc->Tracks().size(), 1u);
        // The gap sent by the Philips writer does not move the track off LBA 0.
        EXPECT_EQ(disc->Tracks()[0].start, 0);
        EXPECT_EQ(disc->Tracks()[0].length, 40);
        for (std::int32_t lba : {0, 17, 39}) EXPECT_EQ(SectorMain(*disc, lba), sector(lba)) << lba;
    }
}

// The MMC classes with the track list ------------------------------------------------------------

TEST(TrackListMmcWriter, LayoutCheckRefusesDataAfterAudioAndMixedDataForms) {
    namespace tt = drives::track_type;
    struct Case {
        std::vector<std::pair<int, int>> tracks;  // type, session
        int expected;
    };
    // Data after audio in one session is refused, but the same order across two sessions
    // (CD-Extra) is accepted. Mode 1 beside XA Form 1 is refused, while Form 1 beside Form 2 and
    // cooked beside raw Mode 1 are both accepted.
    const Case cases[] = {
        {{{tt::kMode1, 1}, {tt::kAudio, 1}, {tt::kAudio, 1}}, 0},
        {{{tt::kAudio, 1}, {tt::kMode1, 1}}, ws::kDataTrackAfterAudio},
        {{{tt::kAudio, 1}, {tt::kXaForm1, 2}}, 0},  // a CD-Extra: the data in a session of its own
        {{{tt::kMode1, 1}, {tt::kXaForm1, 1}}, ws::kDataModesDiffer},
        {{{tt::kXaForm1, 1}, {tt::kXaForm2, 1}}, 0},
        {{{tt::kMode1, 1}, {tt::kMode1Raw, 1}}, 0},
    };
    for (const Identity& id : {kRicoh2001, kRicoh2008}) {
        ScratchDir dir;
        auto w = OpenVendor(id, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        for (const Case& c : cases) {
            std::vector<drives::CTrackEntry> entries;
            for (const auto& [type, session] : c.tracks) {
                drives::CTrackEntry e;
                e.track_type = type;
                e.session = session;
                entries.push_back(e);
            }
            // The difference between the case and the start of the array names the failing case by
            // its index.
            EXPECT_EQ(w->writer->CheckTrackLayout(0, 0, entries), c.expected) << id.drive_class << " case " << (&c - cases);
        }
    }
}

// Sense answers of the class: 0x1002 on a write is an under-run; SYNCHRONIZE CACHE with 0x2A02
// and CLOSE TRACK or SESSION with 0x6400 count as success.
TEST(TrackListMmcWriter, SenseAnswersOfTheClass) {
    struct Case {
        Identity id;
        const char* fault;
        int operation;  // 0 write, 1 close track, 2 close session
        int expected;
    };
    // Each case is class, fault, operation, status. 3/10/02 on WRITE(10) or WRITE(12) is an
    // under-run. 6/2A/02 on SYNCHRONIZE CACHE and 5/64/00 on CLOSE TRACK/SESSION count as success,
    // but 5/24/00 does not.
    const Case cases[] = {
        {kRicoh2001, "2a 03/10/02 times=1", 0, ws::kBufferUnderrun},
        {kRicoh2008, "aa 03/10/02 times=1", 0, ws::kBufferUnderrun},
        {kRicoh2001, "35 06/2a/02 times=1", 1, 0},
        {kRicoh2001, "5b 05/64/00 times=1", 1, 0},
        {kRicoh2008, "5b 05/64/00 times=1", 2, 0},
        {kRicoh2001, "5b 05/24/00 times=1", 1, devices::unit_status::kCheckCondition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ScratchDir dir;
        auto w = OpenVendor(c.id, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        drives::CTrackEntry track;
        std::int32_t start = 0;
        ASSERT_EQ(w->writer->BeginTrack(track, 6, start, false), 0);
        std::vector<std::uint8_t> audio(2352 * 2, 0);
        // Closing needs a track with data, so two sectors go out before the fault is added.
        if (c.operation != 0) {
            ASSERT_EQ(w->writer->WriteSectors(audio.data(), 2, start, 2 * 2352, 0), 0);
        }
        std::string error;
        const auto rule = emu::FaultRule::Parse(c.fault, &error);
        ASSERT_TRUE(rule) << error;
        w->drive->AddFault(*rule);
        // Cleared so the close below is counted alone.
        w->transport->cdbs_.clear();
        int status = 0;
        if (c.operation == 0) status = w->writer->WriteSectors(audio.data(), 2, start, 2 * 2352, 0);
        // The SYNCHRONIZE CACHE case runs as a close track, so the close path is what sends opcode
        // 0x35.
        if (c.operation == 1) status = w->writer->CloseTrack(track);
        if (c.operation == 2) status = w->writer->CloseSession(0, 0);
        EXPECT_EQ(status, c.expected);
        if (c.operation == 1) {
            const auto close = w->CdbsWith(0x5B);
            ASSERT_EQ(close.size(), 1u);
            // Byte 2 of CLOSE TRACK/SESSION is 1, closing a track. Byte 5 is the number BeginTrack
            // gave the track.
            EXPECT_EQ(close[0][2], 1);
            EXPECT_EQ(close[0][5], track.track_number);
        }
    }
}

// The vendor sets without Disc-At-Once -------------------------------------------------------------

std::vector<LayoutTrack> OneAudioTrack() { return {{drives::track_type::kAudio, 150, 300, {}, ""}}; }

// Every Disc-At-Once operation (23, 25 to 32) answers 1503 on a class whose caps lack it.
TEST(VendorWithoutDiscAtOnceCommands, EveryDiscAtOnceOperationAnswers1503) {
    for (const Identity& id : {kPioneer1005, kRicoh1008, kYamaha1002v1, kJvc1004v1, kJvc2006, kSony1006v1, kSony1015}) {
        SCOPED_TRACE(id.drive_class);
        ScratchDir dir;
        auto w = OpenVendor(id, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        // The Pioneer set has none; the Ricoh, Yamaha, JVC and Sony sets have Disc-At-Once commands of
        // their own whose bytes are not known here, so they offer none either.
        EXPECT_EQ(w->writer->CapabilityFlags(), drives::writer_caps::kTrackAtOnce);
        drives::CCDWriter& writer = *w->writer;
        std::vector<std::uint8_t> buffer(2352, 0);
        std::int32_t size = 0;
        const auto cues = CueListFor(OneAudioTrack());
        // Cleared so the check at the end covers only these eleven calls.
        w->transport->cdbs_.clear();
        EXPECT_EQ(writer.WriteDaoSectors(buffer.data(), 1, 0, 2352, 0), ws::kNotSupported);                // 23
        EXPECT_EQ(writer.BeginDiscAtOnce(0, cues, {}, false), ws::kNotSupported);                        // 25
        EXPECT_EQ(writer.FinishDiscAtOnce(), ws::kNotSupported);                                          // 26
        // Answers 0 rather than a status, so the 1503 is read from the unit's status next.
        EXPECT_EQ(writer.CanDaoWriteTrackType(0), 0);                                                     // 27
        EXPECT_EQ(w->unit->Status(), ws::kNotSupported);
        EXPECT_EQ(writer.EncodeSectors(buffer.data(), 1, 0, 1, false), ws::kNotSupported);               // 28
        // Also a yes/no answer, so the unit status shows the refusal.
        EXPECT_EQ(writer.SoftwareEcc(), 0);                                                               // 29
        EXPECT_EQ(w->unit->Status(), ws::kNotSupported);
        EXPECT_EQ(writer.LeadInSize(size), ws::kNotSupported);                                            // 30
        EXPECT_EQ(writer.LeadOutSize(size), ws::kNotSupported);                                           // 31
        EXPECT_EQ(writer.FlushAfterUnderrun(), ws::kNotSupported);                                        // 32
        EXPECT_TRUE(w->transport->cdbs_.empty()) << "nothing reaches the drive";
    }
}

TEST(PioneerWriter, SpeedCodesCloseTrackAndCatalogue) {
    ScratchDir dir;
    auto w = OpenVendor(kPioneer1005, MakeBlankDisc(dir / "blank.vdisc"));
    ASSERT_NE(w->writer, nullptr);
    EXPECT_EQ(w->writer->AudioByteOrder(drives::write_mode::kTrackAtOnce), 0);
    // Each row is factor -> {page 0x23 byte 2, status}. 0 and 4 give code 4 and 2 gives 2. 1 is
    // not known, leaving code 4 and returning 1500.
    const std::pair<int, std::pair<int, int>> rows[] = {{0, {4, 0}}, {2, {2, 0}}, {4, {4, 0}}, {1, {4, ws::kSpeedNotSupported}}};
    for (const auto& [factor, expected] : rows) {
        EXPECT_EQ(w->writer->SetWriteSpeed(factor), expected.second) << factor;
        EXPECT_EQ(PageOf(*w, 0x23)[2], expected.first) << factor;
    }
    EXPECT_EQ(w->writer->CanWriteTrackType(drives::track_type::kMode1Raw), 0);
    EXPECT_EQ(w->writer->CanWriteTrackType(drives::track_type::kMode1), 1);
    EXPECT_EQ(w->writer->SetCatalogueNumber(true, 1, 2), ws::kCatalogueNotSupported);
    // Only 0xB500 counts as success when the track is closed; 0x3400 (the Philips answer) not.
    for (const auto& [fault, expected] : {std::pair<const char*, int>{"35 05/b5/00 times=1", 0},
                                          {"35 05/34/00 times=1", devices::unit_status::kCheckCondition}}) {
        std::string error;
        // The parse result is dereferenced without a check, so a rule string that fails to parse
        // stops the run here.
        w->drive->AddFault(*emu::FaultRule::Parse(fault, &error));
        EXPECT_EQ(w->writer->CloseTrack(drives::CTrackEntry{}), expected) << fault;
        w->drive->ClearFaults();
    }
}

TEST(RicohWriter, SpeedAndTestWritePageTrackPageAndXaMixBlocks) {
    ScratchDir dir;
    auto w = OpenVendor(kRicoh1008, MakeBlankDisc(dir / "blank.vdisc"));
    ASSERT_NE(w->writer, nullptr);
    EXPECT_EQ(w->writer->AudioByteOrder(drives::write_mode::kTrackAtOnce), 1);
    // Rows are factor -> {page 0x31 byte 3 speed bits, status}. 1 and 2 set 0x10 and 0x20, and 0
    // clears them. 4 keeps 0x20 and returns 1500.
    const std::pair<int, std::pair<int, int>> rows[] = {
        {0, {0x00, 0}}, {1, {0x10, 0}}, {2, {0x20, 0}}, {4, {0x20, ws::kSpeedNotSupported}}};
    for (const auto& [factor, expected] : rows) {
        EXPECT_EQ(w->writer->SetWriteSpeed(factor), expected.second) << factor;
        EXPECT_EQ(PageOf(*w, 0x31)[3] & 0x30, expected.first) << factor;
    }
    ASSERT_EQ(w->writer->SetSimulation(true), 0);
    // 0x21 is the speed bits 0x20 left by the last call plus bit 0 for the test write, so
    // simulation and speed share the byte without clearing each other.
    EXPECT_EQ(PageOf(*w, 0x31)[3], 0x21) << "speed bits kept, test write set";
    EXPECT_NE(w->Media().WriteParametersPage()[2] & 0x10, 0);
    ASSERT_EQ(w->writer->SetSimulation(false), 0);
    // Track modes of page 0x21; no WRITE TRACK.
    namespace tt = drives::track_type;
    // Mode 1 sets 1, XA Form 1 sets 2 and audio sets 4 in page 0x21 byte 3.
    for (const auto& [type, mode] : {std::pair{tt::kMode1, 1}, std::pair{tt::kXaForm1, 2}, std::pair{tt::kAudio, 4}}) {
        drives::CTrackEntry track;
        track.track_type = type;
        std::int32_t start = 0;
        ASSERT_EQ(w->writer->BeginTrack(track, 2, start, false), 0) << type;
        EXPECT_EQ(PageOf(*w, 0x21)[3], mode) << type;
    }
    // The Philips WRITE TRACK opcode 0xE6 is never sent by this class.
    EXPECT_TRUE(w->CdbsWith(0xE6).empty());
    // Three XA Mix blocks go out as 3 x 2336 bytes.
    drives::CTrackEntry mix;
    mix.track_type = tt::kXaMix;
    std::int32_t start = 0;
    w->transport->cdbs_.clear();
    w->transport->lengths_.clear();
    std::vector<std::uint8_t> chunk(3 * 2352, 0);
    // The input is 3 x 2332 packed XA Mix bytes; the class sends each block as 2336 bytes, 4 more
    // than it received.
    std::uint32_t length = 3 * 2332;
    ASSERT_EQ(w->writer->PrepareSectors(chunk.data(), 3, length, mix.track_type), 0);
    w->writer->WriteSectors(chunk.data(), 3, start, length, mix.track_type);
    ASSERT_FALSE(w->transport->lengths_.empty());
    EXPECT_EQ(w->transport->lengths_.back(), 3u * 2336);
}

TEST(JvcWriter, SpeedCodesByVariantAndTestWritePage) {
    struct Row {
        Identity id;
        // Each factor maps to page 0x31 byte 2 and a status. 0xFF is written for the fastest speed
        // and is also left in place when a factor is refused.
        std::map<int, std::pair<int, int>> factors;  // requested -> page 0x31 byte 2, status
    };
    const std::pair<int, int> fastest{0xFF, 0}, unknown{0xFF, ws::kSpeedNotSupported};
    // 1 and 2 give codes 0 and 1 on every variant. 4 gives code 2 on the CD-R50S and CD-R55S and
    // is refused on the XR-W2001 and on class 2006.
    const Row rows[] = {
        {kJvc1004v1, {{0, fastest}, {1, {0, 0}}, {2, {1, 0}}, {4, {2, 0}}, {6, unknown}}},
        {kJvc1004v2, {{0, fastest}, {1, {0, 0}}, {2, {1, 0}}, {4, {2, 0}}, {3, unknown}}},
        {kJvc1004v3, {{0, fastest}, {1, {0, 0}}, {2, {1, 0}}, {4, unknown}, {8, unknown}}},
        {kJvc2006, {{0, fastest}, {1, {0, 0}}, {2, {1, 0}}, {4, unknown}}},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        auto w = OpenVendor(row.id, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        EXPECT_EQ(w->writer->AudioByteOrder(drives::write_mode::kTrackAtOnce), 0);
        for (const auto& [factor, expected] : row.factors) {
            EXPECT_EQ(w->writer->SetWriteSpeed(factor), expected.second) << row.id.product << " factor " << factor;
            const auto page = PageOf(*w, 0x31);
            // Page 0x31 of this set is four bytes.
            ASSERT_EQ(page.size(), 4u);
            EXPECT_EQ(page[2], expected.first) << row.id.product << " factor " << factor;
        }
    }
    ScratchDir dir;
    auto w = OpenVendor(kJvc1004v1, MakeBlankDisc(dir / "blank.vdisc"));
    ASSERT_EQ(w->writer->SetSimulation(true), 0);
    // The simulation page 0x21 of this set is three bytes, with byte 2 set to 1.
    ASSERT_EQ(PageOf(*w, 0x21).size(), 3u);
    EXPECT_EQ(PageOf(*w, 0x21)[2], 1);
    EXPECT_NE(w->Media().WriteParametersPage()[2] & 0x10, 0);
    ASSERT_EQ(w->writer->SetSimulation(false), 0);
    // Turning simulation off also clears the bit on the medium, so it does not stay set for the
    // next write.
    EXPECT_EQ(w->Media().WriteParametersPage()[2] & 0x10, 0);
}

// The address in WRITE(10), XA Mix as whole sectors with control byte 0x80, the density codes
// of the block size, 0xBA00 as an under-run, and class 2006's erasable answer.
TEST(JvcWriter, AddressedWritesXaMixSectorsDensitiesUnderrunAndErasable) {
    namespace tt = drives::track_type;
    ScratchDir dir;
    auto w = OpenVendor(kJvc1004v3, MakeBlankDisc(dir / "blank.vdisc"));
    ASSERT_NE(w->writer, nullptr);
    EXPECT_EQ(w->writer->CanWriteTrackType(tt::kXaMix), 1);
    std::int32_t free_blocks = 0;
    ASSERT_EQ(w->writer->FreeBlocks(free_blocks), 0);
    // A blank 74-minute CD-R gives more than 300000 blocks.
    EXPECT_GT(free_blocks, 300000);
    // Audio is 4, Mode 1 is 2, Mode 2 is 0xC1, XA Form 1 is 0x81 and XA Form 2 is 0x82.
    const std::pair<int, int> densities[] = {{tt::kAudio, 4}, {tt::kMode1, 2}, {tt::kMode2, 0xC1}, {tt::kXaForm1, 0x81},
                                             {tt::kXaForm2, 0x82}};
    for (const auto& [type, density] : densities) EXPECT_EQ(drives::CJvcWriter::DensityFor(type, 2), density) << type;
    drives::CTrackEntry mix;
    mix.track_type = tt::kXaMix;
    std::int32_t start = 0;
    ASSERT_EQ(w->writer->BeginTrack(mix, 2, start, false), 0);
    std::int32_t lba = -1;
    ASSERT_EQ(w->writer->NextWritableAddress(lba, tt::kXaMix), 0);
    EXPECT_EQ(lba, 0);
    // Two Form 2 blocks and one Form 1 block.
    std::vector<std::uint8_t> chunk(3 * 2352, 0);
    for (int i = 0; i < 3; ++i) {
        std::uint8_t* sub = chunk.data() + i * 2332;
        sub[2] = sub[6] = i == 1 ? 0x08 : 0x20;
        sub[8] = static_cast<std::uint8_t>(0x40 + i);
    }
    std::uint32_t length = 3 * 2332;
    // Unlike the Philips class, the length is not shrunk. The blocks are expanded to whole
    // sectors, as the 3 x 2352 transfer below shows.
    ASSERT_EQ(w->writer->PrepareSectors(chunk.data(), 3, length, tt::kXaMix), 0);
    w->transport->cdbs_.clear();
    w->transport->lengths_.clear();
    ASSERT_EQ(w->writer->WriteSectors(chunk.data(), 3, lba, length, tt::kXaMix), 0);
    ASSERT_EQ(w->CdbsWith(0x2A).size(), 1u);
    // Byte 9 is 0x80 for XA Mix here, where the Philips set uses 0x40.
    EXPECT_EQ(w->CdbsWith(0x2A)[0][9], 0x80);
    EXPECT_EQ(w->transport->lengths_.back(), 3u * 2352);
    // The next chunk must name the address after these three; the drive refuses another.
    EXPECT_NE(w->writer->WriteSectors(chunk.data(), 1, lba, 2332, tt::kXaMix), 0);
    EXPECT_EQ(w->CdbsWith(0x2A).back()[5], 0);
    std::string error;
    w->drive->AddFault(*emu::FaultRule::Parse("2a 03/ba/00 times=1", &error));
    // 3/BA/00 on the write is taken as an under-run (1505).
    EXPECT_EQ(w->writer->WriteSectors(chunk.data(), 1, lba + 3, 2332, tt::kXaMix), ws::kBufferUnderrun);
    w->drive->ClearFaults();
    ASSERT_EQ(w->writer->WriteSectors(chunk.data(), 1, lba + 3, 2332, tt::kXaMix), 0);
    // After the fault is cleared, the write at 3 goes through and byte 5 shows the address 3.
    EXPECT_EQ(w->CdbsWith(0x2A).back()[5], 3);

    // Class 2006 asks READ DISC INFORMATION; a failed answer is a write-once disc.
    ScratchDir rw_dir;
    auto rw = OpenVendor(kJvc2006, MakeBlankDisc(rw_dir / "rw.vdisc", emu::DiscKind::kCdrw74));
    ASSERT_NE(rw->writer, nullptr);
    EXPECT_EQ(rw->writer->IsDiscErasable(), 1);
    ASSERT_EQ(rw->CdbsWith(0x51).size(), 1u);
    // Byte 8, the allocation length of READ DISC INFORMATION, asks for 32 bytes.
    EXPECT_EQ(rw->CdbsWith(0x51)[0][8], 32);
    rw->drive->AddFault(*emu::FaultRule::Parse("51 05/24/00 times=1", &error));
    EXPECT_EQ(rw->writer->IsDiscErasable(), 0);
    // A failed READ DISC INFORMATION answers "not erasable" and leaves the unit status at 0, not a
    // check condition.
    EXPECT_EQ(rw->unit->Status(), 0);
}

// Operation 13 of the JVC set: 0xE4, the 9-byte session page 0x22 and 0xEC with the number
// that operation 18 set, so that a session begun later in a write keeps the disc's number; the
// catalogue number never goes in the Philips 10-byte page, which the set's drive does not hold.
TEST(JvcWriter, SessionParametersAndCatalogueNumber) {
    for (const Identity& id : {kJvc1004v1, kJvc2006}) {
        SCOPED_TRACE(id.product);
        ScratchDir dir;
        auto w = OpenVendor(id, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        struct Session {
            int toc_type, multisession;
            std::uint8_t disc_type, open;
        };
        // Traced values: TOC 0 gives disc type 0x00, 1 and 2 give 0x20, 3 gives 0x10 and 4 gives
        // 0x00. The open byte is 1 exactly when the multisession value is nonzero.
        for (const Session& s : {Session{0, 0, 0x00, 0}, Session{1, 2, 0x20, 1}, Session{2, 1, 0x20, 1},
                                 Session{3, 0, 0x10, 0}, Session{4, 2, 0x00, 1}}) {
            w->transport->cdbs_.clear();
            w->transport->data_out_.clear();
            ASSERT_EQ(w->writer->SetSessionParameters(s.toc_type, s.multisession), 0) << s.toc_type;
            // At least three commands: 0xE4 first, the MODE SELECT of page 0x22, and 0xEC last.
            ASSERT_GE(w->transport->cdbs_.size(), 3u);
            EXPECT_EQ(w->transport->cdbs_.front(), (std::vector<std::uint8_t>{0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
            EXPECT_EQ(PageOf(*w, 0x22), (std::vector<std::uint8_t>{0x22, 7, s.disc_type, s.open, 0, 0, 0, 0, 0}))
                << s.toc_type;
            EXPECT_EQ(w->CdbsWith(0x15).back()[4], 13) << "4-byte header and the 9-byte page";
            ASSERT_EQ(w->CdbsWith(0xEC).size(), 1u);
            EXPECT_EQ(w->transport->cdbs_.back()[0], 0xEC);
            // Before any catalogue number, 0xEC sends 16 zero bytes.
            EXPECT_EQ(w->transport->data_out_.back(), std::vector<std::uint8_t>(16, 0)) << "no number yet";
        }
        w->transport->cdbs_.clear();
        // Low part 123456789 and high part 4006. The data is 0x80, the thirteen digits high part
        // first as text, then padding to 16 bytes.
        ASSERT_EQ(w->writer->SetCatalogueNumber(true, 123456789, 4006), 0);
        // No MODE SELECT at all: the number travels only in the 0xEC data.
        EXPECT_TRUE(w->CdbsWith(0x15).empty()) << "no catalogue page";
        ASSERT_EQ(w->CdbsWith(0xEC).size(), 1u);
        const auto& sent = w->transport->data_out_.back();
        ASSERT_EQ(sent.size(), 16u);
        EXPECT_EQ(sent[0], 0x80);
        EXPECT_EQ(std::string(sent.begin() + 1, sent.begin() + 14), "4006123456789");
        // A later session sends the same number again.
        ASSERT_EQ(w->writer->SetSessionParameters(0, 2), 0);
        EXPECT_EQ(w->transport->data_out_.back(), sent);
        EXPECT_EQ(w->writer->SetCatalogueNumber(true, 1'000'000'000, 0), ws::kInvalidValue);
        ASSERT_EQ(w->writer->SetCatalogueNumber(false, 0, 0), 0);
        // Switching the number off stores and sends 16 zero bytes again.
        EXPECT_EQ(w->transport->data_out_.back(), std::vector<std::uint8_t>(16, 0));
    }
}

TEST(SonyWriter, SpeedCodesTestWritePageShortTrackAndCatalogue) {
    struct Row {
        Identity id;
        std::map<int, std::pair<int, int>> factors;  // requested -> page 0x31 byte 2, status
        int catalogue;                               // operation 18 with a number
    };
    const std::pair<int, int> fastest{0xFF, 0}, unknown{0xFF, ws::kSpeedNotSupported};
    // On the CDU920S and CDU924S the catalogue call answers kCatalogueNotSupported and sends
    // nothing. The CDU926S and CDU948S take it. Only the CDU948S turns factor 4 into code 3.
    const Row rows[] = {
        {kSony1006v1, {{0, fastest}, {1, {0, 0}}, {2, {1, 0}}, {4, unknown}}, ws::kCatalogueNotSupported},
        {kSony1006v2, {{0, fastest}, {1, {0, 0}}, {2, {1, 0}}, {8, unknown}}, ws::kCatalogueNotSupported},
        {kSony1006v3, {{0, fastest}, {1, {0, 0}}, {2, {1, 0}}, {4, unknown}}, 0},
        {kSony1015, {{0, fastest}, {1, {0, 0}}, {2, {1, 0}}, {4, {3, 0}}, {6, unknown}}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id.product);
        ScratchDir dir;
        auto w = OpenVendor(row.id, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        EXPECT_EQ(w->writer->AudioByteOrder(drives::write_mode::kTrackAtOnce), 0);
        EXPECT_EQ(w->writer->CapabilityFlags(), drives::writer_caps::kTrackAtOnce);
        for (const auto& [factor, expected] : row.factors) {
            EXPECT_EQ(w->writer->SetWriteSpeed(factor), expected.second) << factor;
            EXPECT_EQ(PageOf(*w, 0x31)[2], expected.first) << factor;
        }
        ASSERT_EQ(w->writer->SetSimulation(true), 0);
        // Simulation is byte 3 of page 0x20, set to 2, on this set.
        EXPECT_EQ(PageOf(*w, 0x20)[3], 2);
        EXPECT_NE(w->Media().WriteParametersPage()[2] & 0x10, 0);
        ASSERT_EQ(w->writer->SetSimulation(false), 0);
        w->transport->cdbs_.clear();
        EXPECT_EQ(w->writer->SetCatalogueNumber(true, 123456789, 4006), row.catalogue);
        if (row.catalogue == 0) {
            // The number goes out with opcode 0xF9, in the same 16-byte layout as the JVC set's
            // 0xEC; clearing it sends 0xF8.
            ASSERT_EQ(w->CdbsWith(0xF9).size(), 1u);
            const auto& sent = w->transport->data_out_.back();
            ASSERT_EQ(sent.size(), 16u);
            EXPECT_EQ(sent[0], 0x80);
            EXPECT_EQ(std::string(sent.begin() + 1, sent.begin() + 14), "4006123456789");
            EXPECT_EQ(w->writer->SetCatalogueNumber(false, 0, 0), 0);
            EXPECT_EQ(w->CdbsWith(0xF8).size(), 1u);
        } else {
            EXPECT_TRUE(w->transport->cdbs_.empty());
        }
        // A track under 300 sectors cannot be written.
        for (const auto& [length, expected] : {std::pair{299, ws::kTrackTooShort}, std::pair{300, 0}}) {
            drives::CTrackEntry track;
            track.track_type = drives::track_type::kAudio;
            track.length = length;
            EXPECT_EQ(w->writer->CheckTrackLayout(0, 0, {track}), expected) << length;
        }
    }
}

// Free blocks and the next address from pages 0x22 and 0x23, the track mode, the length in
// bytes of WRITE 0xE1, XA Form 2 behind the subheader 0, 0, 8, 0, the under-run and close-track
// answers of each class.
TEST(SonyWriter, PagesWriteLengthsForm2SubheaderUnderrunAndCloseTrack) {
    namespace tt = drives::track_type;
    for (const Identity& id : {kSony1006v3, kSony1015}) {
        SCOPED_TRACE(id.product);
        ScratchDir dir;
        auto w = OpenVendor(id, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        // XA Mix and raw Mode 2 are refused; XA Form 2 is accepted.
        EXPECT_EQ(w->writer->CanWriteTrackType(tt::kXaMix), 0);
        EXPECT_EQ(w->writer->CanWriteTrackType(tt::kMode2Raw), 0);
        EXPECT_EQ(w->writer->CanWriteTrackType(tt::kXaForm2), 1);
        std::int32_t free_blocks = 0;
        ASSERT_EQ(w->writer->FreeBlocks(free_blocks), 0);
        EXPECT_GT(free_blocks, 300000);
        ASSERT_EQ(w->writer->SetSessionParameters(3, 0), 0);
        // TOC type 3 with no multisession sets bytes 2 and 3 of page 0x22 to 0xC0 and 0x10.
        EXPECT_EQ(PageOf(*w, 0x22)[2], 0xC0);
        EXPECT_EQ(PageOf(*w, 0x22)[3], 0x10);
        drives::CTrackEntry form2;
        form2.track_type = tt::kXaForm2;
        std::int32_t start = 0;
        ASSERT_EQ(w->writer->BeginTrack(form2, 2, start, false), 0);
        // Beginning a Form 2 track sets page 0x23 byte 4 to 0x12 and costs exactly one 0xF5.
        EXPECT_EQ(PageOf(*w, 0x23)[4], 0x12);
        ASSERT_EQ(w->CdbsWith(0xF5).size(), 1u);
        std::int32_t lba = -1;
        ASSERT_EQ(w->writer->NextWritableAddress(lba, tt::kXaForm2), 0);
        EXPECT_EQ(lba, 0);
        // Two blocks of 2324 user bytes, filled with i*7 so a shift of even one byte shows in the
        // compare.
        std::vector<std::uint8_t> chunk(2 * 2324);
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 7);
        w->transport->cdbs_.clear();
        w->transport->data_out_.clear();
        ASSERT_EQ(w->writer->WriteSectors(chunk.data(), 2, lba, static_cast<std::uint32_t>(chunk.size()), tt::kXaForm2), 0);
        ASSERT_EQ(w->CdbsWith(0xE1).size(), 1u);
        const auto cdb = w->CdbsWith(0xE1)[0];
        // Bytes 1 to 3 hold the length in bytes, not blocks: 2 x 2332 = 4664.
        EXPECT_EQ((cdb[1] << 16) | (cdb[2] << 8) | cdb[3], 2 * 2332);
        const auto& sent = w->transport->data_out_.back();
        ASSERT_EQ(sent.size(), 2u * 2332);
        for (std::size_t b = 0; b < 2; ++b) {
            // Each block is sent with the 8-byte subheader 0,0,8,0 repeated, followed by its 2324
            // bytes unchanged.
            EXPECT_EQ(std::vector<std::uint8_t>(sent.begin() + b * 2332, sent.begin() + b * 2332 + 8),
                      (std::vector<std::uint8_t>{0, 0, 8, 0, 0, 0, 8, 0})) << b;
            EXPECT_TRUE(std::equal(sent.begin() + b * 2332 + 8, sent.begin() + (b + 1) * 2332, chunk.begin() + b * 2324)) << b;
        }
        const bool cdu948 = id.drive_class == dc::kSonyCdu948;
        struct Fault {
            const char* rule;
            int expected;
        };
        // C5/00 and 2/04/01 are under-runs on both classes; 3/D4/00 is an under-run only on the
        // CDU948S.
        const Fault writes[] = {{"e1 03/c5/00 times=1", ws::kBufferUnderrun},
                                {"e1 02/04/01 times=1", ws::kBufferUnderrun},
                                {"e1 03/d4/00 times=1", cdu948 ? ws::kBufferUnderrun : devices::unit_status::kCheckCondition}};
        for (const Fault& f : writes) {
            std::string error;
            w->drive->AddFault(*emu::FaultRule::Parse(f.rule, &error));
            EXPECT_EQ(w->writer->WriteSectors(chunk.data(), 1, lba + 2, 2324, tt::kXaForm2), f.expected) << f.rule;
            w->drive->ClearFaults();
        }
        // Three answers to 0xF0 count as a closed track; 5/B5/00 does not.
        const Fault closes[] = {{"f0 03/d4/00 times=1", 0},
                                {"f0 06/28/00 times=1", 0},
                                {"f0 03/cb/01 times=1", 0},
                                {"f0 05/b5/00 times=1", devices::unit_status::kCheckCondition}};
        for (const Fault& f : closes) {
            std::string error;
            w->drive->AddFault(*emu::FaultRule::Parse(f.rule, &error));
            EXPECT_EQ(w->writer->CloseTrack(form2), f.expected) << f.rule;
            w->drive->ClearFaults();
        }
        // The close without a fault must still succeed after the faulted attempts.
        ASSERT_EQ(w->writer->CloseTrack(form2), 0);
        std::int32_t left = 0;
        ASSERT_EQ(w->writer->FreeBlocks(left), 0);
        EXPECT_LE(left, free_blocks - 3) << "the three blocks are on the disc";
    }
}

// The set's raw data sectors and its XA Mix blocks are not known: a track of those types is
// refused with 1503 before any command reaches the drive.
TEST(SonyWriter, RawAndXaMixTracksAreRefusedBeforeAnyCommand) {
    namespace tt = drives::track_type;
    for (const Identity& id : {kSony1006v3, kSony1015}) {
        ScratchDir dir;
        auto w = OpenVendor(id, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        // Every raw type, XA Mix and the two subchannel types must be refused both by
        // CanWriteTrackType and by BeginTrack.
        for (const int type : {tt::kMode1Raw, tt::kMode2Raw, tt::kXaMix, tt::kXaRaw, tt::kAudioPq, tt::kMode1RawPw}) {
            SCOPED_TRACE(std::string(id.product) + " track type " + std::to_string(type));
            EXPECT_EQ(w->writer->CanWriteTrackType(type), 0);
            drives::CTrackEntry track;
            track.track_type = type;
            std::int32_t start = 0;
            w->transport->cdbs_.clear();
            EXPECT_EQ(w->writer->BeginTrack(track, 0, start, false), ws::kNotSupported);
            // The refusal comes before 0xF5, so the drive never sees a track it cannot write.
            EXPECT_TRUE(w->CdbsWith(0xF5).empty());
        }
    }
}

// The length field of 0xE1 holds 21 bits (up to 2 MiB - 1): a longer write goes as several
// commands of whole blocks, and the drive takes every block in order. Audio blocks (2352 bytes)
// and XA Form 2 blocks (2332 bytes behind their subheaders), each more than one command's worth.
TEST(SonyWriter, WriteLongerThanOneCommandGoesAsSeveral) {
    namespace tt = drives::track_type;
    struct Case {
        int track_type;
        std::uint32_t block_in, block_sent;
    };
    // Audio goes out as it comes. XA Form 2 grows by its 8-byte subheader, from 2324 to 2332
    // bytes.
    const Case cases[] = {{tt::kAudio, 2352, 2352}, {tt::kXaForm2, 2324, 2332}};
    for (const Identity& id : {kSony1006v3, kSony1015}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(id.product) + " track type " + std::to_string(c.track_type));
            ScratchDir dir;
            auto w = OpenVendor(id, MakeBlankDisc(dir / "blank.vdisc"));
            ASSERT_NE(w->writer, nullptr);
            // Session parameters are set first, as a real write would.
            ASSERT_EQ(w->writer->SetSessionParameters(0, 0), 0);
            std::int32_t free_blocks = 0;
            ASSERT_EQ(w->writer->FreeBlocks(free_blocks), 0);
            drives::CTrackEntry track;
            track.track_type = c.track_type;
            std::int32_t start = 0;
            ASSERT_EQ(w->writer->BeginTrack(track, 0, start, false), 0);
            constexpr std::uint32_t kCount = 1000;
            std::vector<std::uint8_t> chunk(std::size_t{kCount} * c.block_in);
            // The i / 4096 term breaks the period of i * 13, so blocks do not repeat and a
            // misplaced block is caught.
            for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 13 + i / 4096);
            w->transport->cdbs_.clear();
            w->transport->data_out_.clear();
            ASSERT_EQ(w->writer->WriteSectors(chunk.data(), kCount, 0, static_cast<std::uint32_t>(chunk.size()),
                                              c.track_type),
                      0);
            const auto writes = w->CdbsWith(0xE1);
            // 1000 x 2352 = 2,352,000 bytes and 1000 x 2332 = 2,332,000 bytes both pass 2,097,151.
            // Under that limit at most 891 audio or 899 Form 2 blocks fit in one command, so two
            // commands are needed.
            ASSERT_EQ(writes.size(), 2u);
            std::vector<std::uint8_t> sent;
            for (const auto& data : w->transport->data_out_) sent.insert(sent.end(), data.begin(), data.end());
            std::uint32_t total = 0;
            for (const auto& cdb : writes) {
                const std::uint32_t length = (std::uint32_t{cdb[1]} << 16) | (cdb[2] << 8) | cdb[3];
                // Every command carries whole blocks; a split inside a block fails here.
                EXPECT_EQ(length % c.block_sent, 0u);
                total += length;
            }
            EXPECT_EQ(total, kCount * c.block_sent);
            ASSERT_EQ(sent.size(), std::size_t{kCount} * c.block_sent);
            // 0 for audio and 8 for Form 2: the offset of the user data within each sent block.
            const std::uint32_t header = c.block_sent - c.block_in;
            // The first and last blocks, and 891 and 892 near where the first command fills up.
            for (const std::uint32_t b : {0u, 891u, 892u, kCount - 1}) {
                EXPECT_TRUE(std::equal(sent.begin() + std::ptrdiff_t{b} * c.block_sent + header,
                                       sent.begin() + std::ptrdiff_t{b + 1} * c.block_sent,
                                       chunk.begin() + std::ptrdiff_t{b} * c.block_in))
                    << "block " << b;
            }
            ASSERT_EQ(w->writer->CloseTrack(track), 0);
            std::int32_t left = 0;
            ASSERT_EQ(w->writer->FreeBlocks(left), 0);
            // At least 1000 fewer free blocks shows the drive recorded every block.
            EXPECT_LE(left, free_blocks - static_cast<std::int32_t>(kCount)) << "every block is on the disc";
        }
    }
}

// A transport that hands one opcode's check condition back without its sense data, as a host
// adapter without auto sense does; everything else goes to the virtual drive as it is.
class SenselessTransport final : public devices::CSCSITransport {
public:
    // The check condition of every command with opcode's first byte is passed on without sense
    // data; all other commands pass through unchanged.
    SenselessTransport(std::shared_ptr<emu::VirtualDrive> drive, std::uint8_t opcode)
        : inner_(std::move(drive)), opcode_(opcode) {}
    int Open(const devices::CSCSIAddress& a, std::string* name) override { return inner_.Open(a, name); }
    std::optional<devices::CSCSIAddress> Resolve(std::string_view name) override { return inner_.Resolve(name); }
    void Close() override { inner_.Close(); }
    // drop_ is reset on every Issue, so it always refers to the most recent request, and Outcome
    // must follow the Issue it belongs to.
    int Issue(const devices::SCSIRequest& request, platform::CompletionEvent& done) override {
        drop_ = request.cdb_length > 0 && request.cdb[0] == opcode_;
        return inner_.Issue(request, done);
    }
    devices::SCSIOutcome Outcome() override {
        devices::SCSIOutcome outcome = inner_.Outcome();
        // Only the delivered flag is cleared; status and the rest of the outcome stay as the drive
        // gave them.
        if (drop_) outcome.sense_delivered = false;
        return outcome;
    }
    void Abort() override { inner_.Abort(); }

private:
    DirectTransport inner_;
    std::uint8_t opcode_;
    bool drop_ = false;
};

// Class 1015 takes a close-track failure that brings no sense data as success; class 1006 does
// not, and neither takes the same failure when its sense names nothing the set counts.
TEST(SonyWriter, CloseTrackFailureWithoutSenseIsSuccessOnlyOnClass1015) {
    struct Row {
        Identity id;
        bool sense;    // the failure arrives with its sense data
        int expected;  // operation 15's answer
    };
    // Without sense data, a failed 0xF0 is success on class 1015 only. With sense 5/B5/00, which
    // the Sony close-track table does not accept, both classes answer a check condition.
    const Row rows[] = {
        {kSony1006v3, false, devices::unit_status::kCheckCondition},
        {kSony1015, false, 0},
        {kSony1006v3, true, devices::unit_status::kCheckCondition},
        {kSony1015, true, devices::unit_status::kCheckCondition},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.id.product) + (row.sense ? " with sense" : " without sense"));
        ScratchDir dir;
        auto drive = emu::CreateVirtualDrive(ProfileOf(row.id), MakeBlankDisc(dir / "blank.vdisc"));
        std::unique_ptr<devices::CSCSITransport> transport =
            row.sense ? std::unique_ptr<devices::CSCSITransport>(std::make_unique<DirectTransport>(drive))
                      : std::make_unique<SenselessTransport>(drive, 0xF0);
        devices::CSCSIUnit unit(16, std::move(transport));
        ASSERT_TRUE(unit.OpenByAddress(devices::CSCSIAddress(0, 0, 0, 0)));
        auto object = drives::CreateDriveObject(drives::DriveObjectRole::kWriter, unit.DriveClass(), unit);
        auto* writer = dynamic_cast<drives::CCDWriter*>(object.get());
        ASSERT_NE(writer, nullptr);
        std::string error;
        drive->AddFault(*emu::FaultRule::Parse("f0 05/b5/00 times=1", &error));
        drives::CTrackEntry track;
        track.track_type = drives::track_type::kAudio;
        EXPECT_EQ(writer->CloseTrack(track), row.expected);
        EXPECT_EQ(unit.Status(), row.expected);
        // Valid sense remains only when it arrived and the failure was kept as a failure.
        EXPECT_EQ(unit.HasValidSense(), row.sense && row.expected != 0);
    }
}

TEST(YamahaWriter, SpeedBitsByVariantGapsSessionPageAndFlushBound) {
    struct Speed {
        Identity id;
        int factor, bits, status;
    };
    // Bits 0x30 of page 0x31 byte 3. On the CDR100, 1 gives 0x00, 2 gives 0x10, 0 and 4 give 0x20,
    // and 8 is refused. On the CDR102, 0 and 2 give 0x10 and 4 is refused, leaving 0x10.
    const Speed speeds[] = {{kYamaha1002v1, 1, 0x00, 0}, {kYamaha1002v1, 2, 0x10, 0}, {kYamaha1002v1, 0, 0x20, 0},
                            {kYamaha1002v1, 4, 0x20, 0}, {kYamaha1002v1, 8, 0x20, ws::kSpeedNotSupported},
                            {kYamaha1002v2, 1, 0x00, 0}, {kYamaha1002v2, 0, 0x10, 0}, {kYamaha1002v2, 2, 0x10, 0},
                            {kYamaha1002v2, 4, 0x10, ws::kSpeedNotSupported}};
    for (const Speed& s : speeds) {
        ScratchDir dir;
        auto w = OpenVendor(s.id, MakeBlankDisc(dir / "blank.vdisc"));
        ASSERT_NE(w->writer, nullptr);
        EXPECT_EQ(w->writer->SetWriteSpeed(s.factor), s.status) << s.id.product << " " << s.factor;
        EXPECT_EQ(PageOf(*w, 0x31)[3] & 0x30, s.bits) << s.id.product << " " << s.factor;
    }
    ScratchDir dir;
    auto w = OpenVendor(kYamaha1002v1, MakeBlankDisc(dir / "blank.vdisc"));
    ASSERT_NE(w->writer, nullptr);
    namespace tt = drives::track_type;
    // The same table as the Philips set: a change between audio, Mode 1 and XA Form 1 takes 225,
    // and audio to audio or XA Form 1 to Form 2 keeps 150.
    EXPECT_EQ(w->writer->GapBefore(tt::kAudio, tt::kAudio), 150);
    EXPECT_EQ(w->writer->GapBefore(tt::kAudio, tt::kMode1), 225);
    EXPECT_EQ(w->writer->GapBefore(tt::kMode1, tt::kAudio), 150);
    EXPECT_EQ(w->writer->GapBefore(tt::kMode1, tt::kXaForm1), 225);
    EXPECT_EQ(w->writer->GapBefore(tt::kXaForm1, tt::kXaForm2), 150);
    EXPECT_EQ(w->writer->AudioByteOrder(drives::write_mode::kTrackAtOnce), 0);
    EXPECT_EQ(w->writer->SetCatalogueNumber(true, 1, 2), ws::kCatalogueNotSupported);
    ASSERT_EQ(w->writer->SetSessionParameters(0, 2), 0);
    // The session page 0x32 of this set is eight bytes.
    EXPECT_EQ(PageOf(*w, 0x32).size(), 8u);
    // A drive that keeps its cache busy is asked ten times, a second apart, then given up.
    std::string error;
    // No times= count, so every SYNCHRONIZE CACHE (0x35) gets 2/50/00 until ClearFaults or the end
    // of the test.
    w->drive->AddFault(*emu::FaultRule::Parse("35 02/50/00", &error));
    w->transport->cdbs_.clear();
    w->sleeps.clear();
    EXPECT_EQ(w->writer->Flush(), devices::unit_status::kCheckCondition);
    EXPECT_EQ(w->CdbsWith(0x35).size(), 10u);
    // Ten tries and nine pauses: there is no wait after the last try.
    EXPECT_EQ(w->sleeps.size(), 9u);
}

// Audio byte order ------------------------------------------------------------------------------

std::vector<std::uint8_t> Swapped(std::vector<std::uint8_t> bytes) {
    // Swaps each pair of bytes, so 16-bit samples change endianness. An odd last byte stays in
    // place: {1,2,3} gives {2,1,3}.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// A class with order 1 is sent big-endian samples; the disc holds the samples a class with
// order 0 writes from little-endian ones.
TEST(PhilipsWriter, BigEndianAudioGivesTheSameSamplesAsOrderZero) {
    ScratchDir dir;
    auto philips = OpenVendor(kPhilips1001, MakeBlankDisc(dir / "philips.vdisc"));
    ASSERT_NE(philips->writer, nullptr);
    // The default rig of OpenWriter is an MMC writer with byte order 0, used as the reference.
    WriterRig mmc = OpenWriter(MakeBlankDisc(dir / "mmc.vdisc"));
    ASSERT_EQ(philips->writer->AudioByteOrder(drives::write_mode::kTrackAtOnce), 1);
    ASSERT_EQ(mmc.writer->AudioByteOrder(drives::write_mode::kTrackAtOnce), 0);
    drives::TaoTrack track;
    track.length = 100;
    drives::TaoParameters p;
    p.finalize_type = drives::finalize_type::kCloseDisc;
    // Order 1 is fed byte-swapped patterns and order 0 the patterns as they are; both must end up
    // as the same samples.
    auto write = [&](drives::CCDWriter& writer, bool big_endian) {
        ChunkFeed feed(1);
        feed.AddTrack(0, 100, 2352, 24, [big_endian](std::int32_t i) {
            const auto samples = AudioPattern(i);
            return big_endian ? Swapped(samples) : samples;
        });
        const drives::WriteResult r = drives::RunTrackAtOnce(writer, p, {track}, feed);
        EXPECT_TRUE(r.ok()) << static_cast<int>(r.failure) << " status " << r.status;
    };
    write(*philips->writer, true);
    write(*mmc.writer, false);
    // Only the Philips medium is ejected here; TakeOutDisc does that for the MMC rig.
    philips->Media().Eject();
    emu::DiscStatus status;
    auto a = emu::VirtualDisc::Open(dir / "philips.vdisc", emu::VirtualDisc::OpenMode::kReadOnly, status);
    auto b = TakeOutDisc(mmc);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->Tracks().size(), 1u);
    for (std::int32_t lba : {0, 1, 50, 99}) {
        // The disc holds the unswapped pattern, so the order-1 writer is fed big-endian samples
        // and stores them as order 0 would.
        EXPECT_EQ(SectorMain(*a, lba), AudioPattern(lba)) << lba;
        EXPECT_EQ(SectorMain(*a, lba), SectorMain(*b, lba)) << lba;
    }
}

// Speed factor rows of the classes of this file (operation 9; E = erasable disc) ----------------

TEST(VendorSpeedFactorTable, PhilipsSetAndTrackListClasses) {
    struct Row {
        Identity id;
        bool erasable;               // E: a CD-RW in the drive
        // A requested factor maps to the factor SpeedFactorFor reports; 0 means the class does not
        // offer it, and a request of 0 gives the fastest.
        std::map<int, int> factors;  // requested -> used
    };
    // On a CD-RW the classes with an erasable path drop factor 1 (1 -> 0), while 0 and 2 stay.
    // Yamaha CDR100, JVC CD-R50S and CD-R55S, Pioneer and the CDU948S also offer 4.
    const Row rows[] = {
        {kPhilips1000, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kPhilips1001, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kPioneer1005, false, {{0, 4}, {1, 0}, {2, 2}, {4, 4}, {6, 0}, {8, 0}, {3, 0}}},
        {kRicoh1008, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kYamaha1002v1, false, {{0, 4}, {1, 1}, {2, 2}, {4, 4}, {6, 0}, {8, 0}, {3, 0}}},
        {kYamaha1002v2, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kJvc1004v1, false, {{0, 4}, {1, 1}, {2, 2}, {4, 4}, {6, 0}, {8, 0}, {3, 0}}},
        {kJvc1004v2, false, {{0, 4}, {1, 1}, {2, 2}, {4, 4}, {6, 0}, {8, 0}, {3, 0}}},
        {kJvc1004v3, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kJvc1004v4, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kJvc1004v5, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kJvc2006, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kJvc2006, true, {{0, 2}, {1, 0}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kSony1006v1, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kSony1006v2, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kSony1006v3, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kSony1015, false, {{0, 4}, {1, 1}, {2, 2}, {4, 4}, {6, 0}, {8, 0}, {3, 0}}},
        {kRicoh2001, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kRicoh2001, true, {{0, 2}, {1, 0}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kRicoh2008, false, {{0, 2}, {1, 1}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
        {kRicoh2008, true, {{0, 2}, {1, 0}, {2, 2}, {4, 0}, {6, 0}, {8, 0}, {3, 0}}},
    };
    for (const Row& row : rows) {
        ScratchDir dir;
        // The disc kind follows the row, so IsDiscErasable answers for the disc that is actually
        // loaded.
        auto w = OpenVendor(row.id, MakeBlankDisc(dir / "blank.vdisc", row.erasable ? emu::DiscKind::kCdrw74 : emu::DiscKind::kCdr74));
        ASSERT_NE(w->writer, nullptr);
        EXPECT_EQ(w->writer->IsDiscErasable(), row.erasable ? 1 : 0) << row.id.drive_class;
        for (const auto& [requested, used] : row.factors)
            EXPECT_EQ(w->writer->SpeedFactorFor(requested), used)
                << row.id.drive_class << (row.erasable ? " erasable" : "") << " factor " << requested;
    }
}

// The advanced layout on every class -----------------------------------------------------------

// One Mode 1 data track and two audio tracks, the second with an index 2; ISRCs on both audio
// tracks and a catalogue number.
const std::vector<LayoutTrack> kAdvanced = {{drives::track_type::kMode1, 150, 300, {}, ""},
                                            {drives::track_type::kAudio, 150, 225, {}, "GBA129800123"},
                                            {drives::track_type::kAudio, 150, 300, {100}, "USXYZ0100002"}};
// High part 4006 and low part 123456789 make the MCN 4006123456789 that the disc checks expect.
constexpr drives::CatalogueNumber kCatalogue{true, 123456789, 4006};

// The pass as the data pump hands it over, audio in the writer's byte order.
ChunkFeed ProgramFeed(const std::vector<LayoutTrack>& tracks, int audio_order) {
    // Each track becomes a zero-filled gap of its own size followed by its data. Both parts use
    // the track's sector size, and both go to feed track 0 with 2352 as the last argument.
    ChunkFeed feed(1);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const int type = tracks[t].type;
        // For example 2048 for Mode 1 and 2352 for audio, from TrackTypeSectorSize.
        const auto block = static_cast<std::size_t>(drives::TrackTypeSectorSize(type));
        const int n = static_cast<int>(t);
        // Only audio on an order-1 writer is swapped; data tracks never are.
        const bool swap = type == drives::track_type::kAudio && audio_order == 1;
        if (tracks[t].gap > 0)
            feed.AddTrack(0, tracks[t].gap, block, 24, [block](std::int32_t) { return std::vector<std::uint8_t>(block, 0); },
                          type, 2352);
        feed.AddTrack(0, tracks[t].data, block, 24,
                      [n, block, swap](std::int32_t i) { return swap ? Swapped(TrackSector(n, i, block)) : TrackSector(n, i, block); },
                      type, 2352);
    }
    return feed;
}

// Writes the layout Disc-At-Once on a rig whose writer wants the lead areas from the host.
drives::WriteResult WriteWithLeadAreas(VendorRig& w, const std::vector<LayoutTrack>& tracks, int toc_type) {
    // Program length is the sum of the track-start record lengths. For kAdvanced that is 150+300 +
    // 150+225 + 150+300 = 1275 if each record's length includes its gap, matching the 3*150 + 825
    // the layout test counts.
    CueList cues = CueListFor(tracks);
    std::int32_t program = 0;
    for (const auto& r : cues)
        if (r.kind == CCueRecord::kTrackStart) program += r.length;
    // The lead-out begins right after the program, counted from the first cue record's address.
    const std::int32_t lead_out_lba = cues.front().lba + program;
    // A second drive object on the same unit plans the lead areas and encodes their sectors, so
    // the writing object's own state is not touched.
    auto lead_object = drives::CreateDriveObject(drives::DriveObjectRole::kWriter, w.unit->DriveClass(), *w.unit);
    auto* lead_writer = dynamic_cast<drives::CCDWriter*>(lead_object.get());
    EXPECT_NE(lead_writer, nullptr);
    drives::LeadAreaPlan lead_in, lead_out;
    EXPECT_EQ(drives::PlanLeadArea(*lead_writer, true, toc_type, cues, kCatalogue, lead_in), drives::LeadAreaError::kNone);
    EXPECT_EQ(drives::PlanLeadArea(*lead_writer, false, toc_type, cues, kCatalogue, lead_out), drives::LeadAreaError::kNone);
    // The lead records go into the cue list, so RunDiscAtOnce sends lead-in and lead-out as part
    // of the pass.
    drives::InsertLeadRecord(cues, lead_in);
    drives::InsertLeadRecord(cues, lead_out);
    // The pass starts lead_in.sectors before the 150-sector pregap of track 1: with 11475 that is
    // -150 - 11475 = -11625.
    LeadPassFeed feed(*lead_writer, lead_in, lead_out, -150 - lead_in.sectors, lead_out_lba, 2352,
                      ProgramFeed(tracks, w.writer->AudioByteOrder(drives::write_mode::kDiscAtOnce)));
    drives::DaoParameters p;
    p.toc_type = toc_type;
    p.catalogue = kCatalogue;
    return drives::RunDiscAtOnce(*w.writer, p, cues, feed);
}

// Reports the reason for a failed open as a nonfatal failure and returns null, so callers must
// check.
std::unique_ptr<emu::VirtualDisc> OpenDisc(const fs::path& path) {
    emu::DiscStatus status;
    auto disc = emu::VirtualDisc::Open(path, emu::VirtualDisc::OpenMode::kReadOnly, status);
    EXPECT_TRUE(disc) << status.message;
    return disc;
}

// The reference: the cue sheet path of class 2005 for the same layout.
std::unique_ptr<emu::VirtualDisc> ReferenceDisc(const fs::path& dir, const std::vector<LayoutTrack>& tracks, int toc_type) {
    WriterRig cue = OpenWriter(MakeBlankDisc(dir / "reference.vdisc", emu::DiscKind::kCdr74));
    // The default OpenWriter rig must be class 2005, the cue sheet path that serves as the
    // reference.
    EXPECT_EQ(cue.Unit().DriveClass(), 2005);
    // The cue sheet path gets the samples unswapped and takes its lead areas from the drive, not
    // the host.
    ChunkFeed feed = ProgramFeed(tracks, 0);
    drives::DaoParameters p;
    p.toc_type = toc_type;
    p.catalogue = kCatalogue;
    const drives::WriteResult r = drives::RunDiscAtOnce(*cue.writer, p, CueListFor(tracks), feed);
    EXPECT_TRUE(r.ok()) << static_cast<int>(r.failure);
    // Ejected so the reference image is complete before it is opened read-only.
    cue.Media().Eject();
    return OpenDisc(dir / "reference.vdisc");
}

void ExpectSameDisc(const emu::VirtualDisc& a, const emu::VirtualDisc& b, const fs::path& dir) {
    // Only a is checked for closed; b is the reference written by ReferenceDisc.
    EXPECT_EQ(a.State(), emu::DiscState::kClosed);
    EXPECT_EQ(a.LeadOut(), b.LeadOut());
    EXPECT_EQ(a.Mcn(), "4006123456789");
    EXPECT_EQ(a.Mcn(), b.Mcn());
    const auto ta = a.Tracks(), tb = b.Tracks();
    ASSERT_EQ(ta.size(), tb.size());
    for (std::size_t i = 0; i < ta.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i + 1));
        EXPECT_EQ(ta[i].number, tb[i].number);
        EXPECT_EQ(ta[i].pregapStart, tb[i].pregapStart);
        EXPECT_EQ(ta[i].start, tb[i].start);
        EXPECT_EQ(ta[i].length, tb[i].length);
        EXPECT_EQ(ta[i].indexes, tb[i].indexes);
        EXPECT_EQ(ta[i].control, tb[i].control);
        EXPECT_EQ(ta[i].mode, tb[i].mode);
        EXPECT_EQ(ta[i].isrc, tb[i].isrc);
    }
    // Track 2 is the first audio track of kAdvanced, and its ISRC must have reached the disc.
    EXPECT_EQ(ta[1].isrc, "GBA129800123");
    std::vector<std::uint8_t> ma(2352), mb(2352);
    // Every sector from the start of track 1's pregap up to the lead-out is compared byte for
    // byte, and the first difference stops the loop.
    for (std::int32_t lba = -150; lba < a.LeadOut(); ++lba) {
        ASSERT_TRUE(a.ReadSector(lba, ma.data(), nullptr).ok()) << lba;
        ASSERT_TRUE(b.ReadSector(lba, mb.data(), nullptr).ok()) << lba;
        ASSERT_EQ(ma, mb) << "LBA " << lba;
    }
    // cd-info is an outside tool; without it the comparison ends here and the part above still
    // counts.
    if (!test_process::RequireTool("cd-info")) return;
    const auto cue = dir / "written.cue";
    ASSERT_TRUE(emu::ExportCue(a, cue).ok());
    const test_process::CdInfoListing listed = test_process::ListWithCdInfo(cue);
    // cd-info lists the lead-out as one more track, hence the + 1.
    ASSERT_EQ(listed.tracks.size(), ta.size() + 1) << listed.output;
    for (std::size_t i = 0; i < ta.size(); ++i) {
        EXPECT_EQ(listed.tracks[i].number, ta[i].number) << listed.output;
        EXPECT_EQ(listed.tracks[i].lsn, ta[i].start) << listed.output;
        EXPECT_EQ(listed.tracks[i].type, ta[i].IsData() ? "data" : "audio") << listed.output;
    }
    EXPECT_EQ(listed.tracks.back().lsn, a.LeadOut()) << listed.output;
    EXPECT_EQ(listed.mcn, "4006123456789") << listed.output;
}

TEST(VendorWriterTable, AdvancedLayoutOnEveryClassGivesTheDiscOfTheCueSheetPath) {
    ScratchDir dir;
    // One reference disc serves all four classes, since the layout and TOC type are the same for
    // each.
    const auto reference = ReferenceDisc(dir.Path(), kAdvanced, 0);
    ASSERT_TRUE(reference);
    for (const Identity& id : {kPhilips1000, kPhilips1001, kRicoh2001, kRicoh2008}) {
        SCOPED_TRACE(id.drive_class);
        const fs::path file = dir / ("class" + std::to_string(id.drive_class) + ".vdisc");
        auto w = OpenVendor(id, MakeBlankDisc(file, emu::DiscKind::kCdr74));
        ASSERT_NE(w->writer, nullptr);
        // Only classes with Disc-At-Once are written this way; the others use the Track-At-Once
        // test below.
        ASSERT_NE(w->writer->CapabilityFlags() & drives::writer_caps::kDiscAtOnce, 0);
        std::int32_t lead_in = 0, lead_out = 0;
        ASSERT_EQ(w->writer->LeadInSize(lead_in), 0);
        ASSERT_EQ(w->writer->LeadOutSize(lead_out), 0);
        // Worked: 100:00:00 - 97:27:00 = 2:33:00, which is 153 s x 75 = 11475 sectors.
        EXPECT_EQ(lead_in, 11475);  // a blank 74-minute disc: lead-in from 97:27:00
        EXPECT_EQ(lead_out, 6750);
        // Cleared so only the writing pass is counted below.
        w->transport->cdbs_.clear();
        const drives::WriteResult r = WriteWithLeadAreas(*w, kAdvanced, 0);
        ASSERT_TRUE(r.ok()) << static_cast<int>(r.failure) << " status " << r.status << " " << r.report.error_line;
        // The whole pass went at the drive's own position: lead-in, program, lead-out.
        std::int64_t sent = 0;
        for (const auto& cdb : w->transport->cdbs_) {
            // WRITE(10) carries its block count in bytes 7 and 8, and WRITE(12) carries the low
            // two bytes of its count in bytes 8 and 9.
            if (cdb[0] == 0x2A) sent += (cdb[7] << 8) | cdb[8];
            if (cdb[0] == 0xAA) sent += (cdb[8] << 8) | cdb[9];
            if (cdb[0] == 0x2A || cdb[0] == 0xAA) {
                // Byte 5 is the low byte of the address. It stays 0 in every write, so the pass
                // never names its own address and goes at the drive's position.
                EXPECT_EQ(cdb[5], 0);
            }
        }
        // 11475 lead-in + 3 gaps of 150 + 825 data + 6750 lead-out = 19500 blocks, the whole pass.
        EXPECT_EQ(sent, 11475 + 3 * 150 + 300 + 225 + 300 + 6750);
        const auto lists = w->CdbsWith(0xED);
        ASSERT_EQ(lists.size(), 1u);
        // One 0xED track list per pass. Byte 6 holds the disc type of TOC type 0: 0x00 from the
        // Philips table and 0x01 from the MMC table.
        EXPECT_EQ(lists[0][6], id.family == std::string("philips") ? 0x00 : 0x01) << "disc type of TOC type 0";
        w->Media().Eject();
        const auto disc = OpenDisc(file);
        ASSERT_TRUE(disc);
        ExpectSameDisc(*disc, *reference, dir.Path());
    }
}


// Classes without Disc-At-Once write the layout Track-At-Once: the disc holds the same track
// data as the cue sheet path's disc, tracks and lead-out that cd-info reads back, the
// catalogue number where the class records one.
TEST(VendorWriterTable, AdvancedLayoutTrackAtOnceOnClassesWithoutDiscAtOnce) {
    // The Sony set writes no track under 300 sectors, so its layout has a longer second track.
    std::vector<LayoutTrack> long_tracks = kAdvanced;
    // Track 2 of kAdvanced has 225 sectors, under the 300 the Sony set needs, so it is lengthened
    // to 300 and a matching reference is written.
    long_tracks[1].data = 300;
    const std::pair<Identity, const std::vector<LayoutTrack>*> cases[] = {
        {kPioneer1005, &kAdvanced}, {kRicoh1008, &kAdvanced},    {kYamaha1002v2, &kAdvanced}, {kJvc1004v3, &kAdvanced},
        {kJvc2006, &kAdvanced},     {kSony1006v3, &long_tracks}, {kSony1015, &long_tracks},
    };
    // Each case writes its own reference, because the Sony layout differs from the others.
    for (const auto& [id, layout] : cases) {
        SCOPED_TRACE(id.product);
        const std::vector<LayoutTrack>& program = *layout;
        ScratchDir dir;
        const auto reference = ReferenceDisc(dir.Path(), program, 0);
        ASSERT_TRUE(reference);
        const fs::path file = dir / ("class" + std::to_string(id.drive_class) + ".vdisc");
        auto w = OpenVendor(id, MakeBlankDisc(file, emu::DiscKind::kCdr74));
        ASSERT_NE(w->writer, nullptr);
        // The Track-At-Once byte order decides whether audio is fed swapped.
        const int order = w->writer->AudioByteOrder(drives::write_mode::kTrackAtOnce);
        std::vector<drives::TaoTrack> tracks;
        // Unlike ProgramFeed, no gap sectors are fed: the writer or drive makes the gaps, so only
        // the track data goes in, each track under its own feed number.
        ChunkFeed feed(program.size());
        for (std::size_t t = 0; t < program.size(); ++t) {
            drives::TaoTrack track;
            track.track_type = program[t].type;
            track.length = program[t].data;
            tracks.push_back(track);
            const auto block = static_cast<std::size_t>(drives::TrackTypeSectorSize(track.track_type));
            const bool swap = track.track_type == drives::track_type::kAudio && order == 1;
            const int n = static_cast<int>(t);
            feed.AddTrack(t, program[t].data, block, 24, [n, block, swap](std::int32_t i) {
                return swap ? Swapped(TrackSector(n, i, block)) : TrackSector(n, i, block);
            });
        }
        drives::TaoParameters p;
        p.finalize_type = drives::finalize_type::kCloseDisc;
        p.catalogue = kCatalogue;
        NoteLog notes;
        const drives::WriteResult r = drives::RunTrackAtOnce(*w->writer, p, tracks, feed, &notes);
        ASSERT_TRUE(r.ok()) << static_cast<int>(r.failure) << " status " << r.status << " " << r.report.error_line;
        // A class that cannot record a catalogue number leaves a note and still succeeds, so the
        // MCN check below follows the note.
        const bool has_catalogue = !notes.Has(drives::WriteNote::kCatalogueNotSupported);
        w->Media().Eject();
        const auto disc = OpenDisc(file);
        ASSERT_TRUE(disc);
        EXPECT_EQ(disc->State(), emu::DiscState::kClosed);
        EXPECT_EQ(disc->Mcn(), has_catalogue ? "4006123456789" : "");
        const auto ta = disc->Tracks(), tb = reference->Tracks();
        ASSERT_EQ(ta.size(), tb.size());
        std::vector<std::uint8_t> ma(2352), mb(2352);
        for (std::size_t t = 0; t < ta.size(); ++t) {
            // Track starts are not compared, because gaps made by the writer or drive may place
            // tracks differently than the cue sheet path; only lengths, modes and sector contents
            // must match.
            EXPECT_EQ(ta[t].length, tb[t].length) << t;
            EXPECT_EQ(ta[t].mode, tb[t].mode) << t;
            // Sectors are read from each disc's own track start, so equal data is found even where
            // the tracks begin at different addresses.
            for (std::int32_t i = 0; i < ta[t].length; ++i) {
                ASSERT_TRUE(disc->ReadSector(ta[t].start + i, ma.data(), nullptr).ok());
                ASSERT_TRUE(reference->ReadSector(tb[t].start + i, mb.data(), nullptr).ok());
                ASSERT_EQ(ma, mb) << "track " << t + 1 << " sector " << i;
            }
        }
        // Without cd-info this case ends after the sector compare and the loop goes on with the
        // next class.
        if (!test_process::RequireTool("cd-info")) continue;
        const auto cue = dir / "tao.cue";
        ASSERT_TRUE(emu::ExportCue(*disc, cue).ok());
        const test_process::CdInfoListing listed = test_process::ListWithCdInfo(cue);
        ASSERT_EQ(listed.tracks.size(), ta.size() + 1) << listed.output;
        // cd-info must see each track at the start the disc records and the lead-out where the
        // disc puts it.
        for (std::size_t i = 0; i < ta.size(); ++i) EXPECT_EQ(listed.tracks[i].lsn, ta[i].start) << listed.output;
        EXPECT_EQ(listed.tracks.back().lsn, disc->LeadOut()) << listed.output;
    }
}

}  // namespace
}  // namespace vantrel::testing
