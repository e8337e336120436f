// Writing a track layout: the track lists and Disc-At-Once layout items built from the
// layout, the table-of-contents types, the review rows with their texts and number formats,
// the build failures that start no write, and an audio layout written from WAVE files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <tuple>

#include "audio/audio_source.h"
#include "frame/cdr_job.h"
#include "ops/write_operation.h"
#include "ops/write_records.h"
#include "layout/audio_file_probe.h"
#include "layout/ccdr_doc.h"
#include "ops/write_layout.h"
#include "tests/engine_write/write_fixture.h"

namespace vantrel::testing {
namespace {

using layout::CCDRDoc;
using layout::CDiscTrack;
using layout::CTrack;

// Stands in for the user: every shown message is kept in shown for the tests to compare, and every
// yes/no question is answered yes.
class RecordingPrompts : public layout::LayoutPrompts {
public:
    void Show(const std::string& text, layout::MessageIcon) override { shown.push_back(text); }
    bool AskYesNo(const std::string&, layout::MessageIcon) override { return true; }
    std::vector<std::string> shown;
};

// Each case gets a fresh option record, prompt log and job, so nothing carries over between cases.
struct LayoutCase {
    engine::COptionRecord options;
    RecordingPrompts prompts;
    engine::CCDRJob job;
};

}  // namespace
}  // namespace vantrel::testing

namespace vantrel::layout {
// Lets gtest print a failing ReviewRow as {"label", "value"}; it sits in the layout namespace so
// that argument-dependent lookup finds it.
void PrintTo(const ReviewRow& row, std::ostream* out) { *out << "{\"" << row.label << "\", \"" << row.value << "\"}"; }
}  // namespace vantrel::layout

namespace vantrel::testing {
namespace {

// Packs kind, start and length together so that an item can be compared with one expected triple.
std::tuple<int, int, int> Triple(const engine::CLayoutItem& i) { return {i.kind, i.start, i.length}; }

// Three blank sources of 300, 301 and 302 sectors: in Track-At-Once each becomes a track numbered
// from 0, with its own length and 2352-byte blocks, and no Disc-At-Once track or layout item is
// made.
TEST(WriteLayoutLists, TrackAtOnceNumbersSourcesFromZeroAndHasNoLayoutItems) {
    LayoutCase c;
    CCDRDoc doc(layout::kLayoutAudioCD, layout::kTrackAtOnce);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc.AddSourceWithTrack(CTrack::Blank(0, 300 + i)));
    layout::CLayoutWriter writer(doc, c.options);
    writer.recorder = devices::CSCSIAddress(0, 0, 0, 0);
    ASSERT_TRUE(writer.BuildTrackLists(c.job));
    ASSERT_EQ(c.job.taoCount, 3);
    ASSERT_EQ(c.job.taoTracks.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.job.taoTracks[i]->trackNumber, i);
        EXPECT_EQ(c.job.taoTracks[i]->sourceKind, engine::kSourceKindBlank);
        EXPECT_EQ(c.job.taoTracks[i]->length, 300 + i);
        EXPECT_EQ(c.job.taoTracks[i]->blockSize, 2352);
    }
    EXPECT_EQ(c.job.daoCount, 0);
    EXPECT_TRUE(c.job.layoutItems.empty());
}

// Two tracks whose first index entries are 150 and 0: each track gets a kind 0 item, one kind 1
// item per index and a kind 2 item, eight in all, and the second track's index 0 gets its item
// even at length 0.
TEST(WriteLayoutLists, DiscAtOnceItemsOfTwoTracksWithIndexZeroOfEveryLength) {
    LayoutCase c;
    CCDRDoc doc(layout::kLayoutAudioCD, layout::kDiscAtOnce);
    CDiscTrack first;
    first.indices = {150, 300};
    first.length = 450;
    CDiscTrack second;
    second.indices = {0, 300};
    second.length = 300;
    doc.RestoreLayout({CTrack::Blank(0, 450), CTrack::Blank(0, 300)}, {first, second});
    layout::CLayoutWriter writer(doc, c.options);
    writer.recorder = devices::CSCSIAddress(0, 0, 0, 0);
    ASSERT_TRUE(writer.BuildTrackLists(c.job));
    EXPECT_EQ(c.job.daoCount, 2);
    EXPECT_EQ(c.job.daoTracks[0]->trackNumber, 0);
    EXPECT_EQ(c.job.daoTracks[1]->trackNumber, 0);
    ASSERT_EQ(c.job.layoutItems.size(), 8u);
    // Read as (kind, start, length): the first track's kind 0 item starts at -150 and spans 450,
    // its index items run from 0 for 150 and from 150 for 300, and its kind 2 item sits at 450
    // with length 0.
    const std::tuple<int, int, int> expected[] = {{0, -150, 450}, {1, 0, 150}, {1, 150, 300}, {2, 450, 0},
                                                  {0, 300, 300},  {1, 0, 0},   {1, 0, 300},   {2, 300, 0}};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(Triple(*c.job.layoutItems[i]), expected[i]) << i;
    // Item 5 is the second track's zero-length index 0, numbered track 2; item 6 is its index 1.
    EXPECT_EQ(c.job.layoutItems[5]->trackNumber, 2);
    EXPECT_EQ(c.job.layoutItems[5]->indexNumber, 0);
    EXPECT_EQ(c.job.layoutItems[6]->indexNumber, 1);
    EXPECT_EQ(c.job.layoutCount, 8);
}

// "USABC0000001" splits into the code "USABC" and the serial 1 taken from its remaining digits;
// the pre-emphasis flag sets preEmphasis and leaves fourChannels off.
TEST(WriteLayoutLists, IsrcSplitsIntoCodeAndNumberAndAStoredBadOneStopsTheBuild) {
    LayoutCase c;
    CCDRDoc doc(layout::kLayoutAudioCD, layout::kDiscAtOnce);
    doc.SetPrompts(&c.prompts);
    CDiscTrack track = CDiscTrack::Make(600, true);
    track.isrc = "USABC0000001";
    track.flags = CDiscTrack::kFlagPreEmphasis;
    doc.RestoreLayout({CTrack::Blank(0, 600)}, {track});
    layout::CLayoutWriter writer(doc, c.options);
    writer.recorder = devices::CSCSIAddress(0, 0, 0, 0);
    writer.prompts = &c.prompts;
    ASSERT_TRUE(writer.BuildTrackLists(c.job));
    // The first layout item carries the track's code and flags.
    const auto& item = *c.job.layoutItems.front();
    EXPECT_TRUE(item.hasIsrc);
    EXPECT_EQ(item.isrcCode, "USABC");
    EXPECT_EQ(item.isrcSerial, 1);
    EXPECT_TRUE(item.preEmphasis);
    EXPECT_FALSE(item.fourChannels);

    // A project file can hold anything: the code is checked again before it is used.
    doc.DiscTrackAt(0).isrc = "US-AB-98-00001";
    // The rebuild rejects the stored code, shows kInvalidIsrc and keeps no layout items from the
    // first build.
    EXPECT_FALSE(writer.BuildTrackLists(c.job));
    ASSERT_FALSE(c.prompts.shown.empty());
    EXPECT_EQ(c.prompts.shown.back(), layout::texts::kInvalidIsrc);
    EXPECT_TRUE(c.job.layoutItems.empty());
}

// Cases are (layout kind, first source type, expected type): an audio CD or a first type of 0
// gives 4, first types 1, 3 and 4 give 0, and 5 and 8 give 1.
TEST(WriteLayoutLists, TableOfContentsTypeFollowsTheFirstSource) {
    struct Case {
        layout::LayoutKind kind;
        int32_t first_type;
        int32_t toc;
    };
    const Case cases[] = {{layout::kLayoutAudioCD, 0, 4},    {layout::kLayoutAdvancedCD, 0, 4},
                          {layout::kLayoutAdvancedCD, 1, 0}, {layout::kLayoutAdvancedCD, 3, 0},
                          {layout::kLayoutAdvancedCD, 4, 0}, {layout::kLayoutAdvancedCD, 5, 1},
                          {layout::kLayoutAdvancedCD, 8, 1}};
    for (const auto& k : cases) {
        CCDRDoc doc(k.kind, layout::kTrackAtOnce);
        doc.RestoreLayout({CTrack::Blank(k.first_type, 300), CTrack::Blank(0, 300)}, {});
        EXPECT_EQ(layout::TableOfContentsType(doc), k.toc) << k.kind << " " << k.first_type;
    }
    // An XA track later in the layout makes an XA disc: audio (or Mode 1) then XA Form 1 is 1.
    const int32_t later_xa[][2] = {{0, 5}, {1, 6}, {0, 8}, {0, 1}};
    // A later second source of type 5 or above turns the type to 1, while a later type 1 after
    // audio leaves it at 4.
    for (const auto& pair : later_xa) {
        CCDRDoc doc(layout::kLayoutAdvancedCD, layout::kDiscAtOnce);
        doc.RestoreLayout({CTrack::Blank(pair[0], 300), CTrack::Blank(pair[1], 300)}, {});
        EXPECT_EQ(layout::TableOfContentsType(doc), pair[1] >= 5 ? 1 : 4) << pair[0] << " " << pair[1];
    }
    EXPECT_EQ(layout::LayoutSectorSize(3), 2336);
    EXPECT_EQ(layout::LayoutSectorSize(6), 2324);
    EXPECT_EQ(layout::LayoutSectorSize(7), 2332);
    EXPECT_EQ(layout::LayoutSectorSize(5), 2048);
    EXPECT_EQ(layout::LayoutSectorSize(8), 2352);
}

// Each source is 300 sectors, which the review shows as 4 seconds, so one, three and two sources
// give totals of 0:04:00, 0:12:00 and 0:08:00.
TEST(WriteLayoutReview, RowsTextsAndNumberFormats) {
    struct Case {
        layout::WriteMode mode;
        int sources;
        int32_t speed_choice;
        int32_t copies;
        int32_t finalize;
        bool simulate;
        std::vector<layout::ReviewRow> rows;
    };
    // Speed choices 0, 3 and 5 read as maximum, 4x and 8x; finalize types 2, 1 and 0 read as close
    // the session, leave it open and close the disc; only Disc-At-Once also counts sources.
    const Case cases[] = {
        {layout::kDiscAtOnce, 1, 0, 1, 2, true,
         {{"Disc format:", "Disc-At-Once"},
          {"Total size:", "0:04:00"},
          {"Space needed:", "00:02:00 of 74:00:00 (tracks, gaps and pregaps up to the lead-out)"},
          {"Number of tracks:", "1 track, 1 source"},
          {"", ""},
          {"Write speed:", "Maximum speed supported by drive"},
          {"Number of copies:", "1 copy"},
          {"Write method:", "Perform simulated write procedure"},
          {"Disc finalize type:", "Close this session"}}},
        {layout::kTrackAtOnce, 3, 3, 12, 1, false,
         {{"Disc format:", "Track-At-Once"},
          {"Total size:", "0:12:00"},
          {"Space needed:", "00:16:00 of 74:00:00 (tracks, gaps and pregaps up to the lead-out)"},
          {"Number of tracks:", "3 tracks"},
          {"", ""},
          {"Write speed:", "4x, 600KB/second"},
          {"Number of copies:", "12 copies"},
          {"Write method:", "Perform real write procedure"},
          {"Disc finalize type:", "Leave this session open"}}},
        {layout::kTrackAtOnce, 2, 5, 2, 0, false,
         {{"Disc format:", "Track-At-Once"},
          {"Total size:", "0:08:00"},
          {"Space needed:", "00:10:00 of 74:00:00 (tracks, gaps and pregaps up to the lead-out)"},
          {"Number of tracks:", "2 tracks"},
          {"", ""},
          {"Write speed:", "8x, 1200KB/second"},
          {"Number of copies:", "2 copies"},
          {"Write method:", "Perform real write procedure"},
          {"Disc finalize type:", "Close the entire disc"}}},
    };
    for (const auto& k : cases) {
        LayoutCase c;
        CCDRDoc doc(layout::kLayoutAudioCD, k.mode);
        doc.RestoreLayout(std::vector<CTrack>(static_cast<size_t>(k.sources), CTrack::Blank(0, 300)),
                          std::vector<CDiscTrack>(static_cast<size_t>(k.sources), CDiscTrack::Make(300, false)));
        c.options.writeSpeedChoice = k.speed_choice;
        c.options.copies = k.copies;
        c.options.finalizeType = k.finalize;
        layout::CLayoutWriter writer(doc, c.options);
        // The two later flags are the real-after-simulation and slower-after-failure choices, as
        // the method test shows.
        writer.SetWriteMethod(c.job, k.simulate, true, true);
        auto rows = writer.ReviewRows();
        // The row count is fixed at kReviewRowCount; rows past the case's list must be empty, and
        // then the list itself is compared exactly.
        ASSERT_EQ(rows.size(), layout::kReviewRowCount);
        for (size_t i = k.rows.size(); i < rows.size(); ++i) EXPECT_EQ(rows[i], layout::ReviewRow{}) << i;
        rows.resize(k.rows.size());
        EXPECT_EQ(rows, k.rows);
    }
    // Commas go between groups of three digits counted from the right, and below 1000 none is
    // added.
    EXPECT_EQ(layout::GroupedNumber(0), "0");
    EXPECT_EQ(layout::GroupedNumber(999), "999");
    EXPECT_EQ(layout::GroupedNumber(1000), "1,000");
    EXPECT_EQ(layout::GroupedNumber(1234567), "1,234,567");
}

// The review shows the catalogue number and the ISRCs that go on the disc, and a layout
// without audio is not called an audio CD.
TEST(WriteLayoutReview, CatalogueNumberIsrcsAndTitle) {
    // Only tracks with an ISRC are listed, numbered from 1, so indexes 0 and 2 show as track 1 and
    // track 3; the title says audio because the sources are type 0.
    LayoutCase c;
    CCDRDoc doc(layout::kLayoutAdvancedCD, layout::kDiscAtOnce);
    ASSERT_TRUE(doc.AddSourceWithTrack(CTrack::Blank(0, 300)));
    ASSERT_TRUE(doc.AddSourceWithTrack(CTrack::Blank(0, 300)));
    ASSERT_TRUE(doc.AddSourceWithTrack(CTrack::Blank(0, 300)));
    ASSERT_TRUE(doc.SetIsrc(0, "USVAN2600001"));
    ASSERT_TRUE(doc.SetIsrc(2, "GBVAN2600003"));
    layout::CLayoutWriter writer(doc, c.options);
    writer.catalogNumber = "0123456789012";
    const auto rows = writer.ReviewRows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), layout::ReviewRow{"Catalogue number:", "0123456789012"}), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(),
                        layout::ReviewRow{"ISRCs:", "track 1 USVAN2600001, track 3 GBVAN2600003"}),
              rows.end());
    EXPECT_EQ(layout::ConfirmTitle(doc), "Create Audio CD");

    // One type 1 source gives a data title, and without a catalogue number or ISRC neither row
    // appears.
    CCDRDoc data(layout::kLayoutAdvancedCD, layout::kTrackAtOnce);
    ASSERT_TRUE(data.AddSourceWithTrack(CTrack::Blank(1, 300)));
    EXPECT_EQ(layout::ConfirmTitle(data), "Create Data CD");
    layout::CLayoutWriter plain(data, c.options);
    for (const auto& row : plain.ReviewRows()) {
        EXPECT_NE(row.label, "Catalogue number:");
        EXPECT_NE(row.label, "ISRCs:");
    }
}

// With simulation off, the record takes all three choices but the job keeps all of them at 0; with
// simulation on, the job gets them as 1, 0 and 1.
TEST(WriteLayoutMethod, SimulationChoicesGoToTheRecordAndTheJob) {
    LayoutCase c;
    CCDRDoc doc;
    layout::CLayoutWriter writer(doc, c.options);
    writer.SetWriteMethod(c.job, false, true, true);
    EXPECT_EQ(c.options.simulate, 0);
    EXPECT_EQ(c.options.realAfterSimulation, 1);
    EXPECT_EQ(c.options.slowerAfterFailure, 1);
    EXPECT_EQ(c.job.simulate + c.job.realAfterSimulation + c.job.slowerAfterFailure, 0);
    EXPECT_EQ(writer.WriteMethodText(), "Perform real write procedure");
    writer.SetWriteMethod(c.job, true, false, true);
    EXPECT_EQ(c.job.simulate, 1);
    EXPECT_EQ(c.job.realAfterSimulation, 0);
    EXPECT_EQ(c.job.slowerAfterFailure, 1);
    EXPECT_EQ(writer.WriteMethodText(), "Perform simulated write procedure");
}

// Each case must fail before any operation is made, showing exactly its one message, or none when
// no recorder is chosen, and leaving no track list behind.
TEST(WriteLayoutBuild, MissingFilesAndUnitsStartNoWrite) {
    // The process id keeps this folder apart from other runs of the test.
    const auto dir = fs::path(VANTREL_BINARY_DIR) / "test-tmp" / ("layout-build." + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto data = dir / "data.bin";
    std::ofstream(data, std::ios::binary) << std::string(2048 * 300, 'x');
    struct Case {
        CTrack source;
        bool recorder;
        std::string message;  // empty: none
    };
    CTrack data_track;
    data_track.type = layout::kSourceDataFile;
    data_track.mode = 1;
    data_track.length = 300;
    data_track.name = (dir / "gone.bin").string();
    CTrack audio_track;
    audio_track.type = layout::kSourceAudioFile;
    audio_track.length = 300;
    audio_track.name = (dir / "gone.wav").string();
    CTrack image;
    image.type = layout::kSourceScsiImage;
    image.mode = 1;
    image.length = 300;
    CTrack unknown = CTrack::Blank(0, 300);
    // 7 is not a source type the writer knows, so this case expects the unknown-type message.
    unknown.type = 7;
    const Case cases[] = {
        {data_track, true, "The data file '" + data_track.name + "' cannot be opened."},
        {audio_track, true, "The audio file '" + audio_track.name + "' cannot be opened."},
        {image, true, "You have not provided a destination SCSI hard drive."},
        {unknown, true, "An unknown track type has been specified."},
        {CTrack::Blank(0, 300), false, ""},
    };
    for (const auto& k : cases) {
        LayoutCase c;
        CCDRDoc doc(layout::kLayoutAdvancedCD, layout::kTrackAtOnce);
        doc.RestoreLayout({k.source}, {});
        layout::CLayoutWriter writer(doc, c.options);
        if (k.recorder) writer.recorder = devices::CSCSIAddress(0, 0, 0, 0);
        writer.prompts = &c.prompts;
        int operations = 0;
        // Counts operation requests; every case expects none.
        writer.recorderFactory = [&] {
            ++operations;
            return std::shared_ptr<engine::CWriteRecorder>();
        };
        EXPECT_FALSE(writer.WriteLayout(c.job, true)) << k.message;
        EXPECT_EQ(operations, 0);
        if (k.message.empty()) EXPECT_TRUE(c.prompts.shown.empty());
        else EXPECT_EQ(c.prompts.shown, std::vector<std::string>{k.message});
        EXPECT_TRUE(c.job.taoTracks.empty());
        EXPECT_EQ(c.job.taoCount, 0);
    }
    fs::remove_all(dir);
}

// 16-bit stereo WAVE of a tone; returns its sample bytes.
std::vector<uint8_t> WriteWave(const fs::path& path, int frames, double hz) {
    // Each frame is one 16-bit sample of amplitude 9000, copied to both channels and stored low
    // byte first.
    std::vector<uint8_t> pcm;
    for (int i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(9000 * std::sin(2 * M_PI * hz * i / 44100.0));
        for (int ch = 0; ch < 2; ++ch) {
            pcm.push_back(static_cast<uint8_t>(v & 0xFF));
            pcm.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
    }
    // Writes a 32-bit value low byte first, as the WAVE header needs.
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::ofstream out(path, std::ios::binary);
    // This is a 44-byte header: the RIFF size is 36 plus the data size, then comes a 16-byte PCM
    // format chunk for 2 channels at 44100 Hz with 4 bytes per frame, then the data chunk.
    out << "RIFF" << le32(36 + static_cast<uint32_t>(pcm.size())) << "WAVEfmt " << le32(16)
        << std::string{1, 0, 2, 0} << le32(44100) << le32(44100 * 4) << std::string{4, 0, 16, 0} << "data"
        << le32(static_cast<uint32_t>(pcm.size()));
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
    return pcm;
}

class WriteLayoutToDisc : public WriteFixture {
protected:
    // WriteLayout without the review, on the recording window and the manual clock.
    bool WriteWithoutReview(layout::CLayoutWriter& writer, LayoutCase& c) {
        // Sets a real write with both follow-up choices off, puts the manual clock on each write
        // operation, and makes a fresh auto-closing window so that the transcript and description
        // cover only this write.
        writer.prompts = &c.prompts;
        writer.SetWriteMethod(c.job, false, false, false);
        writer.configureOperation = [this](engine::CWriteOperation& op) { op.SetClock(&clock_); };
        window_ = std::make_shared<engine::CRecordingOpWindow>();
        window_->SetAutoClose(true);
        engine::SetDefaultOpWindowFactory(window_->Factory());
        const bool ok = writer.WriteLayout(c.job, true);
        // The default factory is reset so that later operations do not reach this window.
        engine::SetDefaultOpWindowFactory(nullptr);
        return ok;
    }
};

TEST_F(WriteLayoutToDisc, AudioLayoutFromWaveFilesReadsBackSampleForSample) {
    const auto disc_path = NewBlankDisc("disc.vdisc");
    InstallBus(disc_path);
    // 5 seconds and 4.5 seconds plus a few frames: the last sector of each is padded.
    const auto pcm1 = WriteWave(dir_ / "a.wav", 44100 * 5 + 100, 440);
    // Frame counts of 220600 and 198457 give 882400 and 793828 bytes, which is 376 and 338 sectors
    // of 2352 bytes, and neither is a whole multiple.
    const auto pcm2 = WriteWave(dir_ / "b.wav", 44100 * 9 / 2 + 7, 660);
    for (auto mode : {layout::kTrackAtOnce, layout::kDiscAtOnce}) {
        SCOPED_TRACE(mode);
        // The Track-At-Once pass has already written the first disc, so the Disc-At-Once pass gets
        // a fresh blank one.
        if (mode == layout::kDiscAtOnce) {
            RecorderMedia().Eject();
            RecorderMedia().InsertDisc(NewBlankDisc("dao.vdisc"), true);
        }
        LayoutCase c;
        CCDRDoc doc(layout::kLayoutAudioCD, mode);
        doc.SetPrompts(&c.prompts);
        doc.SetAudioProber(layout::AudioFileProber());
        ASSERT_TRUE(doc.AddAudioFile((dir_ / "a.wav").string(), layout::kSourceAudioFile, 0, 0));
        ASSERT_TRUE(doc.AddAudioFile((dir_ / "b.wav").string(), layout::kSourceAudioFile, 0, 0));
        c.options.finalizeType = 0;
        c.options.optionFlags &= ~engine::kOptEject;
        layout::CLayoutWriter writer(doc, c.options);
        writer.recorder = devices::CSCSIAddress(0, 0, 0, 0);
        ASSERT_TRUE(WriteWithoutReview(writer, c)) << TranscriptText();
        EXPECT_EQ(window_->Description().title, "Writing Audio CD...");
        EXPECT_EQ(window_->Description().kind, 13);
        // The job's track and item lists are empty again once the write has finished.
        EXPECT_TRUE(c.job.taoTracks.empty() && c.job.daoTracks.empty() && c.job.layoutItems.empty());

        auto disc = OpenDisc(mode == layout::kDiscAtOnce ? dir_ / "dao.vdisc" : disc_path);
        ASSERT_TRUE(disc);
        const auto tracks = disc->Tracks();
        ASSERT_EQ(tracks.size(), 2u);
        // Rounds up to whole sectors: 882400 bytes make 376 sectors, the last of which holds 400
        // of its 2352 bytes.
        const int32_t len1 = static_cast<int32_t>((pcm1.size() + 2351) / 2352);
        const int32_t len2 = static_cast<int32_t>((pcm2.size() + 2351) / 2352);
        auto expect_track = [&](const emu::TrackInfo& t, const std::vector<uint8_t>& pcm, int32_t len) {
            auto bytes = MainBytes(*disc, t.start, len);
            std::vector<uint8_t> want = pcm;
            // The expected bytes are the samples padded with zeros to the end of the last sector.
            want.resize(bytes.size(), 0);
            EXPECT_TRUE(bytes == want) << "track " << int(t.number);
        };
        if (mode == layout::kTrackAtOnce) {
            EXPECT_EQ(tracks[0].length, len1);
            EXPECT_EQ(tracks[1].length, len2);
            expect_track(tracks[0], pcm1, len1);
            expect_track(tracks[1], pcm2, len2);
        } else {
            // The layout puts a 2-second blank source in front of the first track; the second
            // audio track follows without a gap.
            EXPECT_EQ(tracks[0].pregapStart, -150);
            EXPECT_EQ(tracks[0].start, 0);
            EXPECT_EQ(tracks[0].length, len1);
            // The second track's pregap starts where the track starts, at len1, so no gap lies
            // between the two tracks.
            EXPECT_EQ(tracks[1].pregapStart, len1);
            EXPECT_EQ(tracks[1].start, len1);
            EXPECT_EQ(tracks[1].length, len2);
            // One read from -150 covers the blank source and both tracks; the expected bytes are
            // 150 zero sectors, then the first samples padded to sector 150 + len1, then the
            // second samples padded to the end.
            auto all = MainBytes(*disc, -150, 150 + len1 + len2);
            std::vector<uint8_t> want(150 * 2352, 0);
            want.insert(want.end(), pcm1.begin(), pcm1.end());
            want.resize(size_t(150 + len1) * 2352, 0);
            want.insert(want.end(), pcm2.begin(), pcm2.end());
            want.resize(all.size(), 0);
            EXPECT_TRUE(all == want);
        }
    }
}

}  // namespace
}  // namespace vantrel::testing

namespace vantrel::testing {
namespace {

// The layout is measured against the blank disc in the recorder, and measured again after
// every write: what is on a written disc says nothing of the next blank one.
TEST_F(WriteLayoutToDisc, CapacityComesFromTheBlankDiscInTheRecorder) {
    const auto cdr80 = NewBlankDisc("cdr80.vdisc", emu::DiscKind::kCdr80);
    InstallBus(cdr80);
    LayoutCase c;
    CCDRDoc doc(layout::kLayoutAudioCD, layout::kTrackAtOnce);
    doc.SetPrompts(&c.prompts);
    doc.SetAudioProber(layout::AudioFileProber());
    layout::CLayoutWriter writer(doc, c.options);

    // 1234 is set first so that the reset to kDefaultTrackCapacity can be seen when no recorder is
    // chosen.
    doc.SetCapacity(1234);
    EXPECT_FALSE(writer.RefreshCapacity()) << "no recorder selected";
    EXPECT_EQ(doc.Capacity(), CCDRDoc::kDefaultTrackCapacity);

    writer.recorder = devices::CSCSIAddress(0, 0, 0, 0);
    ASSERT_TRUE(writer.RefreshCapacity());
    const int64_t eighty = doc.Capacity();
    // 80 minutes at 75 sectors a second is 360000, which is the upper bound.
    EXPECT_GT(eighty, 355000);
    EXPECT_LE(eighty, 360000);

    RecorderMedia().Eject();
    RecorderMedia().InsertDisc(NewBlankDisc("cdr74.vdisc"), true);
    ASSERT_TRUE(writer.RefreshCapacity());
    EXPECT_LT(doc.Capacity(), eighty);
    // 74 minutes at the same rate would be 333000 sectors, which is above this lower bound.
    EXPECT_GT(doc.Capacity(), 330000);

    // After a write the disc is no longer blank: the document falls back to 74 minutes.
    RecorderMedia().Eject();
    RecorderMedia().InsertDisc(cdr80, true);
    // Measuring the 80-minute disc first makes the value after the write differ from a leftover
    // 74-minute measure.
    ASSERT_TRUE(writer.RefreshCapacity());
    WriteWave(dir_ / "a.wav", 44100 * 5, 440);
    ASSERT_TRUE(doc.AddAudioFile((dir_ / "a.wav").string(), layout::kSourceAudioFile, 0, 0));
    c.options.finalizeType = 0;
    c.options.optionFlags &= ~engine::kOptEject;
    ASSERT_TRUE(WriteWithoutReview(writer, c)) << TranscriptText();
    EXPECT_EQ(doc.Capacity(), CCDRDoc::kDefaultTrackCapacity);
}

}  // namespace
}  // namespace vantrel::testing
