// A paced recorder: its buffer drains at the write speed on the drive's own clock (a test clock
// here, so nothing depends on how fast the machine is). READ BUFFER CAPACITY shows the fill; a
// host that lets the buffer run dry mid-track gets the loss-of-streaming sense, unless the
// drive has under-run protection.
#include <gtest/gtest.h>

#include "tests/emu_mmc/mmc_fixture.h"

namespace vantrel::testing {
namespace {

using Clock = emu::CWritePace::Clock;

// A clock that moves only when the test or the drive's own wait moves it.
struct TestClock {
    Clock::time_point now{};
    emu::CWritePace::Timing Timing() {
        emu::CWritePace::Timing t;
        t.now = [this] { return now; };
        t.wait = [this](Clock::duration d) { now += d; };
        return t;
    }
};

// Bytes in the drive's buffer, from READ BUFFER CAPACITY (length minus free space).
std::uint32_t BufferFill(devices::CSCSIUnit& unit) {
    const Answer a = Send(unit, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
    EXPECT_TRUE(a.Good()) << a;
    return Be32(&a.data[4]) - Be32(&a.data[8]);
}

emu::VirtualDriveProfile PacedRecorder(bool protection) {
    emu::VirtualDriveProfile p = RecorderProfile();
    p.pace = true;
    p.underrun_protection = protection;
    return p;
}

TEST(MmcPacedRecorder, BufferDrainsAtTheWriteSpeedAndRunsDryBehindASlowHost) {
    struct Case {
        const char* name;
        bool protection;
        Clock::duration host_delay;  // the source's time for each 75-sector chunk
        bool underrun;
    };
    // At the default 4x (706 kB/s) 75 sectors (176400 bytes) take the laser 0.25 s.
    const Case cases[] = {
        {"fast source", false, std::chrono::milliseconds(50), false},
        {"slow source", false, std::chrono::milliseconds(400), true},
        {"slow source, under-run protection", true, std::chrono::milliseconds(400), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScratchDir dir;
        TestClock clock;
        auto rig = OpenRig(PacedRecorder(k.protection), MakeBlankDisc(dir / "cdr.vdisc"), clock.Timing());
        auto& unit = *rig.unit;
        ASSERT_TRUE(SelectWriteParameters(unit, 1, false, 0, false, false).Good());
        EXPECT_EQ(BufferFill(unit), 0u);

        ASSERT_TRUE(WriteAudio(unit, 0, 75).Good());
        const std::uint32_t full = BufferFill(unit);
        EXPECT_EQ(full, 75u * 2352);
        clock.now += k.host_delay;
        const std::uint32_t later = BufferFill(unit);
        EXPECT_LT(later, full) << "the buffer drains while the host prepares the next chunk";

        bool underrun = false;
        for (std::int32_t lba = 75; lba < 300 && !underrun; lba += 75) {
            const Answer a = WriteAudio(unit, lba, 75);
            underrun = a.Sense(3, 0x0C, 0x09);
            EXPECT_TRUE(a.Good() || underrun) << a;
            clock.now += k.host_delay;
        }
        EXPECT_EQ(underrun, k.underrun);
    }
}

// A write that finds the buffer full waits for the laser, as a real drive takes its time.
TEST(MmcPacedRecorder, AWriteWaitsForRoomAndSynchronizeCacheEmptiesTheBuffer) {
    ScratchDir dir;
    TestClock clock;
    auto rig = OpenRig(PacedRecorder(false), MakeBlankDisc(dir / "cdr.vdisc"), clock.Timing());
    auto& unit = *rig.unit;
    ASSERT_TRUE(SelectWriteParameters(unit, 1, false, 0, false, false).Good());
    const Clock::time_point start = clock.now;
    // 600 sectors (1.4 MB) into a 1 MB buffer: the drive has to write some first.
    for (std::int32_t lba = 0; lba < 600; lba += 100) ASSERT_TRUE(WriteAudio(unit, lba, 100).Good());
    EXPECT_GT(clock.now, start);
    EXPECT_LE(BufferFill(unit), 1024u * 1024);
    EXPECT_GT(BufferFill(unit), 1024u * 1024 - 100 * 2352);
    ASSERT_TRUE(Send(unit, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    EXPECT_EQ(BufferFill(unit), 0u);
    // 600 sectors at 706 kB/s take very nearly two seconds of the drive's time.
    EXPECT_GE(clock.now - start, std::chrono::milliseconds(1990));
}

}  // namespace
}  // namespace vantrel::testing
