// The data pump against a recorder that keeps what it is given: byte-exact order across many
// tracks (more than the three sources that run ahead), pools from the smallest allowed to the
// default, start thresholds from 0 to 100 %, Track-At-Once chunks that never mix tracks and
// Disc-At-Once chunks in one stream. Built with ThreadSanitizer it checks the hand-over of
// buffers between the pump, the sources and the writer thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <optional>

#include "frame/cdr_job.h"
#include "iso/image_file_output.h"
#include "iso/iso_volume.h"
#include "ops/volume_sizing_operation.h"
#include "frame/message_dialog.h"
#include "ops/write_operation.h"
#include "ops/write_records.h"
#include "frame/recording_op_window.h"
#include "platform/clock.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {
namespace {

namespace fs = std::filesystem;
using engine::CTrackDescriptor;

// Keeps every chunk handed to a sequence twice: appended to the vector of its track and to one
// common stream, so a test can compare per track (Track-At-Once) or as a whole (Disc-At-Once) with
// the bytes it expects.
class CKeepingRecorder final : public engine::CWriteRecorder {
public:
    std::vector<std::vector<uint8_t>> tracks;  // what each track received
    std::vector<uint8_t> stream;               // Disc-At-Once: everything in order
    // Counts CreateSequence calls; the tests expect 1 after a good run and 0 when the operation
    // gives up before writing.
    std::atomic<int> sequences{0};
    engine::RecorderDisc disc = engine::RecorderDisc::kBlank;
    std::optional<int32_t> nextWritable;  // none: the drive cannot tell

    int Open(const devices::CSCSIAddress&) override { return kOpened; }
    void Close() override {}
    int CapabilityFlags() override { return 3; }
    bool TestUnitReady() override { return true; }
    engine::RecorderDisc DiscState() override { return disc; }
    // With nextWritable empty, lba is left untouched and false is returned; the volume test uses
    // that to reach its "Error reading next writable sector" case.
    bool NextWritableAddress(int32_t& lba) override {
        if (nextWritable) lba = *nextWritable;
        return nextWritable.has_value();
    }
    // A request of 0 is answered with 8; any other factor is echoed back unchanged.
    int SpeedFactorFor(int factor) override { return factor == 0 ? 8 : factor; }
    int SetWriteSpeed(int) override { return 0; }
    void Reload() override {}
    void Eject() override {}

    // Resets tracks to one empty vector per track of the setup and clears the stream, so each
    // sequence records from nothing; Keep's tracks.at throws for a track index the setup did not
    // announce.
    std::unique_ptr<engine::CWriteSequence> CreateSequence(const engine::WriteSequenceSetup& setup) override {
        ++sequences;
        tracks.assign(setup.tracks.size(), {});
        stream.clear();
        return std::make_unique<Sequence>(*this, setup);
    }

private:
    // Disc-At-Once asks the feed for chunks of any track (-1) until Next returns false.
    // Track-At-Once asks track by track in order, so a chunk the feed gives for another track
    // shows as result 1 instead of being stored under the wrong track.
    class Sequence final : public engine::CWriteSequence {
    public:
        Sequence(CKeepingRecorder& owner, const engine::WriteSequenceSetup& setup) : owner_(owner), setup_(setup) {}
        int Run(engine::CChunkFeed& feed) override {
            engine::PumpChunk chunk;
            if (setup_.dao) {
                while (feed.Next(-1, chunk)) Keep(chunk, feed);
            } else {
                for (size_t t = 0; t < setup_.tracks.size(); ++t) {
                    while (feed.Next(static_cast<int>(t), chunk)) {
                        if (chunk.track != t) return 1;  // a chunk of another track
                        Keep(chunk, feed);
                    }
                }
            }
            // An aborted feed ends the sequence with 3, otherwise 0, whichever of the two loops
            // ran.
            return feed.Aborted() ? 3 : 0;
        }

    private:
        // Both copies are made before Release, so no byte is read from a buffer after it has been
        // handed back to the feed.
        void Keep(engine::PumpChunk& chunk, engine::CChunkFeed& feed) {
            auto& track = owner_.tracks.at(chunk.track);
            track.insert(track.end(), chunk.data, chunk.data + chunk.length);
            owner_.stream.insert(owner_.stream.end(), chunk.data, chunk.data + chunk.length);
            feed.Release(chunk);
        }
        CKeepingRecorder& owner_;
        // Held by value, so the track count used by Run does not depend on the caller's setup
        // object living on.
        engine::WriteSequenceSetup setup_;
    };
};

// FileTrack and BlankTrack each append their expected bytes to expected_ when called, so expected_
// lines up with a track list only if the list is built in one go and expected_ was cleared first.
class WritePumpTest : public ::testing::Test {
protected:
    // Clears any verify handler so that none carries over into the next test.
    void TearDown() override { engine::SetVerifyHandler(nullptr); }
    // Writes sectors × block bytes to a file named by the seed, so seeds must differ within one
    // list. For seed 1, byte 0 is 57 and byte 1 is 68. Without the i / 997 term the pattern would
    // repeat every 256 bytes, and data moved by a multiple of 256 would still compare equal.
    std::shared_ptr<CTrackDescriptor> FileTrack(int32_t sectors, int seed, int block) {
        std::vector<uint8_t> bytes(static_cast<size_t>(sectors) * block);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 11 + seed * 57 + i / 997) & 0xFF);
        const auto path = dir_ / ("t" + std::to_string(seed));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        expected_.push_back(bytes);
        auto t = std::make_shared<CTrackDescriptor>();
        t->sourceKind = engine::kSourceKindFile;
        // A 2352-byte block gives track type 0; every other block size gives 1.
        t->trackType = block == 2352 ? 0 : 1;
        t->blockSize = block;
        t->length = sectors;
        t->filePath = path.string();
        return t;
    }
    // Nothing is written to disk: the expected bytes are zeros in 2352-byte sectors, e.g. 300
    // sectors give 705,600 zero bytes.
    std::shared_ptr<CTrackDescriptor> BlankTrack(int32_t sectors) {
        expected_.emplace_back(static_cast<size_t>(sectors) * 2352, 0);
        auto t = std::make_shared<CTrackDescriptor>();
        t->sourceKind = engine::kSourceKindBlank;
        t->length = sectors;
        return t;
    }

    // Declared before dir_, since members are initialized in declaration order and dir_ reads
    // scratch_.Path().
    const test_files::ScratchDir scratch_;
    const fs::path dir_ = scratch_.Path();
    std::vector<std::vector<uint8_t>> expected_;
};

TEST_F(WritePumpTest, EveryByteArrivesInOrderWhateverThePoolAndThreshold) {
    struct Case {
        bool dao;
        uint8_t custom;
        int32_t size_code;
        int32_t count;
        int32_t threshold;
    };
    // The two groups use the same seven tracks, which is more than the three sources that run
    // ahead. Case one of each group leaves custom buffering off. The other cases range from five
    // buffers, the fewest the next test allows, to thresholds of 0, 30, 60 and 100.
    const Case cases[] = {
        {false, 0, 2, 80, 100}, {false, 1, 0, 5, 100}, {false, 1, 2, 7, 0},  {false, 1, 1, 5, 60},
        {true, 0, 2, 80, 100},  {true, 1, 0, 5, 100},  {true, 1, 2, 9, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dao) + " " + std::to_string(c.size_code) + " " + std::to_string(c.count) +
                     " " + std::to_string(c.threshold));
        // The fixture lives across all cases, so the bytes of the previous case must go before the
        // new tracks add theirs.
        expected_.clear();
        engine::CCDRJob job;
        job.writerUnit = devices::CSCSIAddress(0, 0, 0, 0);
        job.discAtOnce = c.dao ? 1 : 0;
        job.customBuffering = c.custom;
        job.bufferSizeCode = c.size_code;
        job.bufferCount = c.count;
        job.startThreshold = c.threshold;
        // In total 3036 sectors, with blank tracks at positions 2 and 5. The third track has
        // 2048-byte blocks only in Track-At-Once; in Disc-At-Once it uses 2352, like the rest of
        // the one stream.
        std::vector<std::shared_ptr<CTrackDescriptor>> list = {
            FileTrack(301, 1, 2352), BlankTrack(300), FileTrack(450, 2, c.dao ? 2352 : 2048), FileTrack(333, 3, 2352),
            BlankTrack(150), FileTrack(1200, 4, 2352), FileTrack(302, 5, 2352)};
        (c.dao ? job.daoTracks : job.taoTracks) = list;
        auto recorder = std::make_shared<CKeepingRecorder>();
        auto window = std::make_shared<engine::CRecordingOpWindow>();
        window->SetAutoClose(true);
        platform::ManualClock clock;
        engine::CWriteOperation op(recorder, window->Factory());
        op.SetClock(&clock);
        op.Run(job);
        ASSERT_EQ(op.Result(), 0);
        ASSERT_EQ(recorder->sequences.load(), 1);
        std::vector<uint8_t> all;
        // The expected stream is all tracks concatenated in list order, blank tracks as zeros.
        for (const auto& e : expected_) all.insert(all.end(), e.begin(), e.end());
        if (c.dao) {
            EXPECT_TRUE(recorder->stream == all);
        } else {
            // Checked with ASSERT first, so the loop below never indexes past the recorded tracks.
            ASSERT_EQ(recorder->tracks.size(), expected_.size());
            for (size_t i = 0; i < expected_.size(); ++i) EXPECT_TRUE(recorder->tracks[i] == expected_[i]) << i;
        }
        EXPECT_EQ(job.daoTracks.size(), c.dao ? list.size() : 0u);  // lead-in and lead-out taken out again
    }
}

// Four buffers are one fewer than the smallest pool the previous test uses. The run fails with
// result 1 before any sequence is created and shows "Out of memory" in the window.
TEST_F(WritePumpTest, APoolOfFewerThanFiveBuffersIsOutOfMemory) {
    engine::CCDRJob job;
    job.customBuffering = 1;
    job.bufferCount = 4;
    job.taoTracks = {BlankTrack(300)};
    auto recorder = std::make_shared<CKeepingRecorder>();
    auto window = std::make_shared<engine::CRecordingOpWindow>();
    window->SetAutoClose(true);
    platform::ManualClock clock;
    engine::CWriteOperation op(recorder, window->Factory());
    op.SetClock(&clock);
    op.Run(job);
    EXPECT_EQ(op.Result(), 1);
    EXPECT_EQ(recorder->sequences.load(), 0);
    bool out_of_memory = false;
    // Searches the whole transcript instead of one fixed line, so other status lines around it do
    // not matter.
    for (const auto& l : window->Transcript()) out_of_memory |= l == "Status Out of memory";
    EXPECT_TRUE(out_of_memory);
}

// A data track built while it is written (source kind 2) starts where the disc says: a blank
// disc at the job's start, a session added to an appendable disc at its next writable address.
// A volume for a blank disc is refused on an appendable one, and an address the drive cannot
// give is no address: nothing is written then.
TEST_F(WritePumpTest, VolumeTrackStartsWhereTheDiscSays) {
    // A volume tree with one file and one virtual folder in its root.
    iso::CVolumeTree tree;
    tree.AddChild(tree.Root(), iso::NodeType::kDiskFile, "EMPTY.TXT");
    tree.AddChild(tree.Root(), iso::NodeType::kVirtualFolder, "DOCS");
    const struct {
        const char* name;
        uint8_t mode;
        engine::RecorderDisc disc;
        std::optional<int32_t> nextWritable;
        int result;
        uint32_t start;      // of the volume written
        const char* status;  // a line the window shows
    } cases[] = {
        {"blank disc", 3, engine::RecorderDisc::kBlank, 0, 0, 0, "Status Operation was successful."},
        {"added session", 0, engine::RecorderDisc::kAppendable, 11400, 0, 11400, "Status Operation was successful."},
        {"blank-disc volume on an appendable disc", 3, engine::RecorderDisc::kAppendable, 11400, 1, 0,
         "Status The disc already holds a session: choose a session importing mode or insert a blank disc"},
        {"no next writable address", 0, engine::RecorderDisc::kAppendable, std::nullopt, 1, 0,
         "Status Error reading next writable sector"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::CCDRJob job;
        job.writerUnit = devices::CSCSIAddress(0, 0, 0, 0);
        job.multisessionMode = c.mode;
        job.volumeId = "PUMPVOL";
        auto track = std::make_shared<CTrackDescriptor>();
        // No length is set here; after a successful run the operation must have filled it with the
        // builder's session size.
        track->sourceKind = engine::kSourceKindIsoVolume;
        track->trackType = 1;
        track->blockSize = 2048;
        job.taoTracks = {track};
        auto recorder = std::make_shared<CKeepingRecorder>();
        recorder->disc = c.disc;
        recorder->nextWritable = c.nextWritable;
        auto window = std::make_shared<engine::CRecordingOpWindow>();
        window->SetAutoClose(true);
        platform::ManualClock clock;
        engine::CWriteOperation op(recorder, window->Factory());
        op.SetClock(&clock);
        op.SetVolumeTree(&tree);
        op.Run(job);
        EXPECT_EQ(op.Result(), c.result);
        const auto lines = window->Transcript();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.status), lines.end());
        // A refused case must not have created a sequence; there are then no bytes to compare.
        if (c.result != 0) {
            EXPECT_EQ(recorder->sequences.load(), 0);
            continue;
        }
        // The expected bytes come from building the same volume separately, with the session start
        // the case expects: 0 on a blank disc, 11400 for the added session.
        iso::CVolumeOptions options = engine::VolumeOptionsFromJob(job);
        options.sessionStart = c.start;
        iso::CSilentReport report;
        iso::CIsoVolume volume(options, tree, report);
        ASSERT_EQ(volume.Plan(), iso::BuildResult::kOk);
        iso::CMemoryOutput expected;
        ASSERT_EQ(volume.Write(expected), iso::BuildResult::kOk);
        ASSERT_EQ(recorder->tracks.size(), 1u);
        EXPECT_TRUE(recorder->tracks[0] == expected.Bytes());
        EXPECT_EQ(track->length, static_cast<int64_t>(volume.SessionSectors()));  // the builder's length
    }
}

}  // namespace
}  // namespace vantrel::testing
