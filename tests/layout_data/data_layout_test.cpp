// The data layout model: name generation and the unique-name rule, adding from disk (links,
// special files, oversized files, clashes and the batch answers), renaming, the record form,
// copy and paste with identifier mapping, and the conversion into the volume tree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "iso/joliet.h"
#include "layout/data_layout.h"

namespace vantrel::layout {
namespace {

namespace fs = std::filesystem;

class ScriptedQuestions : public ILayoutQuestions {
public:
    bool ContinuePastCapacity() override {
        ++capacityAsked;
        return capacityAnswer;
    }
    bool FolderExists(const std::string& name) override {
        folderExists.push_back(name);
        return folderOk;
    }
    ReplaceAnswer Replace(const std::string& name, bool, bool) override {
        replaced.push_back(name);
        return replace;
    }
    NotFoundAnswer NotFound(const std::string& path) override {
        notFound.push_back(path);
        return NotFoundAnswer::kIgnore;
    }
    void Skipped(const std::string& path, const std::string& reason) override {
        skipped.push_back(path + ": " + reason);
    }
    int capacityAsked = 0;
    bool capacityAnswer = true;
    bool folderOk = true;
    ReplaceAnswer replace = ReplaceAnswer::kNo;
    std::vector<std::string> folderExists, replaced, notFound, skipped;
};

class TempDir {
public:
    explicit TempDir(const std::string& name) : path(fs::path(::testing::TempDir()) / name) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    void File(const std::string& rel, size_t size = 1) const {
        fs::create_directories((path / rel).parent_path());
        std::ofstream(path / rel) << std::string(size, 'x');
    }
    fs::path path;
};

std::unique_ptr<CFileTrack> FileEntry(const std::string& name, uint32_t size = 1) {
    auto e = std::make_unique<CFileTrack>();
    e->diskName = name;
    e->size = size;
    e->attributes = fattr::kArchive;
    return e;
}

std::unique_ptr<CFileTrack> FolderEntry(const std::string& name) {
    auto e = std::make_unique<CFileTrack>();
    e->layoutName = name;
    e->attributes = fattr::kFolder | fattr::kVirtualFolder;
    return e;
}

std::string UpperCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

CFileTrack* ChildNamed(CDataLayout& layout, const CFileTrack& folder, const std::string& name) {
    for (CFileTrack* c : layout.Children(folder.id))
        if (c->DisplayName() == name) return c;
    return nullptr;
}

TEST(Names, GenerateName) {
    struct Case {
        std::string source;
        size_t limit, part;
        unsigned n;
        std::string expected;
    };
    const std::string seventy = std::string(66, 'L') + ".txt";
    const std::vector<Case> cases = {
        {"Annual Report 1998.doc", 12, 8, 1, "Annual~1.doc"},
        {"Annual Report 1998.doc", 12, 8, 2, "Annual~2.doc"},
        {"Annual Report 1998.doc", 12, 8, 123456, "A~123456.doc"},
        {"noextension_at_all", 12, 8, 1, "noexte~1"},
        {"archive.tar.gzip", 12, 8, 1, "archiv~1.gzi"},  // extension cut to 4 with its dot
        {seventy, 64, 0, 1, std::string(58, 'L') + "~1.txt"},
        {"short", 64, 0, 3, "short~3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GenerateName(c.source, c.limit, c.part, c.n), c.expected) << c.source << " " << c.n;
    EXPECT_EQ(GenerateName(seventy, 64, 0, 1).size(), 64u);
}

TEST(Names, ShortNameForLinuxNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"readme.txt", "README.TXT"},
        {"longfilename1.txt", "LONGFI~1.TXT"},
        {"Annual Report 1998.doc", "ANNUAL~1.DOC"},
        {"a.b.c", "AB~1.C"},
        {"archive.tar.gzip", "ARCHIV~1.GZI"},
        {".bashrc", "BASHRC~1"},
        {"caf\xc3\xa9.txt", "CAF_~1.TXT"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(ShortNameFor(name), expected) << name;
}

TEST(Names, UniqueShortNamesAcrossSourceFolders) {
    TempDir dir("layout_short");
    dir.File("one/longfilename1.txt");
    dir.File("two/longfilename2.txt");
    CDataLayout layout;
    ScriptedQuestions q;
    layout.AddNameFromDisk(layout.Root(), (dir.path / "one").string(), "longfilename1.txt", q);
    layout.AddNameFromDisk(layout.Root(), (dir.path / "two").string(), "longfilename2.txt", q);
    EXPECT_EQ(ChildNamed(layout, layout.Root(), "longfilename1.txt")->EffectiveIso(), "LONGFI~1.TXT");
    EXPECT_EQ(ChildNamed(layout, layout.Root(), "longfilename2.txt")->EffectiveIso(), "longfi~2.txt");
}

TEST(Names, ManyClashesTakeTheFirstFreeCounter) {
    CDataLayout layout;
    ScriptedQuestions q;
    std::vector<CFileTrack*> added;
    std::set<std::string> iso;
    for (int i = 0; i < 300; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "longfilename_%03d.txt", i);
        auto e = FileEntry(name);
        e->isoName = ShortNameFor(name);
        added.push_back(layout.AddEntry(layout.Root(), std::move(e), {}, q));
        EXPECT_TRUE(iso.insert(UpperCase(added.back()->EffectiveIso())).second) << name;
    }
    EXPECT_EQ(added[0]->EffectiveIso(), "LONGFI~1.TXT");
    EXPECT_EQ(added[1]->EffectiveIso(), "longfi~2.txt");
    EXPECT_EQ(added[299]->EffectiveIso(), "long~300.txt");
    // A freed counter is found again.
    ASSERT_TRUE(layout.Remove(*added[4]));
    auto again = FileEntry("longfilename_new.txt");
    again->isoName = ShortNameFor("longfilename_new.txt");
    EXPECT_EQ(layout.AddEntry(layout.Root(), std::move(again), {}, q)->EffectiveIso(), "longfi~5.txt");
}

TEST(Names, JolietAndRockRidgeLimitsAndClashes) {
    CDataLayout layout;
    ScriptedQuestions q;
    const std::string seventy = std::string(66, 'J') + ".txt";
    CFileTrack* longOne = layout.AddEntry(layout.Root(), FileEntry(seventy), {}, q);
    ASSERT_NE(longOne, nullptr);
    EXPECT_EQ(longOne->EffectiveJoliet(), std::string(58, 'J') + "~1.txt");
    EXPECT_EQ(longOne->EffectiveRockRidge(), seventy);  // fits in 251
    const std::string huge(260, 'R');
    CFileTrack* hugeOne = layout.AddEntry(layout.Root(), FileEntry(huge), {}, q);
    EXPECT_EQ(hugeOne->EffectiveRockRidge().size(), 251u);
    EXPECT_EQ(hugeOne->EffectiveRockRidge().substr(249), "~1");
    // Two display names that differ only in case are two entries, as on the file system; the
    // short and Joliet names, which readers compare without regard to case, are made unique.
    CFileTrack* a = layout.AddEntry(layout.Root(), FileEntry("Mixed.txt"), {}, q);
    ASSERT_NE(a, nullptr);
    q.replace = ReplaceAnswer::kNo;
    CFileTrack* upper = layout.AddEntry(layout.Root(), FileEntry("MIXED.TXT"), {}, q);
    ASSERT_NE(upper, nullptr);
    EXPECT_TRUE(q.replaced.empty());
    EXPECT_EQ(upper->EffectiveRockRidge(), "MIXED.TXT");
    EXPECT_NE(UpperCase(upper->EffectiveIso()), UpperCase(a->EffectiveIso()));
    EXPECT_NE(UpperCase(upper->EffectiveJoliet()), UpperCase(a->EffectiveJoliet()));
    // Names of different display names whose Joliet cut collides are made unique.
    CFileTrack* b = layout.AddEntry(layout.Root(), FileEntry(std::string(66, 'J') + "X.txt"), {}, q);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(iso::Utf8ToUcs2(b->EffectiveJoliet()), iso::Utf8ToUcs2(longOne->EffectiveJoliet()));
    EXPECT_NE(b->EffectiveIso(), longOne->EffectiveIso());
}

TEST(Names, RenameFollowsTheNewDisplayName) {
    CDataLayout layout;
    ScriptedQuestions q;
    CFileTrack* a = layout.AddEntry(layout.Root(), FileEntry("first.txt"), {}, q);
    CFileTrack* b = layout.AddEntry(layout.Root(), FileEntry("second.txt"), {}, q);
    EXPECT_FALSE(layout.Rename(*a, ""));
    ASSERT_TRUE(layout.Rename(*a, "renamed file.txt"));
    EXPECT_EQ(a->DisplayName(), "renamed file.txt");
    EXPECT_EQ(a->EffectiveIso(), "rename~1.txt");  // the space stays in the name part
    // Renaming the second to the first's new short name keeps the short names apart.
    ASSERT_TRUE(layout.Rename(*b, "rename~1.txt"));
    EXPECT_NE(iso::Utf8ToUcs2(b->EffectiveIso()), iso::Utf8ToUcs2(a->EffectiveIso()));
    EXPECT_EQ(b->EffectiveIso(), "rename~2.txt");
}

TEST(Names, NewFolderCounter) {
    CDataLayout layout;
    ScriptedQuestions q;
    EXPECT_EQ(layout.NewFolder(layout.Root(), q)->DisplayName(), "New Folder");
    EXPECT_EQ(layout.NewFolder(layout.Root(), q)->DisplayName(), "New Folder (2)");
    EXPECT_EQ(layout.NewFolder(layout.Root(), q)->DisplayName(), "New Folder (3)");
    EXPECT_TRUE(layout.Root().IsVirtualFolder());
}

TEST(AddFromDisk, LinksStayLinksSpecialFilesAreSkipped) {
    TempDir dir("layout_disk");
    dir.File("tree/sub/file.txt", 10);
    dir.File("tree/empty");
    fs::create_directory_symlink("..", dir.path / "tree/sub/loop");  // a loop if followed
    fs::create_symlink("/usr/bin/x", dir.path / "tree/abs");
    ASSERT_EQ(::mkfifo((dir.path / "tree/fifo").c_str(), 0644), 0);
    CDataLayout layout;
    ScriptedQuestions q;
    layout.BeginBatch();
    CFileTrack* tree = layout.AddNameFromDisk(layout.Root(), dir.path.string(), "tree", q);
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(tree->IsVirtualFolder());
    CFileTrack* sub = ChildNamed(layout, *tree, "sub");
    ASSERT_NE(sub, nullptr);
    CFileTrack* loop = ChildNamed(layout, *sub, "loop");
    ASSERT_NE(loop, nullptr);
    EXPECT_TRUE(loop->IsSymlink());
    EXPECT_FALSE(loop->IsFolder());
    EXPECT_EQ(loop->linkTarget, "..");
    EXPECT_EQ(ChildNamed(layout, *tree, "abs")->linkTarget, "/usr/bin/x");
    EXPECT_EQ(ChildNamed(layout, *tree, "fifo"), nullptr);
    ASSERT_EQ(q.skipped.size(), 1u);
    EXPECT_NE(q.skipped[0].find("fifo"), std::string::npos);
    EXPECT_EQ(layout.FolderCount(), 2u);
    EXPECT_EQ(layout.FileCount(), 4u);  // file.txt, empty, loop, abs
    EXPECT_EQ(layout.TotalSize(), 11u);
    EXPECT_EQ(layout.FullPath(*ChildNamed(layout, *sub, "file.txt")), (dir.path / "tree/sub/file.txt").string());
    // Entries below an entry from disk derive their folder; only the top stores one.
    EXPECT_EQ(tree->sourceFolder, dir.path.string());
    EXPECT_TRUE(sub->sourceFolder.empty());
}

TEST(AddFromDisk, FilesOfFourGigabytesAreRefused) {
    TempDir dir("layout_big");
    {
        std::ofstream(dir.path / "huge");
    }
    std::error_code ec;
    fs::resize_file(dir.path / "huge", 0x100000000ull, ec);  // sparse
    if (ec) GTEST_SKIP() << "no sparse 4 GiB file here";
    CDataLayout layout;
    ScriptedQuestions q;
    EXPECT_EQ(layout.AddNameFromDisk(layout.Root(), dir.path.string(), "huge", q), nullptr);
    ASSERT_EQ(q.skipped.size(), 1u);
    EXPECT_NE(q.skipped[0].find(layout.Texts().tooLarge), std::string::npos);
    EXPECT_EQ(layout.TotalSize(), 0u);
}

// Every time a directory record's year (1900 to 2155) can hold is kept as it is; only times
// outside it take the default.
TEST(AddFromDisk, DatesOutsideTheRecordsYearsTakeTheDefault) {
    TempDir dir("layout_dates");
    const struct {
        const char* name;
        time_t seconds;
        bool kept;
    } cases[] = {
        {"1965", -157766400, true},     // 1965-01-01
        {"1970", 0, true},              // 1970-01-01 00:00:00 UTC
        {"2040", 2208988800, true},     // 2040-01-01
        {"2200", 7258118400, false},    // after the last (times before 1900 cannot be set here)
    };
    for (const auto& c : cases) {
        dir.File(c.name);
        const struct timeval times[2] = {{c.seconds, 0}, {c.seconds, 0}};
        ASSERT_EQ(::utimes((dir.path / c.name).c_str(), times), 0);
        CDataLayout layout;
        ScriptedQuestions q;
        CFileTrack* e = layout.AddNameFromDisk(layout.Root(), dir.path.string(), c.name, q);
        ASSERT_NE(e, nullptr);
        const uint64_t expected = c.kept ? FileTimeFromUnix(c.seconds) : kDefaultFileTime;
        EXPECT_EQ(e->written, expected) << c.name;
        EXPECT_EQ(e->accessed, expected) << c.name;
        EXPECT_EQ(e->date, UnixFromFileTime(expected)) << c.name;
    }
}

TEST(AddFromDisk, SameFolderTwiceAndReplaceAnswers) {
    TempDir dir("layout_twice");
    dir.File("docs/a.txt");
    dir.File("docs/b.txt");
    dir.File("other/docs/a.txt", 7);
    CDataLayout layout;
    ScriptedQuestions q;
    layout.BeginBatch();
    CFileTrack* docs = layout.AddNameFromDisk(layout.Root(), dir.path.string(), "docs", q);
    ASSERT_NE(docs, nullptr);
    const size_t entries = layout.Entries().size();
    // Ok: the second folder is skipped with everything below it.
    EXPECT_EQ(layout.AddNameFromDisk(layout.Root(), dir.path.string(), "docs", q), nullptr);
    EXPECT_EQ(q.folderExists, (std::vector<std::string>{"docs"}));
    EXPECT_EQ(layout.Entries().size(), entries);
    EXPECT_FALSE(layout.Cancelled());
    // Yes to All replaces a.txt and every later clash without asking again.
    q.replace = ReplaceAnswer::kYesToAll;
    EXPECT_TRUE(layout.AddFromDisk(*docs, (dir.path / "other/docs").string(), "*.*", q));
    EXPECT_EQ(q.replaced.size(), 1u);
    EXPECT_EQ(ChildNamed(layout, *docs, "a.txt")->size, 7u);
    EXPECT_TRUE(layout.AddFromDisk(*docs, (dir.path / "docs").string(), "b.txt", q));
    EXPECT_EQ(q.replaced.size(), 1u);
    // Cancel in a new batch stops the whole add.
    layout.BeginBatch();
    q.replace = ReplaceAnswer::kCancel;
    EXPECT_FALSE(layout.AddFromDisk(*docs, (dir.path / "docs").string(), "*.*", q));
    EXPECT_TRUE(layout.Cancelled());
    // A pattern that matches nothing asks.
    layout.BeginBatch();
    EXPECT_TRUE(layout.AddFromDisk(layout.Root(), dir.path.string(), "*.none", q));
    EXPECT_EQ(q.notFound.size(), 1u);
}

TEST(AddFromDisk, CapacityQuestionOncePerBatch) {
    CDataLayout layout;
    ScriptedQuestions q;
    layout.SetCapacity(100);
    layout.BeginBatch();
    EXPECT_NE(layout.AddEntry(layout.Root(), FileEntry("a", 60), {}, q), nullptr);
    EXPECT_NE(layout.AddEntry(layout.Root(), FileEntry("b", 60), {}, q), nullptr);
    EXPECT_NE(layout.AddEntry(layout.Root(), FileEntry("c", 60), {}, q), nullptr);
    EXPECT_EQ(q.capacityAsked, 1);
    layout.BeginBatch();
    q.capacityAnswer = false;
    EXPECT_EQ(layout.AddEntry(layout.Root(), FileEntry("d", 1), {}, q), nullptr);
    EXPECT_TRUE(layout.Cancelled());
    EXPECT_EQ(layout.FileCount(), 3u);
}

TEST(Records, RoundTripWithEveryTextLengthForm) {
    CFileTrack e;
    e.size = 0xFFFFFFFFu;
    e.diskName = std::string(254, 'd');       // one-byte length
    e.layoutName = std::string(255, 'l');     // 0xFF and a 16-bit length
    e.sourceFolder = std::string(70000, 's');  // 0xFF, 0xFFFF and a 32-bit length
    e.attributes = fattr::kFolder | fattr::kHidden;
    e.id = 7;
    e.parentId = 3;
    e.date = 1000000000;
    e.created = 0x0102030405060708ull;
    e.accessed = kDefaultFileTime;
    e.written = 1;
    e.isoName = "ISO";
    e.rockRidgeName = "rock";
    e.jolietName = "jol";
    engine::CArchiveWriter out;
    WriteFileTrackRecord(out, e);
    const std::vector<uint8_t> bytes = out.Take();
    EXPECT_EQ(bytes[8], 254);  // name on disk: length byte right after flag and size
    engine::CArchiveReader in(bytes);
    auto back = ReadFileTrackRecord(in);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(in.Position(), bytes.size());
    EXPECT_EQ(back->size, e.size);
    EXPECT_EQ(back->diskName, e.diskName);
    EXPECT_EQ(back->layoutName, e.layoutName);
    EXPECT_EQ(back->sourceFolder, e.sourceFolder);
    EXPECT_EQ(back->attributes, e.attributes);
    EXPECT_EQ(back->id, 7u);
    EXPECT_EQ(back->parentId, 3u);
    EXPECT_EQ(back->date, e.date);
    EXPECT_EQ(back->created, e.created);
    EXPECT_EQ(back->accessed, e.accessed);
    EXPECT_EQ(back->written, e.written);
    EXPECT_EQ(back->isoName, "ISO");
    EXPECT_EQ(back->rockRidgeName, "rock");
    EXPECT_EQ(back->jolietName, "jol");
    // Every shortened form is refused rather than read past its end.
    for (size_t cut = 0; cut < bytes.size(); cut += 997) {
        engine::CArchiveReader shortened(std::span(bytes.data(), cut));
        EXPECT_FALSE(ReadFileTrackRecord(shortened).has_value()) << cut;
        EXPECT_FALSE(shortened.Ok()) << cut;
    }
}

// Names are archive strings: CP1252 when every character has a CP1252 byte, else the
// archive's Unicode form (0xFF, 0xFFFE, the count of UTF-16 units, UTF-16LE).
TEST(Records, NonAsciiNamesAreArchiveStrings) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stored;  // the name on disk as the record holds it
    };
    const Case cases[] = {
        {"Caf\xC3\xA9", {4, 0x43, 0x61, 0x66, 0xE9}},
        {"\xE6\x97\xA5\xE6\x9C\xAC", {0xFF, 0xFE, 0xFF, 2, 0xE5, 0x65, 0x2C, 0x67}},
    };
    for (const auto& c : cases) {
        CFileTrack e;
        e.diskName = c.name;
        e.layoutName = c.name;
        e.jolietName = c.name;
        engine::CArchiveWriter out;
        WriteFileTrackRecord(out, e);
        const std::vector<uint8_t> bytes = out.Take();
        // The name on disk follows the 32-bit flag and size.
        ASSERT_GE(bytes.size(), 8 + c.stored.size()) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 8 + static_cast<long>(c.stored.size())),
                  c.stored)
            << c.name;
        engine::CArchiveReader in(bytes);
        const auto back = ReadFileTrackRecord(in);
        ASSERT_TRUE(back.has_value()) << c.name;
        EXPECT_EQ(in.Position(), bytes.size()) << c.name;
        EXPECT_EQ(back->diskName, c.name);
        EXPECT_EQ(back->layoutName, c.name);
        EXPECT_EQ(back->jolietName, c.name);
        // Saved again, the record is the same bytes.
        engine::CArchiveWriter again;
        WriteFileTrackRecord(again, *back);
        EXPECT_EQ(again.Bytes(), bytes) << c.name;
    }
}

TEST(Paste, FolderKeepsItsShapeWithNewIdentifiers) {
    CDataLayout layout;
    ScriptedQuestions q;
    CFileTrack* top = layout.AddEntry(layout.Root(), FolderEntry("Top"), {}, q);
    CFileTrack* inner = layout.AddEntry(*top, FolderEntry("Inner"), {}, q);
    layout.AddEntry(*inner, FileEntry("leaf.txt", 5), "/src", q);
    layout.AddEntry(*top, FileEntry("side.txt", 3), "/src", q);
    const std::vector<uint8_t> clip = layout.CopyRecords(*top);
    CFileTrack* target = layout.AddEntry(layout.Root(), FolderEntry("Target"), {}, q);
    EXPECT_EQ(layout.PasteRecords(*target, clip, q), 4u);
    CFileTrack* copy = ChildNamed(layout, *target, "Top");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->id, top->id);
    CFileTrack* copyInner = ChildNamed(layout, *copy, "Inner");
    ASSERT_NE(copyInner, nullptr);
    EXPECT_NE(ChildNamed(layout, *copyInner, "leaf.txt"), nullptr);
    EXPECT_NE(ChildNamed(layout, *copy, "side.txt"), nullptr);
    EXPECT_EQ(layout.Children(inner->id).size(), 1u);  // the original is untouched
    for (const auto& e : layout.Entries()) EXPECT_EQ(e->attributes & fattr::kMark, 0u);
    // A second paste into the same folder meets the existing folder.
    EXPECT_EQ(layout.PasteRecords(*target, clip, q), 0u);
    EXPECT_EQ(q.folderExists, (std::vector<std::string>{"Top"}));
    // What lay below the kept folder was skipped with it, not refused as a broken chain.
    EXPECT_TRUE(q.skipped.empty()) << q.skipped.front();
}

// A progress window's cancel stops a paste after the entry it came with; the rest is neither
// added nor reported as refused.
TEST(Paste, CancelStopsAfterTheCurrentEntry) {
    class StopAfter : public ScriptedQuestions {
    public:
        bool Added(const std::string& path) override {
            seen.push_back(path);
            return seen.size() < 2;
        }
        std::vector<std::string> seen;
    };
    CDataLayout layout;
    ScriptedQuestions q;
    CFileTrack* top = layout.AddEntry(layout.Root(), FolderEntry("Top"), {}, q);
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) layout.AddEntry(*top, FileEntry(name, 1), "/src", q);
    const std::vector<uint8_t> clip = layout.CopyRecords(*top);
    CFileTrack* target = layout.AddEntry(layout.Root(), FolderEntry("Target"), {}, q);
    StopAfter stop;
    layout.BeginBatch();
    EXPECT_EQ(layout.PasteRecords(*target, clip, stop), 2u);
    EXPECT_EQ(stop.seen, (std::vector<std::string>{"Top", "/src/a.txt"}));
    EXPECT_TRUE(layout.Cancelled());
    EXPECT_TRUE(stop.skipped.empty()) << stop.skipped.front();
}

TEST(Paste, ForeignParentsAndCyclesAreRefused) {
    CDataLayout layout;
    ScriptedQuestions q;
    // Records whose identifiers collide with entries already in the layout, and a cycle.
    engine::CArchiveWriter clip;
    CFileTrack top;
    top.layoutName = "Top";
    top.attributes = fattr::kFolder | fattr::kVirtualFolder;
    top.id = 1;  // the layout's root has identifier 1 as well
    top.parentId = 0;
    WriteFileTrackRecord(clip, top);
    CFileTrack child;
    child.diskName = "child.txt";
    child.id = 2;
    child.parentId = 1;
    WriteFileTrackRecord(clip, child);
    CFileTrack x, y;
    x.layoutName = "X";
    x.attributes = fattr::kFolder | fattr::kVirtualFolder;
    x.id = 10;
    x.parentId = 11;
    y = x;
    y.layoutName = "Y";
    y.id = 11;
    y.parentId = 10;
    WriteFileTrackRecord(clip, x);
    WriteFileTrackRecord(clip, y);
    WriteFileTrackRecord(clip, CFileTrack{});
    EXPECT_EQ(layout.PasteRecords(layout.Root(), clip.Bytes(), q), 2u);
    CFileTrack* pasted = ChildNamed(layout, layout.Root(), "Top");
    ASSERT_NE(pasted, nullptr);
    EXPECT_NE(ChildNamed(layout, *pasted, "child.txt"), nullptr);
    EXPECT_EQ(layout.Children(layout.Root().id).size(), 1u);
    EXPECT_EQ(q.skipped.size(), 2u);  // X and Y
}

TEST(Convert, NodesFromEntries) {
    TempDir dir("layout_convert");
    dir.File("src/plain.txt", 4);
    dir.File("src/tool", 4);
    ::chmod((dir.path / "src/tool").c_str(), 04710);
    dir.File("src/ro.txt", 4);
    ::chmod((dir.path / "src/ro.txt").c_str(), 0444);
    fs::create_directories(dir.path / "src/rodir");
    ::chmod((dir.path / "src/rodir").c_str(), 0555);
    fs::create_symlink("../up/x", dir.path / "src/rel");
    fs::create_symlink("/abs/y", dir.path / "src/abs");
    fs::create_symlink("here/z", dir.path / "src/cur");
    dir.File("src/\xf0\x9f\x98\x80 smile.txt");
    CDataLayout layout;
    ScriptedQuestions q;
    CFileTrack* src = layout.AddNameFromDisk(layout.Root(), dir.path.string(), "src", q);
    ASSERT_NE(src, nullptr);
    CFileTrack* hidden = layout.AddEntry(*src, FolderEntry("virtual"), {}, q);
    hidden->attributes |= fattr::kHidden;
    layout.Rename(*ChildNamed(layout, *src, "plain.txt"), "Given Name.txt");
    ::chmod((dir.path / "src/rodir").c_str(), 0755);

    iso::CVolumeTree tree;
    layout.ConvertToVolumeTree(tree, true, true);
    EXPECT_EQ(tree.Root().longName, "Root");
    ASSERT_EQ(tree.Root().children[iso::kPrimary].size(), 1u);
    const iso::CVolumeNode& s = *tree.Root().children[iso::kPrimary][0];
    EXPECT_EQ(s.type, iso::NodeType::kDiskFolder);
    EXPECT_EQ(s.sourceFolder, dir.path.string());
    std::map<std::string, const iso::CVolumeNode*> by;
    for (const iso::CVolumeNode* n : s.children[iso::kPrimary]) by[n->longName] = n;
    EXPECT_EQ(s.children[iso::kJoliet].size(), by.size());
    ASSERT_TRUE(by.count("plain.txt"));  // the long name stays the name on disk
    EXPECT_EQ(*by["plain.txt"]->isoName, "GIVEN ~1.TXT");
    EXPECT_EQ(*by["plain.txt"]->rockRidgeName, "Given Name.txt");
    EXPECT_EQ(*by["plain.txt"]->jolietName, u"Given Name.txt");
    // Modes as users of Linux discs expect: read for all, execute for all where the source
    // has any execute bit, folders r-x; owner and group 0.
    EXPECT_EQ(by["plain.txt"]->attributes & 0xFFFF, 0x111u);
    EXPECT_EQ(by["tool"]->attributes & 0xFFFF, 0x555u);
    EXPECT_EQ(by["tool"]->uid, 0);
    EXPECT_EQ(by["plain.txt"]->size, 4u);
    EXPECT_FALSE(by["ro.txt"]->rockRidgeName.has_value());  // no layout name: the long name
    EXPECT_EQ(by["ro.txt"]->attributes & 0xFFFF, 0x111u);
    EXPECT_EQ(by["rodir"]->attributes & 0xFFFF, 0x555u);
    EXPECT_EQ(s.attributes & 0xFFFF, 0x555u);
    // The sources' own modes, owners and groups when asked for.
    ::chown((dir.path / "src/tool").c_str(), 1234, 5678);
    ::chmod((dir.path / "src/tool").c_str(), 04710);  // chown cleared set-user-id
    CDataLayout kept;
    ASSERT_NE(kept.AddNameFromDisk(kept.Root(), dir.path.string(), "src", q), nullptr);
    iso::CVolumeTree keptTree;
    kept.ConvertToVolumeTree(keptTree, ConvertOptions{true, true, true});
    for (const iso::CVolumeNode* n : keptTree.Root().children[iso::kPrimary][0]->children[iso::kPrimary]) {
        if (n->longName == "tool") {
            // 04710: set-user-id, rwx for the owner, x for the group.
            EXPECT_EQ(n->attributes & 0xFFFF, iso::attr::kSetUid | 0x047u) << n->longName;
            EXPECT_EQ(n->uid, 1234);
            EXPECT_EQ(n->gid, 5678);
        }
    }
    EXPECT_EQ(by["virtual"]->type, iso::NodeType::kVirtualFolder);
    EXPECT_TRUE(by["virtual"]->attributes & iso::attr::kHidden);
    EXPECT_EQ(*by["rel"]->linkTarget, "up/x");
    EXPECT_TRUE(by["rel"]->attributes & iso::attr::kLinkFromParent);
    EXPECT_EQ(*by["abs"]->linkTarget, "abs/y");
    EXPECT_FALSE(by["abs"]->attributes & (iso::attr::kLinkFromParent | iso::attr::kLinkFromCurrent));
    EXPECT_TRUE(by["cur"]->attributes & iso::attr::kLinkFromCurrent);
    EXPECT_TRUE(by["cur"]->attributes & iso::attr::kSymlink);
    // A character outside UCS-2 becomes '_' in the Joliet name.
    ASSERT_TRUE(by.count("\xf0\x9f\x98\x80 smile.txt"));
    EXPECT_EQ(*by["\xf0\x9f\x98\x80 smile.txt"]->jolietName, u"_ smile.txt");
    // Without Joliet and Rock Ridge no such names are made.
    iso::CVolumeTree plain;
    layout.ConvertToVolumeTree(plain, false, false);
    for (const iso::CVolumeNode* n : plain.Root().children[iso::kPrimary][0]->children[iso::kPrimary]) {
        EXPECT_FALSE(n->jolietName.has_value());
        EXPECT_FALSE(n->rockRidgeName.has_value());
    }
}

// Every field the builder reads, depth first in child order, one line per node.
std::string TreeText(const iso::CVolumeNode& node, int t, const std::string& indent = "") {
    std::string text = indent + node.longName + "|" + node.isoName.value_or("-") + "|" +
                       (node.rockRidgeName ? *node.rockRidgeName : "-") + "|" + node.sourceFolder + "|" +
                       std::to_string(node.jolietName ? node.jolietName->size() : 0) + "|" +
                       std::to_string(static_cast<int>(node.type)) + "|" + std::to_string(node.size) + "|" +
                       std::to_string(node.attributes) + "|" + std::to_string(node.written.days) + "\n";
    for (const iso::CVolumeNode* child : node.children[t]) text += TreeText(*child, t, indent + "  ");
    return text;
}

TEST(Convert, MovingMakesTheSameTreeAndEmptiesTheLayout) {
    // Folders and files added in an order that differs from the tree's, with a removal, a
    // rename, names that clash and a pasted copy: the entry list is no walk of the tree.
    TempDir dir("layout_move");
    dir.File("src/b/deep/x.txt", 3);
    dir.File("src/a/Makefile", 2);
    dir.File("src/a/makefile", 2);
    dir.File("src/a/a long name that needs a short one.c", 7);
    dir.File("src/gone/y", 1);
    ScriptedQuestions q;
    CDataLayout layout;
    CFileTrack* src = layout.AddNameFromDisk(layout.Root(), dir.path.string(), "src", q);
    ASSERT_NE(src, nullptr);
    CFileTrack* top = layout.AddEntry(layout.Root(), FolderEntry("Top"), {}, q);
    layout.AddEntry(*src, FileEntry("late.txt", 9), dir.path.string(), q);
    ASSERT_TRUE(layout.Remove(*ChildNamed(layout, *src, "gone")));
    layout.Rename(*ChildNamed(layout, *src, "a"), "Renamed");
    EXPECT_EQ(layout.PasteRecords(*top, layout.CopyRecords(*ChildNamed(layout, *src, "b")), q), 3u);
    layout.AddEntry(*top, FileEntry("after paste", 1), {}, q);

    iso::CVolumeTree converted, moved;
    const ConvertOptions options{true, true, false};
    layout.ConvertToVolumeTree(converted, options);
    std::move(layout).MoveToVolumeTree(moved, options);
    EXPECT_EQ(moved.NodeCount(), converted.NodeCount());
    for (int t = 0; t < 2; ++t) EXPECT_EQ(TreeText(moved.Root(), t), TreeText(converted.Root(), t));
    EXPECT_EQ(converted.NodeCount(), 15u);
    // The layout is a new, empty one.
    EXPECT_EQ(layout.Entries().size(), 1u);
    EXPECT_EQ(layout.FileCount() + layout.FolderCount(), 0u);
}

TEST(Remove, FolderGoesWithItsContentsRootStays) {
    CDataLayout layout;
    ScriptedQuestions q;
    CFileTrack* a = layout.AddEntry(layout.Root(), FolderEntry("A"), {}, q);
    layout.AddEntry(*a, FileEntry("f", 10), {}, q);
    layout.AddEntry(*layout.AddEntry(*a, FolderEntry("B"), {}, q), FileEntry("g", 5), {}, q);
    EXPECT_EQ(layout.TotalSize(), 15u);
    EXPECT_FALSE(layout.Remove(layout.Root()));
    EXPECT_TRUE(layout.Remove(*a));
    EXPECT_EQ(layout.Entries().size(), 1u);
    EXPECT_EQ(layout.TotalSize(), 0u);
    EXPECT_EQ(layout.FolderCount(), 0u);
    EXPECT_EQ(layout.FileCount(), 0u);
    // The name is free again.
    EXPECT_NE(layout.AddEntry(layout.Root(), FolderEntry("A"), {}, q), nullptr);
}

// Root: A (folder: B (folder), f), g (a file from /src), and a folder also named B at the root.
TEST(Move, EachRuleOfADrop) {
    CDataLayout layout;
    ScriptedQuestions q;
    CFileTrack* a = layout.AddEntry(layout.Root(), FolderEntry("A"), {}, q);
    CFileTrack* b = layout.AddEntry(*a, FolderEntry("B"), {}, q);
    CFileTrack* f = layout.AddEntry(*a, FileEntry("f", 10), {}, q);
    CFileTrack* g = layout.AddEntry(layout.Root(), FileEntry("g", 5), "/src", q);
    CFileTrack* rootB = layout.AddEntry(layout.Root(), FolderEntry("B"), {}, q);
    layout.BeginBatch();
    EXPECT_EQ(layout.Move(*f, *a, q), MoveResult::kAlreadyThere);
    EXPECT_EQ(layout.Move(*a, *a, q), MoveResult::kSameFolder);
    EXPECT_EQ(layout.Move(*a, *b, q), MoveResult::kIntoSubfolder);
    EXPECT_EQ(layout.Move(*b, layout.Root(), q), MoveResult::kFolderClash);
    EXPECT_TRUE(q.replaced.empty());
    // A file moved keeps its own source folder and takes the name rules of the new folder.
    EXPECT_EQ(layout.Move(*g, *b, q), MoveResult::kMoved);
    EXPECT_EQ(ChildNamed(layout, *b, "g"), g);
    EXPECT_EQ(g->sourceFolder, "/src");
    EXPECT_EQ(ChildNamed(layout, layout.Root(), "g"), nullptr);
    // A clash with a file asks; no skips it, yes replaces the file there.
    CFileTrack* other = layout.AddEntry(*rootB, FileEntry("f", 3), {}, q);
    q.replace = ReplaceAnswer::kNo;
    EXPECT_EQ(layout.Move(*f, *rootB, q), MoveResult::kSkipped);
    EXPECT_EQ(ChildNamed(layout, *rootB, "f"), other);
    q.replace = ReplaceAnswer::kYes;
    EXPECT_EQ(layout.Move(*f, *rootB, q), MoveResult::kMoved);
    EXPECT_EQ(ChildNamed(layout, *rootB, "f"), f);
    EXPECT_EQ(layout.FileCount(), 2u);
    EXPECT_EQ(layout.TotalSize(), 15u);
    EXPECT_EQ(q.replaced, (std::vector<std::string>{"f", "f"}));
    q.replace = ReplaceAnswer::kCancel;
    layout.AddEntry(*a, FileEntry("f", 1), {}, q);
    EXPECT_EQ(layout.Move(*f, *a, q), MoveResult::kCancelled);
    EXPECT_EQ(layout.Move(*g, layout.Root(), q), MoveResult::kCancelled);  // the rest of the move ends
}

TEST(Move, AnEntryFoundThroughItsParentKeepsItsSource) {
    TempDir dir("move_source");
    dir.File("disk/sub/x.txt", 4);
    CDataLayout layout;
    ScriptedQuestions q;
    ASSERT_TRUE(layout.AddFromDisk(layout.Root(), (dir.path / "disk").string(), "*.*", q));
    CFileTrack* sub = ChildNamed(layout, layout.Root(), "sub");
    ASSERT_NE(sub, nullptr);
    CFileTrack* x = ChildNamed(layout, *sub, "x.txt");
    ASSERT_NE(x, nullptr);
    const std::string before = layout.FullPath(*x);
    CFileTrack* folder = layout.AddEntry(layout.Root(), FolderEntry("New"), {}, q);
    layout.BeginBatch();
    ASSERT_EQ(layout.Move(*x, *folder, q), MoveResult::kMoved);
    EXPECT_EQ(layout.FullPath(*x), before);
    EXPECT_EQ(x->sourceFolder, (dir.path / "disk" / "sub").string());
}

}  // namespace
}  // namespace vantrel::layout
