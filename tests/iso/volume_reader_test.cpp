// The volume reader of multisession import and the merge of what it read: the names, extents
// and Rock Ridge flag of a volume of our own read back; damaged and hostile directories (a
// folder pointing back at its parent, short records, names past their record, sizes and
// extents past the volume) read without hanging or reading outside the volume; the clash rules
// of both importing modes; and an imported folder deep enough to be relocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "iso/image_file_output.h"
#include "iso/iso_volume.h"
#include "iso/joliet.h"
#include "iso/multisession_merge.h"
#include "iso/volume_reader.h"
#include "platform/byte_order.h"

namespace vantrel::iso {
namespace {

class CMemorySectors final : public ISessionSectors {
public:
    explicit CMemorySectors(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool Read(uint8_t* buffer, uint32_t count, int32_t lba) override {
        ++reads;
        const uint64_t from = uint64_t(static_cast<uint32_t>(lba)) * 2048, n = uint64_t(count) * 2048;
        if (lba < 0 || from + n > bytes_.size()) return false;
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(from), n, buffer);
        return true;
    }
    int reads = 0;

private:
    const std::vector<uint8_t>& bytes_;
};

class CollectingReport : public IBuildReport {
public:
    void StatusLine(std::string_view) override {}
    void Message(std::string_view text, std::string_view second) override {
        messages.push_back(std::string(text) + std::string(second));
    }
    void Progress(uint64_t, uint64_t) override {}
    bool AbortRequested() override { return false; }
    std::vector<std::string> messages;
};

// A session of empty files (no source is read): readme.txt and docs/a.txt, with Rock Ridge
// and Joliet.
std::vector<uint8_t> SessionImage(uint32_t* docsExtent = nullptr) {
    CVolumeTree tree;
    CVolumeNode& readme = tree.AddChild(tree.Root(), NodeType::kDiskFile, "readme.txt");
    readme.isoName = "README.TXT";
    CVolumeNode& docs = tree.AddChild(tree.Root(), NodeType::kVirtualFolder, "docs");
    docs.isoName = "DOCS";
    CVolumeNode& a = tree.AddChild(docs, NodeType::kDiskFile, "a.txt");
    a.isoName = "A.TXT";
    CVolumeOptions options;
    options.creation = CDateStamp::FromUnixLocal(1600000000);
    CSilentReport report;
    CIsoVolume volume(options, tree, report);
    EXPECT_EQ(volume.Plan(), BuildResult::kOk);
    CMemoryOutput out;
    EXPECT_EQ(volume.Write(out), BuildResult::kOk);
    if (docsExtent) {
        for (const CVolumeNode* c : volume.PlannedTree().Root().children[kPrimary])
            if (c->longName == "docs") *docsExtent = c->dirExtent[kPrimary];
    }
    return out.Bytes();
}

std::vector<std::string> Names(const CVolumeNode& folder, int t) {
    std::vector<std::string> names;
    for (const CVolumeNode* c : folder.children[t]) names.push_back(c->longName);
    return names;
}

// Offset of the child record named `id` in the directory at `extent`.
size_t RecordOffset(const std::vector<uint8_t>& image, uint32_t extent, const std::string& id) {
    for (size_t at = size_t(extent) * 2048; at < size_t(extent + 1) * 2048 && image[at] != 0; at += image[at])
        if (std::string(reinterpret_cast<const char*>(&image[at + 33]), image[at + 32]) == id) return at;
    return 0;
}

TEST(VolumeReader, ReadsNamesAndExtentsOfItsOwnVolume) {
    const std::vector<uint8_t> image = SessionImage();
    CMemorySectors sectors(image);
    CVolumeReader reader(sectors, 2048);
    CImportedTrees trees;
    ASSERT_EQ(reader.Read(0, true, trees), ReaderStatus::kGood);
    EXPECT_TRUE(trees.rockRidge);
    const CVolumeNode& root = trees.tree->Root();
    EXPECT_EQ(Names(root, kPrimary), (std::vector<std::string>{"docs", "readme.txt"}));
    const CVolumeNode& readme = *root.children[kPrimary][1];
    EXPECT_EQ(readme.type, NodeType::kImportedFile);
    EXPECT_EQ(readme.isoName, "README.TXT");
    // The saved record points where the file's data lies, 33 bytes with its first set to 33.
    EXPECT_EQ(readme.importedRecord[0], 33);
    const size_t record = RecordOffset(image, platform::LoadLE32(&image[16 * 2048 + 158]), "README.TXT;1");
    ASSERT_NE(record, 0u);
    EXPECT_TRUE(std::equal(readme.importedRecord.begin() + 1, readme.importedRecord.end(), image.begin() + record + 1));
    ASSERT_NE(trees.jolietRoot, nullptr);
    EXPECT_EQ(Names(*trees.jolietRoot, kJoliet), (std::vector<std::string>{"docs", "readme.txt"}));
    EXPECT_EQ(trees.jolietRoot->children[kJoliet][1]->jolietName, u"readme.txt");
    EXPECT_EQ(Names(*root.children[kPrimary][0], kPrimary), (std::vector<std::string>{"a.txt"}));
}

// Bytes from outside: each damage is read past, the rest of the tree still comes in, and no
// read leaves the volume.
TEST(VolumeReader, DamagedDirectoriesAreReadSafely) {
    uint32_t docs = 0;
    const std::vector<uint8_t> clean = SessionImage(&docs);
    const uint32_t rootExtent = platform::LoadLE32(&clean[16 * 2048 + 158]);
    const struct {
        const char* damage;
        std::function<void(std::vector<uint8_t>&)> apply;
        std::vector<std::string> rootNames;
        std::vector<std::string> docsNames;  // of DOCS when it is listed as a folder
    } cases[] = {
        {"a folder pointing back at the root",
         [&](std::vector<uint8_t>& im) {
             const size_t r = RecordOffset(im, rootExtent, "DOCS");
             platform::StoreLE32(&im[r + 2], rootExtent);
             platform::StoreBE32(&im[r + 6], rootExtent);
         },
         {"docs", "readme.txt"}, {}},
        {"a folder pointing at itself from inside",
         [&](std::vector<uint8_t>& im) {
             const size_t r = RecordOffset(im, docs, "A.TXT;1");
             im[r + 25] = 2;  // now a folder whose extent is its own
             platform::StoreLE32(&im[r + 2], docs);
         },
         {"docs", "readme.txt"}, {"a.txt"}},
        {"a record shorter than 34 bytes",
         [&](std::vector<uint8_t>& im) { im[RecordOffset(im, rootExtent, "README.TXT;1")] = 20; },
         {"docs"}, {"a.txt"}},
        {"a name longer than its record",
         [&](std::vector<uint8_t>& im) { im[RecordOffset(im, rootExtent, "README.TXT;1") + 32] = 250; },
         {"docs"}, {"a.txt"}},
        {"a folder size far past the volume",
         [&](std::vector<uint8_t>& im) {
             const size_t r = RecordOffset(im, rootExtent, "DOCS");
             platform::StoreLE32(&im[r + 10], 0xFFFFFFF0u);
         },
         {"docs", "readme.txt"}, {"a.txt"}},
        {"an extent past the volume",
         [&](std::vector<uint8_t>& im) {
             platform::StoreLE32(&im[RecordOffset(im, rootExtent, "README.TXT;1") + 2], 0x7FFFFFF0u);
         },
         {"docs"}, {"a.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        std::vector<uint8_t> image = clean;
        c.apply(image);
        CMemorySectors sectors(image);
        CVolumeReader reader(sectors, 2048);
        CImportedTrees trees;
        ASSERT_EQ(reader.Read(0, false, trees), ReaderStatus::kGood);
        EXPECT_LT(sectors.reads, 200);
        const CVolumeNode& root = trees.tree->Root();
        EXPECT_EQ(Names(root, kPrimary), c.rootNames);
        for (const CVolumeNode* n : root.children[kPrimary]) {
            if (n->longName == "docs") {
                EXPECT_EQ(Names(*n, kPrimary), c.docsNames);
            }
            if (n->IsFile()) {
                EXPECT_LE(uint64_t(n->fileExtent) + n->size / 2048, image.size() / 2048);
            }
        }
    }
}

// The clash rules: mode 1 keeps the layout's entry, mode 2 the disc's; folders merge; in mode 2
// a disc file takes the place of a layout entry of its name, and a disc folder that of a
// layout file (in a folder of its own).
TEST(MultisessionMerge, ClashRulesOfBothModes) {
    const struct {
        uint8_t mode;
        const char* disc;    // "file" or "folder", named X, the disc's folder holding OLD
        const char* layout;  // the same for the layout's X, its folder holding NEW
        NodeType xType;      // what X is after the merge
        std::vector<std::string> inX;
    } cases[] = {
        {1, "file", "file", NodeType::kDiskFile, {}},
        {2, "file", "file", NodeType::kImportedFile, {}},
        {1, "folder", "folder", NodeType::kVirtualFolder, {"NEW", "OLD"}},
        {2, "folder", "folder", NodeType::kVirtualFolder, {"NEW", "OLD"}},
        {1, "folder", "file", NodeType::kDiskFile, {}},
        {2, "folder", "file", NodeType::kMergeFolder, {"OLD"}},
        {1, "file", "folder", NodeType::kVirtualFolder, {"NEW"}},
        {2, "file", "folder", NodeType::kImportedFile, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " disc " + c.disc + ", layout " + c.layout);
        CImportedTrees imported;
        imported.primaryRead = true;
        CVolumeTree& disc = *imported.tree;
        const bool discFolder = std::string(c.disc) == "folder";
        CVolumeNode& dx = disc.NewNode(discFolder ? NodeType::kImportedFolder : NodeType::kImportedFile);
        dx.longName = "X";
        dx.parent[kPrimary] = &disc.Root();
        disc.Root().children[kPrimary].push_back(&dx);
        if (discFolder) {
            CVolumeNode& old = disc.NewNode(NodeType::kImportedFile);
            old.longName = "OLD";
            dx.children[kPrimary].push_back(&old);
        }
        CVolumeNode& other = disc.NewNode(NodeType::kImportedFile);
        other.longName = "KEPT";
        disc.Root().children[kPrimary].push_back(&other);

        CVolumeTree layout;
        const bool layoutFolder = std::string(c.layout) == "folder";
        CVolumeNode& lx = layout.AddChild(layout.Root(), layoutFolder ? NodeType::kVirtualFolder : NodeType::kDiskFile, "x");
        if (layoutFolder) layout.AddChild(lx, NodeType::kDiskFile, "NEW");
        MergeImportedTrees(layout, imported, c.mode, false);

        const auto& top = layout.Root().children[kPrimary];
        ASSERT_EQ(top.size(), 2u);
        const CVolumeNode* x = std::string(top[0]->longName) == "KEPT" ? top[1] : top[0];
        EXPECT_TRUE(top[0]->longName == "KEPT" || top[1]->longName == "KEPT");
        EXPECT_EQ(x->type, c.xType);
        std::vector<std::string> inX = Names(*x, kPrimary);
        std::sort(inX.begin(), inX.end());
        EXPECT_EQ(inX, c.inX);
    }
}

// A folder of the disc nine levels deep, merged under a folder of the layout, is moved up by
// the relocation of deep folders; it has no folder on the hard drive, so none is named for it.
TEST(MultisessionMerge, RelocatedImportedFolderIsNotLookedForOnTheHardDrive) {
    CImportedTrees imported;
    imported.primaryRead = true;
    CVolumeTree& disc = *imported.tree;
    CVolumeNode* at = &disc.Root();
    for (int level = 1; level <= 10; ++level) {
        CVolumeNode& folder = disc.NewNode(NodeType::kImportedFolder);
        folder.longName = "L" + std::to_string(level);
        folder.parent[kPrimary] = at;
        at->children[kPrimary].push_back(&folder);
        at = &folder;
    }
    CVolumeTree layout;
    layout.Root().sourceFolder = ::testing::TempDir();
    layout.AddChild(layout.Root(), NodeType::kVirtualFolder, "L1");
    CVolumeOptions options;
    options.multisessionMode = 2;
    options.joliet = false;
    options.sessionStart = 1000;
    CollectingReport report;
    CIsoVolume volume(options, layout, report);
    volume.SetImportedTrees(std::make_unique<CImportedTrees>(std::move(imported)));
    ASSERT_EQ(volume.Plan(), BuildResult::kOk);
    int importedFolders = 0;
    std::function<void(const CVolumeNode&)> walk = [&](const CVolumeNode& folder) {
        for (const CVolumeNode* c : folder.children[kPrimary]) {
            if (c->type == NodeType::kImportedFolder) {
                ++importedFolders;
                EXPECT_EQ(c->sourceFolder, "") << c->longName;
            }
            if (c->IsFolder()) walk(*c);
        }
    };
    walk(volume.PlannedTree().Root());
    EXPECT_EQ(importedFolders, 9);
    CMemoryOutput out;
    EXPECT_EQ(volume.Write(out), BuildResult::kOk);
    for (const std::string& m : report.messages) EXPECT_EQ(m.find("Error opening directory"), std::string::npos) << m;
}

}  // namespace
}  // namespace vantrel::iso
