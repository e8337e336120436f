// The volume builder on trees built in memory: the exact map of an empty volume, record and
// path-table sizes, Joliet order, Rock Ridge entries (NM, SL, CE, relocation), sizing against
// writing, source files that changed, and the capacity and folder-count limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "iso/image_file_output.h"
#include "iso/iso_volume.h"
#include "iso/joliet.h"
#include "tests/iso/iso_image_reader.h"

namespace vantrel::iso {
namespace {

using isotest::BE32;
using isotest::DirRecord;
using isotest::IsoImage;
using isotest::LE32;

// Collects everything the volume reports so tests can inspect it afterwards. Status lines and
// messages are appended in order, Progress keeps only the latest pair, and AbortRequested returns
// whatever the test put in `abort`.
class RecordingReport : public IBuildReport {
public:
    void StatusLine(std::string_view text) override { status.emplace_back(text); }
    // The two parts are joined with nothing between them, so tests compare against the whole
    // joined string, as in "Error opening:  gone".
    void Message(std::string_view text, std::string_view second) override {
        messages.push_back(std::string(text) + std::string(second));
    }
    void Progress(uint64_t d, uint64_t t) override {
        done = d;
        total = t;
    }
    // The volume polls this; setting `abort` before Plan is how the abort test makes the plan stop
    // early.
    bool AbortRequested() override { return abort; }
    std::vector<std::string> status, messages;
    uint64_t done = 0, total = 0;
    bool abort = false;
};

// A fixed volume identifier and creation date make repeated builds identical byte for byte. They
// also let descriptor fields be compared literally: the calendar fields 2001, 2, 3, 4, 5, 6, 0
// appear as the digits "2001020304050600" in the creation date.
CVolumeOptions Options() {
    CVolumeOptions o;
    o.volumeId = "TESTVOL";
    o.creation = CDateStamp::FromCalendar({2001, 2, 3, 4, 5, 6, 0});
    return o;
}

// Both results start as kFailed. When planning fails, `write` stays kFailed and `bytes` stays
// empty, because Build never calls Write in that case.
struct Built {
    BuildResult plan = BuildResult::kFailed, write = BuildResult::kFailed;
    uint32_t planned = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::string> messages;
};

// Runs the two phases the volume needs in order: Plan first, then Write into memory, and Write
// only when Plan returned kOk. Messages are copied once both phases are over, so they include
// warnings from either phase.
Built Build(const CVolumeOptions& options, const CVolumeTree& tree) {
    RecordingReport report;
    CIsoVolume volume(options, tree, report);
    Built b;
    b.plan = volume.Plan();
    // Read whether or not planning succeeded; tests compare it with the number of bytes actually
    // written.
    b.planned = volume.SessionSectors();
    if (b.plan == BuildResult::kOk) {
        CMemoryOutput out;
        b.write = volume.Write(out);
        b.bytes = out.Bytes();
    }
    b.messages = report.messages;
    return b;
}

CVolumeNode& Folder(CVolumeTree& t, CVolumeNode& parent, const std::string& name) {
    CVolumeNode& n = t.AddChild(parent, NodeType::kVirtualFolder, name);
    // Every node the tests make gets these attribute bits; other tests OR extra flags such as
    // kHidden or kSymlink onto them.
    n.attributes = 0xFFF;
    return n;
}

CVolumeNode& EmptyFile(CVolumeTree& t, CVolumeNode& parent, const std::string& name) {
    // The size is left at its default, so the file's data extent is empty; the records test
    // expects a size of 0.
    CVolumeNode& n = t.AddChild(parent, NodeType::kDiskFile, name);
    n.attributes = 0xFFF;
    return n;
}

// The child records of a folder record of the primary tree.
std::vector<DirRecord> Children(const IsoImage& img, const DirRecord& dir, bool susp = true) {
    // Every directory extent begins with the "." and ".." records. Dropping the first two leaves
    // only the real children, so the helper assumes both are present.
    auto all = img.ReadDirectory(dir.extent, dir.size, susp);
    all.erase(all.begin(), all.begin() + 2);
    return all;
}

// Reads the root directory record embedded in a descriptor at offset 156: extent at 156 + 2 = 158
// and data length at 156 + 10 = 166. Only extent and size are filled, which is all ReadDirectory
// and Children need.
DirRecord RootOf(const IsoImage& img, uint8_t type) {
    const uint8_t* d = img.Descriptor(type);
    DirRecord r;
    r.extent = LE32(d + 158);
    r.size = LE32(d + 166);
    return r;
}

// Matches the raw identifier exactly. File identifiers in the primary tree carry ";1", folder
// identifiers do not.
const DirRecord* Named(const std::vector<DirRecord>& records, const std::string& id) {
    for (const auto& r : records)
        if (r.Id() == id) return &r;
    return nullptr;
}

// The empty-volume layout is: sectors 0–15 zero; 16 primary descriptor; 17 Joliet descriptor; 18
// terminator; 19–22 the primary L, optional L, M and optional M tables; 23–26 the Joliet tables;
// 27 the primary root; 28 the Rock Ridge continuation area; 29 the Joliet root; and zero padding
// up to 300 sectors.
TEST(EmptyVolume, HasTheThreeHundredSectorMap) {
    CVolumeTree tree;
    const Built b = Build(Options(), tree);
    ASSERT_EQ(b.plan, BuildResult::kOk);
    ASSERT_EQ(b.write, BuildResult::kOk);
    ASSERT_EQ(b.bytes.size(), 300u * 2048);
    EXPECT_EQ(b.planned, 300u);
    IsoImage img(b.bytes);
    for (uint32_t lba = 0; lba < 16; ++lba)
        for (int i = 0; i < 2048; ++i) ASSERT_EQ(img.Sector(lba)[i], 0) << lba;
    EXPECT_EQ(img.Sector(16)[0], 1);
    EXPECT_EQ(img.Sector(17)[0], 2);
    EXPECT_EQ(img.Sector(18)[0], 255);
    const uint8_t* pvd = img.Sector(16);
    // The volume space size is stored both-endian: little-endian at 80 and big-endian at 84.
    EXPECT_EQ(LE32(pvd + 80), 300u);
    EXPECT_EQ(BE32(pvd + 84), 300u);
    // One root record: 8 bytes of header plus a 1-byte identifier plus 1 pad byte, giving 10.
    EXPECT_EQ(LE32(pvd + 132), 10u);  // path table bytes
    EXPECT_EQ(LE32(pvd + 140), 19u);
    EXPECT_EQ(LE32(pvd + 144), 20u);
    EXPECT_EQ(BE32(pvd + 148), 21u);
    EXPECT_EQ(BE32(pvd + 152), 22u);
    EXPECT_EQ(LE32(pvd + 158), 27u);
    const uint8_t* svd = img.Sector(17);
    EXPECT_EQ(LE32(svd + 140), 23u);
    EXPECT_EQ(LE32(svd + 144), 24u);
    EXPECT_EQ(BE32(svd + 148), 25u);
    EXPECT_EQ(BE32(svd + 152), 26u);
    EXPECT_EQ(LE32(svd + 158), 29u);
    // The escape sequence at 88 is what marks sector 17 as a Joliet descriptor rather than a plain
    // supplementary one.
    EXPECT_EQ(svd[88], 0x25);
    EXPECT_EQ(svd[89], 0x2F);
    EXPECT_EQ(svd[90], 0x45);

    // Root directory: "." with SP, PX, TF and CE (132 bytes), ".." with PX and TF (98 bytes).
    const auto root = img.ReadDirectory(27, 2048, true);
    ASSERT_EQ(root.size(), 2u);
    // 132 and 98 are the full record lengths, including the system-use area that holds the Rock
    // Ridge entries.
    EXPECT_EQ(root[0].length, 132);
    EXPECT_EQ(root[1].length, 98);
    std::vector<std::string> sigs;
    for (const auto& e : root[0].susp) sigs.push_back(e.sig);
    // ER appears and CE does not, because the reader follows CE into sector 28 and stores the
    // entries found there instead of the CE entry itself.
    EXPECT_EQ(sigs, (std::vector<std::string>{"SP", "PX", "TF", "ER"}));
    EXPECT_EQ(root[0].continuations, 1);
    // ER lies at the start of sector 28.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(img.Sector(28)), 2), "ER");
    // Byte 2 of a SUSP entry is its length, so the ER entry here takes 185 bytes.
    EXPECT_EQ(img.Sector(28)[2], 185);
    std::vector<std::string> dotdot;
    for (const auto& e : root[1].susp) dotdot.push_back(e.sig);
    EXPECT_EQ(dotdot, (std::vector<std::string>{"PX", "TF"}));
    // Path tables of 10 bytes: the root record with parent 1.
    EXPECT_EQ(img.Sector(19)[0], 1);
    EXPECT_EQ(LE32(img.Sector(19) + 2), 27u);
    EXPECT_EQ(img.Sector(19)[6], 1);
    // The M table at 21 holds the same root extent in big-endian order.
    EXPECT_EQ(BE32(img.Sector(21) + 2), 27u);
    // The Joliet L table points to the Joliet root at 29, not the primary root at 27.
    EXPECT_EQ(LE32(img.Sector(23) + 2), 29u);
    EXPECT_EQ(img.CheckPathTables(pvd), "");
    EXPECT_EQ(img.CheckPathTables(svd), "");
    // End padding to 300.
    for (uint32_t lba = 30; lba < 300; ++lba)
        for (int i = 0; i < 2048; i += 97) ASSERT_EQ(img.Sector(lba)[i], 0) << lba;
}

// The application identifier at 446 holds the 50-character program identification, and the rest of
// its 128-byte field (496–573) is spaces. The expiration date at 847 is all '0' digits with a zero
// offset byte at 863. The file structure version at 881 is 1.
TEST(EmptyVolume, DescriptorTextsAndDates) {
    CVolumeTree tree;
    const Built b = Build(Options(), tree);
    IsoImage img(b.bytes);
    const uint8_t* pvd = img.Sector(16);
    const std::string ident = DefaultProgramIdentification();
    ASSERT_EQ(ident.size(), 50u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 446), 50), ident);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 496), 78), std::string(78, ' '));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 40), 32), "TESTVOL" + std::string(25, ' '));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 813), 16), "2001020304050600");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 847), 16), std::string(16, '0'));
    EXPECT_EQ(pvd[863], 0);
    EXPECT_EQ(pvd[881], 1);
    const uint8_t* svd = img.Sector(17);
    // The Joliet descriptor holds the same text as big-endian UCS-2: a zero high byte, then the
    // character. 446 + 2 × 50 = 546, and from 546 to the end of the field at 573 the bytes are
    // zero instead of spaces.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(svd[446 + 2 * i], 0);
        EXPECT_EQ(svd[447 + 2 * i], uint8_t(ident[i]));
    }
    for (int i = 546; i < 574; ++i) EXPECT_EQ(svd[i], 0) << i;
}

TEST(EmptyVolume, WithoutJolietTheTerminatorFollowsThePrimary) {
    CVolumeOptions o = Options();
    o.joliet = false;
    o.rockRidge = false;
    CVolumeTree tree;
    const Built b = Build(o, tree);
    IsoImage img(b.bytes);
    // Without Joliet, nothing sits between the primary descriptor and the terminator, yet the
    // image is still padded to the same 300 sectors.
    EXPECT_EQ(img.Sector(17)[0], 255);
    EXPECT_EQ(b.bytes.size(), 300u * 2048);
    const auto root = img.ReadDirectory(LE32(img.Sector(16) + 158), 2048, false);
    // With Rock Ridge off there is no system-use area: 33 header bytes plus the 1-byte "." or ".."
    // identifier gives 34.
    EXPECT_EQ(root[0].length, 34);
    EXPECT_EQ(root[1].length, 34);
}

TEST(Records, LengthsOfPrimaryAndJolietRecords) {
    CVolumeOptions o = Options();
    o.rockRidge = false;
    CVolumeTree tree;
    CVolumeNode& f = EmptyFile(tree, tree.Root(), "abcdefghij");
    f.isoName = "ABCDEFGHIJ";
    EmptyFile(tree, tree.Root(), "a").isoName = "A";
    const Built b = Build(o, tree);
    IsoImage img(b.bytes);
    const auto primary = Children(img, RootOf(img, 1), false);
    ASSERT_NE(Named(primary, "ABCDEFGHIJ;1"), nullptr);
    EXPECT_EQ(Named(primary, "ABCDEFGHIJ;1")->length, 46);  // 33 + 10 + 2 = 45, even 46
    EXPECT_EQ(Named(primary, "ABCDEFGHIJ;1")->size, 0u);
    const auto joliet = Children(img, RootOf(img, 2), false);
    const DirRecord* a = nullptr;
    for (const auto& r : joliet)
        if (r.Id16() == u"a;1") a = &r;
    ASSERT_NE(a, nullptr);
    // "a;1" in UCS-2 is 6 bytes. 33 + 6 = 39 is odd, so one pad byte brings the record to 40.
    EXPECT_EQ(a->length, 40);
    EXPECT_EQ(a->id, (std::vector<uint8_t>{0, 'a', 0, ';', 0, '1'}));
    // Both trees point to the same one-sector extent of the empty file.
    const DirRecord* pa = Named(primary, "A;1");
    ASSERT_NE(pa, nullptr);
    // The empty file's one extent is shared: the primary and Joliet records name the same sector.
    EXPECT_EQ(pa->extent, a->extent);
}

TEST(Records, JolietSortsCapitalsFirstPrimaryIgnoresCase) {
    CVolumeTree tree;
    EmptyFile(tree, tree.Root(), "b").jolietName = u"b";
    EmptyFile(tree, tree.Root(), "B").jolietName = u"B";
    EmptyFile(tree, tree.Root(), "a").jolietName = u"a";
    const Built b = Build(Options(), tree);
    IsoImage img(b.bytes);
    std::vector<std::u16string> order;
    for (const auto& r : Children(img, RootOf(img, 2), false)) order.push_back(r.Id16());
    // Joliet order compares UTF-16 code units, so "B" (0x42) comes before "a" (0x61) and "b".
    EXPECT_EQ(order, (std::vector<std::u16string>{u"B;1", u"a;1", u"b;1"}));
    std::vector<std::string> primary;
    for (const auto& r : Children(img, RootOf(img, 1))) primary.push_back(r.Id());
    // The primary tree orders regardless of case, so "a" comes first even though "B" has the lower
    // code.
    EXPECT_EQ(primary[0], "a;1");
}

TEST(Records, HiddenFolderHasFlagsThree) {
    CVolumeTree tree;
    Folder(tree, tree.Root(), "HID").attributes |= attr::kHidden;
    const Built b = Build(Options(), tree);
    IsoImage img(b.bytes);
    const auto kids = Children(img, RootOf(img, 1));
    ASSERT_EQ(kids.size(), 1u);
    // 3 is the directory bit (2) plus the hidden bit (1). The folder's own "." record carries the
    // same flags.
    EXPECT_EQ(kids[0].flags, 3);
    EXPECT_EQ(img.ReadDirectory(kids[0].extent, kids[0].size, false)[0].flags, 3);
}

TEST(Records, PathTableRecordsOfTwoAndThreeCharacterNames) {
    CVolumeTree tree;
    Folder(tree, tree.Root(), "ab");
    Folder(tree, tree.Root(), "abc");
    CVolumeOptions o = Options();
    o.joliet = false;
    const Built b = Build(o, tree);
    IsoImage img(b.bytes);
    // The table holds the root (10 bytes), "AB" (8 + 2 = 10) and "ABC" (8 + 3 + 1 pad = 12), for
    // 32 bytes. Joliet is off so that sector 16 is still the primary descriptor.
    EXPECT_EQ(LE32(img.Sector(16) + 132), 10u + 10u + 12u);
    const auto table = img.ReadPathTable(LE32(img.Sector(16) + 140), 32, false);
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(std::string(table[1].id.begin(), table[1].id.end()), "AB");  // always upper-cased
    EXPECT_EQ(std::string(table[2].id.begin(), table[2].id.end()), "ABC");
}

// 120 files with 29-character names overflow one directory sector in both trees. Each tree lists
// 122 records, the 120 files plus "." and "..".
TEST(Records, NoRecordEndsAtASectorEndAndDirectoriesSpanSectors) {
    CVolumeTree tree;
    for (int i = 0; i < 120; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "file_with_a_long_name_%03d.txt", i);
        EmptyFile(tree, tree.Root(), name);
    }
    const Built b = Build(Options(), tree);
    ASSERT_EQ(b.write, BuildResult::kOk);
    IsoImage img(b.bytes);
    for (uint8_t type : {uint8_t(1), uint8_t(2)}) {
        const DirRecord root = RootOf(img, type);
        ASSERT_GT(root.size, 2048u);
        EXPECT_EQ(img.ReadDirectory(root.extent, root.size, false).size(), 122u);
        // A record never crosses a sector boundary, so the last byte of every full directory
        // sector is left as zero padding.
        for (uint32_t s = 0; s < root.size / 2048; ++s) EXPECT_EQ(img.Sector(root.extent + s)[2047], 0);
        EXPECT_EQ(img.CheckPathTables(img.Descriptor(type)), "");
    }
    // Rock Ridge names of the records.
    std::set<std::string> names;
    // RockRidgeName returns an empty string when a record has no NM entry, so every record here
    // contributes the same empty name.
    for (const auto& r : Children(img, RootOf(img, 1))) names.insert(r.RockRidgeName());
    EXPECT_EQ(names.size(), 1u);  // no ISO names in this tree: no NM entries at all
}

TEST(RockRidge, LongNameIsSplitIntoTwoNmEntries) {
    CVolumeTree tree;
    const std::string name(240, 'n');
    CVolumeNode& f = EmptyFile(tree, tree.Root(), "x");
    f.isoName = "X";
    f.rockRidgeName = name;
    const Built b = Build(Options(), tree);
    IsoImage img(b.bytes);
    const auto kids = Children(img, RootOf(img, 1));
    const DirRecord* x = Named(kids, "X;1");
    ASSERT_NE(x, nullptr);
    const auto nm = x->All("NM");
    ASSERT_EQ(nm.size(), 2u);
    // The name is split 230 + 10 = 240 characters. Each NM entry has a 5-byte header, so the
    // entries are 235 and 15 bytes long.
    EXPECT_EQ(nm[0]->bytes.size(), 235u);
    EXPECT_EQ(nm[0]->bytes[4], 1);  // CONTINUE
    EXPECT_EQ(nm[1]->bytes.size(), 15u);
    EXPECT_EQ(nm[1]->bytes[4], 0);
    EXPECT_EQ(x->RockRidgeName(), name);
    // A 235-byte entry cannot fit inside one directory record, so at least one CE continuation has
    // to be followed to read the name.
    EXPECT_GE(x->continuations, 1);
}

// Each case lists, for every SL entry, the component records that follow the entry's flags byte.
// Each component is a flags byte, a length and the text. The flag value 8 marks the root, 4 the
// parent and 2 the current folder; ordinary names use flag 0.
TEST(RockRidge, SymbolicLinkComponents) {
    struct Case {
        std::string target;
        uint32_t bits;
        std::vector<std::vector<uint8_t>> entries;  // SL data after the entry flags byte
    };
    const std::vector<Case> cases = {
        // ROOT and usr (CONTINUE), then bin (CONTINUE), then x.
        {"usr/bin/x", 0, {{8, 0, 0, 3, 'u', 's', 'r'}, {0, 3, 'b', 'i', 'n'}, {0, 1, 'x'}}},
        // Relative to the link's folder: the names alone, no CURRENT component first.
        {"x", attr::kLinkFromCurrent, {{0, 1, 'x'}}},
        {"a/./b", attr::kLinkFromCurrent, {{0, 1, 'a'}, {2, 0}, {0, 1, 'b'}}},
        {"x", attr::kLinkFromParent, {{4, 0, 0, 1, 'x'}}},
        // Parent and current steps inside the text are components of their own kind.
        {"../y", attr::kLinkFromParent, {{4, 0, 4, 0}, {0, 1, 'y'}}},
    };
    for (const Case& c : cases) {
        CVolumeTree tree;
        CVolumeNode& link = EmptyFile(tree, tree.Root(), "l");
        link.attributes = 0xFFF | attr::kSymlink | c.bits;
        link.linkTarget = c.target;
        const Built b = Build(Options(), tree);
        IsoImage img(b.bytes);
        const auto kids = Children(img, RootOf(img, 1));
        ASSERT_EQ(kids.size(), 1u);
        const auto sl = kids[0].All("SL");
        ASSERT_EQ(sl.size(), c.entries.size()) << c.target;
        for (size_t i = 0; i < sl.size(); ++i) {
            // The entry flags byte is 1 on every SL entry except the last, which chains the pieces
            // of one target.
            EXPECT_EQ(sl[i]->bytes[4], i + 1 < sl.size() ? 1 : 0) << c.target << " entry " << i;
            EXPECT_EQ(std::vector<uint8_t>(sl[i]->bytes.begin() + 5, sl[i]->bytes.end()), c.entries[i])
                << c.target << " entry " << i;
        }
        // PX says symbolic link.
        const auto* px = kids[0].Find("PX");
        ASSERT_NE(px, nullptr);
        // The mode field starts at offset 4 of PX. Masking with 0170000 keeps the file type bits,
        // and 0120000 is the POSIX symbolic-link type.
        EXPECT_EQ(LE32(px->bytes.data() + 4) & 0170000u, 0120000u);
    }
}

// Thirty names of 200+ characters each need NM data far beyond one continuation sector, so the
// builder has to chain several CE blocks. The reader follows the whole chain to recover every
// name.
TEST(RockRidge, ContinuationBlocksChainWhenOneIsFull) {
    // Many records with long names overflow one continuation block of the directory.
    CVolumeTree tree;
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
        std::string name = std::string(200, char('a' + i % 26)) + std::to_string(i);
        CVolumeNode& f = EmptyFile(tree, tree.Root(), name);
        f.isoName = "F" + std::to_string(i);
        names.push_back(name);
    }
    const Built b = Build(Options(), tree);
    ASSERT_EQ(b.write, BuildResult::kOk);
    IsoImage img(b.bytes);
    const auto kids = Children(img, RootOf(img, 1));
    ASSERT_EQ(kids.size(), 30u);
    std::set<std::string> read;
    for (const auto& r : kids) read.insert(r.RockRidgeName());
    EXPECT_EQ(read, std::set<std::string>(names.begin(), names.end()));
    // 30 names of ~200 bytes need at least three continuation sectors after the directory.
    const DirRecord root = RootOf(img, 1);
    const auto joliet = RootOf(img, 2);
    // Continuation sectors sit between the primary root's extent and the Joliet root. In the empty
    // volume that gap is 29 − 27 − 1 = 1 sector.
    EXPECT_GE(joliet.extent - root.extent - root.size / 2048, 3u);
}

TEST(RockRidge, EveryNodeHasItsOwnSerialNumber) {
    CVolumeTree tree;
    CVolumeNode& d = Folder(tree, tree.Root(), "D");
    for (int i = 0; i < 5; ++i) EmptyFile(tree, d, "f" + std::to_string(i));
    EmptyFile(tree, tree.Root(), "g");
    const Built b = Build(Options(), tree);
    IsoImage img(b.bytes);
    std::set<uint32_t> serials;
    std::vector<DirRecord> all = Children(img, RootOf(img, 1));
    const DirRecord* folder = Named(all, "D");
    ASSERT_NE(folder, nullptr);
    for (const auto& r : Children(img, *folder)) all.push_back(r);
    for (const auto& r : all) {
        const auto* px = r.Find("PX");
        ASSERT_NE(px, nullptr);
        // The file serial number lies at offset 36 of PX, after the 4-byte header and the
        // both-endian mode, link count, uid and gid (8 bytes each).
        serials.insert(LE32(px->bytes.data() + 36));
    }
    // The set is only as large as the record list if no two nodes share a serial number.
    EXPECT_EQ(serials.size(), all.size());
}

// A chain of `levels` folders below the root named by `names(level)`, with a file at the end.
CVolumeNode& Chain(CVolumeTree& tree, CVolumeNode& from, int levels, const std::string& prefix) {
    // Builds `levels` nested folders named prefix + 1 through prefix + levels and returns the
    // deepest one; callers add any files themselves.
    CVolumeNode* at = &from;
    for (int i = 1; i <= levels; ++i) at = &Folder(tree, *at, prefix + std::to_string(i));
    return *at;
}

// With the root at level 1, D8 sits at depth 9. Because it holds a file, D8 is moved under
// RR_MOVED in the root, and a placeholder file record with a CL entry is left in D7.
TEST(Relocation, NinthLevelFolderMovesWithClPlRe) {
    CVolumeTree tree;
    CVolumeNode& d8 = Chain(tree, tree.Root(), 8, "D");
    EmptyFile(tree, d8, "deep");
    const Built b = Build(Options(), tree);
    ASSERT_EQ(b.write, BuildResult::kOk);
    IsoImage img(b.bytes);
    auto level = Children(img, RootOf(img, 1));
    const DirRecord* moved = Named(level, "RR_MOVED");
    ASSERT_NE(moved, nullptr);
    // The folder the builder made is readable and enterable by everyone, as every folder is.
    ASSERT_NE(moved->Find("PX"), nullptr);
    // 040555 is a directory type with read and execute permission for owner, group and others.
    EXPECT_EQ(LE32(moved->Find("PX")->bytes.data() + 4), 040555u);
    // Walk D1..D7; D8 is a zero-length file record with CL in D7.
    DirRecord at = *Named(level, "D1");
    DirRecord parentOfPlaceholder;
    for (int i = 2; i <= 8; ++i) {
        const auto kids = Children(img, at);
        // The placeholder is a file record, so it is looked up first with a ";1" version suffix,
        // then without one.
        const DirRecord* next = Named(kids, "D" + std::to_string(i) + (i == 8 ? ";1" : ""));
        if (i == 8 && next == nullptr) next = Named(kids, "D8");
        ASSERT_NE(next, nullptr) << i;
        // Remembers D7, whose extent the relocated folder's PL entry must point back to.
        parentOfPlaceholder = at;
        at = *next;
    }
    EXPECT_EQ(at.flags & 2, 0);  // a file record
    EXPECT_EQ(at.size, 0u);
    const auto* cl = at.Find("CL");
    ASSERT_NE(cl, nullptr);
    const auto inMoved = Children(img, *moved);
    ASSERT_EQ(inMoved.size(), 1u);
    // CL holds the extent of the relocated folder at offset 4.
    EXPECT_EQ(LE32(cl->bytes.data() + 4), inMoved[0].extent);
    EXPECT_NE(inMoved[0].Find("RE"), nullptr);
    const auto own = img.ReadDirectory(inMoved[0].extent, inMoved[0].size, true);
    const auto* pl = own[1].Find("PL");
    ASSERT_NE(pl, nullptr);
    // The relocated folder's ".." record carries PL, which points to the extent of the folder that
    // holds the placeholder.
    EXPECT_EQ(LE32(pl->bytes.data() + 4), parentOfPlaceholder.extent);
    // PL adds 12 bytes to the usual 98-byte ".." record: a 4-byte header plus the both-endian
    // 8-byte extent.
    EXPECT_EQ(own[1].length, 98 + 12);
    // The file is in the moved folder; the Joliet tree keeps the folder in place.
    EXPECT_EQ(own.size(), 3u);
    EXPECT_EQ(img.CheckPathTables(img.Descriptor(1)), "");
    EXPECT_EQ(img.CheckPathTables(img.Descriptor(2)), "");
    uint32_t depth = 0;
    DirRecord j = RootOf(img, 2);
    for (;;) {
        const auto kids = Children(img, j, false);
        // Each level has exactly one child, so the walk follows the first child down until it
        // reaches a file, here "deep" inside D8.
        if (kids.empty() || !(kids[0].flags & 2)) break;
        j = kids[0];
        ++depth;
    }
    // The Joliet tree has no relocation: all eight folders, D1 through D8, stay nested in place.
    EXPECT_EQ(depth, 8u);
}

TEST(Relocation, NameAndDecisionCases) {
    {  // A root file named RR_MOVED makes the folder RR_MOVE.
        CVolumeTree tree;
        // The root file already takes the name RR_MOVED, so the relocation folder has to use a
        // different name, RR_MOVE.
        EmptyFile(tree, tree.Root(), "RR_MOVED").isoName = "RR_MOVED";
        EmptyFile(tree, Chain(tree, tree.Root(), 8, "D"), "f");
        IsoImage img(Build(Options(), tree).bytes);
        const auto kids = Children(img, RootOf(img, 1));
        EXPECT_NE(Named(kids, "RR_MOVE"), nullptr);
        EXPECT_NE(Named(kids, "RR_MOVED;1"), nullptr);
    }
    {  // An empty folder at depth 8 with nothing deeper stays in place.
        CVolumeTree tree;
        // D8 is at depth 9 but holds nothing, and that alone does not trigger relocation.
        Chain(tree, tree.Root(), 8, "D");
        IsoImage img(Build(Options(), tree).bytes);
        EXPECT_EQ(Named(Children(img, RootOf(img, 1)), "RR_MOVED"), nullptr);
    }
    {  // Relocation off: the deep tree is written in place.
        CVolumeOptions o = Options();
        o.relocateDeepFolders = false;
        CVolumeTree tree;
        EmptyFile(tree, Chain(tree, tree.Root(), 9, "D"), "f");
        const Built b = Build(o, tree);
        IsoImage img(b.bytes);
        EXPECT_EQ(Named(Children(img, RootOf(img, 1)), "RR_MOVED"), nullptr);
        EXPECT_EQ(img.CheckPathTables(img.Descriptor(1)), "");
    }
}

TEST(Relocation, SameNamedFoldersFromDifferentParentsStayDistinct) {
    CVolumeTree tree;
    for (const char* top : {"A", "B"}) {
        // Each top folder gets L1–L6 below it, so "same" ends up at depth 9 in both branches. Both
        // copies are relocated into the same RR_MOVED folder and need distinct identifiers there.
        CVolumeNode& at = Chain(tree, Folder(tree, tree.Root(), top), 6, "L");
        CVolumeNode& same = Folder(tree, at, "same");
        same.isoName = "SAME";
        EmptyFile(tree, same, std::string("in_") + top);
    }
    const Built b = Build(Options(), tree);
    ASSERT_EQ(b.write, BuildResult::kOk);
    IsoImage img(b.bytes);
    const auto moved = Children(img, *Named(Children(img, RootOf(img, 1)), "RR_MOVED"));
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_NE(moved[0].Id(), moved[1].Id());
    EXPECT_NE(moved[0].RockRidgeName(), moved[1].RockRidgeName());
    EXPECT_EQ(img.CheckPathTables(img.Descriptor(1)), "");
}

TEST(Relocation, CallersTreeIsUntouchedSoRunsAgree) {
    CVolumeTree tree;
    // Ten levels deep forces relocation, which must happen on a copy. Afterwards the node count
    // and the root's single primary child show that the caller's tree was not changed.
    EmptyFile(tree, Chain(tree, tree.Root(), 10, "D"), "f");
    const size_t nodes = tree.NodeCount();
    const Built first = Build(Options(), tree);
    EXPECT_EQ(tree.NodeCount(), nodes);
    EXPECT_EQ(tree.Root().children[kPrimary].size(), 1u);
    const Built second = Build(Options(), tree);
    EXPECT_EQ(first.planned, second.planned);
    // Because the tree is unchanged, a second build plans the same size and writes identical
    // bytes.
    EXPECT_EQ(first.bytes, second.bytes);
}

// Random trees of real files: sizing equals the bytes written, builds repeat byte for byte.
class RandomTree : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomTree, PlanEqualsWrittenAndBuildsRepeat) {
    namespace fs = std::filesystem;
    // The seed sets the tree's shape, the names, the file sizes and the options, so each seed
    // gives the same tree on every run.
    std::mt19937 rng(GetParam());
    const fs::path dir = fs::path(::testing::TempDir()) / ("iso_random_" + std::to_string(GetParam()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    CVolumeTree tree;
    tree.Root().sourceFolder = dir.string();
    std::vector<std::pair<CVolumeNode*, fs::path>> folders{{&tree.Root(), dir}};
    const int count = 40 + int(rng() % 60);
    for (int i = 0; i < count; ++i) {
        // The parent is drawn from the folders made so far, starting with the root, so nesting
        // depth varies with the seed.
        auto [parent, path] = folders[rng() % folders.size()];
        // Names are "n" plus the index followed by 0–119 copies of one random letter, which makes
        // long Rock Ridge and Joliet names likely.
        std::string name = "n" + std::to_string(i) + std::string(rng() % 120, char('a' + rng() % 26));
        if (rng() % 4 == 0) {
            fs::create_directory(path / name);
            CVolumeNode& f = tree.AddChild(*parent, NodeType::kDiskFolder, name);
            f.attributes = 0xFFF;
            f.isoName = "D" + std::to_string(i);
            folders.push_back({&f, path / name});
        } else {
            // About a third of the files are empty; the rest get up to 8999 bytes, with their size
            // recorded on the node so planning can use it.
            const size_t size = rng() % 3 == 0 ? 0 : rng() % 9000;
            std::ofstream(path / name) << std::string(size, char('A' + i % 26));
            CVolumeNode& f = tree.AddChild(*parent, NodeType::kDiskFile, name);
            f.attributes = 0xFFF;
            f.size = uint32_t(size);
            if (rng() % 2) f.isoName = "F" + std::to_string(i) + ".TXT";
        }
    }
    CVolumeOptions o = Options();
    // The options vary with the seed: Joliet is off for seeds 3 and 6, and Rock Ridge is off for
    // seeds 1 and 5.
    o.joliet = GetParam() % 3 != 0;
    o.rockRidge = GetParam() % 4 != 1;
    RecordingReport report;
    // A separate volume that is only planned. Its sector count must equal what the full Build
    // actually writes.
    CIsoVolume sizing(o, tree, report);
    ASSERT_EQ(sizing.Plan(), BuildResult::kOk);
    const Built one = Build(o, tree);
    const Built two = Build(o, tree);
    ASSERT_EQ(one.write, BuildResult::kOk);
    // gtest evaluates the streamed message only when the check fails, and then `messages` has at
    // least one element.
    EXPECT_TRUE(one.messages.empty()) << one.messages[0];
    EXPECT_EQ(one.bytes.size(), uint64_t(sizing.SessionSectors()) * 2048);
    EXPECT_EQ(one.bytes, two.bytes);
    IsoImage img(one.bytes);
    EXPECT_EQ(img.CheckPathTables(img.Descriptor(1)), "");
    if (o.joliet) {
        EXPECT_EQ(img.CheckPathTables(img.Descriptor(2)), "");
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomTree, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

// Source files that changed between planning and writing.
TEST(SourceChanges, GrownFileIsCutShrunkFileIsPaddedMissingFileFollowsTheSkipOption) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / "iso_changes";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "grows") << std::string(5000, 'g');
    std::ofstream(dir / "shrinks") << std::string(5000, 's');
    std::ofstream(dir / "gone") << std::string(100, 'x');
    CVolumeTree tree;
    tree.Root().sourceFolder = dir.string();
    for (const char* name : {"grows", "shrinks", "gone"}) {
        CVolumeNode& f = tree.AddChild(tree.Root(), NodeType::kDiskFile, name);
        // "gone" is told apart from "grows" by its second letter. It is planned at 100 bytes and
        // the other two at 5000.
        f.size = name[0] == 'g' && name[1] == 'o' ? 100 : 5000;
    }
    for (bool skip : {true, false}) {
        // The files are restored before each round because the previous round changed them after
        // planning.
        std::ofstream(dir / "grows") << std::string(5000, 'g');
        std::ofstream(dir / "shrinks") << std::string(5000, 's');
        std::ofstream(dir / "gone") << std::string(100, 'x');
        CVolumeOptions o = Options();
        o.continueOnErrors = skip;
        RecordingReport report;
        CIsoVolume volume(o, tree, report);
        ASSERT_EQ(volume.Plan(), BuildResult::kOk);
        // The changes happen between Plan and Write: "grows" becomes 9000 bytes, "shrinks" is cut
        // to 1000 bytes, and "gone" is deleted.
        std::ofstream(dir / "grows") << std::string(9000, 'G');
        fs::resize_file(dir / "shrinks", 1000);
        fs::remove(dir / "gone");
        CMemoryOutput out;
        const BuildResult r = volume.Write(out);
        const auto has = [&](const std::string& m) {
            // Requires an exact match against the joined message text.
            return std::find(report.messages.begin(), report.messages.end(), m) != report.messages.end();
        };
        if (!skip) {
            // With continueOnErrors off, the first problem with a source file fails the whole
            // write.
            EXPECT_EQ(r, BuildResult::kFailed);
            continue;
        }
        ASSERT_EQ(r, BuildResult::kOk);
        // Even after errors, the output keeps exactly the planned size.
        EXPECT_EQ(out.Bytes().size(), uint64_t(volume.SessionSectors()) * 2048);
        EXPECT_TRUE(has("Error opening:  gone"));
        EXPECT_TRUE(has("Error reading:  shrinks"));
        EXPECT_TRUE(has(CVolumeTexts{}.fileGrew + "grows"));
        IsoImage img(out.Bytes());
        for (const auto& rec : Children(img, RootOf(img, 1))) {
            const uint8_t* data = img.Sector(rec.extent);
            if (rec.Id() == "grows;1") {
                // The record keeps the planned size of 5000. Only the first 5000 of the 9000 new
                // bytes are copied, so the byte at 5000 is zero padding.
                EXPECT_EQ(rec.size, 5000u);
                EXPECT_EQ(data[4999], 'G');
                EXPECT_EQ(data[5000], 0);  // cut at the planned size
            } else if (rec.Id() == "shrinks;1") {
                // Only 1000 bytes can be read, so the rest of the planned 5000-byte extent is
                // filled with zeros.
                EXPECT_EQ(data[999], 's');
                EXPECT_EQ(data[1000], 0);
                EXPECT_EQ(data[4999], 0);
            }
        }
    }
    fs::remove_all(dir);
}

// The volume is the 300-sector empty one. Class 0 never warns. Class 3 uses the custom size in MB:
// 0 MB warns with a safe size of 0, while 1 MB (512 sectors) already holds 300. 4096 MB is 2^32
// bytes, so a 32-bit byte count would wrap to 0 and warn wrongly.
TEST(Limits, CapacityWarningUsesWideArithmetic) {
    CVolumeTree tree;
    struct Case {
        uint8_t capacityClass;
        uint32_t customMB;
        bool warns;
    };
    // A 300-sector volume: too large only for a custom size below 1 MB.
    const std::vector<Case> cases = {{0, 0, false}, {3, 0, true}, {3, 1, false}, {3, 5000, false}, {3, 4096, false}};
    for (const Case& c : cases) {
        CVolumeOptions o = Options();
        o.capacityCheck = true;
        o.capacityClass = c.capacityClass;
        o.customCapacityMB = c.customMB;
        const Built b = Build(o, tree);
        EXPECT_EQ(b.write, BuildResult::kOk);
        if (c.warns) {
            ASSERT_EQ(b.messages.size(), 3u);
            EXPECT_EQ(b.messages[0], "Warning - Requested image is too large");
            EXPECT_EQ(b.messages[1], "Current image size is 300 sectors");
            EXPECT_EQ(b.messages[2], "Maximum safe size is 0 sectors");
        } else {
            EXPECT_TRUE(b.messages.empty()) << int(c.capacityClass) << " " << c.customMB;
        }
    }
    CVolumeOptions unchecked = Options();
    unchecked.capacityClass = 3;
    unchecked.customCapacityMB = 0;
    // With capacityCheck left off, even a zero-MB custom capacity produces no warning.
    EXPECT_TRUE(Build(unchecked, tree).messages.empty());
}

TEST(Limits, MoreThan65535FoldersFailThePlanWithAMessage) {
    CVolumeTree tree;
    // 65535 folders plus the root makes 65536 folders, one more than a 16-bit path table parent
    // number can address.
    for (int i = 0; i < 65535; ++i) Folder(tree, tree.Root(), "d" + std::to_string(i));
    CVolumeOptions o = Options();
    o.joliet = false;
    o.rockRidge = false;
    RecordingReport report;
    CIsoVolume volume(o, tree, report);
    EXPECT_EQ(volume.Plan(), BuildResult::kFailed);
    ASSERT_FALSE(report.messages.empty());
    // rfind with start position 0 works as a starts-with test, since the message may carry more
    // text after the fixed prefix.
    EXPECT_EQ(report.messages.front().rfind(CVolumeTexts{}.tooManyFolders, 0), 0u);
    EXPECT_EQ(report.messages.back(), "Error initializing");
}

// An abort during Plan yields kAborted and reports nothing, unlike the failure path, which ends
// with "Error initializing".
TEST(Limits, AbortDuringPlanEndsWithoutTheInitializingError) {
    CVolumeTree tree;
    Folder(tree, tree.Root(), "A");
    RecordingReport report;
    report.abort = true;
    CIsoVolume volume(Options(), tree, report);
    EXPECT_EQ(volume.Plan(), BuildResult::kAborted);
    EXPECT_TRUE(report.messages.empty());
}

TEST(Output, ImageFileOutputWritesWhatMemoryOutputHolds) {
    CVolumeTree tree;
    for (int i = 0; i < 10; ++i) Folder(tree, tree.Root(), "F" + std::to_string(i));
    const Built mem = Build(Options(), tree);
    const std::string path = ::testing::TempDir() + "/iso_output.iso";
    RecordingReport report;
    CIsoVolume volume(Options(), tree, report);
    ASSERT_EQ(volume.Plan(), BuildResult::kOk);
    // The image is at least 300 sectors (600 KiB), so a 64 KiB buffer has to flush many times
    // before Close.
    CImageFileOutput file(64 * 1024);  // several flushes
    ASSERT_TRUE(file.Open(path));
    ASSERT_EQ(volume.Write(file), BuildResult::kOk);
    ASSERT_TRUE(file.Close());
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // The file on disk must match the memory build byte for byte, which is possible because
    // Options fixes every date.
    EXPECT_EQ(bytes, mem.bytes);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace vantrel::iso
