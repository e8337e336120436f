// The CD track stream and CD audio track files against a fake drive that records every
// command: sector reading in commands of up to 25 sectors, unaligned heads and tails
// through one sector, and no read ever past the track's last sector.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "audio/audio_source.h"
#include "audio/cd_track_stream.h"
#include "audio/disk_stream.h"
#include "audio_test_util.h"

namespace vantrel::audio {
namespace {

using namespace vantrel::audio::testing;

// One drive read as the fake logs it, first LBA and sector count; the defaulted equality lets a
// test compare a whole log with an expected list of commands.
struct ReadCommand {
    int32_t lba;
    uint32_t count;
    bool operator==(const ReadCommand&) const = default;
};

// A disc whose every byte is a function of its LBA and offset, in a drive that logs reads.
class FakeDrive : public CCDAudioDrive {
public:
    // Counts every open so the CDA tests can match it against closes; fail_open makes it return
    // nonzero, which a stream's Open reports as kStreamOpenFailed.
    int Open() override {
        ++opens;
        return fail_open ? 1 : 0;
    }
    void Close() override { ++closes; }
    // A track number missing from the map gives 1, as for track 9 in the CDA cases; otherwise the
    // info is copied out and 0 returned.
    int FindTrack(int number, CCDTrackInfo& track) override {
        auto it = tracks.find(number);
        if (it == tracks.end()) return 1;
        track = it->second;
        return 0;
    }
    int PrepareAudioRead(const CCDTrackInfo&) override {
        ++prepares;
        return 0;
    }
    // Each command is logged before it is checked, so refused reads appear in `reads` too. It
    // fails when the range runs past disc_sectors or covers fail_lba, with the sums taken in
    // int64_t.
    int ReadAudioSectors(void* buffer, uint32_t count, int32_t lba) override {
        reads.push_back({lba, count});
        if (lba + static_cast<int64_t>(count) > disc_sectors) return 1;
        if (fail_lba >= lba && fail_lba < lba + static_cast<int64_t>(count)) return 1;
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint32_t s = 0; s < count; ++s) {
            for (uint32_t i = 0; i < kCDAudioSectorBytes; ++i) out[s * kCDAudioSectorBytes + i] = Byte(lba + s, i);
        }
        return 0;
    }
    int AudioByteOrder() const override { return byte_order; }

    // Worked example: Byte(1001, 2) is (7007 + 26 + 0) mod 256 = 121. Since 13 * 256 is a multiple
    // of 256, offset * 13 alone would repeat every 256 bytes, and adding offset / 256 makes those
    // bytes differ inside a sector.
    static uint8_t Byte(int64_t lba, uint32_t offset) { return static_cast<uint8_t>(lba * 7 + offset * 13 + offset / 256); }

    std::map<int, CCDTrackInfo> tracks;
    // Far beyond every track used here, so the drive itself would serve a read past a track's end
    // and only the stream's own limit can prevent it; fail_lba starts below any LBA read.
    int64_t disc_sectors = 100000;
    int32_t fail_lba = -1000;
    bool fail_open = false;
    int byte_order = 0;
    int opens = 0, closes = 0, prepares = 0;
    std::vector<ReadCommand> reads;
};

// Byte p of the track comes from sector start_lba + p / 2352 at offset p % 2352; with start 1000
// and p = 2 * 2352 + 100 that is LBA 1002, offset 100.
Bytes Expected(int32_t start_lba, int64_t position, size_t bytes) {
    Bytes b(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const int64_t p = position + static_cast<int64_t>(i);
        b[i] = FakeDrive::Byte(start_lba + p / kCDAudioSectorBytes, static_cast<uint32_t>(p % kCDAudioSectorBytes));
    }
    return b;
}

TEST(CDTrackStreamTest, ReadsWholeSectorsStraightAndPartsThroughOneSector) {
    struct ReadCase {
        const char* name;
        int64_t position;
        size_t bytes;
        std::vector<ReadCommand> commands;
    };
    const int32_t start = 1000;
    // Whole sectors go out in commands of at most 25, and a sector only partly wanted is read
    // alone. Head and tail: 2 * 2352 + 100 is 100 bytes into sector 2 and 26 sectors later the
    // read ends 100 bytes into sector 28, so 1002 alone, 25 whole sectors from 1003, then 1028
    // alone.
    const std::vector<ReadCase> cases = {
        // Position 0 counts as unaligned: 100 frames are 400 bytes of one sector.
        {"100 frames at 0", 0, 400, {{1000, 1}}},
        {"aligned 30 sectors", 2352, 30 * 2352, {{1001, 25}, {1026, 5}}},
        {"head and tail", 2352 * 2 + 100, 2352 * 26, {{1002, 1}, {1003, 25}, {1028, 1}}},
        {"inside one sector", 2352 * 3 + 10, 20, {{1003, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto drive = std::make_shared<FakeDrive>();
        CCDTrackStream stream(drive, CCDTrackInfo{start, 50, true});
        stream.Open(0);
        ASSERT_EQ(stream.error, kStreamOk);
        EXPECT_EQ(stream.GetLength(), 50 * 2352);
        stream.Seek(c.position, kSeekStart);
        ASSERT_EQ(stream.error, kStreamOk);
        Bytes out(c.bytes);
        stream.Read(out.data(), out.size());
        EXPECT_EQ(stream.error, kStreamOk);
        EXPECT_EQ(out, Expected(start, c.position, c.bytes));
        EXPECT_EQ(drive->reads, c.commands);
        EXPECT_EQ(stream.GetPosition(), c.position + static_cast<int64_t>(c.bytes));
        // The drive is prepared once for the open, however many read commands follow.
        EXPECT_EQ(drive->prepares, 1);
    }
}

TEST(CDTrackStreamTest, StopsAtTheEndOfTheTrack) {
    // Track 2 (LBA 1000, 10 sectors) lies before track 3 on the disc: nothing of track 3 may
    // be read as track 2's audio.
    auto drive = std::make_shared<FakeDrive>();
    CCDTrackStream stream(drive, CCDTrackInfo{1000, 10, true});
    stream.Open(0);
    // Twelve sectors asked of a ten-sector track: the stream must stop before LBA 1010, where the
    // next track lies.
    Bytes out(12 * 2352, 0);
    stream.Read(out.data(), out.size());
    EXPECT_EQ(stream.error, kStreamFailed);
    for (const auto& r : drive->reads) EXPECT_LE(r.lba + static_cast<int64_t>(r.count), 1010) << r.lba;
    EXPECT_EQ(stream.GetPosition(), 10 * 2352);
    // What the track holds was still delivered.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10 * 2352), Expected(1000, 0, 10 * 2352));
    // A further read at the end reads nothing.
    drive->reads.clear();
    stream.Read(out.data(), 4);
    EXPECT_EQ(stream.error, kStreamFailed);
    EXPECT_TRUE(drive->reads.empty());
    // Seeks stay inside the track; origin 2 counts back from the end.
    stream.Seek(10 * 2352, kSeekStart);
    // A position equal to the track's length is out of range for Seek.
    EXPECT_EQ(stream.error, kStreamFailed);
    stream.Seek(2352, kSeekEnd);
    EXPECT_EQ(stream.error, kStreamOk);
    EXPECT_EQ(stream.GetPosition(), 9 * 2352);
    // INT64_MAX added to the current position would overflow, and the seek must be refused rather
    // than wrap.
    stream.Seek(INT64_MAX, kSeekCurrent);
    EXPECT_EQ(stream.error, kStreamFailed);
    // Exactly up to the end is fine.
    drive->reads.clear();
    // 8 * 2352 + 4 plus 2 * 2352 - 4 bytes ends exactly at 10 * 2352: sector 1008 is partial and
    // read alone, and 1009, though whole, is a single sector.
    stream.Seek(8 * 2352 + 4, kSeekStart);
    Bytes tail(2 * 2352 - 4);
    stream.Read(tail.data(), tail.size());
    EXPECT_EQ(stream.error, kStreamOk);
    EXPECT_EQ(drive->reads, (std::vector<ReadCommand>{{1008, 1}, {1009, 1}}));
}

TEST(CDTrackStreamTest, DriveFailuresAndModes) {
    auto drive = std::make_shared<FakeDrive>();
    CCDTrackStream stream(drive, CCDTrackInfo{0, 40, true});
    stream.Open(1);
    EXPECT_EQ(stream.error, kStreamOpenFailed);
    stream.Open(0);
    // From position 2352, 35 sectors go out as 25 from LBA 1 and then 10 from LBA 26, which covers
    // the failing LBA 30.
    drive->fail_lba = 30;
    stream.Seek(2352, kSeekStart);
    Bytes out(35 * 2352);
    stream.Read(out.data(), out.size());
    EXPECT_EQ(stream.error, kStreamFailed);
    // Writes fail, and the track stream has no companion file and no name.
    stream.Write(out.data(), 4);
    EXPECT_EQ(stream.error, kStreamFailed);
    EXPECT_EQ(stream.OpenCompanion(".S00"), nullptr);
    EXPECT_EQ(stream.GetName(), "");
    drive->fail_open = true;
    // The copy works through the same drive object, so fail_open set on it makes the copy's Open
    // fail.
    auto copy = stream.Duplicate();
    copy->Open(0);
    EXPECT_EQ(copy->error, kStreamOpenFailed);
}

TEST(CDTrackStreamTest, ReadsAsCDAudioThroughTheRawFormat) {
    auto drive = std::make_shared<FakeDrive>();
    // The drive's byte order reaches the raw format through the parameter callback, and output
    // order 1 equals it, so the bytes compare unchanged with the disc pattern.
    drive->byte_order = 1;
    CCDTrackStream stream(drive, CCDTrackInfo{500, 30, true});
    CAudioSource source;
    source.SetParameterCallback([&](const std::string&, CAudioParameters& p) {
        p = CAudioParameters{44100, 2, 2, stream.AudioByteOrder()};
        return 0;
    });
    source.SetOutputByteOrder(1);
    ASSERT_EQ(source.Open(stream), kAudioOk);
    EXPECT_EQ(source.GetFormatName(), "Raw audio data");
    // A 2352-byte sector holds 588 frames of 4 bytes, so 30 sectors are 17640 frames.
    EXPECT_EQ(source.GetLength(), 30u * 588);
    EXPECT_EQ(source.GetFileByteOrder(), 1);
    Bytes out(4 * 588 * 30);
    ASSERT_EQ(source.Read(out.data(), 588 * 30), kAudioOk);
    EXPECT_EQ(out, Expected(500, 0, out.size()));
    for (const auto& r : drive->reads) EXPECT_LE(r.lba + static_cast<int64_t>(r.count), 530);
    // One frame past the end of the track fails.
    EXPECT_EQ(source.Read(out.data(), 1), kAudioFormatFailed);
}

// A RIFF CDDA file whose fmt chunk carries the track number in its second 16-bit field; its other
// fields are the same for every track.
Bytes CdaFile(uint16_t track) {
    Bytes fmt;
    AppendLE16(fmt, 1);
    AppendLE16(fmt, track);
    AppendLE32(fmt, 0x12345678);
    AppendLE32(fmt, 1000);
    AppendLE32(fmt, 20);
    for (uint8_t b : {0, 15, 13, 0, 20, 0, 0, 0}) fmt.push_back(b);
    return Container("RIFF", "CDDA", Chunk("fmt ", fmt, false), false);
}

class CDAFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        drive_ = std::make_shared<FakeDrive>();
        // Track 3 begins at LBA 1020, right where track 2 ends, with the flag false; it is what
        // the refusal cases call the data track.
        drive_->tracks[2] = CCDTrackInfo{1000, 20, true};
        drive_->tracks[3] = CCDTrackInfo{1020, 500, false};
        disc_root_ = dir_ / "disc";
        std::filesystem::create_directories(disc_root_);
        // Only files under the disc's folder lie on the drive.
        SetCDDriveLocator([this](const std::string& path) -> std::shared_ptr<CCDAudioDrive> {
            // rfind from position 0 tests for a prefix: only paths under disc_root_ get the fake
            // drive.
            if (path.rfind(disc_root_, 0) == 0) return drive_;
            return nullptr;
        });
    }
    void TearDown() override { SetCDDriveLocator(nullptr); }

    TempDir dir_;
    std::string disc_root_;
    std::shared_ptr<FakeDrive> drive_;
};

TEST_F(CDAFileTest, TrackFileReadsItsTrackFromTheDisc) {
    const std::string path = disc_root_ + "/Track02.cda";
    WriteFile(path, CdaFile(2));
    CAudioSource source;
    ASSERT_EQ(source.Open(CDiskStream(path)), kAudioOk);
    EXPECT_EQ(source.GetFormatNumber(), kFormatCDA);
    EXPECT_EQ(source.GetFormatName(), "Microsoft CDA Audio Track");
    EXPECT_EQ(source.GetLength(), 20u * 588);
    EXPECT_EQ(source.GetRate(), 44100u);
    Bytes out(4 * 100);
    ASSERT_EQ(source.Read(out.data(), 100), kAudioOk);
    EXPECT_EQ(out, Expected(1000, 0, 400));
    EXPECT_EQ(drive_->reads, (std::vector<ReadCommand>{{1000, 1}}));
    // Reading past the track's end fails without touching the next track.
    Bytes rest(4 * 20 * 588);
    // After 100 frames, 20 * 588 more would pass the track's end by 100 frames.
    EXPECT_EQ(source.Read(rest.data(), 20 * 588), kAudioFormatFailed);
    for (const auto& r : drive_->reads) EXPECT_LE(r.lba + static_cast<int64_t>(r.count), 1020);
    source.Close();
    // Closing the source closes the drive as often as it was opened.
    EXPECT_EQ(drive_->opens, drive_->closes);
}

TEST_F(CDAFileTest, TrackFilesThatNameNoAudioTrackAreNotCDA) {
    struct CdaCase {
        const char* name;
        std::string path;
        uint16_t track;
    };
    // A path off the disc gets no drive from the locator, track 3 is the data track, and track 9
    // is not in the map.
    const std::vector<CdaCase> cases = {
        {"copied to the hard disk", dir_ / "Track02.cda", 2},
        {"data track", disc_root_ + "/Track03.cda", 3},
        {"no such track", disc_root_ + "/Track09.cda", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.path, CdaFile(c.track));
        CAudioSource source;
        source.Open(CDiskStream(c.path));
        EXPECT_NE(source.GetFormatNumber(), kFormatCDA);
    }
    // Even when detection fails, every drive open is matched by a close.
    EXPECT_EQ(drive_->opens, drive_->closes);
}

}  // namespace
}  // namespace vantrel::audio
