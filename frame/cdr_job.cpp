// The job's defaults, the option record's archive form and the two transfers.
#include "frame/cdr_job.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include "platform/clock.h"
#include "platform/local_time.h"

namespace vantrel::engine {
namespace {

// Counts bytes of the UTF-8 text and returns shorter strings unchanged, so a limit of 32 on a
// 40-byte identifier keeps its first 32 bytes.
std::string Cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }
// Counts 16-bit units, so a Joliet limit of 16 keeps 16 UTF-16 units.
std::u16string Cut16(const std::u16string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

}  // namespace

// Without a clock reading, or when localtime_r fails, the identifier is the bare name. Otherwise
// tm_mon indexes the month table and %3.3s keeps its first three letters, while strftime gives a
// two-digit day and year. For example, tm_mon 8 with day 5 and a year ending in 07 gives
// "Vantrel_Sep05_07".
std::string DefaultVolumeIdentifier(std::optional<int64_t> now_seconds) {
    if (!now_seconds) return "Vantrel";
    std::time_t t = static_cast<std::time_t>(*now_seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return "Vantrel";
    static const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
    char day[8], year[8];
    std::strftime(day, sizeof day, "%d", &local);
    std::strftime(year, sizeof year, "%y", &local);
    char out[64];
    std::snprintf(out, sizeof out, "Vantrel_%3.3s%s_%s", kMonths[local.tm_mon], day, year);
    return out;
}

// One clock reading stamps the record date, the first and fifth volume dates and the Joliet
// all-files date, so they agree. Slots 1 to 3 keep kUnsetDate from the defaults. With no reading,
// the stamp is kClocklessRecordDate and the identifier is the bare name.
COptionRecord COptionRecord::New(platform::Clock& clock) {
    COptionRecord record;
    std::optional<int64_t> now = clock.WallSeconds();
    int64_t stamp = now.value_or(kClocklessRecordDate);
    record.recordDate = stamp;
    record.volumeDates[0] = stamp;
    record.volumeDates[4] = stamp;
    record.jolietAllFilesDate = stamp;
    record.volumeTexts[0] = DefaultVolumeIdentifier(now);
    return record;
}

// The order of writes is the archive layout and must match Load step for step. runtimeValues,
// verifyAfterWriting and the boot entries' state1 and state2 are never written.
void COptionRecord::Serialize(CArchiveWriter& out) const {
    out.WriteUInt32(optionFlags);
    for (int32_t v : {writeSpeedChoice, extraValue1, finalizeType, tocType, discFormat, multisessionMode, copies})
        out.WriteInt32(v);
    out.WriteInt32(extraValue2);
    out.WriteInt32(extraValue3);
    out.WriteString(imageFilePath);
    for (int32_t v : {simulate, realAfterSimulation, slowerAfterFailure, extraValue4}) out.WriteInt32(v);
    out.WriteTime(recordDate);
    out.WriteInt32(isoNameLevel);
    for (const auto& s : volumeTexts) out.WriteString(s);
    for (int64_t t : volumeDates) out.WriteTime(t);
    for (const auto& s : jolietTexts) out.WriteString(s);
    out.WriteTime(jolietAllFilesDate);
    out.WriteString(translationTableName);
    out.WriteByte(tradeMarkOn);
    out.WriteString(tradeMarkPath);
    out.WriteByte(elToritoOn);
    out.WriteByte(bootPlatform);
    // The boot list is written as its count in 32 bits, then each entry's value and path.
    out.WriteInt32(static_cast<int32_t>(bootEntries.size()));
    for (const auto& entry : bootEntries) {
        out.WriteInt32(entry.value);
        out.WriteString(entry.path);
    }
    out.WriteInt32(extraValue5);
    for (const auto& s : extraTexts) out.WriteString(s);
}

// Reads into a local record and assigns it only if the reader is still Ok at the end, so short
// data leaves *this unchanged. The results of single reads are ignored because a failed reader
// fails every later read, and the one final check covers them all.
bool COptionRecord::Load(CArchiveReader& in) {
    COptionRecord r;  // filled completely before anything is replaced
    uint32_t flags = 0;
    in.ReadUInt32(flags);
    r.optionFlags = flags;
    for (int32_t* v : {&r.writeSpeedChoice, &r.extraValue1, &r.finalizeType, &r.tocType, &r.discFormat,
                       &r.multisessionMode, &r.copies, &r.extraValue2, &r.extraValue3})
        in.ReadInt32(*v);
    in.ReadString(r.imageFilePath);
    for (int32_t* v : {&r.simulate, &r.realAfterSimulation, &r.slowerAfterFailure, &r.extraValue4}) in.ReadInt32(*v);
    in.ReadTime(r.recordDate);
    in.ReadInt32(r.isoNameLevel);
    for (auto& s : r.volumeTexts) in.ReadString(s);
    for (auto& t : r.volumeDates) in.ReadTime(t);
    for (auto& s : r.jolietTexts) in.ReadString(s);
    in.ReadTime(r.jolietAllFilesDate);
    in.ReadString(r.translationTableName);
    in.ReadByte(r.tradeMarkOn);
    in.ReadString(r.tradeMarkPath);
    in.ReadByte(r.elToritoOn);
    in.ReadByte(r.bootPlatform);
    int32_t count = 0;
    // Each boot entry takes at least 5 bytes (a 32-bit value and a one-byte length), so with 23
    // bytes left at most 4 entries can fit. A larger or negative count is refused before anything
    // is allocated. If the count itself fails to read, it stays 0 and the final Ok check rejects
    // the record.
    if (in.ReadInt32(count) && (count < 0 || static_cast<size_t>(count) > in.Remaining() / 5)) return false;
    // Stops at the first failed read instead of pushing entries built from reads that failed.
    for (int32_t i = 0; i < count && in.Ok(); ++i) {
        BootEntry entry;
        in.ReadInt32(entry.value);
        in.ReadString(entry.path);
        // Entries read back get state 1, unlike the BootEntry defaults of 0.
        entry.state1 = 1;
        entry.state2 = 1;
        r.bootEntries.push_back(std::move(entry));
    }
    in.ReadInt32(r.extraValue5);
    for (auto& s : r.extraTexts) in.ReadString(s);
    if (!in.Ok()) return false;
    *this = std::move(r);
    return true;
}

CCDRJob::CCDRJob() = default;
CCDRJob::~CCDRJob() = default;

// Choices 0 to 5 index the design table, so choice 3 gives 4. Any other choice is taken as 100
// plus a factor that must be listed in kTodaySpeedFactors. For example, 124 gives 24, 113 gives 0
// because 13 is not listed, and a negative choice gives 0.
int CCDRJob::ReadSpeedOfChoice(int32_t choice) {
    static constexpr int kDesignFactors[] = {0, 1, 2, 4, 6, 8};
    if (choice >= 0 && choice < static_cast<int32_t>(std::size(kDesignFactors))) return kDesignFactors[choice];
    const auto& today = kTodaySpeedFactors;
    const int32_t factor = choice - kTodaySpeedChoiceBase;
    return std::find(std::begin(today), std::end(today), factor) != std::end(today) ? factor : 0;
}

// Read speeds above kFastestWriteSpeed are not write speeds: choice 172 reads as 72 but writes as
// 0.
int CCDRJob::WriteSpeedOfChoice(int32_t choice) {
    const int factor = ReadSpeedOfChoice(choice);
    return factor <= kFastestWriteSpeed ? factor : 0;
}

// Inverts ReadSpeedOfChoice. Factors 0, 1, 2, 4, 6 and 8 are found by the loop as choices 0 to 5.
// Larger listed factors map to 100 plus the factor, so 24 gives 124. Factors such as 3 or 13 give
// -1.
int32_t CCDRJob::SpeedChoiceOf(int factor) {
    for (int32_t choice = 0; choice <= 5; ++choice)
        if (ReadSpeedOfChoice(choice) == factor) return choice;
    if (factor > 8 && ReadSpeedOfChoice(kTodaySpeedChoiceBase + factor) == factor) return kTodaySpeedChoiceBase + factor;
    return -1;
}

// Each flag bit becomes a 0 or 1 byte. verifyAfterWriting comes from the record's in-memory field.
// Only discFormat 1 selects disc-at-once. A copy count of 0 or below becomes 1, and 300 becomes
// 255.
void CCDRJob::TransferWriteOptions(const COptionRecord& record) {
    optionsTransferred = 1;
    continueAfterReadErrors = (record.optionFlags & kOptContinueOnReadErrors) ? 1 : 0;
    ejectAfterWriting = (record.optionFlags & kOptEject) ? 1 : 0;
    playSounds = (record.optionFlags & kOptPlaySounds) ? 1 : 0;
    verifyAfterWriting = record.verifyAfterWriting != 0 ? 1 : 0;
    writeSpeed = WriteSpeedOfChoice(record.writeSpeedChoice);
    finalizeType = record.finalizeType;
    tocType = record.tocType;
    discAtOnce = record.discFormat == 1 ? 1 : 0;
    // The copy count is one byte: 256 must not become 0 copies (a "successful" write of nothing).
    copies = static_cast<uint8_t>(std::clamp<int32_t>(record.copies, 1, 255));
}

void CCDRJob::TransferVolumeOptions(const COptionRecord& record, const std::function<void(CCDRJob&)>& convert_tree) {
    // Folder counts restart at zero on every transfer.
    folderCounts[0] = folderCounts[1] = 0;
    isoNameLevel = static_cast<uint8_t>(record.isoNameLevel);
    uint32_t f = record.optionFlags;
    auto bit = [f](uint32_t mask) -> uint8_t { return (f & mask) ? 1 : 0; };
    upperCaseNames = bit(kOptUpperCaseNames);
    sameDateAllFiles = bit(kOptSameDateAllFiles);
    // The fifth volume date is the single date for all ISO files. The first four are handled with
    // the optional dates below.
    allFilesDate = record.volumeDates[4];
    joliet = bit(kOptJoliet);
    upperCaseJoliet = bit(kOptUpperCaseJoliet);
    sameDateAllJoliet = bit(kOptSameDateAllJoliet);
    allJolietDate = record.jolietAllFilesDate;
    rockRidge = bit(kOptRockRidge);
    rockRidgeLongNames = bit(kOptRockRidgeLongNames);
    relocateDeepFolders = bit(kOptRelocateDeepFolders);
    rockRidgeExtra = bit(kOptRockRidgeExtra);
    translationTables = bit(kOptTranslationTables);
    upperCaseRockRidge = bit(kOptUpperCaseRockRidge);

    const auto& v = record.volumeTexts;
    // Each text is cut to its field width: 32, 128, 37 for the three file names and 520 for the
    // application-use file.
    volumeId = Cut(v[0], 32);
    systemId = Cut(v[1], 32);
    volumeSetId = Cut(v[2], 128);
    publisherId = Cut(v[3], 128);
    preparerId = Cut(v[4], 128);
    applicationId = Cut(v[5], 128);
    copyrightFile = Cut(v[6], 37);
    abstractFile = Cut(v[7], 37);
    bibliographicFile = Cut(v[8], 37);
    applicationUseFile = Cut(v[9], 520);
    const auto& j = record.jolietTexts;
    // Conversion comes before cutting, so the Joliet limits count UTF-16 units rather than UTF-8
    // bytes.
    jolietVolumeId = Cut16(Utf8ToUtf16(j[0]), 16);
    jolietSystemId = Cut16(Utf8ToUtf16(j[1]), 16);
    jolietVolumeSetId = Cut16(Utf8ToUtf16(j[2]), 64);
    jolietPublisherId = Cut16(Utf8ToUtf16(j[3]), 64);
    jolietPreparerId = Cut16(Utf8ToUtf16(j[4]), 64);
    jolietApplicationId = Cut16(Utf8ToUtf16(j[5]), 64);
    jolietCopyrightFile = Cut16(Utf8ToUtf16(j[6]), 18);
    jolietAbstractFile = Cut16(Utf8ToUtf16(j[7]), 18);
    jolietBibliographicFile = Cut16(Utf8ToUtf16(j[8]), 18);
    jolietApplicationUseFile = Cut16(Utf8ToUtf16(j[9]), 520);

    // A record date equal to kUnsetDate leaves the job's optional as it already was, neither
    // clearing it nor setting it.
    std::optional<int64_t>* dates[4] = {&creationDate, &modificationDate, &expirationDate, &effectiveDate};
    for (int i = 0; i < 4; ++i)
        if (record.volumeDates[i] != kUnsetDate) *dates[i] = record.volumeDates[i];

    // Taken from the current time at each transfer, not from the record's dates.
    greenwichOffset = platform::LocalOffsetQuarterHours(std::time(nullptr));
    // An empty name in the record keeps the standard name rather than writing a nameless table.
    translationTableName = record.translationTableName.empty() ? "TRANS.TBL" : Cut(record.translationTableName, 32);
    // Cut to 32 bytes above, so the length always fits the byte.
    translationTableNameLength = static_cast<uint8_t>(translationTableName.size());
    multisessionMode = static_cast<uint8_t>(record.multisessionMode);
    tradeMark = record.tradeMarkOn;
    tradeMarkPath = Cut(record.tradeMarkPath, 520);
    elTorito = record.elToritoOn;
    bootPlatform = record.bootPlatform;
    // A second transfer in one run must not write every boot image twice.
    bootImages.clear();
    // The images keep the record's order.
    for (const auto& entry : record.bootEntries) bootImages.push_back(entry);
    // Runs last, so the tree conversion sees every option copied above. An empty function leaves
    // volumeRoot as it was.
    if (convert_tree) convert_tree(*this);
}

}  // namespace vantrel::engine
