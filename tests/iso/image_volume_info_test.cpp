// The "Volume" pages' reading of an ISO image file in a layout: the identifiers, size and root
// of an image written by an outside tool (genisoimage), and damaged images (a folder that
// points back at the root, sizes past the file, a file cut short, not an image at all) read
// without hanging, without reading past the volume and without listing made-up entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "iso/image_volume_info.h"
#include "platform/byte_order.h"
#include "tests/support/file_bytes.h"
#include "tests/support/outside_tools.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::iso {
namespace {

namespace fs = std::filesystem;
using test_files::ScratchDir;
using test_process::RequireTool;
using test_process::RunShell;
using test_process::ShellQuote;

// A folder name gets a trailing "/" so that one comparison also checks which entries are folders.
std::vector<std::string> RootNames(const ImageVolumeInfo& v) {
    std::vector<std::string> names;
    for (const auto& e : v.root) names.push_back(e.name + (e.folder ? "/" : ""));
    return names;
}

class ImageVolumes : public ::testing::Test {
protected:
    void SetUp() override {
        // When RequireTool reports no genisoimage, nothing is built and the image file is never
        // made.
        if (!RequireTool("genisoimage")) return;
        fs::create_directories(dir / "tree" / "docs");
        std::ofstream(dir / "tree" / "readme.txt") << std::string(3000, 'r');
        std::ofstream(dir / "tree" / "docs" / "a.txt") << "a";
        // -J and -R make two volumes: the primary with Rock Ridge and a Joliet one, both read by
        // the tests.
        const auto run = RunShell("genisoimage -quiet -J -R -V MYLABEL -publisher PUB -p PREP -A APP -sysid SYS "
                                  "-volset SET -o " + ShellQuote(image) + " " + ShellQuote(dir / "tree") + " 2>&1");
        ASSERT_EQ(run.exit_code, 0) << run.output;
    }
    std::vector<uint8_t> Bytes() const {
        std::ifstream in(image, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Truncates to length, which may be shorter than bytes, so a file cut short can be written.
    void Write(const std::vector<uint8_t>& bytes, size_t length) const {
        std::ofstream(image, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                        static_cast<std::streamsize>(length));
    }
    // Declared before image, since image's initializer uses dir.
    ScratchDir dir;
    fs::path image = dir / "disc.iso";
};

TEST_F(ImageVolumes, AnOutsideImageGivesBothVolumesAndTheirRoots) {
    const auto read = ReadImageVolumes(image.string());
    ASSERT_EQ(read.status, ReaderStatus::kGood);
    ASSERT_EQ(read.volumes.size(), 2u);
    // volumes[0] is the primary and volumes[1] the Joliet volume. The roots are sorted so "docs/"
    // comes before readme.txt, which makes root[1] the 3000-byte file.
    const ImageVolumeInfo& primary = read.volumes[0];
    EXPECT_EQ(VolumeTypeText(primary), "ISO 9660 with Rock Ridge");
    EXPECT_EQ(primary.label, "MYLABEL");
    EXPECT_EQ(primary.publisher, "PUB");
    EXPECT_EQ(primary.preparer, "PREP");
    EXPECT_EQ(primary.application, "APP");
    EXPECT_EQ(primary.system, "SYS");
    EXPECT_EQ(primary.volumeSet, "SET");
    EXPECT_EQ(primary.volumeBytes, fs::file_size(image));
    EXPECT_EQ(RootNames(primary), (std::vector<std::string>{"docs/", "readme.txt"}));
    EXPECT_EQ(primary.root[1].size, 3000u);
    EXPECT_EQ(VolumeTypeText(read.volumes[1]), "Joliet");
    EXPECT_EQ(read.volumes[1].label, "MYLABEL");
    EXPECT_EQ(RootNames(read.volumes[1]), (std::vector<std::string>{"docs/", "readme.txt"}));
}

TEST_F(ImageVolumes, DamagedImagesAreReadSafely) {
    const std::vector<uint8_t> clean = Bytes();
    ASSERT_GT(clean.size(), 17u * 2048);
    // The primary descriptor's root record starts at byte 156, and its little-endian extent is 2
    // bytes into it.
    const uint32_t rootExtent = platform::LoadLE32(&clean[16 * 2048 + 158]);
    const struct {
        const char* damage;
        std::function<void(std::vector<uint8_t>&, size_t&)> apply;
        bool listed;          // the primary volume is still listed
        size_t rootEntries;   // and the entries of its root
    } cases[] = {
        {"the docs folder points back at the root",
         [&](std::vector<uint8_t>& im, size_t&) {
             // Walks the root's records by their length bytes until a zero length. A name length
             // of 4 followed by "DOCS" finds the folder, whose extent is then pointed at the root
             // in both byte orders, making a loop.
             for (size_t at = size_t(rootExtent) * 2048; im[at] != 0; at += im[at])
                 if (im[at + 32] == 4 && std::string(reinterpret_cast<char*>(&im[at + 33]), 4) == "DOCS") {
                     platform::StoreLE32(&im[at + 2], rootExtent);
                     platform::StoreBE32(&im[at + 6], rootExtent);
                 }
         },
         true, 2},
        // The root's own "." record gives its size, and the volume ends with the file.
        {"a root folder and volume of 4 GB",
         [&](std::vector<uint8_t>& im, size_t&) {
             // Offset 80 is the volume space size and 166 the root record's data length; both are
             // set to 0xFFFFFFFF.
             platform::StoreLE32(&im[16 * 2048 + 80], 0xFFFFFFFFu);
             platform::StoreLE32(&im[16 * 2048 + 166], 0xFFFFFFFFu);
         },
         true, 2},
        {"a root folder past the end of the file",
         [&](std::vector<uint8_t>& im, size_t&) { platform::StoreLE32(&im[16 * 2048 + 158], 0x7FFFFFF0u); }, true, 0},
        {"the file cut inside the descriptors", [](std::vector<uint8_t>&, size_t& length) { length = 16 * 2048 + 100; },
         false, 0},
        {"no descriptor", [](std::vector<uint8_t>& im, size_t&) { im[16 * 2048 + 1] = 'X'; }, false, 0},
    };
    for (const auto& c : cases) {
        // Each case damages a fresh copy, so damage never adds up across cases.
        std::vector<uint8_t> bytes = clean;
        size_t length = bytes.size();
        c.apply(bytes, length);
        Write(bytes, length);
        const auto read = ReadImageVolumes(image.string());
        EXPECT_EQ(!read.volumes.empty(), c.listed) << c.damage;
        if (!read.volumes.empty()) {
            EXPECT_EQ(read.volumes[0].root.size(), c.rootEntries) << c.damage;
        }
    }
    // A path with no file gives kNotOpened, not an empty good read.
    EXPECT_EQ(ReadImageVolumes((dir / "missing.iso").string()).status, ReaderStatus::kNotOpened);
}

}  // namespace
}  // namespace vantrel::iso
