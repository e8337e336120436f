// Translation tables and the trade-mark file in volumes built in memory: the table's lines and
// size, the layout's own file or folder of the table's name, Rock Ridge off, lines longer than
// the plan; the trade-mark file's place after the type L path table and its descriptor.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/iso/iso_image_reader.h"
#include "tests/iso/volume_build.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::iso {
namespace {

using isotest::BE32;
using isotest::DirRecord;
using isotest::IsoImage;
using isotest::LE32;

using Built = isotest::BuiltVolume;

// Builds volumes in memory with translation tables or a trade-mark file, then reads the result
// back through the primary descriptor (root extent at 158, root size at 166, type L path table at
// 140, optional L table at 144) and the Joliet descriptor. The helpers below find a directory's
// records and the bytes of a named file. Each test checks a table's text, which names get a table,
// or where the trade-mark data and its descriptor land.
Built Build(const CVolumeOptions& options, const CVolumeTree& tree) { return isotest::BuildVolume(options, tree); }

CVolumeOptions TableOptions(int level) {
    CVolumeOptions o;
    o.volumeId = "TABLES";
    o.isoNameLevel = level;
    o.translationTables = true;
    return o;
}

// The ISO name is set here rather than derived, so the expected table lines can name it exactly.
CVolumeNode& Add(CVolumeTree& tree, CVolumeNode& parent, NodeType type, const std::string& longName,
                 const std::string& isoName) {
    CVolumeNode& n = tree.AddChild(parent, type, longName);
    n.isoName = isoName;
    n.attributes = 0x555;
    return n;
}

// The first two records of every ISO 9660 directory are its self and parent entries; dropping them
// leaves only real children, so the size checks below count those alone.
std::vector<DirRecord> Children(const IsoImage& image, uint32_t extent, uint32_t size) {
    auto all = image.ReadDirectory(extent, size, false);
    all.erase(all.begin(), all.begin() + 2);
    return all;
}

// Returns the first match or nullptr; callers assert non-null before dereferencing it.
const DirRecord* Named(const std::vector<DirRecord>& records, const std::string& id) {
    for (const auto& r : records)
        if (r.Id() == id) return &r;
    return nullptr;
}

// Reads the file's size in bytes, starting at its extent, so file data has to be contiguous from
// that sector.
std::string Contents(const IsoImage& image, const DirRecord& file) {
    return std::string(reinterpret_cast<const char*>(image.Sector(file.extent)), file.size);
}

TEST(TranslationTables, LinesOfFilesAndFoldersInTheNameColumnWidth) {
    const struct {
        int level;
        std::string expected;
    } cases[] = {
        // With a column of 17: README.TXT;1 and three spaces, DOCS and eleven.
        {0, "D DOCS           Docs\nF README.TXT;1   readme.txt\n"},
        {1, "D DOCS                              Docs\nF README.TXT;1                      readme.txt\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        CVolumeTree tree;
        Add(tree, tree.Root(), NodeType::kDiskFile, "readme.txt", "README.TXT");
        CVolumeNode& docs = Add(tree, tree.Root(), NodeType::kVirtualFolder, "Docs", "DOCS");
        Add(tree, docs, NodeType::kDiskFile, "a long name.text", "A_LONG_N.TEX");
        const Built b = Build(TableOptions(c.level), tree);
        ASSERT_EQ(b.write, BuildResult::kOk);
        const IsoImage image(b.bytes);
        const uint8_t* pvd = image.Descriptor(1);
        const auto root = Children(image, LE32(pvd + 158), LE32(pvd + 166));
        const DirRecord* table = Named(root, "TRANS.TBL;1");
        ASSERT_NE(table, nullptr);
        // The root table lists only DOCS and README.TXT, not the file inside Docs, since each
        // folder gets a table of its own.
        EXPECT_EQ(Contents(image, *table), c.expected);
        // The folder below has its own table; the Joliet tree has none.
        const DirRecord* sub = Named(root, "DOCS");
        ASSERT_NE(sub, nullptr);
        EXPECT_NE(Named(Children(image, sub->extent, sub->size), "TRANS.TBL;1"), nullptr);
        // Descriptor 2 is the Joliet one; its two children are readme.txt and Docs, with no table
        // among them.
        const uint8_t* joliet = image.Descriptor(2);
        EXPECT_EQ(Children(image, LE32(joliet + 158), LE32(joliet + 166)).size(), 2u);
    }
}

// A layout file named trans.tbl in the root gives way to the generated table. A layout folder of
// that name in KEEP takes the table's place there, so KEEP gets no table, while the folder itself
// gets one below it.
TEST(TranslationTables, TheLayoutsOwnEntriesOfTheTablesName) {
    CVolumeTree tree;
    Add(tree, tree.Root(), NodeType::kDiskFile, "trans.tbl", "TRANS.TBL");  // replaced by the table
    CVolumeNode& kept = Add(tree, tree.Root(), NodeType::kVirtualFolder, "keep", "KEEP");
    Add(tree, kept, NodeType::kVirtualFolder, "TRANS.TBL", "TRANS.TBL");  // no table in KEEP
    CVolumeOptions options = TableOptions(0);
    options.translationTableName = "";  // an empty name stands for TRANS.TBL
    const Built b = Build(options, tree);
    ASSERT_EQ(b.write, BuildResult::kOk);
    const IsoImage image(b.bytes);
    const uint8_t* pvd = image.Descriptor(1);
    const auto root = Children(image, LE32(pvd + 158), LE32(pvd + 166));
    // Two entries are the generated table and KEEP; the layout's own trans.tbl does not appear
    // beside them.
    ASSERT_EQ(root.size(), 2u);
    // The table names only KEEP, because the replaced file is not listed.
    EXPECT_EQ(Contents(image, *Named(root, "TRANS.TBL;1")), "D KEEP           keep\n");
    const DirRecord* keep = Named(root, "KEEP");
    const auto inKeep = Children(image, keep->extent, keep->size);
    ASSERT_EQ(inKeep.size(), 1u);
    EXPECT_EQ(inKeep[0].Id(), "TRANS.TBL");  // the folder, with a table of its own below it
    EXPECT_NE(Named(Children(image, inKeep[0].extent, inKeep[0].size), "TRANS.TBL;1"), nullptr);
}

TEST(TranslationTables, NoneWithoutRockRidgeAndCutAtThePlannedSize) {
    CVolumeTree tree;
    Add(tree, tree.Root(), NodeType::kDiskFile, "x", std::string(30, 'X'));
    CVolumeOptions off = TableOptions(0);
    off.rockRidge = false;
    Built b = Build(off, tree);
    ASSERT_EQ(b.write, BuildResult::kOk);
    IsoImage plain(b.bytes);
    const uint8_t* pvd = plain.Descriptor(1);
    // Without Rock Ridge, the root holds just the 30-character file and no table.
    EXPECT_EQ(Children(plain, LE32(pvd + 158), LE32(pvd + 166)).size(), 1u);

    // The name column (F, a space, 30 characters and ";1") is longer than 17: the planned size
    // (17 + 1 + 1) holds the line's start only.
    b = Build(TableOptions(0), tree);
    ASSERT_EQ(b.write, BuildResult::kOk);
    IsoImage image(b.bytes);
    pvd = image.Descriptor(1);
    const auto root = Children(image, LE32(pvd + 158), LE32(pvd + 166));
    const DirRecord* table = Named(root, "TRANS.TBL;1");
    ASSERT_NE(table, nullptr);
    // The table is cut at its planned 19 bytes: "F " plus 17 of the 30 X's.
    EXPECT_EQ(Contents(image, *table), "F " + std::string(17, 'X'));
}

// For 2048 bytes the data fills one sector; for 5000 bytes it fills (5000 + 2047) / 2048 = 3
// sectors. Each case has its own head bytes and count of location copies.
TEST(TradeMark, PlacedAfterTheTypeLPathTableAndAnnounced) {
    const test_files::ScratchDir dir;
    const struct {
        size_t bytes;
        std::vector<uint8_t> head;  // the descriptor before its numbers
        size_t lbaCopies;
    } cases[] = {
        {2048, {0, 'F', 'S', 0, 0, 'T', 'M', 0, 0x14}, 1},
        {5000, {0, 'T', 'M', 0, 0x14}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = (dir / "mark.bin").string();
        std::ofstream(path, std::ios::binary) << std::string(c.bytes, 'M');
        CVolumeTree tree;
        CVolumeOptions options;
        options.systemId = "LINUX";
        options.tradeMark = true;
        options.tradeMarkPath = path;
        const Built b = Build(options, tree);
        ASSERT_EQ(b.write, BuildResult::kOk);
        const IsoImage image(b.bytes);
        const uint8_t* pvd = image.Descriptor(1);
        // The system identifier becomes CDTV even though the options ask for LINUX.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 8), 4), "CDTV");
        const uint32_t typeL = LE32(pvd + 140);
        const uint8_t* area = pvd + 883;
        ASSERT_TRUE(std::equal(c.head.begin(), c.head.end(), area));
        // After the head comes the data size, big-endian.
        EXPECT_EQ(BE32(area + c.head.size()), c.bytes);
        // Each copy of the location is big-endian and points at the sector just after the type L
        // path table.
        for (size_t i = 0; i < c.lbaCopies; ++i) EXPECT_EQ(BE32(area + c.head.size() + 4 + 4 * i), typeL + 1);
        EXPECT_EQ(image.Sector(typeL + 1)[0], 'M');
        EXPECT_EQ(image.Sector(typeL + 1)[c.bytes - 1], 'M');
        // For 5000 bytes, the optional L table starts at typeL + 1 + 3.
        EXPECT_EQ(LE32(pvd + 144), typeL + 1 + (c.bytes + 2047) / 2048);  // the optional L table follows
        // The file was read in full, so nothing was zero-filled.
        EXPECT_TRUE(b.filled.empty());
    }
}

TEST(TradeMark, AMissingFileIsReportedLeftOutAndStillNamesTheSystem) {
    CVolumeTree tree;
    CVolumeOptions options;
    options.tradeMark = true;
    options.tradeMarkPath = "/nonexistent/mark.bin";
    Built b = Build(options, tree);
    ASSERT_EQ(b.write, BuildResult::kOk);
    EXPECT_EQ(b.messages, std::vector<std::string>{"Error opening:  /nonexistent/mark.bin"});
    EXPECT_EQ(b.filled, std::vector<std::string>{"/nonexistent/mark.bin"});
    const IsoImage image(b.bytes);
    const uint8_t* pvd = image.Descriptor(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pvd + 8), 4), "CDTV");
    // In the built cases, byte 884 holds the head's second byte, which is nonzero. A zero here
    // shows that no trade-mark descriptor was written.
    EXPECT_EQ(pvd[884], 0);
    options.continueOnErrors = false;
    // With errors not skipped, the missing file fails the plan itself, so the helper never runs a
    // write.
    b = Build(options, tree);
    EXPECT_EQ(b.plan, BuildResult::kFailed);
}

}  // namespace
}  // namespace vantrel::iso
