// El Torito volumes built in memory: where the boot record, the catalog and the images lie,
// the catalog's entries for every media type, the validation checksum, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/iso/iso_image_reader.h"
#include "tests/iso/volume_build.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::iso {
namespace {

using isotest::LE16;
using isotest::LE32;

using Built = isotest::BuiltVolume;

// An empty tree keeps the volume down to descriptors, boot catalog and image, so their sector
// numbers are fixed.
Built Build(const CBootOptions& boot, bool joliet = true) {
    CVolumeOptions options;
    options.volumeId = "BOOTVOL";
    options.joliet = joliet;
    options.boot = boot;
    return isotest::BuildVolume(options, CVolumeTree());
}

// An image whose every 512-byte sector starts with its own number, so that where it landed
// shows which sectors were copied.
std::string Image(const test_files::ScratchDir& dir, const std::string& name, size_t bytes) {
    std::vector<uint8_t> data(bytes, 0xA5);
    // A trailing piece shorter than four bytes gets no number: 5000 bytes carry numbers 0 to 9,
    // the last at offset 4608.
    for (size_t at = 0; at + 4 <= bytes; at += 512) {
        const uint32_t n = static_cast<uint32_t>(at / 512);
        std::memcpy(data.data() + at, &n, 4);
    }
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(bytes));
    return path;
}

// imageSectors is the file rounded up to 2048-byte sectors: 1,474,560 bytes give 720, and
// 1,000,000 give 489. loadCount counts 512-byte units: 1024 bytes give 2, and the 5000-byte file
// gives 4, one CD sector's worth.
TEST(ElTorito, EveryMediaTypeGetsItsEntryAndItsOwnSectors) {
    const test_files::ScratchDir dir;
    const struct {
        const char* name;
        uint8_t type;
        size_t fileBytes;
        uint32_t imageSectors;  // 2048-byte sectors after the catalog
        uint16_t loadCount;
    } cases[] = {
        {"1.2 MB floppy", kBootFloppy12, 1228800, 600, 1},
        {"1.44 MB floppy", kBootFloppy144, 1474560, 720, 1},
        {"2.88 MB floppy", kBootFloppy288, 2949120, 1440, 1},
        {"hard disk of its own length", kBootHardDisk, 1000000, 489, 1},
        {"no emulation, one CD sector loaded", kBootNoEmulation, 5000, 3, 4},
        {"no emulation, a small program", kBootNoEmulation, 1024, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBootOptions boot;
        boot.on = true;
        boot.images.push_back({c.type, Image(dir, "image.bin", c.fileBytes)});
        // With Joliet the sectors are primary 16, boot record 17, Joliet 18, terminator 19 and
        // catalog 20; without it everything after 17 moves down by one.
        for (const bool joliet : {true, false}) {
            const Built b = Build(boot, joliet);
            ASSERT_EQ(b.plan, BuildResult::kOk) << (b.messages.empty() ? "" : b.messages[0]);
            ASSERT_EQ(b.write, BuildResult::kOk);
            // Primary at 16, the boot record right after it, then Joliet and the terminator.
            const uint8_t* record = b.Sector(17);
            EXPECT_EQ(record[0], 0);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 1), 5), "CD001");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 7)), "EL TORITO SPECIFICATION");
            // The boot record holds the catalog's sector as a little-endian value at offset 71.
            const uint32_t catalog = LE32(record + 71);
            EXPECT_EQ(catalog, joliet ? 20u : 19u);
            EXPECT_EQ(b.Sector(catalog - 1)[0], 255);  // the terminator

            const uint8_t* s = b.Sector(catalog);
            // The 16 little-endian words of the 32-byte validation entry, key bytes included, must
            // add up to zero modulo 65536.
            uint16_t sum = 0;
            for (int i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + LE16(s + i));
            EXPECT_EQ(sum, 0);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + 4)), "Kestrane Riviroruded");
            EXPECT_EQ(s[30], 0x55);
            EXPECT_EQ(s[31], 0xAA);
            // 0x88 marks the default entry as bootable.
            EXPECT_EQ(s[32], 0x88);
            EXPECT_EQ(s[33], c.type);
            EXPECT_EQ(LE16(s + 38), c.loadCount);
            const uint32_t load = LE32(s + 40);
            EXPECT_EQ(load, catalog + 1);
            // The image's own bytes, its last sector zero-padded, and then the path tables.
            const uint8_t* image = b.Sector(load);
            // Each 512-byte part must carry its own number, which proves every part was copied and
            // in order.
            for (size_t at = 0; at + 4 <= c.fileBytes; at += 512) ASSERT_EQ(LE32(image + at), at / 512) << at;
            for (size_t at = c.fileBytes; at < size_t(c.imageSectors) * 2048; ++at) ASSERT_EQ(image[at], 0) << at;
            const uint8_t* primary = b.Sector(16);
            // The type L path table follows the image directly: for a 1.44 MB floppy without
            // Joliet, load 20 plus 720 gives 740.
            EXPECT_EQ(LE32(primary + 140), load + c.imageSectors);  // type L path table
        }
    }
}

TEST(ElTorito, ImagesTheCatalogCannotDescribeAreRefused) {
    const test_files::ScratchDir dir;
    const std::string floppy = Image(dir, "a.img", 1474560);
    const std::string second = Image(dir, "b.img", 1474560);
    const struct {
        const char* name;
        std::vector<CBootImage> images;
        std::string message;
    } cases[] = {
        {"two images", {{kBootFloppy144, floppy}, {kBootFloppy144, second}},
         "Only one boot image can be described in the boot catalog; this one is one too many:  " + second},
        {"a hard disk image that is not there", {{kBootHardDisk, (dir / "none.img").string()}},
         "Error opening:  " + (dir / "none.img").string()},
        {"an unknown media type", {{9, floppy}}, "Unknown boot media type of the image:  " + floppy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBootOptions boot;
        boot.on = true;
        boot.images = c.images;
        const Built b = Build(boot);
        // Each refusal stops at planning; only the first message is compared.
        EXPECT_EQ(b.plan, BuildResult::kFailed);
        ASSERT_FALSE(b.messages.empty());
        EXPECT_EQ(b.messages[0], c.message);
    }
}

// A 4096-byte file declared as a 1.44 MB floppy. Writing still succeeds, but the short read is
// reported and the remaining sectors of the 720 are zeros.
TEST(ElTorito, AShortFloppyImageIsAReadErrorFilledWithZeros) {
    const test_files::ScratchDir dir;
    CBootOptions boot;
    boot.on = true;
    boot.images.push_back({kBootFloppy144, Image(dir, "short.img", 4096)});
    const Built b = Build(boot);
    ASSERT_EQ(b.write, BuildResult::kOk);
    EXPECT_EQ(b.messages, std::vector<std::string>{"Error reading:  " + (dir / "short.img").string()});
    // The file's two CD sectors, then zeros for the rest of the 720.
    EXPECT_EQ(LE32(b.Sector(22) + 512), 5u);
    EXPECT_EQ(b.Sector(23)[0], 0);
    EXPECT_EQ(b.Sector(21 + 719)[2047], 0);
}

TEST(ElTorito, WithoutImagesTheDefaultEntryStaysZero) {
    CBootOptions boot;
    boot.on = true;
    const Built b = Build(boot);
    ASSERT_EQ(b.write, BuildResult::kOk);
    // The catalog's sector is read from the boot record, as in the media-type test.
    const uint8_t* s = b.Sector(LE32(b.Sector(17) + 71));
    EXPECT_EQ(s[0], 1);
    // Bytes 32 to 47 are the default entry; with no image every byte of it stays zero.
    for (int i = 32; i < 48; ++i) EXPECT_EQ(s[i], 0) << i;
}

}  // namespace
}  // namespace vantrel::iso
