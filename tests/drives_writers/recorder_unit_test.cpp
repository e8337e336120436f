// The writer as the program reaches it: a CD-R unit opened on the virtual bus's recorder binds
// the SCSI MMC writer of its drive class next to its reader, the writer asks the bound reader
// for the disc's tracks, and a Track-At-Once write through the unit's own transport lands on
// the disc in the tray.
#include <gtest/gtest.h>

#include "devices/cd_units.h"
#include "drives/cd_drive.h"
#include "drives/track_types.h"
#include "emu/mmc/mmc_media.h"
#include "tests/devices/virtual_bus_fixture.h"
#include "tests/drives_writers/writer_fixture.h"

namespace vantrel::testing {
namespace {

TEST(RecorderUnit, OpensWithItsWriterAndWritesThroughTheBus) {
    ScratchDir dir;
    const fs::path disc_file = MakeBlankDisc(dir / "disc.vdisc");
    emu::VirtualBusConfig config = emu::DefaultVirtualBusConfig();
    ASSERT_FALSE(config.targets.empty());
    config.targets[0].disc = disc_file.string();
    TestBus bus(config, [](const emu::VirtualTargetConfig& t) { return emu::CreateVirtualDrive(t.profile, t.disc); });

    devices::CCDRUnit unit;
    ASSERT_TRUE(unit.OpenByAddress(devices::CSCSIAddress(0, 0, config.targets[0].target, 0)));
    drives::CCDWriter* writer = drives::BoundWriter(unit);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(unit.Reader(), nullptr);
    EXPECT_EQ(writer->CapabilityFlags(), 3);
    writer->SetSleeper([](std::chrono::milliseconds) {});

    std::vector<drives::TaoTrack> tracks(2);
    tracks[0].track_type = drives::track_type::kMode1;
    tracks[0].length = 100;
    tracks[1].length = 75;
    ChunkFeed feed(2);
    feed.AddTrack(0, 100, 2048, 32, [](std::int32_t i) { return UserPattern(i, 2048); });
    feed.AddTrack(1, 75, 2352, 32, [](std::int32_t i) { return AudioPattern(i); });
    drives::TaoParameters p;
    p.finalize_type = drives::finalize_type::kCloseSession;
    const drives::WriteResult r = drives::RunTrackAtOnce(*writer, p, tracks, feed);
    ASSERT_TRUE(r.ok()) << r.status << " " << r.report.error_line;

    // The reader bound to the same unit sees both tracks.
    drives::CCDDrive::TrackList list;
    int first = 0, last = 0, disc_type = 0;
    ASSERT_EQ(unit.Reader()->ReadTableOfContents(list, first, last, disc_type), 0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->track_type, drives::track_type::kMode1);
    EXPECT_EQ(list[1]->start_lba, 100 + 150);
    std::int32_t next = -1;
    ASSERT_EQ(writer->NextWritableAddress(next, 1), 0);
    EXPECT_EQ(next, 250 + 75 + 11400);
    unit.Close();
}

TEST(RecorderUnit, PlainUnitHasNoWriter) {
    devices::CSCSIUnit unit;
    EXPECT_EQ(drives::BoundWriter(unit), nullptr);
    EXPECT_EQ(unit.Status(), devices::unit_status::kNotOpen);
}

}  // namespace
}  // namespace vantrel::testing
