// CD image files: the stored byte order, save and load to the same description, refusal of
// files whose counts, texts or track names break their bounds, and track files found beside
// the image whatever the current folder is.
#include "layout/cd_image_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "frame/archive.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::layout {
namespace {

// The two tracks use different block sizes, and sizeInBytes is the length times the block size,
// for example 300 × 2352. The data track starts as a copy of the audio track, so fields left
// unset, such as the source kind, match. "USABC" is five characters, the longest ISRC code Save
// accepts.
CDiscImage TwoTrackImage() {
    CDiscImage image;
    image.writeMode = 1;
    image.totalLength = 400;
    image.tocTrackCount = 2;
    image.description = "Two tracks";
    image.author = "Tester";
    // The test below reads the first three values as days, minutes and ticks.
    image.created = {5, 61, 100, std::nullopt};
    CImageTrack audio;
    audio.trackNumber = 1;
    audio.trackType = 0;
    audio.start = 0;
    audio.length = 300;
    audio.blockSize = 2352;
    audio.sizeInBytes = 300 * 2352;
    audio.sourcePath = "copy_01.raw";
    CImageTrack data = audio;
    data.trackNumber = 2;
    data.trackType = 1;
    data.start = 300;
    data.length = 100;
    data.blockSize = 2048;
    data.sizeInBytes = 100 * 2048;
    data.sourcePath = "copy_02.raw";
    image.tracks = {audio, data};
    CImageLayoutItem start;
    start.kind = 0;
    start.length = 300;
    start.trackNumber = 1;
    start.hasIsrc = 1;
    start.isrcCode = "USABC";
    start.isrcSerial = 9912345;
    start.indexNumber = 1;
    image.items = {start};
    image.sessionTypes[0] = 2;
    image.finalizeType = 2;
    return image;
}

// The temporary stream is destroyed at the end of the statement. This flushes and closes the file
// before the caller opens it.
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

// The value is read little-endian, lowest byte first. The top byte is widened to uint32 before the
// 24-bit shift, so a byte of 0x80 or more does not overflow int.
int32_t Int32At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

// The checks trace the stored layout. An 18-byte magic comes first, then five 32-bit counts at 18
// to 34. Texts carry a one-byte length, so "D" takes bytes 38 and 39 and the empty author takes
// byte 40. The date's three values follow at 41. Each track is 53 fixed bytes plus its path, so 64
// with "copy_01.raw". Each item is 46 bytes. Then come 400 bytes of session types, the finalize
// type, and the end of the file.
TEST(CdImageFile, StoresTheFieldsInTheirOrder) {
    CDiscImage image = TwoTrackImage();
    image.description = "D";
    image.author = "";
    std::vector<uint8_t> b;
    std::string error;
    ASSERT_TRUE(EncodeCdImage(image, b, error)) << error;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 18), "VANTREL_CDIMAGE100");
    EXPECT_EQ(Int32At(b, 18), 1);     // write mode
    EXPECT_EQ(Int32At(b, 22), 400);   // total length
    EXPECT_EQ(Int32At(b, 26), 2);     // table-of-contents tracks
    EXPECT_EQ(Int32At(b, 30), 2);     // descriptors
    EXPECT_EQ(Int32At(b, 34), 1);     // layout items
    EXPECT_EQ(b[38], 1);              // "D"
    EXPECT_EQ(b[39], 'D');
    EXPECT_EQ(b[40], 0);              // empty author
    EXPECT_EQ(Int32At(b, 41), 5);     // days, minutes, ticks
    EXPECT_EQ(Int32At(b, 45), 61);
    EXPECT_EQ(Int32At(b, 49), 100);
    const size_t track = 53;
    EXPECT_EQ(Int32At(b, track + 8), 0);           // start
    EXPECT_EQ(Int32At(b, track + 16), 2352);       // block size
    EXPECT_EQ(Int32At(b, track + 44), 0);          // source kind
    EXPECT_EQ(b[track + 48], 0xFF);                // unit: no host adapter
    EXPECT_EQ(b[track + 52], 11);                  // "copy_01.raw"
    const size_t track_size = 53 + 11;
    const size_t item = track + 2 * track_size;
    EXPECT_EQ(Int32At(b, item + 28), 1);           // ISRC present
    EXPECT_EQ(b[item + 32], 5);                    // "USABC"
    // The serial sits at 38 because the ISRC text at 32 takes one length byte plus five
    // characters.
    EXPECT_EQ(Int32At(b, item + 38), 9912345);
    EXPECT_EQ(Int32At(b, item + 42), 1);           // index number
    const size_t sessions = item + 46;
    EXPECT_EQ(Int32At(b, sessions), 2);
    EXPECT_EQ(Int32At(b, sessions + 400), 2);      // finalize type
    EXPECT_EQ(b.size(), sessions + 404);
}

// The image is loaded through a path alone, and the current folder is checked to be unchanged
// afterwards. TrackPath resolves each track's relative name against the image's own folder. Only
// sessionTypes[0] is set, and one session is counted.
TEST(CdImageFile, SavedFileLoadsToTheSameDescriptionFromAnotherFolder) {
    test_files::ScratchDir dir;
    for (const char* name : {"copy_01.raw", "copy_02.raw"}) WriteFile(dir / name, {1, 2, 3});
    CCDImageFile file;
    file.SetPath(dir / "copy.CDI");
    file.SetDescription(TwoTrackImage());
    ASSERT_EQ(file.Save(), 0) << file.Message();

    const auto cwd = std::filesystem::current_path();
    CCDImageFile loaded;
    loaded.SetPath(dir / "copy.CDI");
    ASSERT_EQ(loaded.Load(), 0) << loaded.Message();
    EXPECT_EQ(*loaded.Description(), TwoTrackImage());
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    EXPECT_EQ(loaded.TrackPath(loaded.Description()->tracks[1]), dir / "copy_02.raw");
    EXPECT_EQ(CountImageSessions(*loaded.Description()), 1);
}

// Only copy_01.raw exists, so Load returns 1 and names copy_02.raw but not copy_03.raw, and it
// leaves no description. After the two files are written, the same object loads successfully even
// though nowhere.raw is still absent.
TEST(CdImageFile, ReportsTheFirstMissingTrackFileOnly) {
    test_files::ScratchDir dir;
    CDiscImage image = TwoTrackImage();
    CImageTrack third = image.tracks[1];
    third.sourcePath = "copy_03.raw";
    CImageTrack from_disc = third;
    from_disc.sourceKind = 6;  // read from a disc: never opened while loading
    from_disc.sourcePath = "nowhere.raw";
    image.tracks.push_back(third);
    image.tracks.push_back(from_disc);
    WriteFile(dir / "copy_01.raw", {1});
    CCDImageFile file;
    file.SetPath(dir / "copy.CDI");
    file.SetDescription(image);
    ASSERT_EQ(file.Save(), 0);
    ASSERT_EQ(file.Load(), 1);
    EXPECT_EQ(file.Message(), "This CD image file is missing the track source 'copy_02.raw'.");
    EXPECT_EQ(file.Description(), nullptr);

    WriteFile(dir / "copy_02.raw", {1});
    WriteFile(dir / "copy_03.raw", {1});
    EXPECT_EQ(file.Load(), 0) << file.Message();
}

// Each case breaks one bound by a single unit: 81 characters of description or author, 521 of
// track path, or 6 of ISRC code. Save returns 1 with the write error and leaves no file behind.
// `fits` then shows that 80 characters and a five-character code still encode.
TEST(CdImageFile, SaveRefusesTextsLongerThanTheirFields) {
    const std::vector<std::pair<const char*, std::function<void(CDiscImage&)>>> cases = {
        {"description", [](CDiscImage& i) { i.description = std::string(81, 'd'); }},
        {"author", [](CDiscImage& i) { i.author = std::string(81, 'a'); }},
        {"track path", [](CDiscImage& i) { i.tracks[0].sourcePath = std::string(521, 'p'); }},
        {"ISRC code", [](CDiscImage& i) { i.items[0].isrcCode = "USABCD"; }},
    };
    test_files::ScratchDir dir;
    for (const auto& [what, spoil] : cases) {
        CDiscImage image = TwoTrackImage();
        spoil(image);
        CCDImageFile file;
        file.SetPath(dir / "long.CDI");
        file.SetDescription(image);
        EXPECT_EQ(file.Save(), 1) << what;
        EXPECT_EQ(file.Message(), "Error writing the CD image file '" + (dir / "long.CDI").string() + "'.") << what;
        EXPECT_FALSE(std::filesystem::exists(dir / "long.CDI")) << what;
    }
    CDiscImage fits = TwoTrackImage();
    fits.description = std::string(80, 'd');
    fits.items[0].isrcCode = "USABC";
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(EncodeCdImage(fits, bytes, error)) << error;
}

// A valid file's bytes with one field replaced, as a hostile or broken file would hold them.
std::vector<uint8_t> Spoiled(const std::function<void(std::vector<uint8_t>&)>& spoil) {
    // The encode result is ignored, because StoresTheFieldsInTheirOrder already asserts that
    // TwoTrackImage encodes.
    std::vector<uint8_t> bytes;
    std::string error;
    EncodeCdImage(TwoTrackImage(), bytes, error);
    spoil(bytes);
    return bytes;
}

// This is the inverse of Int32At. Casting to uint32 first makes −1 store as four 0xFF bytes.
void PutInt32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// The bytes of the image with the first track's path replaced.
std::vector<uint8_t> WithTrackPath(const std::string& path) {
    // The first track's path is set to "x" so its encoding is exactly two bytes, a length of 1 and
    // the character.
    std::vector<uint8_t> bytes;
    std::string error;
    CDiscImage image = TwoTrackImage();
    image.tracks[0].sourcePath = "x";
    EncodeCdImage(image, bytes, error);
    // Counting from the description at 38: "Two tracks" takes 11 bytes and "Tester" takes 7. The
    // date takes 12, and the path's length byte sits 52 bytes into the track.
    const size_t at = 38 + 11 + 7 + 12 + 52;  // texts "Two tracks" and "Tester", the date, the record
    EXPECT_EQ(bytes[at], 1);
    engine::CArchiveWriter path_bytes;
    path_bytes.WriteString(path);
    // The two bytes of "x" are replaced with the archive writer's encoding of the new path. This
    // string encoding is the format the file itself is read with.
    bytes.erase(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + 2);
    bytes.insert(bytes.begin() + static_cast<long>(at), path_bytes.Bytes().begin(), path_bytes.Bytes().end());
    return bytes;
}

// The cases cover several kinds of damage. The first is a project file's shorter magic, and the
// second is a file cut by one byte. Next come a descriptor count at 30 far beyond the file and an
// item count of −1 at 34. The description case sets the length to 81 and inserts 71 bytes after
// the 10 of "Two tracks", so the text really holds 81 characters and only its bound is broken. The
// last cases are track paths that are absolute, that climb out, or that exceed 520. Every case
// must give the invalid-file message, a non-empty Detail and no description.
TEST(CdImageFile, LoadRefusesFilesThatBreakTheirBounds) {
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"project file", {'V', 'A', 'N', 'T', 'R', 'E', 'L', '1', '0', '0', 0, 0, 0, 0}},
        {"truncated", Spoiled([](auto& b) { b.resize(b.size() - 1); })},
        {"track count beyond the file", Spoiled([](auto& b) { PutInt32(b, 30, 0x7FFFFFFF); })},
        {"negative item count", Spoiled([](auto& b) { PutInt32(b, 34, -1); })},
        {"description of 81", Spoiled([](auto& b) {
             b[38] = 81;
             b.insert(b.begin() + 39, 71, 'x');
         })},
        {"absolute track path", WithTrackPath("/etc/passwd")},
        {"track path climbing out", WithTrackPath("../other/copy_01.raw")},
        {"track path of 521", WithTrackPath(std::string(521, 'p'))},
    };
    test_files::ScratchDir dir;
    for (const auto& [what, bytes] : cases) {
        WriteFile(dir / "bad.CDI", bytes);
        CCDImageFile file;
        file.SetPath(dir / "bad.CDI");
        EXPECT_EQ(file.Load(), 1) << what;
        EXPECT_EQ(file.Message(), "The file '" + (dir / "bad.CDI").string() + "' is not a valid CD image file.")
            << what;
        EXPECT_FALSE(file.Detail().empty()) << what;
        EXPECT_EQ(file.Description(), nullptr) << what;
    }
    // A file that is absent gets its own message rather than the invalid-file one.
    CCDImageFile missing;
    missing.SetPath(dir / "none.CDI");
    EXPECT_EQ(missing.Load(), 1);
    EXPECT_EQ(missing.Message(), "The file '" + (dir / "none.CDI").string() + "' does not exist.");
}

TEST(CdImageFile, TrackNamesStayInsideTheImageFolder) {
    // ".." inside a single name such as "a..b.raw" is accepted. An absolute path, a bare "..", or
    // a path that climbs above the image's folder, even after first entering "sub", is refused.
    for (const char* name : {"copy_01.raw", "sub/copy_01.raw", "a..b.raw"}) EXPECT_TRUE(IsContainedTrackName(name)) << name;
    for (const char* name : {"/tmp/x.raw", "..", "../x.raw", "sub/../../x.raw"})
        EXPECT_FALSE(IsContainedTrackName(name)) << name;
}

}  // namespace
}  // namespace vantrel::layout
