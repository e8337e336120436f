// Raw Disc-At-Once with host-made P-Q subcode (drive class 2003).
#include "drives/writers/raw_pq_writer.h"

#include <array>
#include <mutex>

#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/cd_drive.h"
#include "drives/drive_factory.h"
#include "drives/writers/mmc_writer_classes.h"

namespace vantrel::drives {

using devices::unit_status::kGood;
namespace dc = devices::drive_class;

namespace {

constexpr std::uint8_t kWrite10 = 0x2A;
constexpr std::uint8_t kSynchronizeCache = 0x35;
// READ DISC INFORMATION reply size; it must reach bytes 17 to 19, which LeadInSize reads.
constexpr std::size_t kDiscInfoLength = 32;
using namespace write_parameters_page;
constexpr std::uint8_t kWriteTypeRaw = 3;
// Goes into the low nibble of the data block type byte; 2352 + 16 gives the generator's 2368-byte
// block.
constexpr std::uint8_t kBlockRawWithPq = 1;  // 2352 bytes and 16 bytes of P-Q subchannel

// Fixed lead-out length reported for every disc: 6750 / 75 = 90 seconds.
constexpr std::int32_t kLeadOutSectors = 6750;
// 100 * 60 * 75 = 450000 frames.
constexpr std::int32_t kLeadInEnd = 450000;  // 100:00:00, where the lead-in meets LBA -150

// Sense codes this class answers for a lost stream.
constexpr int kInvalidFieldInCdb = 0x2400;
// Together with kInvalidFieldInCdb, WriteUnderrunCondition treats these as a lost stream.
constexpr int kInvalidWriteAddress = 0x2116;
constexpr int kLossOfStreaming = 0x0C09;
constexpr int kVendorUnderrun = 0xBF00;

// Extracts one byte for the big-endian CDB fields.
std::uint8_t Byte(std::uint32_t v, int shift) { return static_cast<std::uint8_t>(v >> shift); }

}  // namespace

CRawPqWriter::CRawPqWriter(devices::CSCSIUnit& unit) : CMmcWriter(unit, MmcFamily::kAtapi, MmcCueSheet::kNone) {
    write10_packet_ = true;
}

// The caller's pre-emphasis flag is dropped and false is always passed on.
int CRawPqWriter::BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t& start_lba, bool) {
    // Page 5 takes track mode 0 for every audio track: the class sets no pre-emphasis bit.
    return CMmcWriter::BeginTrack(track, block_size_code, start_lba, false);
}

int CRawPqWriter::CanWriteTrackType(int) {
    Succeed();
    return 1;
}

int CRawPqWriter::CapabilityFlags() { return writer_caps::kTrackAtOnce | writer_caps::kDiscAtOnce; }

int CRawPqWriter::SpeedFactorFor(int requested) {
    // The speed query's status is overwritten with kGood so a failed erasability check does not
    // leak into the result.
    const bool erasable = IsDiscErasable() == 1;
    unit_.SetStatus(kGood);
    return MmcSpeedFactor(dc::kHpCdWriterPlus7200, unit_.ModelVariant(), erasable, requested);
}

bool CRawPqWriter::WriteUnderrunCondition() {
    return FailedWith(kInvalidFieldInCdb) || FailedWith(kInvalidWriteAddress) || FailedWith(kLossOfStreaming) ||
           FailedWith(kVendorUnderrun);
}

int CRawPqWriter::WriteDaoSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t,
                                  int) {
    // The transfer length occupies only CDB bytes 7 and 8, so count must fit in 16 bits.
    if (count > 0xFFFF) return Fail(writer_status::kInvalidValue);
    // A negative lead-in LBA goes out in two's complement, e.g. -150 becomes 0xFFFFFF6A.
    const auto address = static_cast<std::uint32_t>(lba);
    unit_.SetCdb({kWrite10, 0, Byte(address, 24), Byte(address, 16), Byte(address, 8), Byte(address, 0), 0,
                  Byte(count, 8), Byte(count, 0), 0, 0, 0});
    // With count at most 0xFFFF, 65535 * 2368 = 155186880 still fits in 32 bits.
    const std::uint32_t bytes = count * static_cast<std::uint32_t>(CPqSubcodeGenerator::kBlockSize);
    if (unit_.Execute(buffer, bytes, 1) == kGood) return kGood;
    // Only invalid field in CDB becomes kBufferUnderrun here; every other failure returns the unit
    // status unchanged.
    if (FailedWith(kInvalidFieldInCdb)) return Fail(writer_status::kBufferUnderrun);
    return unit_.Status();
}

int CRawPqWriter::PrepareLeadGeneration(int toc_type, const CueList& cues, const CatalogueNumber& catalogue,
                                        bool build) {
    // When the generator refuses the list, it keeps nothing, and the call reports kInvalidValue.
    return generator_.Prepare(toc_type, cues, catalogue, build) ? Succeed() : Fail(writer_status::kInvalidValue);
}

int CRawPqWriter::RequireBlankDisc(std::uint8_t* reply) {
    if (ReadDiscInformation(reply) != kGood) return unit_.Status();
    if ((reply[2] & 0x03) != 0) return Fail(drive_status::kNotReady);
    return Succeed();
}

int CRawPqWriter::BeginDiscAtOnce(int toc_type, const CueList& cues, const CatalogueNumber& catalogue, bool) {
    std::array<std::uint8_t, kDiscInfoLength> info{};
    // The blank-disc check comes before the generator or page 5 is touched, so a refused disc
    // leaves both unchanged; next_session is ignored.
    if (RequireBlankDisc(info.data()) != kGood) return unit_.Status();
    // The pass starts with the lead-in: the generator gets its table now.
    if (PrepareLeadGeneration(toc_type, cues, catalogue, true) != kGood) return unit_.Status();
    if (ReadWriteParameters() != kGood) return unit_.Status();
    std::uint8_t* page = Page();
    // Keeps the high nibble of the write type byte and sets only the low one to raw.
    page[kWriteType] = static_cast<std::uint8_t>((page[kWriteType] & 0xF0) | kWriteTypeRaw);
    // Clears the top two bits of the track mode byte and keeps the rest.
    page[kTrackMode] = static_cast<std::uint8_t>(page[kTrackMode] & 0x3F);
    page[kDataBlockType] = static_cast<std::uint8_t>((page[kDataBlockType] & 0xF0) | kBlockRawWithPq);
    page[kSessionFormat] = SessionFormatFor(toc_type, 0);
    return WriteWriteParameters();
}

int CRawPqWriter::SynchronizeCache() {
    unit_.SetCdb({kSynchronizeCache, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // No data phase: null buffer and zero length.
    return unit_.Execute(nullptr, 0, 0);
}

int CRawPqWriter::FinishDiscAtOnce() { return SynchronizeCache(); }
// Recovery after an under-run is the same cache flush that ends Disc-At-Once.
int CRawPqWriter::FlushAfterUnderrun() { return SynchronizeCache(); }

int CRawPqWriter::CanDaoWriteTrackType(int) {
    Succeed();
    return 1;
}

int CRawPqWriter::EncodeSectors(std::uint8_t*, std::uint32_t, std::int32_t, int, bool) {
    // Always refused.
    return Fail(writer_status::kInvalidValue);
}

int CRawPqWriter::EncodeDaoBlocks(std::uint8_t* buffer, std::size_t capacity, std::uint32_t count, std::int32_t lba,
                                  int type, bool lead_in) {
    // The product is computed in 64 bits so count * 2368 cannot wrap before it is compared with
    // capacity.
    if (std::uint64_t{count} * CPqSubcodeGenerator::kBlockSize > capacity) return Fail(writer_status::kInvalidValue);
    return generator_.EncodeBlocks(buffer, count, lba, type, lead_in) ? Succeed() : Fail(writer_status::kInvalidValue);
}

int CRawPqWriter::SoftwareEcc() {
    Succeed();
    return 1;
}

int CRawPqWriter::LeadInSize(std::int32_t& sectors) {
    sectors = 0;
    std::array<std::uint8_t, kDiscInfoLength> info{};
    if (RequireBlankDisc(info.data()) != kGood) return unit_.Status();
    // Lead-in start as minutes, seconds and frames, e.g. 97:34:23 gives (97 * 60 + 34) * 75 + 23 =
    // 439073, leaving 450000 - 439073 = 10927 sectors.
    const std::int32_t start = (info[17] * 60 + info[18]) * 75 + info[19];
    // A start past 100:00:00 is refused, and sectors stays 0.
    if (start > kLeadInEnd) return Fail(drive_status::kNotReady);
    sectors = kLeadInEnd - start;
    return Succeed();
}

int CRawPqWriter::LeadOutSize(std::int32_t& sectors) {
    sectors = kLeadOutSectors;
    return Succeed();
}

void RegisterRawPqWriter() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The factory builds a new CRawPqWriter for each unit it is given.
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kHpCdWriterPlus7200,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CRawPqWriter>(unit);
                            });
    });
}

}  // namespace vantrel::drives
