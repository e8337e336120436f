// The CD track source of a disc copy buffering a Mode 1 track from a virtual CD-ROM drive: the
// track file holds the track's sectors; a medium error is skipped as zeros and named when
// errors are to be gone past, and otherwise fails the buffering (with what the drive said)
// and leaves no track file.
// The audio of a copy, read from the disc or from a track file, reaches a writer whose audio
// byte order is 1 with every sample's two bytes swapped, and any other writer as it is.
// Making a CD image file, which uses no recorder, waits for no recorder to settle.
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
#include "frame/recording_op_window.h"
#include "ops/copy_operation.h"
#include "ops/track_producer.h"
#include "platform/clock.h"
#include "ops/write_recorder.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::engine {
namespace {

namespace fs = std::filesystem;
// Each test imports a generated disc image, builds a virtual bus whose first target plays that
// disc, and installs the bus as the system device namespace before driving the code under test.
// The source-buffering test and the byte-order test loop over a table of cases and name each one
// with SCOPED_TRACE. The buffering test rebuilds the bus in every case, because the fault rule
// belongs to the drive's configuration. kSectors is the length in 2048-byte sectors of the data
// tracks the first and third tests read.
constexpr int32_t kSectors = 60;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which then
// fails the comparison it feeds.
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
        // The exact status lines the source must report, in order; the clean case expects none.
        std::vector<std::string> status;
    };
    const Case cases[] = {
        {"clean", nullptr, false, true, {}},
        {"error skipped", "be 03/11/00 lba=37 times=100", true, true, {"Skipping read error at sector 37"}},
        {"error not skipped",
         "be 03/11/00 lba=37 times=100",
         false,
         false,
         {"Error reading from the CD-ROM disc", "An unrecoverable media error was detected (I.6)",
          "SCSI error (6):  Cmd be, Code 11, Qualifier 00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_files::ScratchDir dir;
        std::vector<uint8_t> iso(static_cast<size_t>(kSectors) * 2048);
        // Adding i / 2048 makes each sector's bytes differ from the others': byte 0 of sector 0 is
        // 0, while byte 0 of sector 1 is (14336 + 1) mod 256 = 1, so a sector written to the wrong
        // place shows up.
        for (size_t i = 0; i < iso.size(); ++i) iso[i] = static_cast<uint8_t>(i * 7 + i / 2048);
        std::ofstream(dir / "src.iso", std::ios::binary).write(reinterpret_cast<const char*>(iso.data()),
                                                                static_cast<std::streamsize>(iso.size()));
        ASSERT_TRUE(emu::ImportIso(dir / "src.iso", dir / "src.vdisc").ok());

        emu::VirtualBusConfig config = emu::DefaultVirtualBusConfig();
        config.targets[0].disc = (dir / "src.vdisc").string();
        // The fault is attached only to target 0's configuration; the clean case leaves the drive
        // without rules.
        if (c.fault) config.targets[0].faults.push_back(*emu::FaultRule::Parse(c.fault, nullptr));
        // The bus builds each drive from its target's profile and disc path.
        auto bus = std::make_shared<emu::VirtualBus>(
            config, [](const emu::VirtualTargetConfig& t) { return emu::CreateVirtualDrive(t.profile, t.disc); });
        auto ns = std::make_shared<platform::DeviceNamespace>();
        ns->AddBackend(std::make_shared<emu::VirtualBusBackend>(bus));
        // The namespace is process-wide, so each case replaces it before opening the unit;
        // otherwise the drive would keep an earlier case's fault or disc.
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
        // The track file name comes from the image name's stem and the two-digit track number:
        // copy.CDI and track 1 give copy_01.raw.
        const fs::path file = TemporaryTrackPath(dir / "copy.CDI", 1);
        EXPECT_EQ(file.filename(), "copy_01.raw");
        std::string error;
        // On failure the error text is printed with the assertion for diagnosis.
        EXPECT_EQ(BufferTrackToFile(*source, track, file, error), c.buffered) << error;
        EXPECT_EQ(status, c.status);
        // A failed buffering must leave no partial file, and there is no content to check.
        if (!c.buffered) {
            EXPECT_FALSE(fs::exists(file));
            continue;
        }
        std::vector<uint8_t> expected = iso;
        // With skipping, sector 37 reads back as zeros: bytes 75776 to 77823 of the expected
        // image.
        if (c.skip) std::fill_n(expected.begin() + 37 * 2048, 2048, 0);
        EXPECT_EQ(ReadAll(file), expected);
        // Exactly one sector is counted as skipped, and none when the read is clean.
        EXPECT_EQ(SkippedSectors(*source), c.skip ? 1 : 0);
    }
}

// A recorder that only answers the audio byte order it wants.
class CByteOrderRecorder final : public CWriteRecorder {
public:
    explicit CByteOrderRecorder(int order) : order_(order) {}
    int Open(const devices::CSCSIAddress&) override { return 0; }
    void Close() override {}
    int CapabilityFlags() override { return 0; }
    bool TestUnitReady() override { return true; }
    RecorderDisc DiscState() override { return RecorderDisc::kBlank; }
    int SpeedFactorFor(int factor) override { return factor; }
    int SetWriteSpeed(int) override { return 0; }
    void Reload() override {}
    void Eject() override {}
    // The bool argument is ignored; every query returns the order given to the constructor.
    int AudioByteOrder(bool) override { return order_; }
    std::unique_ptr<CWriteSequence> CreateSequence(const WriteSequenceSetup&) override { return nullptr; }

private:
    int order_;
};

TEST(CopyAudioByteOrder, WriterOfByteOrderOneGetsSwappedSamples) {
    constexpr int32_t kAudioSectors = 20;
    test_files::ScratchDir dir;
    // Twenty raw audio sectors of 2352 bytes make 47040 bytes of seeded noise, serving both as the
    // disc's content and as the track file.
    const std::vector<uint8_t> samples = test_files::Noise(size_t{kAudioSectors} * 2352, 21);
    test_files::WriteBytes(dir / "a.bin", samples);
    // A one-track audio cue sheet starting at 00:00:00, so the disc's sector 0 holds the first
    // bytes of a.bin.
    test_files::WriteText(dir / "a.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(emu::ImportCue(dir / "a.cue", dir / "a.vdisc").ok());
    emu::VirtualBusConfig config = emu::DefaultVirtualBusConfig();
    config.targets[0].disc = (dir / "a.vdisc").string();
    auto bus = std::make_shared<emu::VirtualBus>(
        config, [](const emu::VirtualTargetConfig& t) { return emu::CreateVirtualDrive(t.profile, t.disc); });
    auto ns = std::make_shared<platform::DeviceNamespace>();
    ns->AddBackend(std::make_shared<emu::VirtualBusBackend>(bus));
    platform::SetSystemDeviceNamespace(ns);

    std::vector<uint8_t> swapped = samples;
    // Swaps each pair of bytes, e.g. [a, b, c, d] becomes [b, a, d, c]; 47040 is even, so no lone
    // byte is left at the end.
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    struct Case {
        const char* name;
        int32_t sourceKind;
        int order;
        const std::vector<uint8_t>* expected;
    };
    const Case cases[] = {
        {"disc, little-endian writer", kSourceKindCdTrack, 0, &samples},
        {"disc, big-endian writer", kSourceKindCdTrack, 1, &swapped},
        {"track file, little-endian writer", kSourceKindFile, 0, &samples},
        {"track file, big-endian writer", kSourceKindFile, 1, &swapped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTrackDescriptor track;
        track.sourceKind = c.sourceKind;
        track.trackNumber = 1;
        track.trackType = 0;
        track.blockSize = 2352;
        track.length = kAudioSectors;
        track.sizeInBytes = track.TrackBytes();
        // Both the unit address and the file path are set, so one descriptor serves either source
        // kind and both must give the same bytes.
        track.unit = devices::CSCSIAddress(0, 0, 0, 0);
        track.filePath = (dir / "a.bin").string();
        CByteOrderRecorder recorder(c.order);
        std::string error;
        auto producer = CreateTrackProducer(track, recorder, true, error);
        ASSERT_TRUE(producer) << error;
        std::vector<uint8_t> out(samples.size());
        // The whole track must come back from a single Fill call, with the full byte count
        // returned.
        ASSERT_EQ(producer->Fill(out.data(), out.size()), static_cast<int64_t>(out.size()));
        // EXPECT_TRUE rather than EXPECT_EQ keeps a mismatch from printing two 47040-byte vectors.
        EXPECT_TRUE(out == *c.expected);
    }
}

TEST(ImageCreate, WaitsForNoRecorderToSettle) {
    test_files::ScratchDir dir;
    test_files::WriteBytes(dir / "src.iso", test_files::Noise(size_t{kSectors} * 2048, 3));
    ASSERT_TRUE(emu::ImportIso(dir / "src.iso", dir / "src.vdisc").ok());
    emu::VirtualBusConfig config = emu::DefaultVirtualBusConfig();
    config.targets[0].disc = (dir / "src.vdisc").string();
    auto bus = std::make_shared<emu::VirtualBus>(
        config, [](const emu::VirtualTargetConfig& t) { return emu::CreateVirtualDrive(t.profile, t.disc); });
    auto ns = std::make_shared<platform::DeviceNamespace>();
    ns->AddBackend(std::make_shared<emu::VirtualBusBackend>(bus));
    platform::SetSystemDeviceNamespace(ns);

    CCopySource source;
    source.sourceUnit = devices::CSCSIAddress(0, 0, 0, 0);
    // Buffering with the image kept is what makes the operation write the disc_01.raw track file
    // checked at the end.
    source.buffer = true;
    source.keepImage = true;
    source.imagePath = dir / "disc.CDI";
    CCDRJob job;
    job.discAtOnce = 1;
    auto window = std::make_shared<CRecordingOpWindow>();
    window->SetAutoClose(true);
    CImageCreateOperation op(nullptr, window->Factory());
    platform::ManualClock clock;
    // The operation takes its time from this manual clock, so the elapsed time measured from start
    // is what the operation waited.
    op.SetClock(&clock);
    op.AddSource(source);
    const auto start = clock.Now();
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpSuccess);
    // The track file is named after the image path disc.CDI, the same way copy.CDI gave
    // copy_01.raw above.
    EXPECT_TRUE(fs::exists(dir / "disc_01.raw"));
    // The five seconds a real recorder is given after a write.
    EXPECT_LT(clock.Now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace vantrel::engine
