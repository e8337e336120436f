// The class 2007 writer: MMC cue sheet Disc-At-Once over ATAPI with the vendor write command.
#include "drives/writers/vendor_write_mmc_writer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>

#include "cdformat/sector_sizes.h"
#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/drive_factory.h"
#include "drives/track_types.h"
#include "drives/writers/mmc_writer_classes.h"

namespace vantrel::drives {

using devices::unit_status::kGood;
namespace dc = devices::drive_class;
using namespace write_parameters_page;

namespace {

// Vendor write: 12-byte CDB with the byte length in bytes 6-9, most significant first.
constexpr std::uint8_t kVendorWrite = 0xE1;
constexpr std::uint8_t kSendCueSheet = 0x5D;
constexpr std::uint32_t kPageReadLength = 56;
constexpr std::uint8_t kLongestPage = kPageReadLength - 2;  // what the work buffer holds
// Loss of streaming is reported as a buffer under-run.
constexpr int kLossOfStreaming = 0x0C09;
// Wait between disc information polls in FinishDiscAtOnce; the first poll does not wait.
constexpr auto kFinishPollInterval = std::chrono::seconds(1);

// The cast keeps only the low byte of the shifted value.
std::uint8_t Byte(std::uint32_t v, int shift) { return static_cast<std::uint8_t>(v >> shift); }

bool IsXaType(int type) {
    return type == track_type::kXaForm1 || type == track_type::kXaForm2 || type == track_type::kXaMix;
}

}  // namespace

// ATAPI family with the standard MMC cue sheet.
CVendorWriteMmcWriter::CVendorWriteMmcWriter(devices::CSCSIUnit& unit)
    : CMmcWriter(unit, MmcFamily::kAtapi, MmcCueSheet::kStandard) {}

int CVendorWriteMmcWriter::FreeBlocks(std::int32_t& blocks) {
    blocks = 0;
    if (ReadWriteParameters() != kGood) return unit_.Status();
    // Only the low nibble of the write type changes, to 1; the write parameters page is stored
    // before the base class counts free blocks.
    Page()[kWriteType] = static_cast<std::uint8_t>((Page()[kWriteType] & 0xF0) | 0x01);
    if (WriteWriteParameters() != kGood) return unit_.Status();
    return CMmcWriter::FreeBlocks(blocks);
}

int CVendorWriteMmcWriter::SpeedFactorFor(int requested) {
    const bool erasable = IsDiscErasable() == 1;
    unit_.SetStatus(kGood);
    // The speed table of class kHpCdWriterPlus8100 is used, with this unit's model variant.
    return MmcSpeedFactor(dc::kHpCdWriterPlus8100, unit_.ModelVariant(), erasable, requested);
}

bool CVendorWriteMmcWriter::WriteUnderrunCondition() {
    return CMmcWriter::WriteUnderrunCondition() || FailedWith(kLossOfStreaming);
}

int CVendorWriteMmcWriter::WriteDaoSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t, std::uint32_t length,
                                           int track_type) {
    if (IsXaType(track_type)) {
        // XA types are sent as full raw sectors, so length is recomputed from count; other types
        // keep the caller's length.
        if (std::uint64_t{count} * cdformat::kRawSectorSize > 0xFFFFFFFFu) return Fail(writer_status::kInvalidValue);
        length = count * static_cast<std::uint32_t>(cdformat::kRawSectorSize);
    }
    // The lba argument is not used; data goes where the drive is.
    unit_.SetCdb({kVendorWrite, 0, 0, 0, 0, 0, Byte(length, 24), Byte(length, 16), Byte(length, 8), Byte(length, 0), 0,
                  0});
    if (unit_.Execute(buffer, length, 1) == kGood) return kGood;
    if (FailedWith(kLossOfStreaming)) return Fail(writer_status::kBufferUnderrun);
    return unit_.Status();
}

int CVendorWriteMmcWriter::BeginDiscAtOnce(int toc_type, const CueList& cues, const CatalogueNumber& catalogue,
                                           bool next_session) {
    // Zeroed first so bytes the drive does not return read as zero.
    std::fill(page_buffer_.begin(), page_buffer_.end(), 0);
    if (unit_.ModeSense(page_buffer_.data(), kPageReadLength, 0x05, 0) != kGood) return unit_.Status();
    std::uint8_t* page = Page();
    page[0] = 0x05;
    // Clamping the length to 54 keeps the page inside the 56 bytes read; e.g. length 54 sends 64
    // bytes.
    page[1] = std::min(page[1], kLongestPage);
    // Write type 2 in the low nibble, high nibble kept.
    page[kWriteType] = static_cast<std::uint8_t>((page[kWriteType] & 0xF0) | 0x02);
    // The top two bits become 0xC0 when another session will follow, 0 otherwise; the low six bits
    // are kept.
    page[kTrackMode] = static_cast<std::uint8_t>((page[kTrackMode] & 0x3F) | (next_session ? 0xC0 : 0x00));
    page[kSessionFormat] = SessionFormatFor(toc_type, 0);
    // The page goes back after an 8-byte header of zeros: page length + 10 bytes.
    std::fill(page_buffer_.begin() + 4, page_buffer_.begin() + kPageOffset, 0);
    if (unit_.ModeSelect(page_buffer_.data() + 4, std::uint32_t{page[1]} + 10, false, true) != kGood)
        return unit_.Status();

    std::vector<std::uint8_t> sheet;
    const int built = BuildMmcCueSheet(*this, cues, catalogue, false, sheet);
    // A cue sheet that cannot be built fails before SEND CUE SHEET is issued.
    if (built != kGood) return Fail(built);
    // A copy of the sheet is kept in cue_sheet_.
    cue_sheet_ = sheet;
    const auto length = static_cast<std::uint32_t>(sheet.size());
    // SEND CUE SHEET: 24-bit length in bytes 6-8.
    unit_.SetCdb({kSendCueSheet, 0, 0, 0, 0, 0, Byte(length, 16), Byte(length, 8), Byte(length, 0), 0, 0, 0});
    return unit_.Execute(sheet.data(), length, 1);
}

int CVendorWriteMmcWriter::FinishDiscAtOnce() {
    std::array<std::uint8_t, 32> reply{};
    // Up to kMaxBusyPolls reads of the disc information; the first success ends the wait,
    // otherwise the last failure's status is returned.
    for (int poll = 0; poll < kMaxBusyPolls; ++poll) {
        if (poll > 0) Sleep(kFinishPollInterval);
        if (ReadDiscInformation(reply.data()) == kGood) return kGood;
    }
    return unit_.Status();
}

void RegisterVendorWriteMmcWriter() {
    // call_once keeps the factory from being registered twice.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kHpCdWriterPlus8100,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CVendorWriteMmcWriter>(unit);
                            });
    });
}

}  // namespace vantrel::drives
