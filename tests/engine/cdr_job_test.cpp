// The job object: defaults, the option record's archive bytes and the transfers.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "frame/cdr_job.h"
#include "platform/clock.h"

namespace vantrel::engine {
namespace {

// Serializes the record alone into a fresh writer, so offsets count from its first field.
std::vector<uint8_t> Bytes(const COptionRecord& record) {
    CArchiveWriter out;
    record.Serialize(out);
    return out.Take();
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is cast before the 24-bit shift, because a byte of 0x80 or more shifted as an
    // int would reach the sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(OptionRecord, NewRecordSerializesFlagsAndSpeedChoice) {
    platform::ManualClock clock(1'000'000'000);  // 9 September 2001
    COptionRecord record = COptionRecord::New(clock);
    std::vector<uint8_t> b = Bytes(record);
    // The flags word 57615 is 0xE10F, bytes 0F E1 00 00. Speed choice 1 follows at offset 4.
    EXPECT_EQ(U32At(b, 0), 57615u);
    EXPECT_EQ((std::vector<uint8_t>(b.begin(), b.begin() + 8)), (std::vector<uint8_t>{0x0F, 0xE1, 0, 0, 1, 0, 0, 0}));
    // extraValue1, finalizeType 2, tocType, discFormat, multisessionMode 1, copies 1, extra 2 and 3
    for (auto [at, v] : std::vector<std::pair<size_t, uint32_t>>{{8, 0}, {12, 2}, {16, 0}, {20, 0}, {24, 1}, {28, 1}, {32, 0}, {36, 0}})
        EXPECT_EQ(U32At(b, at), v) << "at " << at;
    std::string path = "C:\\Temp\\Vantrel_Imagefile.iso";
    // The default path is under 255 bytes, so a single length byte at offset 40 precedes its
    // characters.
    ASSERT_EQ(b[40], path.size());
    EXPECT_EQ(std::string(b.begin() + 41, b.begin() + 41 + path.size()), path);
    size_t at = 41 + path.size();
    EXPECT_EQ(U32At(b, at), 1u);            // simulate
    // The record date lies 16 bytes past the simulate word's start: simulate's four bytes plus
    // twelve more.
    EXPECT_EQ(U32At(b, at + 16), 1'000'000'000u);  // record date
}

// This covers the CP1252 form, the Unicode form, the 16-bit length form (300 characters) and a
// boot entry list. Loading must use every byte, and serializing the loaded record must reproduce
// the input exactly.
TEST(OptionRecord, RoundTripsEveryFieldIncludingUnicodeNames) {
    platform::ManualClock clock(1'000'000'000);
    COptionRecord r = COptionRecord::New(clock);
    r.volumeTexts[3] = "Éditions Ÿ";             // fits CP1252
    r.jolietTexts[0] = "Диск 日本";               // needs the Unicode form
    r.bootEntries = {{1, "boot/a.img", 0, 0}, {2, "b.img", 0, 0}};
    r.extraTexts[3] = std::string(300, 'z');      // 16-bit length form
    r.copies = 7;
    std::vector<uint8_t> b = Bytes(r);
    CArchiveReader in(b);
    COptionRecord loaded;
    ASSERT_TRUE(loaded.Load(in)) << in.Error();
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(loaded.volumeTexts, r.volumeTexts);
    EXPECT_EQ(loaded.jolietTexts, r.jolietTexts);
    EXPECT_EQ(loaded.extraTexts, r.extraTexts);
    EXPECT_EQ(loaded.copies, 7);
    ASSERT_EQ(loaded.bootEntries.size(), 2u);
    // The entry was written with 0, 0 in its last two fields and loads with 1, 1, yet the
    // re-serialized bytes still equal b.
    EXPECT_EQ(loaded.bootEntries[1], (BootEntry{2, "b.img", 1, 1}));
    EXPECT_EQ(Bytes(loaded), b);
}

TEST(OptionRecord, EveryTruncationFailsCleanly) {
    platform::ManualClock clock(1'000'000'000);
    COptionRecord r = COptionRecord::New(clock);
    r.bootEntries = {{1, "x", 0, 0}};
    std::vector<uint8_t> b = Bytes(r);
    // Every proper prefix of the record must fail. Copies is set to 99 first, so a load that fails
    // partway must not have written any field.
    for (size_t n = 0; n < b.size(); ++n) {
        std::vector<uint8_t> cut(b.begin(), b.begin() + n);
        CArchiveReader in(cut);
        COptionRecord loaded;
        loaded.copies = 99;
        EXPECT_FALSE(loaded.Load(in)) << n;
        EXPECT_EQ(loaded.copies, 99) << "a failed load leaves the record alone";
    }
    // A boot entry count far beyond the data is refused before any allocation.
    std::vector<uint8_t> huge = b;
    CArchiveWriter probe;
    COptionRecord plain = r;
    plain.bootEntries.clear();
    // In the record without boot entries, the entry count is followed by extraValue5 (4 bytes) and
    // four empty one-byte texts. That leaves the count 12 bytes before the end, and b has it at
    // the same offset.
    size_t count_at = Bytes(plain).size() - 4 - 4 - 4;  // before extraValue5 and the four empty texts
    // Sets the count to 0x7FFFFFFF, far more entries than the remaining bytes could hold.
    huge[count_at] = 0xFF; huge[count_at + 1] = 0xFF; huge[count_at + 2] = 0xFF; huge[count_at + 3] = 0x7F;
    CArchiveReader in(huge);
    COptionRecord loaded;
    EXPECT_FALSE(loaded.Load(in));
}

TEST(OptionRecord, DefaultVolumeIdentifier) {
    EXPECT_EQ(DefaultVolumeIdentifier(std::nullopt), "Vantrel");
    // Forcing UTC makes 1,000,000,000 seconds format as Sep09_01 whatever the machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(DefaultVolumeIdentifier(1'000'000'000), "Vantrel_Sep09_01");
    // A clock with no time gives the bare name and the special clockless record date.
    platform::ManualClock clockless(std::nullopt);
    COptionRecord r = COptionRecord::New(clockless);
    EXPECT_EQ(r.volumeTexts[0], "Vantrel");
    EXPECT_EQ(r.recordDate, kClocklessRecordDate);
}

// The speeds of today's drives are choices 100 + N, so stored choices keep their meaning:
// writing up to 52x, reading up to 72x; a factor no choice has is -1.
TEST(Transfer, SpeedChoicesOfTodaysDrives) {
    struct Case {
        int32_t choice;
        int write, read;
    };
    // Choices 100 and up name the factor directly, except some that give 0, such as 100, 105 and
    // 108. 172 reads at 72 but writes 0, since writing stops at 52. Lower choices use the older
    // table, where 3 means 4x.
    for (Case c : {Case{3, 4, 4}, Case{110, 10, 10}, Case{148, 48, 48}, Case{152, 52, 52}, Case{172, 0, 72},
                   Case{105, 0, 0}, Case{108, 0, 0}, Case{100, 0, 0}}) {
        EXPECT_EQ(CCDRJob::WriteSpeedOfChoice(c.choice), c.write) << c.choice;
        EXPECT_EQ(CCDRJob::ReadSpeedOfChoice(c.choice), c.read) << c.choice;
    }
    // SpeedChoiceOf is the inverse: it prefers the old table (8x is 5), uses 100 + N for 48 and
    // 72, and gives -1 for 7, 60 and 100.
    for (auto [factor, choice] : std::initializer_list<std::pair<int, int>>{{0, 0}, {8, 5}, {48, 148}, {72, 172}, {7, -1}, {60, -1}, {100, -1}})
        EXPECT_EQ(CCDRJob::SpeedChoiceOf(factor), choice) << factor;
    CCDRJob job;
    COptionRecord r;
    r.writeSpeedChoice = 148;
    job.TransferWriteOptions(r);
    EXPECT_EQ(job.writeSpeed, 48);
}

TEST(Transfer, WriteOptions) {
    struct Case { int32_t choice; int speed; };
    // Old-table choices 0–5 give 0, 1, 2, 4, 6, 8. Choices outside the table, 6 and -1, give speed
    // 0.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{4, 6}, Case{5, 8}, Case{6, 0}, Case{-1, 0}}) {
        CCDRJob job;
        COptionRecord r;
        r.writeSpeedChoice = c.choice;
        job.TransferWriteOptions(r);
        EXPECT_EQ(job.writeSpeed, c.speed) << c.choice;
    }
    CCDRJob job;
    COptionRecord r;
    // Only the eject flag is set, so the other flag-driven members stay 0. A disc format of 1
    // shows up as discAtOnce.
    r.optionFlags = kOptEject;
    r.discFormat = 1;
    r.finalizeType = 1;
    r.tocType = 2;
    job.TransferWriteOptions(r);
    EXPECT_EQ(job.optionsTransferred, 1);
    EXPECT_EQ(job.ejectAfterWriting, 1);
    EXPECT_EQ(job.continueAfterReadErrors, 0);
    EXPECT_EQ(job.playSounds, 0);
    EXPECT_EQ(job.discAtOnce, 1);
    EXPECT_EQ(job.finalizeType, 1);
    EXPECT_EQ(job.tocType, 2);
}

TEST(Transfer, CopiesAreClampedToOneByte) {
    // 256 copies used to become 0 through the low byte, and a write of nothing reported success.
    for (auto [in, out] : std::vector<std::pair<int32_t, int>>{{1, 1}, {255, 255}, {256, 255}, {512, 255}, {0, 1}, {-4, 1}}) {
        CCDRJob job;
        COptionRecord r;
        r.copies = in;
        job.TransferWriteOptions(r);
        EXPECT_EQ(job.copies, out) << in;
    }
}

TEST(Transfer, VolumeOptions) {
    CCDRJob job;
    job.folderCounts[0] = 5;
    COptionRecord r;
    // The long-names flag is left out, so rockRidgeLongNames must stay 0 while the other four
    // flags come through.
    r.optionFlags = kOptJoliet | kOptRockRidge | kOptTranslationTables | kOptUpperCaseRockRidge;
    r.volumeTexts[0] = std::string(40, 'V');
    r.jolietTexts[0] = "Jöliet";
    r.volumeDates = {1000, kUnsetDate, 3000, kUnsetDate, 5000};
    r.translationTableName = "TABLE.TBL";
    r.multisessionMode = 2;
    r.bootEntries = {{1, "a", 1, 1}, {2, "b", 1, 1}};
    bool converted = false;
    // The callback passed in runs during the transfer. The job's folder counts are reset to 0.
    job.TransferVolumeOptions(r, [&](CCDRJob&) { converted = true; });
    EXPECT_TRUE(converted);
    EXPECT_EQ(job.folderCounts[0], 0);
    EXPECT_EQ(job.joliet, 1);
    EXPECT_EQ(job.rockRidge, 1);
    EXPECT_EQ(job.rockRidgeLongNames, 0);
    EXPECT_EQ(job.translationTables, 1);
    EXPECT_EQ(job.upperCaseRockRidge, 1);
    // The 40-character volume text is cut to 32 in the job, and the Joliet text becomes UTF-16.
    EXPECT_EQ(job.volumeId, std::string(32, 'V'));
    EXPECT_EQ(job.jolietVolumeId, u"Jöliet");
    EXPECT_EQ(job.creationDate, 1000);
    EXPECT_FALSE(job.modificationDate.has_value()) << "the unset date leaves the job's date unset";
    EXPECT_EQ(job.expirationDate, 3000);
    EXPECT_EQ(job.translationTableName, "TABLE.TBL");
    // The name length is taken from the name, "TABLE.TBL" being 9.
    EXPECT_EQ(job.translationTableNameLength, 9);
    EXPECT_EQ(job.multisessionMode, 2);
    ASSERT_EQ(job.bootImages.size(), 2u);
    // A second transfer replaces the list instead of doubling it.
    job.TransferVolumeOptions(r);
    EXPECT_EQ(job.bootImages.size(), 2u);
}

// These are the values a job has before any option record is transferred into it.
TEST(Job, Defaults) {
    CCDRJob job;
    EXPECT_EQ(job.isoNameLevel, 1);
    EXPECT_EQ(job.joliet, 1);
    EXPECT_EQ(job.translationTableName, "TRANS.TBL");
    EXPECT_EQ(job.customCapacity, 650);
    EXPECT_EQ(job.endPadding, 32);
    EXPECT_EQ(job.startThreshold, 100);
    EXPECT_EQ(job.bufferCount, 10);
    EXPECT_FALSE(job.writerUnit.IsSelected());
    EXPECT_STREQ(job.texts.notSuccessful, "Error - operation was not successful.");
    EXPECT_STREQ(job.imageTexts.multisessionModes[2], "Keep any duplicate entires on the disc");
}

}  // namespace
}  // namespace vantrel::engine
