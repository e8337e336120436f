// Project files: every layout kind saves, loads and saves again to the same bytes, and files
// that cannot be read back into a layout are refused with the bad-project message.
#include "layout/project_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/byte_order.h"

namespace vantrel::layout {
namespace {

// Every Show text is recorded and every question is answered yes. The capacity test compares
// `shown`.
class NoPrompts : public LayoutPrompts {
public:
    void Show(const std::string& text, MessageIcon) override { shown.push_back(text); }
    bool AskYesNo(const std::string&, MessageIcon) override { return true; }
    std::vector<std::string> shown;
};

// Only discFormat differs between callers. The option texts are set so the record carries strings
// as well as numbers.
engine::COptionRecord Options(int32_t discFormat) {
    engine::COptionRecord options;
    options.discFormat = discFormat;
    options.volumeTexts[0] = "VOLUME";
    options.translationTableName = "TRANS.TBL";
    return options;
}

// Fixed times make each save produce the same bytes. `written` is the same moment as `date`,
// converted to a file time.
CFileTrack Entry(const std::string& name, bool folder, uint32_t size = 0) {
    CFileTrack e;
    e.diskName = name;
    e.size = size;
    e.attributes = folder ? fattr::kFolder : fattr::kArchive;
    e.date = 1700000000;
    e.written = FileTimeFromUnix(1700000000);
    return e;
}

// The non-ASCII names test the string encoding both ways. After the removal, three files and one
// folder remain, as LoadedLayoutsKeepTheirTreesTracksAndIsrcs checks. The identifier gap must also
// survive a round trip unchanged.
std::vector<uint8_t> DataProject() {
    CDataLayout data;
    CQuietQuestions q;
    CFileTrack* docs = data.AddEntry(data.Root(), std::make_unique<CFileTrack>(Entry("Dokumente für Ärzte", true)), "/src", q);
    data.AddEntry(*docs, std::make_unique<CFileTrack>(Entry("日本語のファイル.txt", false, 1234)), "", q);
    data.AddEntry(*docs, std::make_unique<CFileTrack>(Entry("readme.txt", false, 5)), "", q);
    CFileTrack* gone = data.AddEntry(data.Root(), std::make_unique<CFileTrack>(Entry("removed.bin", false, 7)), "/src", q);
    data.AddEntry(data.Root(), std::make_unique<CFileTrack>(Entry("naïve €.doc", false, 99)), "/src", q);
    data.Remove(*gone);  // leaves a gap in the identifiers
    return SaveDataProject(Options(0), data);
}

CTrack Source(int32_t type, int32_t mode, int32_t sectors, const std::string& name) {
    CTrack t;
    t.type = type;
    t.mode = mode;
    t.length = sectors;
    t.name = name;
    return t;
}

// Two audio sources of 3000 and 4500 sectors are used. ISRCs and flags are set per disc track by
// position. The load test expects three indices on the second track and the pre-emphasis flag on
// the first.
std::vector<uint8_t> AudioProject() {
    CCDRDoc doc(kLayoutAudioCD, kDiscAtOnce);
    NoPrompts prompts;
    doc.SetPrompts(&prompts);
    doc.AddSourceWithTrack(Source(kSourceAudioFile, 0, 3000, "Erste Strophe.wav"));
    doc.AddSourceWithTrack(Source(kSourceAudioFile, 0, 4500, "second.aiff"));
    doc.SetIsrc(0, "DEA120300001");
    doc.SetIsrc(1, "USRC17607839");
    doc.AddIndex(1);
    doc.DiscTrackAt(0).flags = CDiscTrack::kFlagPreEmphasis;
    return SaveTrackProject(Options(1), doc);
}

// A data file, then 300 sectors of blank space, then audio. The test on source places counts the
// pregap and silence the data track brings.
std::vector<uint8_t> AdvancedProject() {
    CCDRDoc doc(kLayoutAdvancedCD, kDiscAtOnce);
    NoPrompts prompts;
    doc.SetPrompts(&prompts);
    doc.AddSourceWithTrack(Source(kSourceDataFile, 1, 600, "/data/boot.img"));
    doc.AddSourceWithTrack(CTrack::Blank(0, 300));
    doc.AddSourceWithTrack(Source(kSourceAudioFile, 0, 900, "song.wav"));
    return SaveTrackProject(Options(1), doc);
}

// A loaded project holds either a data layout or a track document, so the saver is chosen by which
// pointer is set.
std::vector<uint8_t> SaveAgain(const CProject& project) {
    return project.data ? SaveDataProject(project.options, *project.data)
                        : SaveTrackProject(project.options, *project.tracks);
}

// Identical bytes after load and save show that every field read is written back in the same
// order. This includes the data layout's identifier gap and the audio ISRCs.
TEST(ProjectFile, EveryLayoutKindLoadsAndSavesToTheSameBytes) {
    const struct {
        const char* name;
        std::function<std::vector<uint8_t>()> make;
        LayoutKind kind;
    } cases[] = {
        {"data with non-ASCII names", DataProject, kLayoutDataCD},
        {"audio with ISRCs and indices", AudioProject, kLayoutAudioCD},
        {"advanced mixed mode", AdvancedProject, kLayoutAdvancedCD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> saved = c.make();
        const ProjectLoadResult loaded = LoadProject(saved);
        ASSERT_TRUE(loaded.project) << loaded.detail;
        EXPECT_EQ(loaded.project->kind, c.kind);
        EXPECT_EQ(SaveAgain(*loaded.project), saved);
    }
}

// Children come back in the order they were added, so Docs is listed before "naïve €.doc". The
// Japanese-named file likewise comes before readme.txt.
TEST(ProjectFile, LoadedLayoutsKeepTheirTreesTracksAndIsrcs) {
    const ProjectLoadResult data = LoadProject(DataProject());
    ASSERT_TRUE(data.project && data.project->data);
    CDataLayout& layout = *data.project->data;
    EXPECT_EQ(layout.FileCount(), 3u);
    EXPECT_EQ(layout.FolderCount(), 1u);
    const auto top = layout.Children(layout.Root().id);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->diskName, "Dokumente für Ärzte");
    const auto inside = layout.Children(top[0]->id);
    ASSERT_EQ(inside.size(), 2u);
    EXPECT_EQ(inside[0]->diskName, "日本語のファイル.txt");
    EXPECT_EQ(inside[0]->size, 1234u);

    const ProjectLoadResult audio = LoadProject(AudioProject());
    ASSERT_TRUE(audio.project && audio.project->tracks);
    const CCDRDoc& doc = *audio.project->tracks;
    EXPECT_EQ(doc.Mode(), kDiscAtOnce);
    ASSERT_EQ(doc.DiscTracks().size(), 2u);
    EXPECT_EQ(doc.DiscTracks()[0].isrc, "DEA120300001");
    EXPECT_EQ(doc.DiscTracks()[1].IndexCount(), 3u);
    EXPECT_EQ(doc.DiscTracks()[0].flags, CDiscTrack::kFlagPreEmphasis);
    // The expected space is the first track's 150-sector pregap plus the two sources.
    EXPECT_EQ(doc.SpaceUsed(), 150 + 3000 + 4500);  // the first track's pregap is a source
}

// The layout is a 10-byte magic and the options record. Then come three 32-bit values (kind,
// folders, files) and three 64-bit values, the second of which, at 20, is the capacity the
// capacity test patches. Last come the record and disc-track counts. An empty audio project still
// counts the root as one folder.
TEST(ProjectFile, AnEmptyAudioProjectHasTheDocumentedLayout) {
    CCDRDoc doc(kLayoutAudioCD);
    const engine::COptionRecord options = Options(0);
    const std::vector<uint8_t> bytes = SaveTrackProject(options, doc);
    engine::CArchiveWriter record;
    options.Serialize(record);
    const size_t at = 10 + record.Bytes().size();
    ASSERT_EQ(bytes.size(), at + 4 * 3 + 8 * 3 + 4 + 4);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 10), "VANTREL100");
    EXPECT_EQ(platform::LoadLE32(bytes.data() + at), 1u);      // kind
    EXPECT_EQ(platform::LoadLE32(bytes.data() + at + 4), 1u);  // folders: the root
    EXPECT_EQ(platform::LoadLE32(bytes.data() + at + 8), 0u);  // files
    EXPECT_EQ(platform::LoadLE32(bytes.data() + at + 12), 0u); // space used
    EXPECT_EQ(platform::LoadLE32(bytes.data() + at + 20), 333000u);
    EXPECT_EQ(platform::LoadLE32(bytes.data() + bytes.size() - 8), 0u);  // records
    EXPECT_EQ(platform::LoadLE32(bytes.data() + bytes.size() - 4), 0u);  // disc tracks
}

// The search finds the exact encoded record anywhere in the file, so the last value must be the
// place 4 rather than any pointer-sized number.
TEST(ProjectFile, TheListPositionIsTheSourcesPlaceNotAnAddress) {
    // The fourth source record of the advanced project (after the data track's pregap, the data
    // file and the 2 seconds of silence that follow a data track): blank space of 300 sectors,
    // no name, stored with its 1-based place in the list.
    engine::CArchiveWriter second;
    second.WriteInt32(kSourceBlankSpace);
    second.WriteInt32(0);
    second.WriteInt32(300);
    second.WriteString("");
    second.WriteInt32(4);
    const std::vector<uint8_t> bytes = AdvancedProject();
    const auto& needle = second.Bytes();
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()), bytes.end());
}

// Patches the 32-bit value at `offset` of a saved project.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
    platform::StoreLE32(bytes.data() + offset, value);
    return bytes;
}

// The options record's length depends on its texts, so the kind offset is found by serializing the
// same options again.
size_t KindOffset() {
    engine::CArchiveWriter record;
    Options(0).Serialize(record);
    return 10 + record.Bytes().size();
}

// The offset of the parent identifier of the data project's `n`th record (0 the root).
size_t ParentIdOffset(const std::vector<uint8_t>& bytes, size_t n) {
    engine::CArchiveReader in(std::span<const uint8_t>(bytes).subspan(KindOffset() + 4 * 3 + 8 * 3 + 4));
    for (size_t i = 0; i < n; ++i) ReadFileTrackRecord(in);
    const size_t start = KindOffset() + 4 * 3 + 8 * 3 + 4 + in.Position();
    engine::CArchiveReader record(std::span<const uint8_t>(bytes).subspan(start));
    uint32_t skip;
    std::string text;
    record.ReadUInt32(skip);
    record.ReadUInt32(skip);
    record.ReadString(text);
    record.ReadString(text);
    record.ReadString(text);
    record.ReadUInt32(skip);
    uint32_t id = 0;
    record.ReadUInt32(id);
    return start + record.Position();
}

TEST(ProjectFile, FilesThatAreNoLayoutAreRefusedWithTheMessage) {
    const std::vector<uint8_t> data = DataProject();
    const std::vector<uint8_t> audio = AudioProject();
    const size_t kind = KindOffset();
    // In an audio project the source count sits at this same offset, so one position patches both
    // kinds.
    const size_t recordCount = kind + 4 * 3 + 8 * 3;
    std::vector<uint8_t> wrongMagic = audio;
    wrongMagic[0] = 'X';
    std::vector<uint8_t> trailing = audio;
    trailing.push_back(0);
    // The first folder under the root names itself as its parent.
    const size_t folderParent = ParentIdOffset(data, 1);
    // The four bytes just before the parent field hold the folder's own identifier.
    const uint32_t folderId = platform::LoadLE32(data.data() + folderParent - 4);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"wrong magic", wrongMagic},
        {"unknown layout kind", Patched(audio, kind, 7)},
        {"negative layout kind", Patched(audio, kind, 0xFFFFFFFFu)},
        {"a folder that is its own parent", Patched(data, folderParent, folderId)},
        {"a parent that is not in the file", Patched(data, folderParent, 999)},
        {"a record count of two billion", Patched(data, recordCount, 0x7FFFFFFFu)},
        {"a source count of two billion", Patched(audio, recordCount, 0x7FFFFFFFu)},
        {"a negative record count", Patched(audio, recordCount, 0x80000000u)},
        {"bytes after the last record", trailing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProjectLoadResult loaded = LoadProject(c.bytes);
        EXPECT_FALSE(loaded.project);
        EXPECT_EQ(loaded.message, "This file is not a valid Vantrel project file.");
        EXPECT_FALSE(loaded.detail.empty());
    }
}

// Every length from 0 up to one byte short is tried. ASSERT stops at the first accepted prefix
// instead of reporting thousands of them.
TEST(ProjectFile, EveryShortenedFileIsRefusedWithTheMessage) {
    for (const auto& make : {DataProject, AudioProject, AdvancedProject}) {
        const std::vector<uint8_t> whole = make();
        for (size_t size = 0; size < whole.size(); ++size) {
            const ProjectLoadResult loaded = LoadProject(std::span<const uint8_t>(whole.data(), size));
            ASSERT_FALSE(loaded.project) << "cut at " << size;
            ASSERT_EQ(loaded.message, kInvalidProjectFile) << "cut at " << size;
        }
    }
}

// With the capacity at 4000, the pregap (150) and the first source (3000) make 3150 and fit.
// Adding the 4500-sector source would exceed the capacity, so it is dropped with the space
// message. The disc tracks still read and total 3150.
TEST(ProjectFile, SourcesBeyondTheCapacityAreLeftOutAndTheDiscTracksStillRead) {
    std::vector<uint8_t> bytes = AudioProject();
    // A capacity of 4000 sectors takes the pregap (150) and the first source (3000) but not the
    // second (4500).
    const size_t capacity = KindOffset() + 4 * 3 + 8;
    bytes = Patched(bytes, capacity, 4000);
    NoPrompts prompts;
    const ProjectLoadResult loaded = LoadProject(bytes, &prompts);
    ASSERT_TRUE(loaded.project) << loaded.detail;
    EXPECT_EQ(loaded.project->tracks->Sources().size(), 2u);
    EXPECT_EQ(loaded.project->tracks->DiscTracksTotal(), 3150);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{"Not enough space on the disc for the new source!"});
}

}  // namespace
}  // namespace vantrel::layout
