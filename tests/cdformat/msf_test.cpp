// Minutes:seconds:frames arithmetic: absolute times of program-area and lead-in addresses
// both ways, and plain lengths.
#include "cdformat/msf.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vantrel::cdformat {
namespace {

// Each case is traced both ways. LBA 4350 is 4350 + 150 = 4500 frames, which is 01:00:00. Lead-in
// LBA -151 becomes 99:59:74, and -11634 becomes 97:26:66, since -11634 + 450150 = 438516 = 97*4500
// + 26*75 + 66.
TEST(Msf, AbsoluteTimesOfAddresses) {
    struct Case {
        std::int32_t lba;
        int m, s, f;
    };
    // The program area starts at 00:02:00; lead-in addresses count up to 99:59:74 before it.
    const Case cases[] = {
        {-150, 0, 0, 0},   {0, 0, 2, 0},      {74, 0, 2, 74},     {75, 0, 3, 0},
        {4350, 1, 0, 0},   {333000, 74, 2, 0}, {359849, 79, 59, 74}, {404849, 89, 59, 74},
        {-151, 99, 59, 74}, {-11634, 97, 26, 66}, {-11625, 97, 27, 0}, {-12150, 97, 20, 0},
    };
    for (const auto& c : cases) {
        const Msf msf = LbaToAbsoluteMsf(c.lba);
        EXPECT_EQ(msf.minutes, c.m) << c.lba;
        EXPECT_EQ(msf.seconds, c.s) << c.lba;
        EXPECT_EQ(msf.frames, c.f) << c.lba;
        EXPECT_EQ(AbsoluteMsfToLba(msf), c.lba) << c.lba;
    }
}

// Lengths do not wrap at 99 minutes: 450000 frames is 100:00:00, and 4500*80 + 75*3 + 7 splits
// into 80:03:07. A negative count gives 00:00:00.
TEST(Msf, Lengths) {
    struct Case {
        std::int64_t frames;
        int m, s, f;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {74, 0, 0, 74}, {75, 0, 1, 0}, {4499, 0, 59, 74}, {4500, 1, 0, 0},
        {4500 * 80 + 75 * 3 + 7, 80, 3, 7}, {450000, 100, 0, 0}, {-5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Msf msf = FramesToMsf(c.frames);
        EXPECT_EQ(msf.minutes, c.m) << c.frames;
        EXPECT_EQ(msf.seconds, c.s) << c.frames;
        EXPECT_EQ(msf.frames, c.f) << c.frames;
        // Negative lengths are skipped here, since 00:00:00 converts back to 0, not -5.
        if (c.frames >= 0) {
            EXPECT_EQ(MsfToFrames(c.m, c.s, c.f), c.frames) << c.frames;
        }
    }
}

}  // namespace
}  // namespace vantrel::cdformat
