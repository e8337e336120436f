// The system checks' arithmetic and the hard drive check's space question: the file sizes of
// the first run ask for 56 MB; a rate is measured in milliseconds, so a read-back under a
// second neither divides by zero nor rounds to nothing; the speed class thresholds; a folder
// without the space asks its question and creates nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/cdr_job.h"
#include "frame/message_dialog.h"
#include "frame/recording_op_window.h"
#include "ops/drive_check_operation.h"
#include "ops/system_check_rates.h"
#include "platform/clock.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::engine {
namespace {

using std::chrono::milliseconds;

int64_t RequiredMegabytes(const CDriveCheck::FileSizes& sizes) {
    int64_t total = 0;
    for (const int64_t s : sizes) total += s;
    return (total + total / 10) >> 20;
}

TEST(SystemCheckSizes, FirstRunAsksFor56MegabytesAndTheNextDrawsAnew) {
    CDriveCheck::ResetRandom();
    const auto first = CDriveCheck::DrawFileSizes();
    EXPECT_EQ(RequiredMegabytes(first), 56);
    // The classic generator seeded with 1 starts 41, 18467, 6334.
    EXPECT_EQ(first[0], 41);
    EXPECT_EQ(first[1], 18467 + 20480);
    EXPECT_EQ(first[2], 6334 + 153600);
    EXPECT_NE(CDriveCheck::DrawFileSizes(), first);
}

TEST(SystemCheckRates, MeasuredInMillisecondsAndNeverDividedByZero) {
    struct Case {
        int64_t bytes;
        milliseconds elapsed;
        int64_t rate;
    };
    const Case cases[] = {
        {345 * 1024, milliseconds(1000), 345},
        {1024 * 1024, milliseconds(500), 2048},   // under a second: whole seconds would divide by 0
        {1024 * 1024, milliseconds(0), 1024000},  // no time measured at all counts as 1 ms
        {3000 * 1024, milliseconds(1500), 2000},  // whole seconds would make it 3000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(CheckRate(c.bytes, c.elapsed), c.rate);
    }
}

TEST(SystemCheckRates, SpeedClassesOfBothChecks) {
    struct Case {
        int64_t rate;
        const SpeedThresholds* thresholds;
        int factor;
    };
    const Case cases[] = {
        {345, &kHardDriveThresholds, 1},   {344, &kHardDriveThresholds, -1}, {689, &kHardDriveThresholds, 2},
        {1377, &kHardDriveThresholds, 4},  {2064, &kHardDriveThresholds, 0}, {1009, &kCdromThresholds, 4},
        {2064, &kCdromThresholds, 4},      {2065, &kCdromThresholds, 0},     {252, &kCdromThresholds, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(SpeedClass(c.rate, *c.thresholds), c.factor);
    }
}

TEST(HardDriveCheck, TooLittleSpaceAsksAndCreatesNothing) {
    test_files::ScratchDir dir;
    auto window = std::make_shared<CRecordingOpWindow>();
    window->SetAutoClose(true);
    SetVerifyHandler(window->QuestionHandler());
    platform::ManualClock clock;
    CDriveCheck::ResetRandom();
    CDriveCheck check(window->Factory());
    check.SetClock(&clock);
    check.SetFreeSpaceProbe([](const std::string&) { return uint64_t{10} << 20; });
    CCDRJob job;
    job.checkHardDrivePath = dir.Path().string();
    check.Run(job);
    SetVerifyHandler(nullptr);
    EXPECT_EQ(check.Result(), kOpFailure);
    const auto t = window->Transcript();
    const std::string ask =
        "Ask Insufficient hard drive space...|This test will require 56MB of free space.  The specified hard drive "
        "only has 10MB of space.|It is recommended that you restart the test using a different hard drive that has "
        "sufficient space.";
    bool asked = false, said = false;
    for (const auto& line : t) {
        asked = asked || line.rfind(ask, 0) == 0;
        said = said || line == "Status Insufficient space on specified hard drive.";
    }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(said);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
}  // namespace vantrel::engine
