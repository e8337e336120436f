// The CD track source of a disc copy buffering a Mode 1 track from a virtual CD-ROM drive: the
// track file holds the track's sectors; a medium error is skipped as zeros and named when
// errors are to be gone past, and otherwise fails the buffering and leaves no track file.
#include "ops/cd_track_producer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "devices/cd_units.h"
#include "emu/disc/disc_import.h"
#include "emu/mmc/mmc_media.h"
#include "emu/virtual_bus.h"
#include "emu/virtual_drive.h"
#include "platform/device_namespace.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::engine {
namespace {

namespace fs = std::filesystem;
constexpr int32_t kSectors = 60;

std::vector<uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CdTrackSource, BuffersTheTrackAndSkipsOnlyWhenAsked) {
    struct Case {
        const char* name;
        const char* fault;  // a rule of the bus file
        bool skip;
        bool buffered;
        std::vector<std::string> status;
    };
    const Case cases[] = {
        {"clean", nullptr, false, true, {}},
        {"error skipped", "be 03/11/00 lba=37 times=100", true, true, {"Skipping read error at sector 37"}},
        {"error not skipped", "be 03/11/00 lba=37 times=100", false, false, {"Error reading from the CD-ROM disc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::ScratchDir dir;
        std::vector<uint8_t> iso(static_cast<size_t>(kSectors) * 2048);
        for (size_t i = 0; i < iso.size(); ++i) iso[i] = static_cast<uint8_t>(i * 7 + i / 2048);
        std::ofstream(dir / "src.iso", std::ios::binary).write(reinterpret_cast<const char*>(iso.data()),
                                                                static_cast<std::streamsize>(iso.size()));
        ASSERT_TRUE(emu::ImportIso(dir / "src.iso", dir / "src.vdisc").ok());

        emu::VirtualBusConfig config = emu::DefaultVirtualBusConfig();
        config.targets[0].disc = (dir / "src.vdisc").string();
        if (c.fault) config.targets[0].faults.push_back(*emu::FaultRule::Parse(c.fault, nullptr));
        auto bus = std::make_shared<emu::VirtualBus>(
            config, [](const emu::VirtualTargetConfig& t) { return emu::CreateVirtualDrive(t.profile, t.disc); });
        auto ns = std::make_shared<platform::DeviceNamespace>();
        ns->AddBackend(std::make_shared<emu::VirtualBusBackend>(bus));
        platform::SetSystemDeviceNamespace(ns);

        devices::CCDROMUnit unit;
        ASSERT_TRUE(unit.OpenByAddress(devices::CSCSIAddress(0, 0, 0, 0)));
        CTrackDescriptor track;
        track.sourceKind = kSourceKindCdTrack;
        track.trackNumber = 1;
        track.trackType = 1;
        track.blockSize = 2048;
        track.startSector = 0;
        track.length = kSectors;
        std::vector<std::string> status;
        auto source = CreateCdTrackProducer(track, unit, c.skip, [&](const std::string& s) { status.push_back(s); });
        const fs::path file = TemporaryTrackPath(dir / "copy.CDI", 1);
        EXPECT_EQ(file.filename(), "copy_01.raw");
        std::string error;
        EXPECT_EQ(BufferTrackToFile(*source, track, file, error), c.buffered) << error;
        EXPECT_EQ(status, c.status);
        if (!c.buffered) {
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        std::vector<uint8_t> expected = iso;
        if (c.skip) std::fill_n(expected.begin() + 37 * 2048, 2048, 0);
        EXPECT_EQ(ReadAll(file), expected);
        EXPECT_EQ(SkippedSectors(*source), c.skip ? 1 : 0);
    }
}

}  // namespace
}  // namespace vantrel::engine
