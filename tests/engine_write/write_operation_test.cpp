// The writing operation against the virtual MMC recorder through real command blocks:
// Track-At-Once and Disc-At-Once writes read back from the disc file, the simulation policy,
// copies and the blank-disc wait, the speed fallback after an injected under-run, aborts and
// the failures before writing.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "frame/cdr_job.h"
#include "ops/unit_write_recorder.h"
#include "ops/write_operation.h"
#include "ops/write_records.h"
#include "emu/virtual_jukebox.h"
#include "tests/engine_write/write_fixture.h"

namespace vantrel::testing {
namespace {

using engine::CTrackDescriptor;

// Builds the same bytes for a given length and seed every time, so a test can rebuild what it
// wrote and compare it with what the disc reads back. Byte i is (7i + 3·(i>>9) + 31·seed) mod 256.
// For seed 1, byte 0 is 31 and byte 512 is (3584 + 3 + 31) mod 256 = 34. The i>>9 term shifts the
// pattern every 512 bytes, and the seed term keeps tracks with different seeds from matching each
// other.
std::vector<uint8_t> Pattern(size_t bytes, int seed) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>((i * 7 + (i >> 9) * 3 + seed * 31) & 0xFF);
    return out;
}

// Helpers that build tracks and jobs on top of WriteFixture, which provides dir_, window_, clock_,
// the bus and the disc files.
class WriteOperationTest : public WriteFixture {
protected:
    // Writes sectors × block bytes of Pattern to dir_/track<seed>.bin and returns a file track
    // that points at it. Type 0 means 2352-byte sectors and any other type means 2048. For
    // example, 300 sectors of type 0 is 705,600 bytes. The file name depends only on the seed, so
    // two tracks with the same seed in one test would share one file.
    std::shared_ptr<CTrackDescriptor> FileTrack(int32_t sectors, int seed, int type = 0) {
        const int block = type == 0 ? 2352 : 2048;
        const auto path = dir_ / ("track" + std::to_string(seed) + ".bin");
        const auto bytes = Pattern(static_cast<size_t>(sectors) * block, seed);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        auto t = std::make_shared<CTrackDescriptor>();
        t->sourceKind = engine::kSourceKindFile;
        t->trackType = type;
        t->blockSize = block;
        t->length = sectors;
        t->sizeInBytes = static_cast<int64_t>(bytes.size());
        t->filePath = path.string();
        return t;
    }
    // Only the kind and the length are set. The first test expects such a track to read back from
    // the disc as zeros.
    static std::shared_ptr<CTrackDescriptor> BlankTrack(int32_t sectors) {
        auto t = std::make_shared<CTrackDescriptor>();
        t->sourceKind = engine::kSourceKindBlank;
        t->length = sectors;
        return t;
    }
    // Sets the defaults every test starts from; tests override single fields afterwards. Unit
    // (0,0,0,0) is the recorder the bus installs. With finalizeType 2 the first test expects an
    // appendable disc, while tests that set 0 expect a closed one.
    void PrepareJob(engine::CCDRJob& job) {
        job.writerUnit = devices::CSCSIAddress(0, 0, 0, 0);
        job.continueAfterReadErrors = 1;
        job.finalizeType = 2;
        job.tocType = 4;
        job.copies = 1;
        job.ejectAfterWriting = 0;
    }
    // Disc-At-Once items of tracks laid end to end, each with a 150-sector index 0 except the
    // ones listed without a gap.
    static void DaoItems(engine::CCDRJob& job, const std::vector<int32_t>& lengths, const std::vector<int32_t>& gaps) {
        // The first track starts at -150, so the first source sector lands in the lead-in pregap.
        // For lengths {450, 300} and gaps {150, 0}: track 1 starts at -150, index 0 runs 150
        // sectors from offset 0, index 1 runs 300 sectors from offset 150, and the end mark is at
        // 450. Then start becomes 300. Track 2 gets an index 0 of length 0 and an index 1 of 300
        // sectors from offset 0.
        int32_t start = -150;
        for (size_t i = 0; i < lengths.size(); ++i) {
            const int n = static_cast<int>(i) + 1;
            // Captures n and job by reference, so every item added in this pass of the loop
            // carries the current track number.
            auto add = [&](int kind, int32_t s, int32_t len, int index) {
                auto item = std::make_shared<engine::CLayoutItem>();
                item->kind = kind;
                item->start = s;
                item->length = len;
                item->trackNumber = n;
                item->indexNumber = index;
                job.layoutItems.push_back(item);
            };
            add(engine::kItemTrackStart, start, lengths[i], 0);
            add(engine::kItemIndexMark, 0, gaps[i], 0);
            add(engine::kItemIndexMark, gaps[i], lengths[i] - gaps[i], 1);
            add(engine::kItemTrackEnd, lengths[i], 0, 0);
            start += lengths[i];
        }
        // Each track contributes four items, so two tracks give a count of 8.
        job.layoutCount = static_cast<int32_t>(job.layoutItems.size());
    }
    // Each call builds a new operation with no recorder, which is the same as the virtual case of
    // the settle test. It uses the fixture's clock so that waits can be measured. The results the
    // tests expect are 0 for success, 1 for failure, and 3 for an abort or for running out of
    // blank discs.
    int Run(engine::CCDRJob& job) {
        engine::CWriteOperation op(nullptr, window_->Factory());
        op.SetClock(&clock_);
        op.Run(job);
        return op.Result();
    }
};

// A file track of 300 sectors and a blank track of 450, written Track-At-Once with one copy.
TEST_F(WriteOperationTest, TrackAtOnceWritesEveryTrackAndTheDiscReadsBack) {
    const auto disc_path = NewBlankDisc("disc.vdisc");
    InstallBus(disc_path);
    engine::CCDRJob job;
    PrepareJob(job);
    auto first = FileTrack(300, 1);
    job.taoTracks = {first, BlankTrack(450)};
    // 750 sectors (1.7 MB) is less than the 5 MB pool: the end of the data must open the
    // start threshold, or the write would wait for ever.
    ASSERT_EQ(Run(job), 0) << TranscriptText();
    EXPECT_TRUE(Has("Status Operation was successful."));
    EXPECT_FALSE(Has("Status Error - operation was not successful."));
    EXPECT_TRUE(Has("Text 3 Writing track 1"));
    EXPECT_TRUE(Has("Text 3 Writing track 2"));
    EXPECT_EQ(window_->Description().bars[2], std::nullopt);  // one copy: no copies bar

    auto disc = OpenDisc(disc_path);
    ASSERT_TRUE(disc);
    const auto tracks = disc->Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    // Track-At-Once tracks have no pregap before sector 0, so the first track begins at sector 0.
    EXPECT_EQ(tracks[0].start, 0);
    EXPECT_EQ(tracks[0].length, 300);
    EXPECT_EQ(tracks[1].length, 450);
    EXPECT_EQ(disc->State(), emu::DiscState::kAppendable);  // "Close this session"
    EXPECT_EQ(MainBytes(*disc, 0, 300), Pattern(300 * 2352, 1));
    // Only the first two sectors of the blank track are compared.
    EXPECT_EQ(MainBytes(*disc, tracks[1].start, 2), std::vector<uint8_t>(2 * 2352, 0));
}

// The recorder of the virtual bus, standing in for a real drive: everything is passed on to
// the unit recorder except that it asks for the settle time of a real drive.
class CRealDriveStandIn final : public engine::CWriteRecorder {
public:
    int Open(const devices::CSCSIAddress& address) override { return unit_->Open(address); }
    void Close() override { unit_->Close(); }
    int CapabilityFlags() override { return unit_->CapabilityFlags(); }
    bool TestUnitReady() override { return unit_->TestUnitReady(); }
    engine::RecorderDisc DiscState() override { return unit_->DiscState(); }
    int64_t WritableCapacity() override { return unit_->WritableCapacity(); }
    int SpeedFactorFor(int factor) override { return unit_->SpeedFactorFor(factor); }
    int SetWriteSpeed(int factor) override { return unit_->SetWriteSpeed(factor); }
    void Reset() override { unit_->Reset(); }
    void Reload() override { unit_->Reload(); }
    void Eject() override { unit_->Eject(); }
    int AudioByteOrder(bool dao) override { return unit_->AudioByteOrder(dao); }
    int CheckLayout(engine::WriteSequenceSetup& setup) override { return unit_->CheckLayout(setup); }
    std::unique_ptr<engine::CWriteSequence> CreateSequence(const engine::WriteSequenceSetup& setup) override {
        return unit_->CreateSequence(setup);
    }

private:
    std::shared_ptr<engine::CWriteRecorder> unit_ = engine::CreateUnitWriteRecorder();
};

// A real recorder gets 5 seconds to settle after a successful write; the recorder of the
// virtual bus says it needs none, so no front end waits for it.
TEST_F(WriteOperationTest, SettleWaitAfterASuccessfulWriteOnlyForRealRecorders) {
    for (const bool real : {true, false}) {
        SCOPED_TRACE(real);
        InstallBus(NewBlankDisc(real ? "real.vdisc" : "virtual.vdisc"));
        engine::CCDRJob job;
        PrepareJob(job);
        job.taoTracks = {FileTrack(300, 1)};
        engine::CWriteOperation op(real ? std::make_shared<CRealDriveStandIn>() : nullptr, window_->Factory());
        op.SetClock(&clock_);
        const auto before = clock_.Now();
        op.Run(job);
        ASSERT_EQ(op.Result(), 0) << TranscriptText();
        EXPECT_EQ(clock_.Now() - before >= std::chrono::seconds(5), real);
    }
    // Asks the unit recorder directly after opening it, so the answer does not depend on the write
    // operation.
    auto unit = engine::CreateUnitWriteRecorder();
    ASSERT_EQ(unit->Open(devices::CSCSIAddress(0, 0, 0, 0)), engine::CWriteRecorder::kOpened);
    EXPECT_FALSE(unit->NeedsSettleTime());
    unit->Close();
}

TEST_F(WriteOperationTest, DiscAtOnceWritesTheLayoutFromMinus150) {
    const auto disc_path = NewBlankDisc("disc.vdisc");
    InstallBus(disc_path);
    engine::CCDRJob job;
    PrepareJob(job);
    // Disc-At-Once with finalizeType 0, which the test expects to leave the disc closed.
    job.discAtOnce = 1;
    job.finalizeType = 0;
    // Sources: 450 sectors (track 1 with its 150-sector gap), then 300 (track 2, no gap).
    job.daoTracks = {FileTrack(450, 3), FileTrack(300, 4)};
    DaoItems(job, {450, 300}, {150, 0});
    ASSERT_EQ(Run(job), 0) << TranscriptText();
    EXPECT_TRUE(Has("Text 3 Writing track 1 of 2"));
    EXPECT_TRUE(Has("Text 3 Writing track 2 of 2"));

    auto disc = OpenDisc(disc_path);
    ASSERT_TRUE(disc);
    const auto tracks = disc->Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    // Track 1 keeps its 150-sector gap from -150, and its length of 300 counts only index 1: 450 −
    // 150.
    EXPECT_EQ(tracks[0].pregapStart, -150);
    EXPECT_EQ(tracks[0].start, 0);
    EXPECT_EQ(tracks[0].length, 300);
    EXPECT_EQ(tracks[1].start, 300);
    // Track 2 has no gap, so its pregap start equals its start at 300.
    EXPECT_EQ(tracks[1].pregapStart, 300);
    EXPECT_EQ(tracks[1].length, 300);
    // The first source's sectors start at -150: its 151st sector is the disc's sector 0.
    const auto source1 = Pattern(450 * 2352, 3);
    EXPECT_EQ(MainBytes(*disc, 0, 300), std::vector<uint8_t>(source1.begin() + 150 * 2352, source1.end()));
    EXPECT_EQ(MainBytes(*disc, 300, 300), Pattern(300 * 2352, 4));
    EXPECT_EQ(disc->State(), emu::DiscState::kClosed);
}

TEST_F(WriteOperationTest, SimulationThenRealWriteOnTheSameDiscWithoutAPrompt) {
    const auto disc_path = NewBlankDisc("disc.vdisc");
    InstallBus(disc_path);
    engine::CCDRJob job;
    PrepareJob(job);
    job.simulate = 1;
    job.realAfterSimulation = 1;
    job.taoTracks = {FileTrack(300, 5)};
    // Keeps the disc in the recorder between the simulated pass and the real pass, so the real
    // pass finds the same disc.
    KeepDiscOnTray(disc_path);
    ASSERT_EQ(Run(job), 0) << TranscriptText();
    EXPECT_TRUE(Has("Status Simulated write mode enabled"));
    EXPECT_TRUE(Has("Status Performing real write operation"));
    // One "Writing track 1" line comes from the simulated pass and one from the real pass.
    EXPECT_EQ(Count("Text 3 Writing track 1"), 2);
    // rfind(…, 0) equal to 0 means the line begins with "Ask ". No such line may appear, because
    // no prompt should come between the two passes.
    for (const auto& line : window_->Transcript()) EXPECT_NE(line.rfind("Ask ", 0), 0u) << line;
    // The operation clears simulate once it moves on to the real write.
    EXPECT_EQ(job.simulate, 0);
    auto disc = OpenDisc(disc_path);
    ASSERT_EQ(disc->Tracks().size(), 1u);
    EXPECT_EQ(MainBytes(*disc, 0, 300), Pattern(300 * 2352, 5));
}

TEST_F(WriteOperationTest, SimulationAloneLeavesTheDiscBlank) {
    const auto disc_path = NewBlankDisc("disc.vdisc");
    InstallBus(disc_path);
    engine::CCDRJob job;
    PrepareJob(job);
    job.simulate = 1;
    job.taoTracks = {FileTrack(300, 6)};
    KeepDiscOnTray(disc_path);
    ASSERT_EQ(Run(job), 0) << TranscriptText();
    EXPECT_FALSE(Has("Status Performing real write operation"));
    auto disc = OpenDisc(disc_path);
    // A simulation writes nothing, so the disc has no tracks and stays blank.
    EXPECT_TRUE(disc->Tracks().empty());
    EXPECT_EQ(disc->State(), emu::DiscState::kBlank);
}

TEST_F(WriteOperationTest, TwoCopiesPromptForTheSecondBlankDisc) {
    const auto first_disc = NewBlankDisc("first.vdisc");
    const auto second_disc = NewBlankDisc("second.vdisc");
    InstallBus(first_disc);
    int asked = 0;
    // The prompt for the second copy inserts the second blank disc and then answers yes. It must
    // be asked only once, because the first copy uses the disc already installed.
    engine::SetVerifyHandler([&](const engine::VerifyRequest& r) {
        ++asked;
        EXPECT_EQ(r.caption, "Insert disc");
        EXPECT_EQ(r.line1, "Please insert a blank CD-R disc");
        EXPECT_EQ(r.line2, "into the selected drive.");
        RecorderMedia().InsertDisc(second_disc, true);
        return true;
    });
    engine::CCDRJob job;
    PrepareJob(job);
    job.copies = 2;
    // The first disc is ejected after writing, which leaves room for the one the handler inserts.
    job.ejectAfterWriting = 1;
    job.taoTracks = {FileTrack(300, 7)};
    ASSERT_EQ(Run(job), 0) << TranscriptText();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window_->Description().bars[2], std::optional<std::string>("Copies:"));
    // The copies bar counts 1 of 2 and then 2 of 2.
    EXPECT_TRUE(Has("Progress 3 1 2 between=of"));
    EXPECT_TRUE(Has("Progress 3 2 2 between=of"));
    for (const auto& path : {first_disc, second_disc}) {
        auto disc = OpenDisc(path);
        ASSERT_EQ(disc->Tracks().size(), 1u) << path;
        EXPECT_EQ(MainBytes(*disc, 0, 300), Pattern(300 * 2352, 7));
    }
}

TEST_F(WriteOperationTest, ADiscAlreadyWrittenIsNotTakenForTheNextCopy) {
    const auto disc_path = NewBlankDisc("disc.vdisc");
    InstallBus(disc_path);
    int asked = 0;
    // Answers every prompt with no, so the disc still on the tray is all the second copy can get.
    engine::SetVerifyHandler([&](const engine::VerifyRequest&) {
        ++asked;
        return false;  // "Abort"
    });
    engine::CCDRJob job;
    PrepareJob(job);
    job.copies = 2;
    job.ejectAfterWriting = 0;
    // ejectAfterWriting 0 keeps the closed first-copy disc in the recorder for the second copy to
    // find.
    job.finalizeType = 0;  // the first copy closes the disc
    job.taoTracks = {FileTrack(300, 8)};
    // The second copy fails for want of a disc it can take, and says so.
    EXPECT_EQ(Run(job), 1) << TranscriptText();
    EXPECT_EQ(asked, 1);
    // The closed disc is refused with its own message and a count of the copies done, rather than
    // the abort message.
    EXPECT_TRUE(Has("Status The disc in the recorder is closed: nothing more can be written to it."));
    EXPECT_TRUE(Has("Status Copies written: 1 of 2."));
    EXPECT_FALSE(Has("Status Operation aborted by user"));
    EXPECT_TRUE(Has("Status Error - operation was not successful."));
    auto disc = OpenDisc(disc_path);
    EXPECT_EQ(disc->Tracks().size(), 1u);
}

// With the jukebox on, blank discs come from its slots instead of a prompt, one per copy and
// attempt, and go back after each; its failures end the write with their messages.
TEST_F(WriteOperationTest, JukeboxFeedsBlankDiscsAndTakesThemBack) {
    // One row per jukebox setup: whether a client exists, whether its slot folder exists, how many
    // blank discs are in the slots, copies, whether a simulation goes first, the expected result,
    // a status line that must appear, and how many discs should end up with a track.
    struct Case {
        const char* name;
        bool client;
        bool folder;
        int blanks;
        int copies;
        bool simulate_first;
        int result;
        const char* status;
        int written;
    };
    // Running out of blank discs on the second copy ends with result 3, not the failure result 1.
    // The simulation row writes one disc, in the real pass only.
    const Case cases[] = {
        {"no client", false, true, 1, 1, false, 1, "Status Error connecting to JukeBox server", 0},
        {"no slot folder", true, false, 0, 1, false, 1, "Status Error connecting to JukeBox server", 0},
        {"two copies from three slots", true, true, 3, 2, false, 0, "Status Operation was successful.", 2},
        {"the second copy finds no blank disc", true, true, 1, 2, false, 3, "Status No blank discs available", 1},
        {"a simulation gives its disc back blank", true, true, 1, 1, true, 0, "Status Performing real write operation", 1},
    };
    int case_number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own slot folder, slots0 to slots4. When folder is false the folder is
        // never created and no discs are made.
        const auto slots = dir_ / ("slots" + std::to_string(case_number++));
        if (c.folder) fs::create_directories(slots);
        std::vector<fs::path> discs;
        for (int i = 0; i < c.blanks; ++i) {
            // The blank discs are named a.vdisc, b.vdisc and so on inside the case's slot folder.
            discs.push_back(NewBlankDisc(slots.filename().string() + "/" + std::string(1, char('a' + i)) + ".vdisc"));
        }
        InstallBus(fs::path());  // the recorder's tray is empty
        // A new window for each case, so Has and Count only see this case's transcript.
        window_ = std::make_shared<engine::CRecordingOpWindow>();
        window_->SetAutoClose(true);
        // Any prompt fails the test, because with the jukebox on, discs must come from the slots.
        engine::SetVerifyHandler([](const engine::VerifyRequest& r) {
            ADD_FAILURE() << "asked for a disc: " << r.caption;
            return false;
        });
        engine::CCDRJob job;
        PrepareJob(job);
        job.copies = static_cast<uint8_t>(c.copies);
        job.finalizeType = 0;
        job.useJukebox = 1;
        if (c.simulate_first) {
            job.simulate = 1;
            job.realAfterSimulation = 1;
        }
        // The client works on the fixture's bus and this case's slots. The "no client" row leaves
        // jukeboxClient unset.
        if (c.client) job.jukeboxClient = std::make_shared<emu::CVirtualJukebox>(bus_, slots);
        job.taoTracks = {FileTrack(300, 21)};
        EXPECT_EQ(Run(job), c.result) << TranscriptText();
        EXPECT_TRUE(Has(c.status)) << TranscriptText();
        // Running out of blank discs is not reported with the general failure line.
        if (c.result == 3) {
            EXPECT_FALSE(Has("Status Error - operation was not successful."));
        }
        int written = 0;
        for (const auto& path : discs) {
            auto disc = OpenDisc(path);
            ASSERT_TRUE(disc) << path;
            // Only discs with a track count as written, and each must hold the pattern with seed
            // 21.
            if (disc->Tracks().empty()) continue;
            ++written;
            EXPECT_EQ(MainBytes(*disc, 0, 300), Pattern(300 * 2352, 21)) << path;
        }
        EXPECT_EQ(written, c.written);
        // Every disc taken from a slot must have gone back, leaving the tray empty.
        EXPECT_FALSE(RecorderMedia().HasDisc()) << "every disc went back";
        // Clears the handler that fails on prompts, so the next case installs its own.
        engine::SetVerifyHandler(nullptr);
    }
}

TEST_F(WriteOperationTest, UnderrunInSimulationRetriesAtTheNextSlowerSpeed) {
    const auto disc_path = NewBlankDisc("disc.vdisc");
    // Injects a fault on opcode 0x2A, the MMC WRITE(10) command. times=1 makes it fire once; the
    // next test uses times=2 and sees two under-runs.
    InstallBus(disc_path, {"2a 03/0c/09 after=1 times=1"});
    engine::CCDRJob job;
    PrepareJob(job);
    job.simulate = 1;
    // slowerAfterFailure together with a simulation allows a retry. NextSlowerSpeed(2) is 1, which
    // SpeedName shows as "1X".
    job.slowerAfterFailure = 1;
    job.writeSpeed = 2;
    job.taoTracks = {FileTrack(600, 9)};
    KeepDiscOnTray(disc_path);
    EXPECT_EQ(Run(job), 0) << TranscriptText();
    EXPECT_TRUE(Has("Status Buffer under-run during write operation"));
    EXPECT_TRUE(Has("Status Retrying write operation at slower speed:  1X"));
    // The retry speed is written back into the job.
    EXPECT_EQ(job.writeSpeed, 1);
}

TEST_F(WriteOperationTest, ASecondUnderrunAtOneXEndsWithFailureAndTheHelpTopic) {
    const auto disc_path = NewBlankDisc("disc.vdisc");
    // The fault fires twice: once at 2X and again at 1X. NextSlowerSpeed(1) stays 1, so there is
    // no slower speed to try, and the write fails with help topic 1.
    InstallBus(disc_path, {"2a 03/0c/09 after=1 times=2"});
    engine::CCDRJob job;
    PrepareJob(job);
    job.simulate = 1;
    job.slowerAfterFailure = 1;
    job.writeSpeed = 2;
    job.taoTracks = {FileTrack(600, 10)};
    KeepDiscOnTray(disc_path);
    EXPECT_EQ(Run(job), 1) << TranscriptText();
    EXPECT_EQ(Count("Status Buffer under-run during write operation"), 2);
    EXPECT_TRUE(Has("Help 1"));
    EXPECT_TRUE(Has("Status Error - operation was not successful."));
}

TEST_F(WriteOperationTest, InjectedUnderrunOfARealWriteIsAFailure) {
    const auto disc_path = NewBlankDisc("disc.vdisc");
    // This is a real write with slowerAfterFailure left off, so a single injected fault on
    // WRITE(10) ends the write as a failure instead of starting a retry.
    InstallBus(disc_path, {"2a 05/64/00 after=2 times=1"});
    engine::CCDRJob job;
    PrepareJob(job);
    job.taoTracks = {FileTrack(600, 11)};
    EXPECT_EQ(Run(job), 1) << TranscriptText();
    EXPECT_TRUE(Has("Status Buffer under-run during write operation"));
    EXPECT_TRUE(Has("Help 1"));
    EXPECT_FALSE(Has("Status Operation was successful."));
}

TEST_F(WriteOperationTest, AbortDuringThePumpEndsWithoutTheFailureVerdict) {
    const auto disc_path = NewBlankDisc("disc.vdisc");
    // The recorder keeps the write of LBA 1500 until the user has pressed Abort, so the abort
    // lands in the middle of the track however fast the machine is. The bus's answer bound
    // only ends a hold that is never released.
    InstallBus(disc_path, {}, std::chrono::seconds(30));
    // Holds the WRITE(10) command that addresses LBA 1500, once, behind a gate that the user
    // thread controls.
    emu::FaultRule hold_write;
    hold_write.opcode = 0x2A;
    hold_write.lba = 1500;
    hold_write.times = 1;
    hold_write.hold = std::make_shared<emu::HoldGate>();
    bus_->Drive(0, 0, 0)->AddFault(hold_write);
    bool held = false;
    // Waits up to 60 seconds for the write to reach the gate. It presses Abort only if the write
    // arrived, and then opens the gate so the held write can finish.
    std::thread user([&] {
        held = hold_write.hold->WaitHeld(std::chrono::seconds(60));
        if (held) window_->PressAbort();
        hold_write.hold->Open();
    });
    engine::CCDRJob job;
    PrepareJob(job);
    // With 3000 sectors starting at sector 0, LBA 1500 falls in the middle of the track.
    job.taoTracks = {FileTrack(3000, 12)};
    const int result = Run(job);
    hold_write.hold->Open();  // ends the user's wait when the write never came
    // Joined only after both opens, so the thread can never be left waiting on the gate.
    user.join();
    EXPECT_TRUE(held) << "the write of LBA 1500 never reached the recorder";
    // An abort gives result 3 and reports neither success nor failure.
    EXPECT_EQ(result, 3) << TranscriptText();
    EXPECT_TRUE(Has("Status Operation aborted by user"));
    EXPECT_FALSE(Has("Status Error - operation was not successful."));
    EXPECT_FALSE(Has("Status Operation was successful."));
}

TEST_F(WriteOperationTest, ReadErrorsBecomeZerosOnlyWhenContinuingIsOn) {
    // Runs with continuing on (1) first and then off (0), each on its own disc file.
    for (const uint8_t continuing : {1, 0}) {
        SCOPED_TRACE(int(continuing));
        const auto disc_path = NewBlankDisc("disc" + std::to_string(continuing) + ".vdisc");
        InstallBus(disc_path);
        // A new window for each pass, so the second pass cannot match lines left over from the
        // first.
        window_ = std::make_shared<engine::CRecordingOpWindow>();
        window_->SetAutoClose(true);
        engine::CCDRJob job;
        PrepareJob(job);
        job.continueAfterReadErrors = continuing;
        // A folder opens but every read of it fails.
        auto unreadable = FileTrack(300, 13);
        // Points the track at dir_ itself. The track's length and size still describe 300 sectors.
        unreadable->filePath = dir_.string();
        job.taoTracks = {unreadable};
        const int result = Run(job);
        EXPECT_TRUE(Has("Status Error reading from source")) << TranscriptText();
        if (continuing) {
            // The zeros go on the disc, but the write says how many and is no success.
            EXPECT_EQ(result, 1) << TranscriptText();
            // With continuing on, all 300 sectors become zeros on the disc, and the count is
            // reported with the failure.
            EXPECT_TRUE(Has("Status 300 sectors were written as zeros after source read errors")) << TranscriptText();
            EXPECT_TRUE(Has("Status Error - operation was not successful."));
            EXPECT_FALSE(Has("Status Operation was successful."));
            auto disc = OpenDisc(disc_path);
            ASSERT_EQ(disc->Tracks().size(), 1u);
            EXPECT_EQ(MainBytes(*disc, 0, 300), std::vector<uint8_t>(300 * 2352, 0));
        } else {
            // With continuing off, the same read error also ends in result 1.
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(Has("Status Error - operation was not successful."));
        }
    }
}

TEST_F(WriteOperationTest, UnitsThatCannotWriteEndBeforeAnyPrompt) {
    const auto disc_path = NewBlankDisc("disc.vdisc");
    InstallBus(disc_path);
    struct Case {
        devices::CSCSIAddress unit;
        const char* status;
    };
    // Unit (0,0,1,0) is not a recorder, and nothing can be opened at unit (0,0,6,0). Both fail
    // with result 1 and their own status line.
    const Case cases[] = {
        {devices::CSCSIAddress(0, 0, 1, 0), "Status Unit is not a CD-R or CD-RW drive"},
        {devices::CSCSIAddress(0, 0, 6, 0), "Status Cannot open CD-R drive"},
    };
    for (const auto& c : cases) {
        window_ = std::make_shared<engine::CRecordingOpWindow>();
        window_->SetAutoClose(true);
        engine::CCDRJob job;
        PrepareJob(job);
        job.writerUnit = c.unit;
        // A blank track, so no source file is needed before the unit check fails.
        job.taoTracks = {BlankTrack(300)};
        EXPECT_EQ(Run(job), 1) << c.status;
        EXPECT_TRUE(Has(c.status)) << TranscriptText();
        EXPECT_TRUE(Has("Status Error - operation was not successful."));
    }
}

TEST(WriteSpeedPolicy, NextSlowerSpeedStepsDownToWhatDrivesOffer) {
    // Pairs of a speed and its next slower speed: 16, 12 and 10 step to 8, then 8→6→4→2→1, 3 steps
    // to 2, and 1 stays at 1. A speed of 0 is named "maximum".
    const std::pair<int, int> steps[] = {{8, 6}, {6, 4}, {4, 2}, {2, 1}, {1, 1}, {16, 8}, {12, 8}, {3, 2}, {10, 8}};
    for (auto [from, to] : steps) EXPECT_EQ(engine::NextSlowerSpeed(from), to) << from;
    EXPECT_EQ(engine::SpeedName(0), "maximum");
    EXPECT_EQ(engine::SpeedName(1), "1X");
    EXPECT_EQ(engine::SpeedName(8), "8X");
}

}  // namespace
}  // namespace vantrel::testing
