// A Track-At-Once track ends with SYNCHRONIZE CACHE, as on MMC recorders (programs that write
// track by track send no CLOSE TRACK): the recorder closes it, and the next track starts at the
// next writable address after the pregap, not where the last one ended.
#include <gtest/gtest.h>

#include "tests/emu_mmc/mmc_fixture.h"

namespace vantrel::testing {
namespace {

TEST(MmcTrackAtOnce, SynchronizeCacheClosesTheTrack) {
    ScratchDir dir;
    auto rig = OpenRig(RecorderProfile(), MakeBlankDisc(dir / "cdr.vdisc"));
    auto& unit = *rig.unit;
    ASSERT_TRUE(SelectWriteParameters(unit, 1, false, 0, false, false).Good());
    const std::vector<std::uint8_t> sync = {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0};

    ASSERT_EQ(InvisibleTrack(unit).nwa, 0);
    ASSERT_TRUE(WriteAudio(unit, 0, 25).Good());
    ASSERT_TRUE(WriteAudio(unit, 25, 275).Good());
    ASSERT_TRUE(Send(unit, sync).Good());

    // Track 1 is closed: it cannot be continued, and track 2 comes after a 2-second pregap.
    EXPECT_TRUE(WriteAudio(unit, 300, 1).Sense(5, 0x21, 0x02)) << "invalid write address";
    const Invisible next = InvisibleTrack(unit);
    EXPECT_EQ(next.track, 2);
    ASSERT_EQ(next.nwa, 450);
    ASSERT_TRUE(WriteAudio(unit, 450, 300).Good());
    ASSERT_TRUE(Send(unit, sync).Good());
    ASSERT_TRUE(CloseSession(unit).Good());

    const Answer toc = Send(unit, {0x43, 0, 0, 0, 0, 0, 1, 0, 28, 0}, 28);
    ASSERT_TRUE(toc.Good()) << toc;
    EXPECT_EQ(toc.data[3], 2);  // last track
    EXPECT_EQ(Be32(&toc.data[8]), 0u);
    EXPECT_EQ(Be32(&toc.data[16]), 450u);
    EXPECT_EQ(toc.data[22], 0xAA);
    EXPECT_EQ(Be32(&toc.data[24]), 750u);
}

}  // namespace
}  // namespace vantrel::testing
