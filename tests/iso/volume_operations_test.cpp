// The volume sizing and image build operations on the engine frame, with the recording
// operation window: the windows they show, the sizes they report, the image they write, and
// what becomes of aborts, failing sources and unwritable destinations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ops/data_cd_write.h"
#include "ops/image_build_operation.h"
#include "ops/write_records.h"
#include "ops/volume_sizing_operation.h"
#include "frame/recording_op_window.h"
#include "iso/image_file_output.h"
#include "iso/iso_volume.h"

namespace vantrel::engine {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

class VolumeOperations : public ::testing::Test {
protected:
    void SetUp() override {
        // ctest runs each test in a process of its own, several at once: one folder each.
        dir = fs::path(::testing::TempDir()) / ("volume_ops-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
        window = std::make_shared<CRecordingOpWindow>();
        window->SetAutoClose(true);
        AskForTheVolume(job);
        tree.Root().sourceFolder = (dir / "src").string();
        for (int f = 0; f < 6; ++f) {
            iso::CVolumeNode& folder = tree.AddChild(tree.Root(), iso::NodeType::kDiskFolder, "folder" + std::to_string(f));
            folder.attributes = 0xFFF;
            fs::create_directories(dir / "src" / folder.longName);
            for (int i = 0; i < 5; ++i) {
                const std::string name = "file" + std::to_string(i);
                const std::string data(1000 * (i + 1) * (f + 1), char('a' + i));
                std::ofstream(dir / "src" / folder.longName / name) << data;
                iso::CVolumeNode& file = tree.AddChild(folder, iso::NodeType::kDiskFile, name);
                file.size = static_cast<uint32_t>(data.size());
                file.attributes = 0xFFF;
                (void)ReadAll(dir / "src" / folder.longName / name);  // settle access times
            }
        }
    }
    void TearDown() override { fs::remove_all(dir); }

    // The options of every build here: an image file of a first session.
    void AskForTheVolume(CCDRJob& j) const {
        j.volumeId = "OPVOL";
        j.joliet = 1;
        j.rockRidge = 1;
        j.rockRidgeLongNames = 1;
        j.relocateDeepFolders = 1;
        j.creationDate = 1000000000;
        j.imageToNamedFile = 1;
        j.imageFilePath = (dir / "out.iso").string();
        j.multisessionMode = 3;
    }

    std::vector<uint8_t> MemoryBuild() {
        iso::CSilentReport report;
        iso::CIsoVolume volume(VolumeOptionsFromJob(job), tree, report);
        EXPECT_EQ(volume.Plan(), iso::BuildResult::kOk);
        iso::CMemoryOutput out;
        EXPECT_EQ(volume.Write(out), iso::BuildResult::kOk);
        return out.Bytes();
    }

    fs::path dir;
    std::shared_ptr<CRecordingOpWindow> window;
    CCDRJob job;
    iso::CVolumeTree tree;
};

TEST_F(VolumeOperations, ImageBuildWritesTheVolumeAndShowsItsWindow) {
    CImageBuildOperation op(tree, window->Factory());
    op.SetBuffers(3, 5 * 2048 + 100);  // several small buffers: many hand-overs
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpSuccess);
    EXPECT_FALSE(op.Failed());
    const std::vector<uint8_t> image = ReadAll(job.imageFilePath);
    EXPECT_EQ(op.ImageSize(), image.size());
    EXPECT_EQ(image, MemoryBuild());
    const Lines t = window->Transcript();
    ASSERT_GE(t.size(), 3u);
    EXPECT_EQ(t[0], "Open Building CD-ROM image...");
    EXPECT_EQ(t[1], "Text 1 Initializing");
    EXPECT_TRUE(Has(t, "Text 1 Initializing volume creation"));
    EXPECT_TRUE(Has(t, "Text 1 folder3"));  // the "Directory:" line follows the folders
    EXPECT_TRUE(Has(t, "Text 1 Writing end pad sectors"));
    EXPECT_TRUE(Has(t, "Progress 1 " + std::to_string(image.size()) + " " + std::to_string(image.size())));
    EXPECT_TRUE(Has(t, "Status Operation was successful."));
    EXPECT_EQ(window->Description().bars[0], "Progress:");
    EXPECT_EQ(window->Description().lines[0], "Directory:");
    EXPECT_EQ(t.back(), "Closed");
}

TEST_F(VolumeOperations, SizingReportsThePlannedSizeAndWritesNothing) {
    job.capacityClass = 2;
    job.multisessionMode = 1;
    job.closeWindowAtEnd = 1;
    CVolumeSizingOperation op(tree, window->Factory());
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpSuccess);
    // The sizing run considers neither the capacity class nor the session; the write after it
    // still does, with the job's own choices.
    EXPECT_EQ(job.capacityClass, 2);
    EXPECT_EQ(job.multisessionMode, 1);
    EXPECT_EQ(op.VolumeSize(), MemoryBuild().size());
    EXPECT_FALSE(fs::exists(job.imageFilePath));
    const Lines t = window->Transcript();
    EXPECT_EQ(t[0], "Open Sizing image...");
    EXPECT_TRUE(Has(t, "Status Operation was successful."));
    EXPECT_TRUE(Has(t, "ForceClose"));  // close window at end: no wait for the user
    EXPECT_FALSE(Has(t, "UnGhostClose"));
}

TEST_F(VolumeOperations, AbortedSizingHasNoVerdict) {
    window->AbortWhen("Open Sizing image...");
    CVolumeSizingOperation op(tree, window->Factory());
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpAborted);
    const Lines t = window->Transcript();
    EXPECT_TRUE(Has(t, "Status Operation aborted by user"));
    EXPECT_FALSE(Has(t, "Status Error - operation was not successful."));
    EXPECT_FALSE(Has(t, "Status Error initializing"));
    EXPECT_EQ(std::count(t.begin(), t.end(), "Open Sizing image..."), 1);
}

TEST_F(VolumeOperations, AbortedBuildLeavesNoImage) {
    window->AbortWhen("Open Building CD-ROM image...");
    CImageBuildOperation op(tree, window->Factory());
    op.SetBuffers(2, 4096);
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpAborted);
    EXPECT_TRUE(op.Failed());
    EXPECT_FALSE(fs::exists(job.imageFilePath));
    const Lines t = window->Transcript();
    EXPECT_TRUE(Has(t, "Status Operation aborted by user"));
    EXPECT_FALSE(Has(t, "Status Error - operation was not successful."));
}

void ExpectFailedBuild(const std::shared_ptr<CRecordingOpWindow>& window, const iso::CVolumeTree& tree,
                       CCDRJob& job, const Lines& expected) {
    CImageBuildOperation op(tree, window->Factory());
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpFailure);
    EXPECT_TRUE(op.Failed());
    EXPECT_FALSE(fs::exists(job.imageFilePath));
    const Lines lines = window->Transcript();
    for (const std::string& line : expected) EXPECT_TRUE(Has(lines, line)) << line;
}

TEST_F(VolumeOperations, MissingSourceFailsWhenErrorsAreNotSkipped) {
    job.continueOnErrors = 0;
    fs::remove(dir / "src/folder4/file2");
    ExpectFailedBuild(window, tree, job,
                      {"Status Error opening:  file2", "Status Error - operation was not successful."});
}

TEST_F(VolumeOperations, UnwritableDestinationFails) {
    job.imageFilePath = (dir / "no/such/folder/x.iso").string();
    ExpectFailedBuild(window, tree, job,
                      {"Status Error opening destination:  " + job.imageFilePath + ": No such file or directory",
                       "Status Error - operation was not successful."});
}

// Skipping over read errors still builds the whole volume, but one with zeros in place of
// file data is no success: the verdict names every such file and the build counts as failed
// (no write follows), while the complete image stays for a look.
TEST_F(VolumeOperations, SkippedReadErrorsStillBuildTheWholeVolumeAndFailNamingTheFiles) {
    job.continueOnErrors = 1;
    const size_t planned = MemoryBuild().size();
    fs::remove(dir / "src/folder1/file0");
    fs::resize_file(dir / "src/folder2/file1", 1);  // shorter when read than when listed
    CImageBuildOperation op(tree, window->Factory());
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpFailure);
    EXPECT_TRUE(op.Failed());
    EXPECT_TRUE(op.FilledFiles());
    EXPECT_EQ(fs::file_size(job.imageFilePath), planned);
    const Lines t = window->Transcript();
    EXPECT_TRUE(Has(t, "Status Error opening:  file0"));
    EXPECT_TRUE(Has(t, "Status Error reading:  file1"));
    EXPECT_TRUE(Has(t, "Status Files written with zeros because they could not be read:  2")) << ::testing::PrintToString(t);
    EXPECT_TRUE(Has(t, "Status     filled with zeros:  /folder1/file0"));
    EXPECT_TRUE(Has(t, "Status     filled with zeros:  /folder2/file1"));
    EXPECT_TRUE(Has(t, "Status Error - operation was not successful."));
}

// A destination that takes no data (a full device) fails the build; only a plain file is
// removed, so the device stays what it was.
TEST_F(VolumeOperations, FailedWriteToADeviceIsAFailure) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    job.imageFilePath = "/dev/full";
    CImageBuildOperation op(tree, window->Factory());
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpFailure);
    EXPECT_TRUE(op.Failed());
    EXPECT_TRUE(Has(window->Transcript(), "Status Error writing to destination."));
    EXPECT_TRUE(fs::exists("/dev/full"));
}

// An image to the sectors of a SCSI hard drive unit would write raw sectors over a whole disk:
// refused with its line, and no byte goes anywhere.
TEST_F(VolumeOperations, HardDriveUnitDestinationIsRefused) {
    job.imageToNamedFile = 0;
    job.hardDriveUnit = CSCSIAddress(0, 0, 2, 0);
    CImageBuildOperation op(tree, window->Factory());
    op.Run(job);
    EXPECT_EQ(op.Result(), kOpFailure);
    EXPECT_TRUE(op.Failed());
    EXPECT_TRUE(Has(window->Transcript(), "Status Building an image onto a SCSI hard drive unit is not available"));
    EXPECT_FALSE(fs::exists(job.imageFilePath));
}

// An option the job carries that an image file cannot honour ends the build with a line naming
// it instead of a volume without it reported as a success; the image file already at the
// destination keeps its bytes.
TEST_F(VolumeOperations, OptionsAnImageCannotHonourFailInsteadOfBeingLeftOut) {
    const struct {
        const char* option;
        std::function<void(CCDRJob&)> ask;
        std::string line;     // the line both operations post; empty: the volume is built as asked
        bool sizingRefuses;   // false: the sizing run does not consider the option
    } cases[] = {
        // The sizing run sets "Do not consider multisession issues" itself.
        {"session importing", [](CCDRJob& j) { j.multisessionMode = 1; },
         "Status An image file has no disc to import earlier sessions from.", false},
        // Built now: the volume is made as asked.
        {"translation tables", [](CCDRJob& j) { j.translationTables = 1; }, "", false},
        // Translation tables are made only with Rock Ridge: without it none is asked for.
        {"translation tables without Rock Ridge", [](CCDRJob& j) { j.translationTables = 1; j.rockRidge = 0; }, "", false},
    };
    const std::vector<uint8_t> earlier = {'o', 'l', 'd'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        std::ofstream(dir / "out.iso", std::ios::binary).write("old", 3);
        CCDRJob asked;
        AskForTheVolume(asked);
        c.ask(asked);
        const bool refused = !c.line.empty();

        auto buildWindow = std::make_shared<CRecordingOpWindow>();
        buildWindow->SetAutoClose(true);
        CImageBuildOperation build(tree, buildWindow->Factory());
        build.Run(asked);
        const Lines built = buildWindow->Transcript();
        EXPECT_EQ(build.Result(), refused ? kOpFailure : kOpSuccess);
        EXPECT_EQ(build.Failed(), refused);
        EXPECT_EQ(Has(built, "Status Operation was successful."), !refused);
        if (refused) {
            EXPECT_TRUE(Has(built, c.line)) << ::testing::PrintToString(built);
            EXPECT_TRUE(Has(built, c.line));
            EXPECT_EQ(ReadAll(dir / "out.iso"), earlier);
        }

        auto sizingWindow = std::make_shared<CRecordingOpWindow>();
        sizingWindow->SetAutoClose(true);
        CVolumeSizingOperation sizing(tree, sizingWindow->Factory());
        sizing.Run(asked);
        const Lines sized = sizingWindow->Transcript();
        EXPECT_EQ(sizing.Result(), c.sizingRefuses ? kOpFailure : kOpSuccess);
        EXPECT_EQ(Has(sized, "Status Operation was successful."), !c.sizingRefuses);
        if (c.sizingRefuses) {
            EXPECT_TRUE(Has(sized, c.line));
        }
    }
}

}  // namespace
}  // namespace vantrel::engine

namespace vantrel::layout {
namespace {

// The single-track Disc-At-Once layout of a data CD of 1 000 sectors: a 150-sector blank
// descriptor before the data, and the track start, both index marks and the track end.
TEST(DataCdLayout, DiscAtOnceSingleTrackLayout) {
    engine::CCDRJob job;
    const auto data = SingleDataTrackLayout(job, true, engine::kSourceKindIsoVolume, 1000, 1000 * 2048);
    ASSERT_EQ(job.daoTracks.size(), 2u);
    EXPECT_EQ(job.daoCount, 2);
    EXPECT_EQ(job.daoTracks[0]->sourceKind, engine::kSourceKindBlank);
    EXPECT_EQ(job.daoTracks[0]->length, 150);
    EXPECT_EQ(job.daoTracks[0]->sizeInBytes, 307200);
    EXPECT_EQ(job.daoTracks[1], data);
    EXPECT_EQ(data->length, 1000);
    const struct {
        int32_t kind, start, length, index;
    } expected[] = {{0, -150, 1150, 0}, {1, 0, 150, 0}, {1, 150, 1000, 1}, {2, 1150, 0, 1}};
    ASSERT_EQ(job.layoutItems.size(), 4u);
    EXPECT_EQ(job.layoutCount, 4);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(job.layoutItems[i]->kind, expected[i].kind);
        EXPECT_EQ(job.layoutItems[i]->start, expected[i].start);
        EXPECT_EQ(job.layoutItems[i]->length, expected[i].length);
        EXPECT_EQ(job.layoutItems[i]->indexNumber, expected[i].index);
        EXPECT_EQ(job.layoutItems[i]->trackType, 1);
        EXPECT_EQ(job.layoutItems[i]->trackNumber, 1);
    }
    engine::CCDRJob tao;
    SingleDataTrackLayout(tao, false, engine::kSourceKindIsoVolume, 0, 0);
    EXPECT_EQ(tao.taoCount, 1);
    EXPECT_TRUE(tao.daoTracks.empty());
    EXPECT_TRUE(tao.layoutItems.empty());
}

TEST(DataCdLayout, SizeTextOfTheReview) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {{1, "1 byte"},
                 {1023, "1,023 bytes"},
                 {1536, "1.50 KB  (1,536 bytes)"},
                 {102400, "100 KB  (102,400 bytes)"},
                 {5u << 20, "5.00 MB  (5,242,880 bytes)"},
                 {3221225472u, "3.00 GB  (3,221,225,472 bytes)"}};
    for (const auto& c : cases) EXPECT_EQ(FullSizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace vantrel::layout
