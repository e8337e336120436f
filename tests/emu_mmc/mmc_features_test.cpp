// GET CONFIGURATION of the virtual MMC drives: the profile list and the current profile follow
// the drive and the disc in it, and the recording features are current only while the disc
// can take a track (what a burning program checks before it writes).
#include <gtest/gtest.h>

#include <optional>

#include "tests/emu_mmc/mmc_fixture.h"

namespace vantrel::testing {
namespace {

// GET CONFIGURATION, all features (RT 0) or only the current ones (RT 1).
Answer GetConfiguration(devices::CSCSIUnit& unit, int rt) {
    return Send(unit, {0x46, static_cast<std::uint8_t>(rt), 0, 0, 0, 0, 0, 0x04, 0x00, 0}, 1024);
}

// The feature descriptors of a reply: code and whether it is current.
std::vector<std::pair<int, bool>> FeaturesOf(const Answer& a) {
    std::vector<std::pair<int, bool>> out;
    const std::size_t end = std::min<std::size_t>(a.data.size(), 4 + Be32(&a.data[0]));
    for (std::size_t at = 8; at + 4 <= end; at += 4 + a.data[at + 3])
        out.emplace_back(static_cast<int>(Be16(&a.data[at])), (a.data[at + 2] & 0x01) != 0);
    return out;
}

std::optional<bool> Feature(const Answer& a, int code) {
    for (const auto& [c, current] : FeaturesOf(a))
        if (c == code) return current;
    return std::nullopt;
}

TEST(MmcFeatures, ProfilesAndRecordingFeaturesFollowDriveAndDisc) {
    ScratchDir dir;
    const fs::path cdr = MakeBlankDisc(dir / "cdr.vdisc", emu::DiscKind::kCdr74);
    const fs::path cdrw = MakeBlankDisc(dir / "cdrw.vdisc", emu::DiscKind::kCdrw74);
    const fs::path pressed = dir / "pressed.vdisc";
    MakePressedDisc(pressed, {{0, 1000}}, {{1, emu::TrackMode::kMode1, false, 0, 1000, 0, 0}});
    struct Case {
        const char* name;
        emu::VirtualDriveProfile drive;
        fs::path disc;
        int current_profile;
        std::vector<int> profiles;
        std::optional<bool> tao_current;  // nullopt: the drive has no Track-At-Once feature
    };
    const Case cases[] = {
        {"recorder, no disc", RecorderProfile(), {}, 0, {0x0A, 0x09, 0x08}, false},
        {"recorder, blank CD-R", RecorderProfile(), cdr, 0x09, {0x0A, 0x09, 0x08}, true},
        {"recorder, blank CD-RW", RecorderProfile(), cdrw, 0x0A, {0x0A, 0x09, 0x08}, true},
        {"recorder, pressed disc", RecorderProfile(), pressed, 0x08, {0x0A, 0x09, 0x08}, false},
        {"reader, pressed disc", ReaderProfile(), pressed, 0x08, {0x08}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = OpenRig(c.drive, c.disc);
        Send(*rig.unit, {0x00, 0, 0, 0, 0, 0});  // takes the disc-change attention, if any
        const Answer all = GetConfiguration(*rig.unit, 0);
        ASSERT_TRUE(all.Good()) << all;
        EXPECT_EQ(static_cast<int>(Be16(&all.data[6])), c.current_profile);
        // Feature 0: the profile list, the current one flagged.
        ASSERT_EQ(Be16(&all.data[8]), 0u);
        std::vector<int> profiles;
        for (std::size_t at = 12; at < 12u + all.data[11]; at += 4) {
            profiles.push_back(static_cast<int>(Be16(&all.data[at])));
            EXPECT_EQ((all.data[at + 2] & 0x01) != 0, profiles.back() == c.current_profile) << profiles.back();
        }
        EXPECT_EQ(profiles, c.profiles);
        EXPECT_EQ(Feature(all, 0x002D), c.tao_current);
        EXPECT_EQ(Feature(all, 0x001E), c.disc.empty() ? std::optional(false) : std::optional(true));  // CD read

        // RT 1 lists only what is current.
        const Answer current = GetConfiguration(*rig.unit, 1);
        ASSERT_TRUE(current.Good()) << current;
        for (const auto& [code, on] : FeaturesOf(current)) EXPECT_TRUE(on) << code;
    }
}

}  // namespace
}  // namespace vantrel::testing
