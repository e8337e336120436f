// The SCSI MMC cue sheet: bytes for a table of layouts worked out by hand (catalogue number,
// ISRC, pregaps, index marks, data and audio, XA), the ATAPI variant of the lead entries, and
// values that do not fit their fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/scsi_unit.h"
#include "drives/writers/cue_list.h"
#include "drives/writers/mmc_writer_classes.h"

namespace vantrel::drives {
namespace {

using Bytes = std::vector<std::uint8_t>;

CCueRecord Track(int number, int type, std::int32_t lba, std::int32_t length) {
    CCueRecord r;
    r.kind = CCueRecord::kTrackStart;
    r.track_number = number;
    r.track_type = type;
    r.lba = lba;
    r.length = length;
    return r;
}
CCueRecord Index(int number, int type, int index, std::int32_t lba, std::int32_t length) {
    CCueRecord r;
    r.kind = CCueRecord::kIndex;
    r.track_number = number;
    r.track_type = type;
    r.index_number = index;
    r.lba = lba;
    r.length = length;
    return r;
}
CCueRecord End(int number, std::int32_t length) {
    CCueRecord r;
    r.kind = CCueRecord::kTrackEnd;
    r.track_number = number;
    r.lba = length;
    return r;
}

struct Layout {
    std::string name;
    CueList cues;
    CatalogueNumber catalogue;
    bool atapi_forms = false;
    Bytes expected;
};

std::vector<Layout> Layouts() {
    std::vector<Layout> out;
    {
        // Two audio tracks with a catalogue number: a 2-second gap before track 1, none before
        // track 2. Seven entries: catalogue (7 + 6 digits), lead-in, index 0 and 1 of track 1,
        // index 1 of track 2, lead-out.
        Layout l{"audio with catalogue number", {}, {true, 345, 12}, false, {}};
        l.cues = {Track(1, 0, -150, 1150), Index(1, 0, 0, 0, 150), Index(1, 0, 1, 150, 1000), End(1, 1150),
                  Track(2, 0, 1000, 500),  Index(2, 0, 0, 0, 0),   Index(2, 0, 1, 0, 500),    End(2, 500)};
        l.expected = {0x02, '0', '0', '1', '2', '0', '0', '0',  //
                      0x02, '0', '0', '0', '3', '4', '5', 0x00,  //
                      0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // lead-in
                      0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 1/0 at 00:00:00
                      0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  // 1/1 at 00:02:00
                      0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x0F, 0x19,  // 2/1 at 00:15:25
                      0x01, 0xAA, 0x01, 0x01, 0x00, 0x00, 0x16, 0x00};  // lead-out at 00:22:00
        out.push_back(l);
    }
    {
        // A Mode 1 data track followed by an audio track with a 2-second gap.
        Layout l{"mode 1 then audio", {}, {}, false, {}};
        l.cues = {Track(1, 1, -150, 1150), Index(1, 1, 0, 0, 150), Index(1, 1, 1, 150, 1000), End(1, 1150),
                  Track(2, 0, 1000, 650),  Index(2, 0, 0, 0, 150), Index(2, 0, 1, 150, 500),  End(2, 650)};
        l.expected = {0x41, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00,  // lead-in, Mode 1 lead form
                      0x41, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00,  //
                      0x41, 0x01, 0x01, 0x10, 0x00, 0x00, 0x02, 0x00,  //
                      0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x19,  // 2/0 at 00:15:25
                      0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x11, 0x19,  // 2/1 at 00:17:25
                      0x01, 0xAA, 0x01, 0x01, 0x00, 0x00, 0x18, 0x00};  // lead-out at 00:24:00
        out.push_back(l);
    }
    {
        // One audio track with pre-emphasis, four channels, an ISRC and an index 2.
        Layout l{"isrc and index 2", {}, {}, false, {}};
        CCueRecord t = Track(1, 0, -150, 450);
        t.pre_emphasis = true;
        t.four_channel = true;
        t.isrc_present = true;
        t.isrc_country_owner = "GBABC";
        t.isrc_serial = 9800001;
        l.cues = {t, Index(1, 0, 0, 0, 150), Index(1, 0, 1, 150, 200), Index(1, 0, 2, 350, 100), End(1, 450)};
        l.expected = {0x91, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // lead-in
                      0x93, 0x01, 'G', 'B', 'A', 'B', 'C', '9',        // ISRC characters 1-6
                      0x93, 0x01, '8', '0', '0', '0', '0', '1',        // and 7-12
                      0x91, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                      0x91, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  //
                      0x91, 0x01, 0x02, 0x00, 0x00, 0x00, 0x04, 0x32,  // 1/2 at 00:04:50
                      0x91, 0xAA, 0x01, 0x01, 0x00, 0x00, 0x06, 0x00};
        out.push_back(l);
    }
    {
        // An XA Form 2 track goes raw (data form 0x21) with the XA lead form 0x24.
        Layout l{"xa form 2", {}, {}, false, {}};
        l.cues = {Track(1, 6, -150, 450), Index(1, 6, 0, 0, 150), Index(1, 6, 1, 150, 300), End(1, 450)};
        l.expected = {0x41, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00,  //
                      0x41, 0x01, 0x00, 0x21, 0x00, 0x00, 0x00, 0x00,  //
                      0x41, 0x01, 0x01, 0x21, 0x00, 0x00, 0x02, 0x00,  //
                      0x41, 0xAA, 0x01, 0x24, 0x00, 0x00, 0x06, 0x00};
        out.push_back(l);
        // The ATAPI cue sheet classes: lead-in form 0, lead-out with the track's own form.
        Layout a = l;
        a.name = "xa form 2, atapi lead forms";
        a.atapi_forms = true;
        a.expected[3] = 0x00;
        a.expected[24 + 3] = 0x21;
        out.push_back(a);
    }
    {
        // Mode 2 formless and a second track without a gap, whose index 0 of length 0 is
        // left out; the lead-out follows the last track's end record.
        Layout l{"mode 2, no second gap", {}, {}, false, {}};
        l.cues = {Track(1, 3, -150, 400), Index(1, 3, 0, 0, 150), Index(1, 3, 1, 150, 250), End(1, 400),
                  Track(2, 3, 250, 4500), Index(2, 3, 0, 0, 0),   Index(2, 3, 1, 0, 4500),  End(2, 4500)};
        l.expected = {0x41, 0x00, 0x00, 0x34, 0x00, 0x00, 0x00, 0x00,  //
                      0x41, 0x01, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00,  //
                      0x41, 0x01, 0x01, 0x30, 0x00, 0x00, 0x02, 0x00,  //
                      0x41, 0x02, 0x01, 0x30, 0x00, 0x00, 0x05, 0x19,  // 2/1 at 00:05:25
                      0x41, 0xAA, 0x01, 0x34, 0x00, 0x01, 0x05, 0x19};  // 01:05:25
        out.push_back(l);
    }
    return out;
}

TEST(MmcCueSheet, LayoutsGiveTheHandComputedBytes) {
    devices::CSCSIUnit unit;
    CMmcClassWriter writer(unit, 2005);
    for (const Layout& l : Layouts()) {
        Bytes sheet;
        ASSERT_EQ(BuildMmcCueSheet(writer, l.cues, l.catalogue, l.atapi_forms, sheet), 0) << l.name;
        EXPECT_EQ(sheet, l.expected) << l.name;
    }
}

TEST(MmcCueSheet, ValuesThatDoNotFitTheirFieldsAreRefused) {
    devices::CSCSIUnit unit;
    CMmcClassWriter writer(unit, 2005);
    const CueList good = {Track(1, 0, -150, 450), Index(1, 0, 0, 0, 150), Index(1, 0, 1, 150, 300), End(1, 450)};
    struct Case {
        std::string name;
        CueList cues;
        CatalogueNumber catalogue;
    };
    std::vector<Case> cases;
    cases.push_back({"empty list", {}, {}});
    cases.push_back({"catalogue low part of ten digits", good, {true, 1'000'000'000, 0}});
    cases.push_back({"catalogue high part of five digits", good, {true, 0, 10'000}});
    cases.push_back({"negative catalogue part", good, {true, -1, 0}});
    auto with_isrc = [&](std::string code, std::int32_t serial) {
        CueList c = good;
        c[0].isrc_present = true;
        c[0].isrc_country_owner = std::move(code);
        c[0].isrc_serial = serial;
        return c;
    };
    cases.push_back({"isrc code in small letters", with_isrc("gbabc", 1), {}});
    cases.push_back({"isrc code of six characters", with_isrc("GBABCD", 1), {}});
    cases.push_back({"isrc code with a digit in the country", with_isrc("G1ABC", 1), {}});
    cases.push_back({"isrc serial of eight digits", with_isrc("GBABC", 10'000'000), {}});
    cases.push_back({"isrc serial negative", with_isrc("GBABC", -5), {}});
    CueList bad_track = good;
    bad_track[0].track_number = 100;
    cases.push_back({"track number 100", bad_track, {}});
    CueList far = good;
    far[0].lba = 100 * 60 * 75;  // beyond 99:59:74
    cases.push_back({"time beyond the disc", far, {}});
    CueList index_only = {Index(1, 0, 1, 0, 300)};
    cases.push_back({"index before any track", index_only, {}});

    for (const Case& c : cases) {
        Bytes sheet;
        EXPECT_EQ(BuildMmcCueSheet(writer, c.cues, c.catalogue, false, sheet), writer_status::kInvalidValue) << c.name;
    }
}

TEST(MmcCueSheet, SheetThatOutgrowsItsBufferIsRefused) {
    devices::CSCSIUnit unit;
    CMmcClassWriter writer(unit, 2005);
    // 99 tracks of 99 index marks each need more than the 65,545-byte buffer.
    CueList cues;
    std::int32_t start = -150;
    for (int t = 1; t <= 99; ++t) {
        cues.push_back(Track(t, 0, start, 200));
        for (int i = 1; i <= 99; ++i) cues.push_back(Index(t, 0, i, i, 1));
        cues.push_back(End(t, 200));
        start += 200;
    }
    Bytes sheet;
    EXPECT_EQ(BuildMmcCueSheet(writer, cues, {}, false, sheet), writer_status::kInvalidValue);
}

TEST(CueListValues, CatalogueAndIsrcTexts) {
    std::array<char, 13> digits{};
    ASSERT_TRUE(CatalogueDigits(345, 12, digits));
    EXPECT_EQ(std::string(digits.begin(), digits.end()), "0012000000345");
    ASSERT_TRUE(CatalogueDigits(999'999'999, 9'999, digits));
    EXPECT_EQ(std::string(digits.begin(), digits.end()), "9999999999999");

    std::array<char, 12> isrc{};
    ASSERT_TRUE(IsrcCharacters("USRC1", 9800001, isrc));
    EXPECT_EQ(std::string(isrc.begin(), isrc.end()), "USRC19800001");
    // The serial keeps its leading zeros in the text.
    ASSERT_TRUE(IsrcCharacters("GBA12", 42, isrc));
    EXPECT_EQ(std::string(isrc.begin(), isrc.end()), "GBA120000042");
}

TEST(MmcCueValues, ControlAndDataForms) {
    devices::CSCSIUnit unit;
    CMmcClassWriter writer(unit, 2005);
    EXPECT_EQ(writer.ControlNibble(1, false, false), 0x40);
    EXPECT_EQ(writer.ControlNibble(0, false, false), 0x00);
    EXPECT_EQ(writer.ControlNibble(0, true, false), 0x10);
    EXPECT_EQ(writer.ControlNibble(0, true, true), 0x90);
    const int forms[][3] = {{0, 0x00, 0x01}, {1, 0x10, 0x14}, {2, 0x11, 0x14}, {3, 0x30, 0x34}, {4, 0x31, 0x34},
                            {5, 0x21, 0x24}, {6, 0x21, 0x24}, {7, 0x21, 0x24}, {8, 0x21, 0x24}, {9, 9, 0x34}};
    for (const auto& f : forms) {
        EXPECT_EQ(writer.DataForm(f[0]), f[1]) << "type " << f[0];
        EXPECT_EQ(writer.LeadDataForm(f[0]), f[2]) << "type " << f[0];
    }
}

}  // namespace
}  // namespace vantrel::drives
