// The MMC writer classes as the identification reaches them: every target of the shipped
// example bus file answers its INQUIRY, is identified as its drive class and gets the writer
// of that class with the class's caps; and every class writes the advanced layout on a
// virtual drive of its family to the disc that class 2005's cue sheet path writes, read back
// by our reader and by cd-info.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <string>

#include "devices/drive_database.h"
#include "drives/readers/mmc_recorder_reader.h"
#include "drives/writers/raw_pq_writer.h"
#include "drives/writers/vendor_write_mmc_writer.h"
#include "emu/virtual_bus.h"
#include "platform/ini_file.h"
#include "tests/drives_writers/writer_fixture.h"
#include "tests/support/cd_info.h"
#include "tests/support/outside_tools.h"
#include "tests/support/writer_family_fixture.h"
#include "emu/disc/disc_export.h"

namespace vantrel::testing {
namespace {

namespace dw = drives::writer_caps;

struct ClassRow {
    bool atapi;
    int caps;
};

// The MMC-derived classes: the family of their writer and their caps (Track-At-Once, and
// Disc-At-Once where the class has it).
const std::map<int, ClassRow> kClasses = {
    {1010, {false, dw::kTrackAtOnce | dw::kDiscAtOnce}}, {2005, {false, dw::kTrackAtOnce | dw::kDiscAtOnce}},
    {1011, {false, dw::kTrackAtOnce | dw::kDiscAtOnce}}, {1012, {false, dw::kTrackAtOnce | dw::kDiscAtOnce}},
    {1017, {false, dw::kTrackAtOnce | dw::kDiscAtOnce}}, {1018, {false, dw::kTrackAtOnce | dw::kDiscAtOnce}},
    {1009, {true, dw::kTrackAtOnce | dw::kDiscAtOnce}},  {2004, {true, dw::kTrackAtOnce | dw::kDiscAtOnce}},
    {1013, {true, dw::kTrackAtOnce}},                    {1014, {true, dw::kTrackAtOnce}},
    {1016, {true, dw::kTrackAtOnce}},                    {1019, {true, dw::kTrackAtOnce}},
    {2003, {true, dw::kTrackAtOnce | dw::kDiscAtOnce}},        {2007, {true, dw::kTrackAtOnce | dw::kDiscAtOnce}},
};

// The drive class the file's comment names for the target ("; drive class N" in its section).
std::map<std::string, int> ClassesNamedIn(const std::string& text) {
    // Scans line by line and remembers the most recent section header; each "; drive class N" line
    // is credited to that section, so it must come after its header, and a second such line in the
    // same section overwrites the first. A class line before any header lands under the empty
    // name.
    std::map<std::string, int> named;
    std::string section;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // A header is any line over two characters that starts with '['; the name is the text up
        // to the first ']', so "[target 3@b1]" gives "target 3@b1", the same form the test builds
        // for each target.
        if (line.size() > 2 && line.front() == '[') section = line.substr(1, line.find(']') - 1);
        // rfind at position 0 is a prefix test, and 14 is the length of "; drive class ", so stoi
        // reads the digits that follow; stoi throws if no number is there.
        if (line.rfind("; drive class ", 0) == 0) named[section] = std::stoi(line.substr(14));
    }
    return named;
}

// Pads with blanks up to width and never shortens: Padded("HP", 8) is "HP" plus six blanks, while
// a ten-character text comes back unchanged. The widths 8 and 16 used with it are those of the
// INQUIRY vendor and product fields.
std::string Padded(std::string text, std::size_t width) {
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

TEST(ExampleBusFile, EveryMmcProfileOfTheDatabaseIsIdentifiedWithItsWriterClass) {
    const fs::path path = fs::path(VANTREL_SOURCE_DIR) / "examples" / "virtual-bus.ini";
    std::string text, error;
    // The raw text is kept as well as the parsed INI, because the expected classes live only in
    // the file's comment lines.
    const auto ini = emu::LoadVirtualBusIni(path, &text, &error);
    ASSERT_TRUE(ini) << error;
    const auto config = emu::ParseVirtualBusConfig(*ini, &error);
    ASSERT_TRUE(config) << error;
    const std::map<std::string, int> named = ClassesNamedIn(text);

    // Every product row of the database for these classes has its target.
    std::map<std::string, int> rows_left;
    // rows_left starts with every database row of a class listed in kClasses, keyed by vendor then
    // product; each matching target erases its key, so whatever is left after the loop is a row
    // with no target. Rows sharing vendor and product share one key.
    for (const auto& row : devices::DriveDatabase().first(devices::kClassicDriveRows))
        if (kClasses.count(row.drive_class) > 0) rows_left[std::string(row.vendor) + row.product] = row.drive_class;

    for (const emu::VirtualTargetConfig& t : config->targets) {
        // The lookup key always carries "@b", so the file must write each section as "[target
        // N@bB]", bus 0 included, for its class line to be found.
        const std::string where = "target " + std::to_string(t.target) + "@b" + std::to_string(t.bus);
        DriveRig rig = OpenRig(t.profile);
        devices::CSCSIUnit& unit = *rig.unit;
        const auto named_class = named.find(where);
        ASSERT_NE(named_class, named.end()) << where << ": no '; drive class' line";
        // Identification from the target's INQUIRY must reach exactly the class the file's comment
        // names.
        EXPECT_EQ(unit.DriveClass(), named_class->second) << where << " " << t.profile.product;
        const auto known = kClasses.find(unit.DriveClass());
        // Such targets still need their class line and a matching class, but no writer is checked,
        // and their rows were never in rows_left.
        if (known == kClasses.end()) continue;  // a class of the vendor command sets
        // The key is padded to the INQUIRY widths so that it can match the database's
        // vendor+product key; erasing an absent key does nothing.
        rows_left.erase(Padded(t.profile.vendor, 8) + Padded(t.profile.product, 16));
        // The writer is asked for by the identified class, so this checks the factory's choice for
        // that class rather than any writer bound by hand.
        const auto object = drives::CreateDriveObject(drives::DriveObjectRole::kWriter, unit.DriveClass(), unit);
        ASSERT_NE(object, nullptr) << where;
        // Every writer of these classes must derive from CMmcWriter, so that its family and caps
        // can be compared with the class's ClassRow.
        auto* writer = dynamic_cast<drives::CMmcWriter*>(object.get());
        ASSERT_NE(writer, nullptr) << where;
        EXPECT_EQ(writer->IsAtapiFamily(), known->second.atapi) << where;
        EXPECT_EQ(writer->CapabilityFlags(), known->second.caps) << where;
        // The two HP classes get their own writer types; every other class must get a
        // CMmcClassWriter that reports the same class it was created for.
        if (unit.DriveClass() == devices::drive_class::kHpCdWriterPlus7200) {
            EXPECT_NE(dynamic_cast<drives::CRawPqWriter*>(writer), nullptr) << where;
        } else if (unit.DriveClass() == devices::drive_class::kHpCdWriterPlus8100) {
            EXPECT_NE(dynamic_cast<drives::CVendorWriteMmcWriter*>(writer), nullptr) << where;
        } else {
            auto* class_writer = dynamic_cast<drives::CMmcClassWriter*>(writer);
            ASSERT_NE(class_writer, nullptr) << where;
            EXPECT_EQ(class_writer->DriveClass(), unit.DriveClass()) << where;
        }
    }
    for (const auto& [row, drive_class] : rows_left) ADD_FAILURE() << "no target for " << row << " (class " << drive_class << ")";
}


// Every row of the drive database that identification can reach, readers, changers and the
// jukebox included, has a target in the file: the row the target's INQUIRY matches, with the
// device kind and drive class of that row.
TEST(ExampleBusFile, EveryRowOfTheDatabaseHasATarget) {
    const fs::path path = fs::path(VANTREL_SOURCE_DIR) / "examples" / "virtual-bus.ini";
    std::string error;
    // No text is asked for: this test does not use the comment lines.
    const auto ini = emu::LoadVirtualBusIni(path, nullptr, &error);
    ASSERT_TRUE(ini) << error;
    const auto config = emu::ParseVirtualBusConfig(*ini, &error);
    ASSERT_TRUE(config) << error;
    const auto rows = devices::DriveDatabase().first(devices::kClassicDriveRows);
    // One flag per database row, set when some target's INQUIRY matches that row.
    std::vector<bool> reached(rows.size(), false);
    for (const emu::VirtualTargetConfig& t : config->targets) {
        const std::string where = "target " + std::to_string(t.target) + "@b" + std::to_string(t.bus);
        DriveRig rig = OpenRig(t.profile);
        const devices::CSCSIUnit& unit = *rig.unit;
        // The recorder of today is there because the database does not know it.
        if (t.profile.family == "mmc-dvdrw") continue;
        // A 36-byte standard INQUIRY buffer, zero except for the vendor at bytes 8 to 15 and the
        // product at 16 to 31; the ANSI version is passed to the match separately.
        std::array<std::uint8_t, 36> inquiry{};
        const std::string vendor = Padded(unit.InquiryText(0), 8), product = Padded(unit.InquiryText(1), 16);
        std::copy(vendor.begin(), vendor.end(), inquiry.begin() + 8);
        std::copy(product.begin(), product.end(), inquiry.begin() + 16);
        const devices::DriveDatabaseRow* row = devices::MatchDriveDatabase(inquiry.data(), inquiry.size(), unit.AnsiVersion());
        ASSERT_NE(row, nullptr) << where << ": '" << vendor << "' '" << product << "' matches no row";
        EXPECT_EQ(unit.DriveClass(), row->drive_class) << where;
        EXPECT_EQ(unit.DeviceKind(), row->device_kind) << where;
        // The pointer difference is a row index only when the match returns a row of the same
        // array that first() returned; a pointer before the array gives a negative difference that
        // the unsigned cast turns huge, so the bound check drops it as well.
        const auto index = static_cast<std::size_t>(row - rows.data());
        if (index < reached.size()) reached[index] = true;
    }
    // Every row no target reached is reported with its index, strings and ANSI version, so a gap
    // in the file names the row to add.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (reached[i]) continue;
        const devices::DriveDatabaseRow& row = rows[i];
        ADD_FAILURE() << "no target for row " << i << ": '" << row.vendor << "' '" << row.product << "' ANSI "
                      << row.ansi_version << " (class " << row.drive_class << ")";
    }
}

// One recorder of every MMC-derived class, as the example bus file gives it.
const FamilyTarget kTargets[] = {
    {2005, "mmc-cdrw", "YAMAHA", "CRW4416S", 2},       {1010, "mmc-cdr", "YAMAHA", "CDR400t", 2},
    {1011, "mmc-cdr", "PLEXTOR", "CD-R   PX-R412C", 2}, {1012, "mmc-cdr", "MATSHITA", "CD-R   CW-7502", 2},
    {1017, "mmc-cdr", "SAF", "CD-R8020", 2},           {1018, "mmc-cdr", "PLEXTOR", "CD-R   PX-R820T", 2},
    {1009, "mmc-cdr", "YAMAHA", "CDR401t", 0},         {2004, "mmc-cdrw", "YAMAHA", "CRW4416E", 0},
    {2003, "mmc-raw-pq", "HP", "CD-Writer+ 7200", 0},  {2007, "mmc-vendor-write", "HP", "CD-Writer+ 8100", 0},
    {1013, "mmc-cdr", "MITSUMI", "CR-2600TE", 0},      {1014, "mmc-cdr", "SONY", "CD-R   CDU928E", 0},
    {1016, "mmc-cdr", "MITSUMI", "CR-4801TE", 0},      {1019, "mmc-cdr", "MATSHITA", "CD-R   CW-7582", 0},
};

// The 2352-byte main channel of one sector, with a failed read recorded as a test failure.
std::vector<std::uint8_t> Main(const emu::VirtualDisc& disc, std::int32_t lba) { return SectorMain(disc, lba); }

TEST(WriterClassTable, EveryMmcClassWritesTheDiscOfTheCueSheetPath) {
    ScratchDir dir;
    // kTargets[0] is class 2005, and its write is the reference; every class, 2005 included, is
    // then compared with it.
    const WrittenLayout reference = WriteAdvancedLayout(kTargets[0], dir / "reference.vdisc");
    ASSERT_TRUE(reference.result.ok() && reference.disc);
    // The reference must have been written Disc-At-Once, so its track starts, indexes and lead-out
    // are the ones every Disc-At-Once class must reproduce.
    ASSERT_TRUE(reference.dao);
    const auto ref_tracks = reference.disc->Tracks();
    ASSERT_EQ(ref_tracks.size(), 3u);

    for (const FamilyTarget& target : kTargets) {
        const std::string what = "class " + std::to_string(target.drive_class);
        // Each class writes its own file, which is kept so the reader and the cue export below can
        // use it.
        const fs::path path = dir / ("class" + std::to_string(target.drive_class) + ".vdisc");
        const WrittenLayout w = WriteAdvancedLayout(target, path);
        EXPECT_EQ(w.drive_class, target.drive_class) << what;
        ASSERT_TRUE(w.result.ok()) << what << ": failure " << static_cast<int>(w.result.failure) << " status "
                                   << w.result.status << " " << w.result.report.error_line;
        ASSERT_TRUE(w.disc) << what;
        // The write mode must follow the caps: Disc-At-Once exactly when the class's caps have
        // kDiscAtOnce.
        EXPECT_EQ(w.dao, (kClasses.at(target.drive_class).caps & dw::kDiscAtOnce) != 0) << what;
        const emu::VirtualDisc& disc = *w.disc;
        EXPECT_EQ(disc.State(), emu::DiscState::kClosed) << what;
        EXPECT_EQ(disc.Mcn(), kAdvancedMcn) << what;
        const auto tracks = disc.Tracks();
        ASSERT_EQ(tracks.size(), ref_tracks.size()) << what;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            EXPECT_EQ(tracks[t].number, ref_tracks[t].number) << what;
            EXPECT_EQ(tracks[t].length, ref_tracks[t].length) << what << " track " << t + 1;
            EXPECT_EQ(tracks[t].control, ref_tracks[t].control) << what << " track " << t + 1;
            EXPECT_EQ(tracks[t].mode, ref_tracks[t].mode) << what << " track " << t + 1;
            EXPECT_EQ(tracks[t].isrc, ref_tracks[t].isrc) << what << " track " << t + 1;
            // Only a Disc-At-Once write has to place tracks and indexes where the reference does;
            // a Track-At-Once disc may start tracks elsewhere, so sectors are compared from each
            // track's own start.
            if (w.dao) {
                EXPECT_EQ(tracks[t].start, ref_tracks[t].start) << what << " track " << t + 1;
                EXPECT_EQ(tracks[t].indexes, ref_tracks[t].indexes) << what << " track " << t + 1;
            }
            // Every sector of the track as the cue sheet path wrote it.
            for (std::int32_t i = 0; i < tracks[t].length; ++i)
                ASSERT_EQ(Main(disc, tracks[t].start + i), Main(*reference.disc, ref_tracks[t].start + i))
                    << what << " track " << t + 1 << " sector " << i;
        }
        if (w.dao) {
            EXPECT_EQ(disc.LeadOut(), reference.disc->LeadOut()) << what;
        }

        // Our reader, on a SCSI recorder with the disc: the TOC, the ISRCs and the MCN.
        {
            // Every class's disc is read back through the same recorder profile, whatever the
            // writing family, so any difference comes from the disc alone.
            DriveRig reading = OpenRig(RecorderProfile(), path);
            drives::CMmcRecorderReader reader(*reading.unit, false);
            drives::CCDDrive::TrackList list;
            int first = 0, last = 0, disc_type = 0;
            // A zero return is success; first, last and disc_type are filled but not checked.
            ASSERT_EQ(reader.ReadTableOfContents(list, first, last, disc_type), 0) << what;
            ASSERT_EQ(list.size(), tracks.size()) << what;
            for (std::size_t t = 0; t < tracks.size(); ++t) {
                EXPECT_EQ(list[t]->start_lba, tracks[t].start) << what << " track " << t + 1;
                // The advanced layout's first track is Mode 1 data and the rest are audio, as the
                // type check for cd-info below also expects.
                EXPECT_EQ(list[t]->track_type, t == 0 ? drives::track_type::kMode1 : drives::track_type::kAudio) << what;
                std::string isrc;
                // ISRCs are read by track number, counted from 1, while t counts from 0.
                EXPECT_EQ(reader.ReadTrackIsrc(static_cast<int>(t) + 1, isrc), 0) << what;
                EXPECT_EQ(isrc, AdvancedLayout()[t].isrc) << what << " track " << t + 1;
            }
            std::string mcn;
            EXPECT_EQ(reader.ReadCatalogueNumber(mcn), 0) << what;
            EXPECT_EQ(mcn, kAdvancedMcn) << what;
        }

        // Without cd-info, only this class's outside check is skipped; continue moves on to the
        // next class, so every class is still written and read back.
        if (!test_process::RequireTool("cd-info")) continue;
        const fs::path cue = dir / ("class" + std::to_string(target.drive_class) + ".cue");
        ASSERT_TRUE(emu::ExportCue(disc, cue).ok()) << what;
        const test_process::CdInfoListing listed = test_process::ListWithCdInfo(cue);
        // cd-info lists one entry more than the disc has tracks, the lead-out after the last
        // track.
        ASSERT_EQ(listed.tracks.size(), tracks.size() + 1) << what << "\n" << listed.output;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            EXPECT_EQ(listed.tracks[t].number, tracks[t].number) << what;
            // cd-info's LSN is compared directly with the track's start LBA.
            EXPECT_EQ(listed.tracks[t].lsn, tracks[t].start) << what;
            EXPECT_EQ(listed.tracks[t].type, t == 0 ? "data" : "audio") << what;
        }
        EXPECT_EQ(listed.mcn, kAdvancedMcn) << what << "\n" << listed.output;
    }
}

// A class without Disc-At-Once answers 1503 for every Disc-At-Once operation.
TEST(WriterClassTable, ClassesWithoutDiscAtOnceRefuseEveryDiscAtOnceOperation) {
    namespace ws = drives::writer_status;
    for (const FamilyTarget& target : kTargets) {
        // Only classes whose ClassRow lacks kDiscAtOnce are tried: 1013, 1014, 1016 and 1019 in
        // the table above.
        if ((kClasses.at(target.drive_class).caps & dw::kDiscAtOnce) != 0) continue;
        const std::string what = "class " + std::to_string(target.drive_class);
        DriveRig rig = OpenRig(ProfileOf(target));
        auto object = drives::CreateDriveObject(drives::DriveObjectRole::kWriter, rig.unit->DriveClass(), *rig.unit);
        // The Disc-At-Once calls are made through the CCDWriter interface, so the refusal is
        // checked where any caller would reach it.
        auto* writer = dynamic_cast<drives::CCDWriter*>(object.get());
        ASSERT_NE(writer, nullptr) << what;
        std::vector<std::uint8_t> buffer(2368 * 2);
        // Only the status of LeadInSize and LeadOutSize is checked, not whether size is touched.
        std::int32_t size = -1;
        const CueList cues = CueListFor(AdvancedLayout());
        // The arguments are plausible values for each call; only the returned status is checked.
        EXPECT_EQ(writer->WriteDaoSectors(buffer.data(), 1, 0, 2352, 0), ws::kNotSupported) << what;
        EXPECT_EQ(writer->BeginDiscAtOnce(0, cues, {}, false), ws::kNotSupported) << what;
        EXPECT_EQ(writer->FinishDiscAtOnce(), ws::kNotSupported) << what;
        EXPECT_EQ(writer->EncodeSectors(buffer.data(), 1, 0, 5, false), ws::kNotSupported) << what;
        EXPECT_EQ(writer->LeadInSize(size), ws::kNotSupported) << what;
        EXPECT_EQ(writer->LeadOutSize(size), ws::kNotSupported) << what;
        EXPECT_EQ(writer->FlushAfterUnderrun(), ws::kNotSupported) << what;
        // This call answers with a value, not a status: 0 for track type 0 means it cannot be
        // written Disc-At-Once.
        EXPECT_EQ(writer->CanDaoWriteTrackType(0), 0) << what;
    }
}

}  // namespace
}  // namespace vantrel::testing
