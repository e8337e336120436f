// The erase objects on the virtual CD-RW recorder: the immediate family's wait for a started
// erase is bounded (a blank over before the first look ends normally), the drive reports an
// erase in progress with its progress indicator, the waiting family's background request is
// polled to its end, and a CD-R disc refuses BLANK as a drive does.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devices/scsi_unit.h"
#include "drives/erasers/cd_eraser.h"
#include "emu/disc/virtual_disc.h"
#include "tests/emu_mmc/mmc_fixture.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::testing {
namespace {

using devices::unit_status::kGood;

fs::path NewDisc(const test_files::ScratchDir& dir, emu::DiscKind kind) {
    const fs::path path = dir / "disc.vdisc";
    emu::DiscStatus status;
    EXPECT_NE(emu::VirtualDisc::CreateBlank(path, kind, status), nullptr) << status.message;
    return path;
}

DriveRig Recorder(const fs::path& disc, double seconds_per_minute) {
    emu::VirtualDriveProfile profile = RecorderProfile();
    profile.blank_seconds_per_minute = seconds_per_minute;
    DriveRig rig = OpenRig(profile, disc);
    rig.unit->TestUnitReady();  // past the first unit attention, if any
    return rig;
}

TEST(ImmediateEraser, EndsNormallyWhenTheBlankIsOverBeforeTheFirstPollOrWaitsForAStartedOne) {
    struct Case {
        const char* what;
        double seconds_per_minute;
        bool in_progress_after;  // the drive still erasing when Erase returns
    };
    const Case cases[] = {
        {"a blank over at once never reports itself in progress", 0.0, false},
        {"a long blank is seen started at the first poll", 600.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_files::ScratchDir dir;
        DriveRig rig = Recorder(NewDisc(dir, emu::DiscKind::kCdrw74), c.seconds_per_minute);
        drives::CImmediateEraser eraser(*rig.unit, false);
        int sleeps = 0;
        eraser.SetSleeper([&](std::chrono::milliseconds) { ++sleeps; });
        ASSERT_EQ(eraser.Erase(0), kGood);
        // Bounded: never more pauses than the start wait allows.
        EXPECT_LE(sleeps, drives::CImmediateEraser::kStartPolls);
        int immediate = 0;
        EXPECT_EQ(eraser.Poll(immediate), c.in_progress_after ? 0 : 1);
        EXPECT_EQ(immediate, 1);
        if (c.in_progress_after) {
            // MMC's "operation in progress", with the progress indicator marked valid.
            EXPECT_EQ(rig.unit->SenseKey(), 2);
            EXPECT_EQ(rig.unit->AscAscq(), 0x0407);
        }
    }
}

TEST(WaitingEraser, BackgroundBlankIsPolledUntilTheDriveAnswers) {
    test_files::ScratchDir dir;
    // 74 minutes at 0.002 s a minute: the BLANK answers after about 150 ms.
    DriveRig rig = Recorder(NewDisc(dir, emu::DiscKind::kCdrw74), 0.002);
    drives::CWaitingEraser eraser(*rig.unit);
    rig.unit->SetBackgroundRequest(true);
    ASSERT_EQ(eraser.Erase(1), devices::unit_status::kPending);
    int immediate = 1, ready = 0;
    for (int poll = 0; poll < 500 && ready == 0; ++poll) {
        ready = eraser.Poll(immediate);
        if (ready == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(immediate, 0);
    EXPECT_EQ(rig.unit->Status(), kGood);
}

TEST(Erasers, CdrDiscRefusesBlankWithIllegalModeAndAnUnknownTypeIsRefused) {
    test_files::ScratchDir dir;
    DriveRig rig = Recorder(NewDisc(dir, emu::DiscKind::kCdr74), 0.0);
    drives::CWaitingEraser eraser(*rig.unit);
    EXPECT_EQ(eraser.Erase(0), devices::unit_status::kCheckCondition);
    EXPECT_EQ(rig.unit->SenseKey(), 5);
    EXPECT_EQ(rig.unit->AscAscq(), 0x6400);
    EXPECT_NE(eraser.Erase(4), kGood);
}

}  // namespace
}  // namespace vantrel::testing
