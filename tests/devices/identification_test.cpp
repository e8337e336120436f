// Drive identification through the virtual bus: every row of the drive database answered
// by a virtual drive carrying its INQUIRY strings, in table order, the three matching
// passes, display texts, the generic CD-ROM fallback, and which unit classes accept
// which devices (status 8 otherwise, with the identification still readable).
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "devices/cd_units.h"
#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "tests/devices/virtual_bus_fixture.h"

namespace vantrel::devices {
namespace {

using testing::Target;
using testing::TestBus;

// A product row never has its version compared: BusFor serves such rows with ANSI 2, and the
// database test checks ansi_version only for rows without a product. -2 is kept apart from -1,
// which the table uses for rows that accept any version.
constexpr int kNoVersion = -2;  // rows matched by their product

// One expected database row. vendor and product are padded to the 8 and 16 characters the INQUIRY
// reply carries, and display_vendor is what IdentityText(0) reports once the row matches.
struct Row {
    const char* display_vendor;
    const char* vendor;
    const char* product;  // null: vendor and ANSI version decide
    // ANSI version a vendor row requires, where -1 accepts any version; kNoVersion in product
    // rows.
    int version;
    // The remaining three fields are what DriveClass(), DeviceKind() and ModelVariant() must
    // report for a device that this row matches.
    int drive_class;
    int kind;
    int variant;
};

// The drive families in matching order.
const Row kTable[] = {
    {"Elms", "Elms    ", "DVL             ", kNoVersion, 3000, 4, 0},
    {"Sony", "SONY    ", "CD-ROM CDU-561  ", kNoVersion, 1, 1, 0},
    {"Sony", "SONY    ", "CD-ROM CDU-800  ", kNoVersion, 1, 1, 0},
    {"Sony", "SONY    ", "CD-ROM CDU 561  ", kNoVersion, 1, 1, 0},
    {"Sony", "SONY    ", "CD-ROM CDU-55S  ", kNoVersion, 1, 1, 0},
    {"Sony", "SONY    ", nullptr, 1, 1, 1, 0},
    {"Sony", "SONY    ", nullptr, 2, 1, 1, 0},
    {"Sony", "SONY    ", nullptr, 3, 1, 1, 0},
    {"Sony", "SONY    ", nullptr, 0, 5, 1, 4},
    {"Mitsumi", "MITSUMI ", nullptr, 0, 5, 1, 6},
    {"Plextor", "PLEXTOR ", nullptr, -1, 3, 1, 1},
    {"Pioneer", "PIONEER ", "CD-ROM DR-104X  ", kNoVersion, 3, 1, 1},
    {"Plextor", "PLEXTOR ", "CD-ROM PX-6XCS  ", kNoVersion, 3, 1, 2},
    {"TEAC", "TEAC    ", nullptr, 1, 8, 1, 0},
    {"TEAC", "TEAC    ", nullptr, 2, 8, 1, 0},
    {"TEAC", "TEAC    ", nullptr, 3, 8, 1, 0},
    {"Pioneer", "PIONEER ", nullptr, 1, 4, 1, 0},
    {"Pioneer", "PIONEER ", nullptr, 2, 4, 1, 0},
    {"Pioneer", "PIONEER ", nullptr, 3, 4, 1, 0},
    {"Pioneer", "PIONEER ", "CD-ROM DR-U16S  ", kNoVersion, 6, 1, 0},
    {"Pioneer", "PIONEER ", "CD-ROM DR-A12X  ", kNoVersion, 10, 1, 1},
    {"NEC", "NEC     ", nullptr, 1, 7, 1, 0},
    {"NEC", "NEC     ", nullptr, 2, 7, 1, 0},
    {"NEC", "NEC     ", nullptr, 3, 7, 1, 0},
    {"Toshiba", "TOSHIBA ", "CD-ROM XM-3401TA", kNoVersion, 2, 1, 2},
    {"Toshiba", "TOSHIBA ", "CD-ROM XM-5201TA", kNoVersion, 2, 1, 3},
    {"Toshiba", "TOSHIBA ", "CD-ROM XM-4101TA", kNoVersion, 2, 1, 3},
    {"Toshiba", "TOSHIBA ", "CD-ROM XM-3501TA", kNoVersion, 2, 1, 4},
    {"Toshiba", "TOSHIBA ", "CD-ROM XM-5301TA", kNoVersion, 2, 1, 4},
    {"Toshiba", "TOSHIBA ", "CD-ROM XM-3601TA", kNoVersion, 2, 1, 4},
    {"Toshiba", "TOSHIBA ", "CD-ROM XM-3701TA", kNoVersion, 2, 1, 4},
    {"Toshiba", "TOSHIBA ", "CD-ROM XM-5401TA", kNoVersion, 2, 1, 4},
    {"Toshiba", "TOSHIBA ", nullptr, 1, 2, 1, 5},
    {"Toshiba", "TOSHIBA ", nullptr, 2, 2, 1, 5},
    {"Toshiba", "TOSHIBA ", nullptr, 3, 2, 1, 5},
    {"Toshiba", "TOSHIBA ", "CD-ROM XM-6102B ", kNoVersion, 5, 1, 2},
    {"Samsung", "SAMSUNG ", "CD-ROM SCR-2431 ", kNoVersion, 5, 1, 1},
    {"Samsung", "SAMSUNG ", nullptr, 0, 5, 1, 1},
    {"Creative", "CREATIVE", "CD2423E NC101   ", kNoVersion, 5, 1, 3},
    {"LG Elect", "   LG   ", nullptr, 0, 5, 1, 5},
    {"Nakamichi", "NRC     ", "MJ-4.8S         ", kNoVersion, 9, 1, 0},
    {"Nakamichi", "NAKAMICH", "MJ-4.8S         ", kNoVersion, 9, 1, 0},
    {"Nakamichi", "NRC     ", "MBR-7.4         ", kNoVersion, 9, 1, 1},
    {"Nakamichi", "NAKAMICH", "MBR-7.4         ", kNoVersion, 9, 1, 1},
    {"SAF", "HTDC    ", "CD-R2000        ", kNoVersion, 1006, 2, 1},
    {"Sony", "SONY    ", "CD-R   CDU920S  ", kNoVersion, 1006, 2, 1},
    {"SAF", "SAF     ", "CD-R2004        ", kNoVersion, 1006, 2, 2},
    {"Sony", "SONY    ", "CD-R   CDU924S  ", kNoVersion, 1006, 2, 2},
    {"Sony", "SONY    ", "CD-R   CDU926S  ", kNoVersion, 1006, 2, 3},
    {"SAF", "SAF     ", "CD-R2006        ", kNoVersion, 1006, 2, 3},
    {"Sony", "SONY    ", "CD-R   CDU948S  ", kNoVersion, 1015, 2, 1},
    {"Philips", "IMS     ", nullptr, -1, 1000, 2, 0},
    {"Mitsumi", "MITSUMI ", "CD-R CR-2401TS  ", kNoVersion, 1000, 2, 0},
    {"HP", "HP      ", "C4324/C4325     ", kNoVersion, 1000, 2, 0},
    {"Philips", "IMS     ", "CDD2600         ", kNoVersion, 1001, 2, 0},
    {"Philips", "PHILIPS ", "CDD2600         ", kNoVersion, 1001, 2, 0},
    {"HP", "HP      ", "CD-Writer 6020  ", kNoVersion, 1001, 2, 0},
    {"Yamaha", "YAMAHA  ", "CDR100          ", kNoVersion, 1002, 2, 1},
    {"Yamaha", "YAMAHA  ", "CDR102          ", kNoVersion, 1002, 2, 2},
    {"Yamaha", "YAMAHA  ", "CDR200t         ", kNoVersion, 1010, 2, 2},
    {"Yamaha", "YAMAHA  ", "CDR400t         ", kNoVersion, 1010, 2, 1},
    {"Yamaha", "YAMAHA  ", "CDR400c         ", kNoVersion, 1010, 2, 1},
    {"SAF", "SAF     ", "CD-R4006        ", kNoVersion, 1010, 2, 1},
    {"Pinnacle", "PINNACLE", "RCD5040         ", kNoVersion, 1004, 2, 4},
    {"Pinnacle", "PINNACLE", "RCD5020         ", kNoVersion, 1004, 2, 3},
    {"Pinnacle", "PINNACLE", "RCD-1000        ", kNoVersion, 1004, 2, 3},
    {"JVC", "JVC     ", "XR-W2001        ", kNoVersion, 1004, 2, 3},
    {"SAF", "SAF     ", "CD-R2006PLUS    ", kNoVersion, 1004, 2, 5},
    {"JVC", "JVC     ", "XR-W2010        ", kNoVersion, 1004, 2, 4},
    {"JVC", "JVC     ", "R2626           ", kNoVersion, 1004, 2, 5},
    {"TEAC", "TEAC    ", "CD-R50S-000     ", kNoVersion, 1004, 2, 1},
    {"Pinnacle", "PINNACLE", "RCD 4X4         ", kNoVersion, 1004, 2, 1},
    {"TEAC", "TEAC    ", "CD-R55S         ", kNoVersion, 1004, 2, 2},
    {"Pinnacle", "PINNACLE", "RCD4X12         ", kNoVersion, 1004, 2, 2},
    {"Traxdata", "Traxdata", "CDR4120         ", kNoVersion, 1004, 2, 2},
    {"SAF", "SAF     ", "CD-R4012        ", kNoVersion, 1004, 2, 2},
    {"Pioneer", "PIONEER ", "CD-WO DW-S114X  ", kNoVersion, 1005, 2, 0},
    {"Ricoh", "RICOH   ", "RO-1420C        ", kNoVersion, 1008, 2, 0},
    {"Plextor", "PLEXTOR ", "CD-R   PX-R24CS ", kNoVersion, 1008, 2, 0},
    {"Mitsumi", "MITSUMI ", "CR-2600TE       ", kNoVersion, 1013, 2, 1},
    {"Mitsumi", "MITSUMI ", "CR-2801TE       ", kNoVersion, 1013, 2, 2},
    {"Mitsumi", "MITSUMI ", "CR-4801TE       ", kNoVersion, 1016, 2, 1},
    {"Sony", "SONY    ", "CD-R   CDU928E  ", kNoVersion, 1014, 2, 1},
    {"Yamaha", "YAMAHA  ", "CDR401t         ", kNoVersion, 1009, 2, 1},
    {"Plextor", "PLEXTOR ", "CD-R   PX-R412C ", kNoVersion, 1011, 2, 0},
    {"Plextor", "PLEXTOR ", "CD-R   PX-R820T ", kNoVersion, 1018, 2, 0},
    {"Panasonic", "MATSHITA", "CD-R   CW-7502  ", kNoVersion, 1012, 2, 0},
    {"Panasonic", "MATSHITA", "CD-R   CW-7582  ", kNoVersion, 1019, 2, 0},
    {"SAF", "SAF     ", "CD-R8020        ", kNoVersion, 1017, 2, 0},
    {"That's Write", "CARAVELL", "CD-R CDR-N820S  ", kNoVersion, 1017, 2, 0},
    {"Ricoh", "RICOH   ", "MP6200S         ", kNoVersion, 2001, 3, 0},
    {"Ricoh", "RICOH   ", "MP6201S         ", kNoVersion, 2001, 3, 0},
    {"Philips", "PHILIPS ", "OMNIWRITER26    ", kNoVersion, 2001, 3, 0},
    {"Pinnacle", "PINNACLE", "RCDW226         ", kNoVersion, 2001, 3, 0},
    {"Memorex", "        ", "CRW620          ", kNoVersion, 2001, 3, 0},
    {"Ricoh", "RICOH   ", "MP6200A         ", kNoVersion, 2008, 3, 0},
    {"Acer", "ACER    ", "MP6206A         ", kNoVersion, 2008, 3, 0},
    {"HP", "HP      ", "CD-Writer+ 8100 ", kNoVersion, 2007, 3, 0},
    {"HP", "HP      ", "CD-Writer+ 7200 ", kNoVersion, 2003, 3, 0},
    {"HP", "HP      ", "CD-Writer+ 7100 ", kNoVersion, 2003, 3, 0},
    {"Philips", "PHILIPS ", "CDD3610 CD-R/RW ", kNoVersion, 2003, 3, 0},
    {"Generic", "IDE-CD  ", "ReWritable-2x2x6", kNoVersion, 2003, 3, 0},
    {"Traxdata", "Traxdata", "CDRW2260+       ", kNoVersion, 2003, 3, 0},
    {"Memorex", "Memorex ", "CRW-1622        ", kNoVersion, 2003, 3, 0},
    {"Yamaha", "YAMAHA  ", "CRW4001         ", kNoVersion, 2004, 3, 2},
    {"Yamaha", "YAMAHA  ", "CRW4261         ", kNoVersion, 2004, 3, 3},
    {"Yamaha", "YAMAHA  ", "CRW2216E        ", kNoVersion, 2004, 3, 4},
    {"Yamaha", "YAMAHA  ", "CRW4416E        ", kNoVersion, 2004, 3, 5},
    {"Yamaha", "YAMAHA  ", "CRW2216S        ", kNoVersion, 2005, 3, 5},
    {"Yamaha", "YAMAHA  ", "CRW2260         ", kNoVersion, 2005, 3, 4},
    {"Traxdata", "TRAXDATA", "CDRW2260 PRO    ", kNoVersion, 2005, 3, 4},
    {"Yamaha", "YAMAHA  ", "CRW4260         ", kNoVersion, 2005, 3, 3},
    {"Traxdata", "TRAXDATA", "CDRW4260 PRO    ", kNoVersion, 2005, 3, 3},
    {"Yamaha", "YAMAHA  ", "CRW4416S        ", kNoVersion, 2005, 3, 6},
    {"SAF", "SAF     ", "CD-RW226        ", kNoVersion, 2006, 3, 6},
    {"JVC", "JVC     ", "XR-W2040        ", kNoVersion, 2006, 3, 6},
    {"JVC", "JVC     ", "XR-W2042        ", kNoVersion, 2006, 3, 6},
    {"Pioneer", "PIONEER ", "CD-ROM DVD_A01  ", kNoVersion, 5002, 6, 0},
    {"Pioneer", "PIONEER ", "DVD-R DVR-S101  ", kNoVersion, 6002, 7, 0},
};

// Every single-device bus in this file puts its drive at target 0 (BusFor by its Target(0, ...),
// Identify by forcing it), so this one address reaches it.
const CSCSIAddress kTarget0(0, 0, 0, 0);

// What a device answering the row's INQUIRY data looks like on the bus.
emu::VirtualBusConfig BusFor(const Row& row) {
    // Rows matched by vendor and version get a product no row names; "any version" rows
    // are tried with SCSI-3.
    const int ansi = row.product != nullptr ? 2 : row.version < 0 ? 3 : row.version;
    // Traced: the Sony row of version 1 gives ANSI 1 with the placeholder product, the Plextor row
    // of version -1 gives ANSI 3, and any product row such as CDU-561 gives ANSI 2 with its own
    // product.
    emu::VirtualBusConfig config;
    // The placeholder must not equal any product of that vendor, or the product rows would claim
    // the device before its vendor row is reached.
    config.targets = {Target(0, row.vendor, row.product != nullptr ? row.product : "NOT IN THE TABLE", ansi)};
    return config;
}

// A device is expected to open as a CD-ROM unit only if its drive class is listed here and its
// kind is in kCdKinds. The jukebox class 3000 and the DVD-R class 6002 are left out, so those
// devices are refused.
const std::set<int> kReaderClasses = {1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   1000, 1001, 1002,
                                      1004, 1005, 1006, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017,
                                      1018, 1019, 2001, 2003, 2004, 2005, 2006, 2007, 2008, 5002};
// Classes that also open as a CD-R unit, on top of the reader test and a kind of 2 or 3.
const std::set<int> kWriterClasses = {1000, 1001, 1002, 1004, 1005, 1006, 1008, 1009, 1010, 1011, 1012, 1013, 1014,
                                      1015, 1016, 1017, 1018, 1019, 2001, 2003, 2004, 2005, 2006, 2007, 2008};
// Classes that also open as a CD-RW unit, on top of the CD-R test and kind 3.
const std::set<int> kEraseClasses = {2001, 2003, 2004, 2005, 2006, 2007, 2008};
// Kinds 4 (the jukebox row) and 5 (disks) are not CD kinds, so such devices fail the reader test
// whatever their class.
const std::set<int> kCdKinds = {1, 2, 3, 6, 7, 8};

// DriveDatabase() must return kTable's rows first and in the same order, followed by exactly two
// more rows for the drives of the default virtual bus.
TEST(DriveDatabase, HoldsTheFamiliesInTableOrderThenTheVirtualDrives) {
    const auto db = DriveDatabase();
    // A row added to the database without a matching row here, or the reverse, fails at this line
    // before any row is compared.
    ASSERT_EQ(std::size(kTable), kClassicDriveRows);
    ASSERT_EQ(db.size(), kClassicDriveRows + 2);
    for (std::size_t i = 0; i < kClassicDriveRows; ++i) {
        const Row& want = kTable[i];
        const DriveDatabaseRow& got = db[i];
        SCOPED_TRACE(::testing::Message() << "row " << i << " " << want.vendor << " " << (want.product ? want.product : "any"));
        EXPECT_STREQ(got.display_vendor, want.display_vendor);
        EXPECT_STREQ(got.vendor, want.vendor);
        // Product rows use match mode 1 and vendor rows use match mode 0; a vendor row stores an
        // empty product string rather than null.
        EXPECT_EQ(got.match_mode, want.product != nullptr ? 1 : 0);
        EXPECT_STREQ(got.product, want.product != nullptr ? want.product : "");
        if (want.product == nullptr) { EXPECT_EQ(got.ansi_version, want.version); }
        EXPECT_EQ(got.drive_class, want.drive_class);
        EXPECT_EQ(got.device_kind, want.kind);
        EXPECT_EQ(got.model_variant, want.variant);
    }
}

// Each row gets its own fresh one-device bus. Rows are tried in table order, so if an earlier row
// also matches a row's INQUIRY strings, the test sees the earlier row's class, kind and variant
// unless those happen to be the same.
TEST(DriveIdentification, EveryRowThroughTheBus) {
    for (std::size_t i = 0; i < std::size(kTable); ++i) {
        const Row& row = kTable[i];
        SCOPED_TRACE(::testing::Message() << "row " << i << " " << row.vendor << " " << (row.product ? row.product : "any"));
        TestBus bus(BusFor(row));

        // A plain CSCSIUnit opens any device, so identification can be read back for every row
        // before the specialised units are tried.
        CSCSIUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(kTarget0));
        EXPECT_EQ(unit.DeviceKind(), row.kind);
        EXPECT_EQ(unit.DriveClass(), row.drive_class);
        EXPECT_EQ(unit.ModelVariant(), row.variant);
        // IdentityText(0) gives the row's display vendor, and InquiryText(0) gives the raw padded
        // vendor from the reply.
        EXPECT_EQ(unit.IdentityText(0), row.display_vendor);
        EXPECT_EQ(unit.InquiryText(0), row.vendor);
        // Vendor rows were served the placeholder product, so only product rows can be compared
        // here.
        if (row.product != nullptr) { EXPECT_EQ(unit.InquiryText(1), row.product); }

        // The unit classes take the device or refuse it with status 8.
        const bool cdrom = kCdKinds.count(row.kind) != 0 && kReaderClasses.count(row.drive_class) != 0;
        // Traced: Yamaha CDR100 (class 1002, kind 2) passes the reader and writer tests but not
        // the CD-RW one. Ricoh MP6200S (class 2001, kind 3) passes all three. Elms DVL (class
        // 3000, kind 4) passes none.
        const bool cdr = cdrom && (row.kind == 2 || row.kind == 3) && kWriterClasses.count(row.drive_class) != 0;
        const bool cdrw = cdr && row.kind == 3 && kEraseClasses.count(row.drive_class) != 0;
        // Holding every unit through a CSCSIUnit pointer drives all four classes through the same
        // open and status calls.
        struct Expect {
            const char* name;
            std::unique_ptr<CSCSIUnit> unit;
            bool accepts;
        };
        // No row has kind 5, so the hard disk unit is expected to refuse every device in the
        // table.
        Expect units[] = {{"CD-ROM", std::make_unique<CCDROMUnit>(), cdrom},
                          {"CD-R", std::make_unique<CCDRUnit>(), cdr},
                          {"CD-RW", std::make_unique<CCDRWUnit>(), cdrw},
                          {"hard disk", std::make_unique<CHardDiskUnit>(), false}};
        // The four units open the same target one after another on one bus, and each one's outcome
        // is checked on its own.
        for (auto& u : units) {
            EXPECT_EQ(u.unit->OpenByAddress(kTarget0), u.accepts) << u.name;
            // An accepted device leaves status 0. A refused one leaves status 8, but DriveClass()
            // still reports the identification that was made.
            EXPECT_EQ(u.unit->Status(), u.accepts ? 0 : 8) << u.name;
            EXPECT_EQ(u.unit->DriveClass(), row.drive_class) << u.name << ": readable after a refusal too";
            EXPECT_EQ(u.unit->IsOpen(), u.accepts) << u.name;
        }
    }
}

// The default virtual bus puts a CD-RW recorder at target 0 and a CD-ROM reader at target 1. Their
// identities come from the two database rows that follow kTable.
TEST(DriveIdentification, TheVirtualDrivesHaveRowsOfTheirOwn) {
    TestBus bus(emu::DefaultVirtualBusConfig());
    CCDRWUnit recorder;
    ASSERT_TRUE(recorder.OpenByAddress(kTarget0));
    EXPECT_EQ(recorder.DeviceKind(), 3);
    EXPECT_EQ(recorder.DriveClass(), 2005);
    EXPECT_EQ(recorder.ModelVariant(), 6);
    EXPECT_EQ(recorder.IdentityText(0), "Vantrel");
    // The 16-character product keeps only a single blank from its trailing run of blanks,
    // following the rule that DisplayTexts checks.
    EXPECT_EQ(recorder.IdentityText(1), "VIRTUAL CD-RW ");
    EXPECT_EQ(recorder.IdentityText(2), "1.00");

    CCDRUnit reader_as_recorder;
    // The reader has class 6, which is a reader class but not a writer class, so a CD-R unit
    // refuses it with status 8.
    EXPECT_FALSE(reader_as_recorder.OpenByAddress(CSCSIAddress(0, 0, 1, 0)));
    EXPECT_EQ(reader_as_recorder.Status(), 8);
    CCDROMUnit reader;
    ASSERT_TRUE(reader.OpenByAddress(CSCSIAddress(0, 0, 1, 0)));
    EXPECT_EQ(reader.DeviceKind(), 1);
    EXPECT_EQ(reader.DriveClass(), 6);
    EXPECT_EQ(reader.IdentityText(1), "VIRTUAL CD-ROM ");

    // Their drive objects come from the families built into the program, and the unit
    // forwards the reader's operations to them.
    ASSERT_NE(reader.Reader(), nullptr);
    EXPECT_NE(recorder.Reader(), nullptr);
    EXPECT_NE(recorder.Writer(), nullptr);
    // The unit passes the call on to its reader object. The drive at target 1 has no medium yet,
    // so it answers 1000; once a medium is inserted into that drive, the same call returns 0.
    EXPECT_EQ(reader.DriveTestUnitReady(0), 1000) << "no disc";
    bus.Drive(1)->InsertMedium(std::make_shared<testing::TestMedium>(100));
    EXPECT_EQ(reader.DriveTestUnitReady(0), 0);
}

// The four identity values compared together. The defaulted == lets EXPECT_EQ compare them, and
// operator<< prints them when a case fails.
struct Identified {
    int kind, drive_class, variant;
    std::string display_vendor;
    bool operator==(const Identified&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Identified& i) {
    return os << "kind " << i.kind << " class " << i.drive_class << " variant " << i.variant << " '"
              << i.display_vendor << "'";
}

// Builds a bus with only this target, opens it with Unit and returns the identity whether or not
// the open succeeded. The bus is destroyed on return, so only the copied values outlive it.
template <typename Unit>
Identified Identify(const emu::VirtualTargetConfig& target, bool* accepted = nullptr) {
    emu::VirtualBusConfig config;
    config.targets = {target};
    // Forcing target 0 lets kTarget0 reach the device whatever target the caller's config named.
    config.targets[0].target = 0;
    TestBus bus(config);
    Unit unit;
    const bool ok = unit.OpenByAddress(kTarget0);
    // Written on every call, so a caller that reuses one flag never keeps the result of an earlier
    // call.
    if (accepted != nullptr) *accepted = ok;
    return {unit.DeviceKind(), unit.DriveClass(), unit.ModelVariant(), unit.IdentityText(0)};
}

// Product rows are tried before vendor rows even when listed later: IMS CDD2600 gets class 1001
// although the IMS any-version row comes first in the table. When no row matches, kind and class
// stay 0 and the display vendor falls back to the raw padded vendor.
TEST(DriveIdentification, MatchingPasses) {
    struct Case {
        const char* name;
        emu::VirtualTargetConfig target;
        Identified expected;
    };
    // Traced: "CD-ROM CDU-561X" padded to 16 is not "CD-ROM CDU-561  ", so it falls to the Sony
    // SCSI-3 row. "Sony" is not "SONY", so it matches nothing. An empty vendor pads to eight
    // blanks and finds the Memorex row. Toshiba has rows only for versions 1 to 3, so ATAPI gets
    // none. ANSI 5 is read as -1 and still meets Plextor's any-version row.
    const Case cases[] = {
        {"Sony, unknown product, SCSI-2", Target(0, "SONY", "CD-ROM CDU-999", 2), {1, 1, 0, "Sony"}},
        {"Sony, unknown product, SCSI-1", Target(0, "SONY", "CD-ROM CDU-999", 1), {1, 1, 0, "Sony"}},
        {"Sony, unknown product, ATAPI", Target(0, "SONY", "CD-ROM CDU-999", 0), {1, 5, 4, "Sony"}},
        {"Sony, known product wins over version", Target(0, "SONY", "CD-R   CDU920S", 0), {2, 1006, 1, "Sony"}},
        {"Plextor, any version (0)", Target(0, "PLEXTOR", "NEW MODEL", 0), {1, 3, 1, "Plextor"}},
        {"Plextor, any version (3)", Target(0, "PLEXTOR", "NEW MODEL", 3), {1, 3, 1, "Plextor"}},
        {"Plextor, version bits 5 read as -1", Target(0, "PLEXTOR", "NEW MODEL", 5), {1, 3, 1, "Plextor"}},
        {"Plextor recorder by product", Target(0, "PLEXTOR", "CD-R   PX-R820T", 2), {2, 1018, 0, "Plextor"}},
        {"Toshiba SCSI-3 family row", Target(0, "TOSHIBA", "CD-ROM XM-9999TA", 3), {1, 2, 5, "Toshiba"}},
        {"Toshiba ATAPI: no row", Target(0, "TOSHIBA", "CD-ROM XM-9999TA", 0), {0, 0, 0, "TOSHIBA "}},
        {"vendor compared exactly", Target(0, "Sony", "CD-ROM CDU-561", 2), {0, 0, 0, "Sony    "}},
        {"product compared over 16 characters", Target(0, "SONY", "CD-ROM CDU-561X", 3), {1, 1, 0, "Sony"}},
        {"blank vendor row", Target(0, "", "CRW620", 2), {3, 2001, 0, "Memorex"}},
        {"IMS of any product", Target(0, "IMS", "WHATEVER", 1), {2, 1000, 0, "Philips"}},
        {"IMS CDD2600 by product first", Target(0, "IMS", "CDD2600", 1), {2, 1001, 0, "Philips"}},
        {"unknown disk", Target(0, "ACME", "FAST DISK", 2, 0), {5, 0, 0, "ACME    "}},
        {"unknown CD-ROM stays kind 0 in a plain unit", Target(0, "ACME", "CD-ROM", 2), {0, 0, 0, "ACME    "}},
    };
    // Each case is identified with a plain CSCSIUnit, so an unnamed CD-ROM device stays kind 0
    // here; only CCDROMUnit applies the generic fallback.
    for (const auto& c : cases) EXPECT_EQ(Identify<CSCSIUnit>(c.target), c.expected) << c.name;
}

// A CD-ROM unit turns an unnamed type-5 device into a kind-1 reader whose class follows its ANSI
// version: 0 gives 5, 2 gives 1 and 3 gives 6. SCSI-1 devices and devices of other types are
// refused with kind 0. The display vendor stays the raw padded text because no row matched.
TEST(DriveIdentification, GenericCdromDrives) {
    struct Case {
        int ansi;
        int type;
        bool accepted;
        Identified expected;
    };
    const Case cases[] = {
        {0, 5, true, {1, 5, 0, "ACME    "}},   // ATAPI
        {2, 5, true, {1, 1, 0, "ACME    "}},   // SCSI-2
        {3, 5, true, {1, 6, 0, "ACME    "}},   // SCSI-3
        {1, 5, false, {0, 0, 0, "ACME    "}},  // SCSI-1: no generic reader
        {2, 1, false, {0, 0, 0, "ACME    "}},  // not a CD-ROM device
    };
    for (const auto& c : cases) {
        // Reset for each case so a refusal cannot be hidden by the previous case's acceptance.
        bool accepted = false;
        EXPECT_EQ(Identify<CCDROMUnit>(Target(0, "ACME", "SOME CD-ROM", c.ansi, c.type), &accepted), c.expected)
            << "ansi " << c.ansi << " type " << c.type;
        EXPECT_EQ(accepted, c.accepted) << "ansi " << c.ansi << " type " << c.type;
    }
}

// A CD drive no row names that says it writes, by its GET CONFIGURATION profiles or (without
// that command) by page 0x2A, is a recorder of the generic MMC class whatever its ANSI
// version, named the way the rows name their vendors; rows still win, readers stay readers.
TEST(DriveIdentification, RecordersTheDatabaseDoesNotKnow) {
    // The profile family decides how the virtual drive answers GET CONFIGURATION and page 0x2A,
    // which is what shows it to be a writer.
    auto recorder = [](const char* family, const char* vendor, const char* product, int ansi) {
        emu::VirtualTargetConfig t = Target(0, vendor, product, ansi);
        t.profile.family = family;
        return t;
    };
    emu::VirtualTargetConfig no_configuration = recorder("mmc-cdrw", "ACME", "RW 52X", 2);
    std::string why;
    // The fault rule makes opcode 0x46, GET CONFIGURATION, fail with sense 05/20/00, so the
    // identification has to rely on page 0x2A alone.
    no_configuration.faults.push_back(*emu::FaultRule::Parse("46 05/20/00", &why));
    struct Case {
        const char* name;
        emu::VirtualTargetConfig target;
        Identified expected;
        bool cdr_unit, cdrw_unit;  // accepted by CCDRUnit, by CCDRWUnit
    };
    // Recorders that no row names get class 2100 and variant 0, with kind 3 for a rewriter and
    // kind 2 for a CD-R-only writer. A kind-2 writer is accepted by CCDRUnit but refused by
    // CCDRWUnit. "VANTREL" is shown as "Vantrel" and "SUNBURST" as "Sunburst", while "NEC" keeps
    // its capitals.
    const Case cases[] = {
        {"CD/DVD rewriter of today", recorder("mmc-dvdrw", "VANTREL", "VIRTUAL DVD-RW", 0), {3, 2100, 0, "Vantrel"}, true, true},
        {"CD-R writer of ANSI version 5", recorder("mmc-cdr", "SUNBURST", "CD-R 52X", 5), {2, 2100, 0, "Sunburst"}, true, false},
        {"short vendor kept in capitals", recorder("mmc-cdrw", "NEC", "RW 52X", 0), {3, 2100, 0, "NEC"}, true, true},
        {"page 0x2A without GET CONFIGURATION", no_configuration, {3, 2100, 0, "ACME"}, true, true},
        {"a reader stays the generic reader", recorder("mmc-cdrom", "ACME", "DVD-ROM 16X", 3), {1, 6, 0, "ACME    "}, false, false},
        {"the database's row wins", recorder("mmc-dvdrw", "YAMAHA", "CRW2260", 2), {3, 2005, 4, "Yamaha"}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool cdr = false, cdrw = false;
        // The identity is checked only from the CD-R run. The CD-RW run, on its own fresh bus,
        // matters only for whether it was accepted.
        EXPECT_EQ(Identify<CCDRUnit>(c.target, &cdr), c.expected);
        Identify<CCDRWUnit>(c.target, &cdrw);
        EXPECT_EQ(cdr, c.cdr_unit);
        EXPECT_EQ(cdrw, c.cdrw_unit);
    }
}

// A CD-ROM unit refuses the jukebox (kind 4), the DVD-R (class 6002 is not a reader class) and the
// disk, each with status 8, yet keeps their identification. Because the device was let go and no
// reader object was bound, both ready checks then return 5.
TEST(DriveIdentification, RefusedDevicesStayIdentifiedButClosed) {
    struct Case {
        const char* name;
        emu::VirtualTargetConfig target;
        Identified expected;
    };
    const Case cases[] = {
        {"jukebox", Target(0, "Elms", "DVL", 2, 8), {4, 3000, 0, "Elms"}},
        {"DVD-R", Target(0, "PIONEER", "DVD-R DVR-S101", 2), {7, 6002, 0, "Pioneer"}},
        {"disk", Target(0, "ACME", "FAST DISK", 2, 0), {5, 0, 0, "ACME    "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emu::VirtualBusConfig config;
        config.targets = {c.target};
        TestBus bus(config);
        CCDROMUnit unit;
        EXPECT_FALSE(unit.OpenByAddress(kTarget0));
        EXPECT_EQ(unit.Status(), 8);
        EXPECT_EQ((Identified{unit.DeviceKind(), unit.DriveClass(), unit.ModelVariant(), unit.IdentityText(0)}),
                  c.expected);
        EXPECT_TRUE(unit.IsIdentified());
        EXPECT_FALSE(unit.IsOpen());
        EXPECT_EQ(unit.TestUnitReady(), 5) << "the device was let go";
        EXPECT_EQ(unit.DriveTestUnitReady(0), 5) << "no reader bound";
    }
    // Only the hard disk unit takes a disk, and it takes nothing else.
    bool accepted = false;
    // A disk is kind 5 with class 0, and only the hard disk unit accepts it; the same unit refuses
    // the virtual CD-RW.
    EXPECT_EQ(Identify<CHardDiskUnit>(Target(0, "ACME", "FAST DISK", 2, 0), &accepted), (Identified{5, 0, 0, "ACME    "}));
    EXPECT_TRUE(accepted);
    Identify<CHardDiskUnit>(Target(0, "VANTREL", "VIRTUAL CD-RW", 2), &accepted);
    EXPECT_FALSE(accepted);
}

// Product bytes are written raw into the reply. IdentityText(1) reduces each run of blanks to one
// blank, but a three-character text keeps its blanks while a four-character one is collapsed.
// InquiryText(1) returns the bytes up to the first NUL, which is why a short product compares
// equal to its own vector.
TEST(DriveIdentification, DisplayTexts) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> product;  // INQUIRY bytes 16-31 (NUL-padded when shorter)
        const char* display;
    };
    auto text = [](const char* s) { return std::vector<std::uint8_t>(s, s + std::strlen(s)); };
    const Case cases[] = {
        {"runs inside and at the end", text("CD-R   CDU920S  "), "CD-R CDU920S "},
        {"leading run", text("   LG CD 52X    "), " LG CD 52X "},
        {"no blanks", text("ReWritable-2x2x6"), "ReWritable-2x2x6"},
        {"short text kept as it is", text("A  "), "A  "},
        {"four characters collapse", text("A  B"), "A B"},
    };
    for (const auto& c : cases) {
        emu::VirtualTargetConfig t = Target(0, "ACME", "");
        // The default reply is materialised so it can be edited; the drive then answers with the
        // edited copy.
        t.profile.inquiry = t.profile.InquiryBytes();
        // Zero-filling first leaves NUL padding behind a shorter product instead of the default
        // product's tail.
        std::fill(t.profile.inquiry.begin() + 16, t.profile.inquiry.begin() + 32, 0);
        std::copy(c.product.begin(), c.product.end(), t.profile.inquiry.begin() + 16);
        emu::VirtualBusConfig config;
        config.targets = {t};
        TestBus bus(config);
        CSCSIUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(kTarget0)) << c.name;
        EXPECT_EQ(unit.IdentityText(1), c.display) << c.name;
        EXPECT_EQ(unit.InquiryText(1), std::string(c.product.begin(), c.product.end())) << c.name;
    }
}

// Peripheral type is read from the low five bits of byte 0, so 0x25 gives 5 and 0x7F gives 31. The
// version is read from the low three bits of byte 2, so 0x0A gives 2. Results of 4 or 7 (and 5 in
// the Plextor case) are read as -1.
TEST(DriveIdentification, VersionAndTypeBits) {
    struct Case {
        std::uint8_t byte0, byte2;
        int type, ansi;
    };
    const Case cases[] = {
        {0x05, 0x02, 5, 2}, {0x25, 0x0A, 5, 2}, {0x7F, 0x03, 31, 3}, {0x00, 0x04, 0, -1}, {0x05, 0x07, 5, -1},
    };
    for (const auto& c : cases) {
        emu::VirtualTargetConfig t = Target(0, "ACME", "X");
        t.profile.inquiry = t.profile.InquiryBytes();
        t.profile.inquiry[0] = c.byte0;
        t.profile.inquiry[2] = c.byte2;
        emu::VirtualBusConfig config;
        config.targets = {t};
        TestBus bus(config);
        CSCSIUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(kTarget0));
        EXPECT_EQ(unit.PeripheralType(), c.type) << int(c.byte0);
        EXPECT_EQ(unit.AnsiVersion(), c.ansi) << int(c.byte2);
        // ACME matches no row, so the kind comes from the type alone: type 0 becomes disk kind 5,
        // and every other type stays 0 in a plain unit.
        EXPECT_EQ(unit.DeviceKind(), c.type == 0 ? 5 : 0);
    }
}

}  // namespace
}  // namespace vantrel::devices
