// Editing rules of the audio and advanced track layouts.
#include "layout/ccdr_doc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

namespace vantrel::layout {
namespace {

// Stands in for the document's dialogs: it records every shown message and question, answers each
// question with `answer`, and counts beeps, so tests can check the last message through
// `shown.back()`.
class RecordingPrompts : public LayoutPrompts {
public:
    void Show(const std::string& text, MessageIcon) override { shown.push_back(text); }
    bool AskYesNo(const std::string& text, MessageIcon) override {
        asked.push_back(text);
        return answer;
    }
    void Beep() override { ++beeps; }
    std::vector<std::string> shown, asked;
    bool answer = true;
    int beeps = 0;
};

// Builds an audio source of the given length in sectors. The name goes into the too-small message;
// an empty name switches that message to "The selected file" wording.
CTrack AudioSource(int32_t sectors, const std::string& name = "track.wav") {
    CTrack t;
    t.type = kSourceAudioFile;
    t.mode = 0;
    t.length = sectors;
    t.name = name;
    return t;
}

// Reuses the audio builder, then makes the source a mode 1 data file named "data.bin". Mode 1 is
// what a conflict report later gives as a data track's type.
CTrack DataSource(int32_t sectors) {
    CTrack t = AudioSource(sectors, "data.bin");
    t.type = kSourceDataFile;
    t.mode = 1;
    return t;
}

// The document keeps the address of `prompts` and sends its messages there, so a Fixture must stay
// where it was built. Copying or moving it would leave the document talking to the old recorder.
struct Fixture {
    explicit Fixture(WriteMode mode = kTrackAtOnce, LayoutKind kind = kLayoutAdvancedCD) : doc(kind, mode) {
        doc.SetPrompts(&prompts);
    }
    // The invariant every edit keeps: sources and disc tracks cover the same sectors, and each
    // track's indices add up to its length.
    void ExpectConsistent() const {
        // Both totals must match after every edit, including a refused one, which must leave
        // nothing half added.
        EXPECT_EQ(doc.DiscTracksTotal(), doc.SpaceUsed());
        int64_t sources = 0;
        for (const auto& s : doc.Sources()) sources += s.length;
        EXPECT_EQ(sources, doc.SpaceUsed());
        // Index 0 is the pregap, so a track's length includes it. A DAO first track of 1000
        // sectors has length 1150 with indices {150, 1000}.
        for (const auto& t : doc.DiscTracks())
            EXPECT_EQ(std::accumulate(t.indices.begin(), t.indices.end(), 0), t.length);
    }
    RecordingPrompts prompts;
    CCDRDoc doc;
};

// The minimum is exact: 299 sectors are refused and 300 accepted. A refused add shows one message
// and adds nothing.
TEST(TrackLayout, MinimumSourceSizeAndCapacity) {
    Fixture f;
    EXPECT_FALSE(f.doc.AddSourceWithTrack(AudioSource(299, "short.wav")));
    ASSERT_EQ(f.prompts.shown.size(), 1u);
    EXPECT_EQ(f.prompts.shown[0],
              "The file 'short.wav' is too small to be used as a track source.\n\nIt must have a minimun size of 300 sectors, or 4:00 (S:F).");
    EXPECT_FALSE(f.doc.AddSourceWithTrack(AudioSource(299, "")));
    EXPECT_EQ(f.prompts.shown[1],
              "The selected file is too small to be used as a track source.\n\nIt must have a minimun size of 300 sectors, or 4:00 (S:F).");
    EXPECT_TRUE(f.doc.AddSourceWithTrack(AudioSource(300)));

    f.doc.SetCapacity(1000);
    EXPECT_FALSE(f.doc.AddSourceWithTrack(AudioSource(700)));  // 300 + 700 = capacity
    EXPECT_EQ(f.prompts.shown.back(), "Not enough space on the disc for the new source!");
    // The 2-second gap between the tracks counts: 300 + 150 + 551 puts the lead-out one
    // sector past the capacity, 300 + 150 + 550 right at it.
    EXPECT_FALSE(f.doc.AddSourceWithTrack(AudioSource(551)));
    EXPECT_TRUE(f.doc.AddSourceWithTrack(AudioSource(550)));
    EXPECT_EQ(f.doc.SectorsToLeadOut(), 1000);
    f.ExpectConsistent();
}

// One rule in both modes: a layout fits while its lead-out starts at the capacity or before.
// Disc-At-Once's first pregap lies before sector 0 and does not count; the gaps between
// tracks and the second of audio before a data track after audio do.
TEST(TrackLayout, LeadOutAtTheCapacityFitsAndOneSectorMoreDoesNot) {
    // `before_last` is the lead-out position minus the last source's length. Adding `over` pushes
    // the lead-out exactly 0 or 1 sector past the capacity.
    struct Case {
        const char* name;
        WriteMode mode;
        std::vector<CTrack> first;  // added before the last source
        bool last_is_data;
        int32_t before_last;  // sectors to the lead-out besides the last source
    };
    // TAO puts a 150-sector gap between any two tracks. DAO puts none between audio tracks. Audio
    // followed by data costs 225 sectors in TAO, and 75 (one second of audio) plus a 150-sector
    // data pregap in DAO. Data followed by audio costs 150 in both modes.
    const Case cases[] = {
        {"one audio track, TAO", kTrackAtOnce, {}, false, 0},
        {"one audio track, DAO", kDiscAtOnce, {}, false, 0},
        {"audio then audio, TAO", kTrackAtOnce, {AudioSource(300)}, false, 300 + 150},
        {"audio then audio, DAO", kDiscAtOnce, {AudioSource(300)}, false, 300},
        {"audio then data, TAO", kTrackAtOnce, {AudioSource(300)}, true, 300 + 225},
        {"audio then data, DAO", kDiscAtOnce, {AudioSource(300)}, true, 300 + 75 + 150},
        {"data then audio, TAO", kTrackAtOnce, {DataSource(300)}, false, 300 + 150},
        {"data then audio, DAO", kDiscAtOnce, {DataSource(300)}, false, 300 + 150},
    };
    // Running two capacities shows the fit rule is relative to the capacity, not to one fixed
    // size.
    for (const int64_t capacity : {int64_t{333000}, int64_t{360000}}) {
        for (const auto& c : cases) {
            for (const int over : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + ", capacity " + std::to_string(capacity) + ", over " +
                             std::to_string(over));
                Fixture f(c.mode);
                f.doc.SetCapacity(capacity);
                for (const auto& source : c.first) ASSERT_TRUE(f.doc.AddSourceWithTrack(source));
                // For example, TAO audio then audio at 333000 gives 333000 - 450 = 332550, which
                // fits exactly; 332551 is refused.
                const auto length = static_cast<int32_t>(capacity - c.before_last + over);
                const CTrack last = c.last_is_data ? DataSource(length) : AudioSource(length);
                EXPECT_EQ(f.doc.AddSourceWithTrack(last), over == 0);
                if (over == 0) {
                    EXPECT_EQ(f.doc.SectorsToLeadOut(), capacity);
                } else {
                    ASSERT_FALSE(f.prompts.shown.empty());
                    EXPECT_EQ(f.prompts.shown.back(), "Not enough space on the disc for the new source!");
                }
                f.ExpectConsistent();
            }
        }
    }
}

// In DAO a 150-sector blank source is inserted before the first audio source and before each data
// source. The blank before the second audio source is absent because no pregap is needed between
// audio tracks.
TEST(TrackLayout, DiscAtOncePregapsForFirstAudioAndEveryDataSource) {
    Fixture f(kDiscAtOnce);
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(1000)));
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(400)));
    ASSERT_TRUE(f.doc.AddSourceWithTrack(DataSource(500)));
    const auto& s = f.doc.Sources();
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0].type, kSourceBlankSpace);
    EXPECT_EQ(s[0].length, 150);
    EXPECT_EQ(s[0].GetDisplayName(), "Blank space");
    EXPECT_EQ(s[2].type, kSourceAudioFile);
    EXPECT_EQ(s[3].type, kSourceBlankSpace);
    // The blank before a data source takes the data mode, so the pregap and its track share one
    // type.
    EXPECT_EQ(s[3].mode, 1);
    const auto& t = f.doc.DiscTracks();
    ASSERT_EQ(t.size(), 3u);
    // Each blank becomes index 0 of the track it precedes; the second audio track has an empty
    // index 0.
    EXPECT_EQ(t[0].indices, (std::vector<int32_t>{150, 1000}));
    EXPECT_EQ(t[1].indices, (std::vector<int32_t>{0, 400}));
    EXPECT_EQ(t[2].indices, (std::vector<int32_t>{150, 500}));
    f.ExpectConsistent();

    // A refused source takes its blank space with it.
    EXPECT_FALSE(f.doc.AddSourceWithTrack(DataSource(10)));
    EXPECT_EQ(f.doc.Sources().size(), 5u);
    f.ExpectConsistent();
}

// A split is allowed only when both halves keep at least 300 sectors. 599 fails; 600 gives 300 and
// 300. 1001 gives 500 and 501, the new track taking the larger half.
TEST(TrackLayout, SplittingTracksAndIndices) {
    struct Case {
        int32_t track_length;
        bool splits;
        std::vector<int32_t> first, second;
    };
    const Case cases[] = {
        {599, false, {0, 599}, {}},
        {600, true, {0, 300}, {0, 300}},
        {1001, true, {0, 500}, {0, 501}},
    };
    for (const auto& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(c.track_length)));
        EXPECT_EQ(f.doc.SplitTrack(0), c.splits) << c.track_length;
        EXPECT_EQ(f.doc.DiscTracks()[0].indices, c.first);
        if (c.splits) {
            EXPECT_EQ(f.doc.DiscTracks()[1].indices, c.second);
        } else {
            EXPECT_EQ(f.prompts.shown.back(),
                      "Unable to add a new track mark.\n\nA track must have a minimum size of 300 sectors, or 4:0 (S:F).");
        }
        f.ExpectConsistent();
    }

    struct IndexCase {
        int32_t index_length;
        bool splits;
        std::vector<int32_t> indices;
    };
    // Splitting index 1 of a 301-sector track leaves it 151 and gives the new index 150. A
    // 300-sector index is refused.
    const IndexCase index_cases[] = {
        {300, false, {0, 300}},
        {301, true, {0, 151, 150}},
    };
    for (const auto& c : index_cases) {
        Fixture f;
        ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(c.index_length)));
        EXPECT_EQ(f.doc.SplitIndex(0, 1), c.splits);
        EXPECT_EQ(f.doc.DiscTracks()[0].indices, c.indices);
        if (!c.splits) {
            EXPECT_EQ(f.prompts.shown.back(),
                      "Unable to add a new index mark.\n\nAn index must have a minimum size of 150 sectors, or 2:0 (S:F).");
        }
    }

    // On a track, the longest index is halved, the new index taking the larger half.
    Fixture f;
    // AddIndex splits the longest index, giving the new index the larger half. SplitIndex above
    // does the opposite.
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(1001)));
    ASSERT_TRUE(f.doc.AddIndex(0));
    EXPECT_EQ(f.doc.DiscTracks()[0].indices, (std::vector<int32_t>{0, 500, 501}));
    f.ExpectConsistent();
}

TEST(TrackLayout, DiscTrackSetLength) {
    struct Case {
        std::vector<int32_t> indices;
        int32_t new_length;
        std::vector<int32_t> expected;
    };
    // The new length counts index 0. Cutting {150, 1000} to 600 leaves 450 in index 1. Cutting
    // {150, 200, 300} to 420 would leave the last index 70 sectors, so it is merged into the
    // previous one: 420 - 150 = 270. Going to 350 from {400, 1000} would leave index 0 alone, so
    // index 0 drops to 200 and index 1 gets 150.
    const Case cases[] = {
        {{150, 1000}, 600, {150, 450}},          // cut inside index 1
        {{150, 1000}, 1500, {150, 1350}},        // extend the last index
        {{150, 1000}, 200, {150, 50}},           // below 300: only cut
        {{150, 1000}, 250, {150, 100}},
        {{150, 300, 400}, 500, {150, 350}},      // last index too short: merged back
        {{150, 1000}, 300, {150, 150}},
        {{150, 200, 300}, 420, {150, 270}},
        {{400, 1000}, 350, {200, 150}},          // single index left: index 1 appended
        {{0, 1000}, 320, {0, 320}},
    };
    for (const auto& c : cases) {
        CDiscTrack t;
        t.indices = c.indices;
        // The starting length is the sum of the indices, so each case begins consistent before
        // SetLength changes it.
        t.length = std::accumulate(c.indices.begin(), c.indices.end(), 0);
        t.SetLength(c.new_length);
        EXPECT_EQ(t.indices, c.expected) << "to " << c.new_length;
        EXPECT_EQ(t.length, c.new_length);
    }
    CDiscTrack t;
    t.indices = {150, 300, 300};
    // Index 1 cannot be merged into the pregap. Index 2 merges into index 1, giving 300 + 300 =
    // 600, and index 1 still starts at 150, after the pregap.
    EXPECT_FALSE(t.MergeIndexIntoPrevious(1));
    EXPECT_TRUE(t.MergeIndexIntoPrevious(2));
    EXPECT_EQ(t.indices, (std::vector<int32_t>{150, 600}));
    EXPECT_EQ(t.GetIndexStart(1), 150);
}

TEST(TrackLayout, SwitchingWriteModes) {
    Fixture f(kDiscAtOnce);
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(1000)));
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(400)));
    // One inserted 150-sector blank plus the two audio sources.
    ASSERT_EQ(f.doc.Sources().size(), 3u);

    // Declining the question must leave the document in DAO.
    f.prompts.answer = false;
    EXPECT_FALSE(f.doc.SetWriteMode(kTrackAtOnce));
    EXPECT_EQ(f.doc.Mode(), kDiscAtOnce);
    EXPECT_EQ(f.prompts.asked.back(),
              "Switching from Disc-At-Once mode to Track-At-Once mode will \ncause any track and index marks to be lost.\n\nWould you like to continue?");

    f.prompts.answer = true;
    EXPECT_TRUE(f.doc.SetWriteMode(kTrackAtOnce));
    ASSERT_EQ(f.doc.Sources().size(), 2u);  // the 150-sector blank space is gone
    EXPECT_EQ(f.doc.SpaceUsed(), 1400);
    f.ExpectConsistent();

    // Going back to DAO asks nothing and only warns. The pregap is carved out of the first track's
    // own 1000 sectors, so no blank source is added and the space used stays 1400.
    EXPECT_TRUE(f.doc.SetWriteMode(kDiscAtOnce));
    EXPECT_EQ(f.prompts.shown.back(),
              "For proper operation of your disc, you must ensure that all tracks have proper index #0 areas.");
    EXPECT_EQ(f.doc.DiscTracks()[0].indices, (std::vector<int32_t>{150, 850}));
    f.ExpectConsistent();
}

TEST(TrackLayout, RemovingSourcesKeepsTracksConsistent) {
    Fixture f(kDiscAtOnce);
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(1000)));
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(400)));
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(500)));
    // Make track 1 span sources 2 and 3 by moving the last track mark onto the end.
    f.doc.MergeTrack(2);
    f.ExpectConsistent();
    f.doc.RemoveSource(2);  // the 400-sector source in the middle of the merged track
    f.ExpectConsistent();
    // 150 + 1000 + 500 after the 400-sector source is removed from inside the merged track.
    EXPECT_EQ(f.doc.SpaceUsed(), 1650);

    // The last track below 300 sectors clears the layout.
    Fixture g;
    // One 300-sector track whose only source is removed leaves nothing, not a shortened track.
    ASSERT_TRUE(g.doc.AddSourceWithTrack(AudioSource(300)));
    g.doc.RemoveSource(0);
    EXPECT_TRUE(g.doc.Sources().empty());
    EXPECT_TRUE(g.doc.DiscTracks().empty());
}

TEST(TrackLayout, MovingMarksWithinTheirRanges) {
    Fixture f;
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(1000)));
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(1000)));
    // At 75 sectors a second, the range runs from 00:04:00 (300 sectors) to 00:22:50 (1700 = 2000
    // - 300), keeping both neighbouring tracks at least 300.
    EXPECT_FALSE(f.doc.MoveTrackMark(1, 299));
    EXPECT_EQ(f.prompts.shown.back(), "The value must be in the range of:\n\t00:04:00 - 00:22:50");
    EXPECT_TRUE(f.doc.MoveTrackMark(1, 1200));
    EXPECT_EQ(f.doc.DiscTracks()[0].length, 1200);
    EXPECT_EQ(f.doc.DiscTracks()[1].length, 800);
    f.ExpectConsistent();
    // The first track mark cannot move at all; that is signalled by a beep, not a message.
    EXPECT_FALSE(f.doc.MoveTrackMark(0, 10));
    EXPECT_EQ(f.prompts.beeps, 1);

    ASSERT_TRUE(f.doc.SplitIndex(0, 1));  // 0 | 600 | 600
    EXPECT_TRUE(f.doc.MoveIndexMark(0, 2, 700));
    EXPECT_EQ(f.doc.DiscTracks()[0].indices, (std::vector<int32_t>{0, 700, 500}));
    // The allowed start of index 2 runs from 150 (00:02:00) to 1050 (00:14:00 = 1200 - 150), so
    // each index keeps at least 150.
    EXPECT_FALSE(f.doc.MoveIndexMark(0, 2, 1100));  // index 2 would be 100
    EXPECT_EQ(f.prompts.shown.back(), "The value must be in the range of:\n\t00:02:00 - 00:14:00");
}

TEST(TrackLayout, DropLimitAndExtensionRule) {
    Fixture f(kTrackAtOnce, kLayoutAdvancedCD);
    const auto dir = std::filesystem::temp_directory_path() / ("vantrel-drop-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto data = (dir / "disc.iso").string();
    // 2048 * 300 + 1 bytes is one byte past 300 data sectors, so the data file's length rounds up
    // to 301.
    std::ofstream(data) << std::string(2048 * 300 + 1, 'x');
    int probes = 0;
    // The stub reports 588 * 300 frames, which is exactly 300 sectors at 588 frames per sector. It
    // fails only for paths ending in "bad.wav".
    f.doc.SetAudioProber([&](const std::string& path, const RawAudioParameters&) {
        ++probes;
        AudioFileProbe p;
        if (path.ends_with("bad.wav")) p.error = 2;
        p.converted_frames = 588 * 300;
        p.format_name = "WAVE";
        return p;
    });
    // 101 paths: the data file, the bad file, then 99 copies of an upper-case ".WAV" path that is
    // still treated as audio. The refused bad file takes no track, so the data file and 98 songs
    // fill the 99 tracks.
    std::vector<std::string> drop(101, (dir / "song.WAV").string());
    drop[0] = data;
    drop[1] = (dir / "bad.wav").string();
    EXPECT_EQ(f.doc.DropFiles(drop), 99u);
    EXPECT_EQ(f.prompts.shown.back(), "A maximum of 99 tracks are allowed on a CD.");
    EXPECT_EQ(f.prompts.shown[0], "The file '" + (dir / "bad.wav").string() +
                                      "' is an\nunrecognized audio file format or does not exist.");
    EXPECT_EQ(f.doc.Sources()[0].type, kSourceDataFile);
    EXPECT_EQ(f.doc.Sources()[0].length, 301);
    EXPECT_EQ(f.doc.Sources()[1].format_name, "WAVE");
    // The bad file and 98 songs make 99 probes; the song left over once the limit is reached is
    // never probed.
    EXPECT_EQ(probes, 99);  // the data file is not probed as audio; the last file is never opened
    std::filesystem::remove_all(dir);
}

TEST(TrackLayout, IsrcRules) {
    struct Case {
        const char* text;
        const char* stored;  // nullptr: refused
    };
    // An ISRC is empty or exactly 12 characters, letters and digits only, upper-cased when stored,
    // with a digit in sixth place.
    const Case cases[] = {
        {"", ""},
        {"usabc1234567", "USABC1234567"},
        {"USABCD234567", nullptr},  // sixth character must be a digit
        {"USABC123456", nullptr},   // 11 characters
        {"US-BC1234567", nullptr},
    };
    for (const auto& c : cases) {
        const auto isrc = NormalizeIsrc(c.text);
        if (c.stored) {
            ASSERT_TRUE(isrc) << c.text;
            EXPECT_EQ(*isrc, c.stored);
        } else {
            EXPECT_FALSE(isrc) << c.text;
        }
    }
    Fixture f;
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(300)));
    EXPECT_FALSE(f.doc.SetIsrc(0, "bad"));
    EXPECT_EQ(f.prompts.shown.back(), "You have supplied an invalid ISRC number.");
    EXPECT_TRUE(f.doc.SetIsrc(0, "gbaye0000001"));
    EXPECT_EQ(f.doc.DiscTracks()[0].isrc, "GBAYE0000001");
}

TEST(TrackLayout, RestoredLayoutKeepsSourcesAndTracksInStep) {
    // A project saved against a larger disc: the last source no longer fits (its lead-out
    // would start at 2,000, the first pregap lying before sector 0).
    Fixture f(kDiscAtOnce);
    // In DAO the lead-out is 1000 + 1000 = 2000, because the first 150-sector pregap lies before
    // sector 0. At capacity 1999 the last audio source is dropped, leaving the blank and one audio
    // source.
    f.doc.SetCapacity(1999);
    std::vector<CTrack> sources = {CTrack::Blank(0, 150), AudioSource(1000), AudioSource(1000)};
    std::vector<CDiscTrack> tracks = {CDiscTrack::Make(1150, true), CDiscTrack::Make(1000, false)};
    f.doc.RestoreLayout(sources, tracks);
    EXPECT_EQ(f.doc.Sources().size(), 2u);
    f.ExpectConsistent();

    // Stored tracks that match are kept as they are, marks included.
    Fixture g(kDiscAtOnce);
    tracks[0].indices = {150, 500, 500};
    // With the default capacity all three sources fit, so the stored tracks are taken over
    // unchanged.
    g.doc.RestoreLayout(sources, tracks);
    EXPECT_EQ(g.doc.DiscTracks()[0].indices, (std::vector<int32_t>{150, 500, 500}));
    g.ExpectConsistent();
}

TEST(TrackLayout, TrackTypeConflictFound) {
    Fixture f(kDiscAtOnce);
    ASSERT_TRUE(f.doc.AddSourceWithTrack(DataSource(1000)));
    ASSERT_TRUE(f.doc.AddSourceWithTrack(AudioSource(1000)));
    EXPECT_FALSE(f.doc.FindTrackTypeConflict());
    // Merging track 1 makes one track that holds the data source followed by the audio source. The
    // conflict names track number 1, data type 1 first and audio type 0 after it.
    f.doc.MergeTrack(1);
    const auto conflict = f.doc.FindTrackTypeConflict();
    ASSERT_TRUE(conflict);
    EXPECT_EQ(conflict->track_number, 1);
    EXPECT_EQ(conflict->first_type, 1);
    EXPECT_EQ(conflict->other_type, 0);
}

}  // namespace
}  // namespace vantrel::layout
