// The Sony command set writer (drive classes 1006 and 1015).
#include "drives/writers/sony_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "cdformat/sector_encoder.h"
#include "cdformat/sector_sizes.h"
#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/cd_drive.h"
#include "drives/drive_factory.h"
#include "drives/track_types.h"
#include "drives/writers/cue_list.h"
#include "platform/byte_order.h"

namespace vantrel::drives {

using devices::unit_status::kCheckCondition;
using devices::unit_status::kGood;
namespace dc = devices::drive_class;

namespace {
constexpr int kPageTestWrite = 0x20;  // byte 3: 2 for a test write
constexpr int kPageDisc = 0x22;       // bytes 4-7: free blocks; byte 2-3: the session
constexpr int kPageTrack = 0x23;      // byte 4: track mode; bytes 5-7: next start time
// Page 0x22 is read and written back at this length; its length byte holds 30.
constexpr std::uint32_t kDiscPageBytes = 32;
// Page 0x23 is read and written back at this length; its length byte holds 34.
constexpr std::uint32_t kTrackPageBytes = 36;
constexpr std::uint8_t kWrite = 0xE1;
constexpr std::uint8_t kCloseTrack = 0xF0;
constexpr std::uint8_t kBeginTrack = 0xF5;
constexpr std::uint8_t kSetCatalogue = 0xF9;
constexpr std::uint8_t kClearCatalogue = 0xF8;
constexpr std::uint32_t kCatalogueBytes = 16;  // 0xF9: byte 0 = 0x80, bytes 1-13 the digits
// Speed code sent for factor 0 and for any factor the set does not know.
constexpr std::uint8_t kFastest = 0xFF;
// Shortest track length in sectors CheckTrackLayout accepts; 300 sectors is 4 seconds at 75
// sectors a second.
constexpr std::int32_t kShortestTrack = 300;
// No medium present: reported as drive_status::kNotReady by FreeBlocks and NextWritableAddress.
constexpr int kNoMedium = 0x3A00;
constexpr std::uint32_t kMaxTransfer = 0x1FFFFF;  // byte 1 holds bits 16-20 only
// Eight subheader bytes placed before each XA Form 2 block in WriteSectors.
constexpr std::array<std::uint8_t, 8> kForm2Subheader = {0, 0, 8, 0, 0, 0, 8, 0};

// Picks one byte of v, e.g. Byte(0x12345, 8) gives 0x23.
std::uint8_t Byte(std::uint32_t v, int shift) { return static_cast<std::uint8_t>((v >> shift) & 0xFF); }
}  // namespace

CSonyWriter::CSonyWriter(devices::CSCSIUnit& unit, int drive_class) : CPhilipsWriter(unit, drive_class, false) {}

int CSonyWriter::FreeBlocks(std::int32_t& blocks) {
    if (ReadVendorPage(kPageDisc, kDiscPageBytes) != kGood)
        return FailedWith(kNoMedium) ? Fail(drive_status::kNotReady) : unit_.Status();
    // The free block count is stored most significant byte first.
    blocks = static_cast<std::int32_t>(platform::LoadBE32(VendorPageBytes() + 4));
    return kGood;
}

int CSonyWriter::NextWritableAddress(std::int32_t& lba, int) {
    if (ReadVendorPage(kPageTrack, kTrackPageBytes) != kGood)
        return FailedWith(kNoMedium) ? Fail(drive_status::kNotReady) : unit_.Status();
    const std::uint8_t* msf = VendorPageBytes() + 5;
    // All three bytes 0xFF mean the drive has no start time to give.
    if (msf[0] == 0xFF && msf[1] == 0xFF && msf[2] == 0xFF) return Fail(drive_status::kNotReady);
    // Start time to LBA with the 150-sector offset: 00:02:00 gives 0, 01:00:00 gives 4500 - 150 =
    // 4350.
    lba = (msf[0] * 60 + msf[1]) * 75 + msf[2] - 150;
    return kGood;
}

int CSonyWriter::CanWriteTrackType(int track_type) {
    // The set's raw sectors are not known, and its XA Mix blocks (2332 bytes, as XA Form 2)
    // cannot be told from Form 2 blocks by the drive, so neither is offered.
    Succeed();
    if (track_type == track_type::kXaMix) return 0;
    // Gives 1 (writable) or 0; audio stays writable though it may count as raw.
    return IsRawTrackType(track_type) && track_type != track_type::kAudio ? 0 : 1;
}

int CSonyWriter::SetWriteSpeed(int factor) {
    std::uint8_t code = kFastest;
    bool known = true;
    if (factor == 1) {
        code = 0;
    } else if (factor == 2) {
        code = 1;
    } else if (factor == 4 && DriveClass() == dc::kSonyCdu948) {
        code = 3;
    } else if (factor != 0) {
        known = false;
    }
    return SelectSpeedCodePage31(code, known);
}

int CSonyWriter::SetSimulation(bool simulate) {
    // Read first so the page's other bytes go back as the drive gave them.
    if (ReadVendorPage(kPageTestWrite, 8) != kGood) return unit_.Status();
    std::uint8_t* page = VendorPageBytes();
    page[0] = kPageTestWrite;
    page[1] = 6;
    page[3] = simulate ? 2 : 0;
    return WriteVendorPage(8);
}

int CSonyWriter::AudioByteOrder(int) {
    Succeed();
    // The same answer, 0, for every mode.
    return 0;
}

int CSonyWriter::SpeedFactorFor(int requested) {
    Succeed();
    const bool cdu948 = DriveClass() == dc::kSonyCdu948;
    switch (requested) {
        // Factor 0 (fastest) maps to 4 on the CDU948 and 2 elsewhere; factor 4 on other classes
        // and any unlisted factor give 0.
        case 0: return cdu948 ? 4 : 2;
        case 1: return 1;
        case 2: return 2;
        case 4: return cdu948 ? 4 : 0;
        default: return 0;
    }
}

int CSonyWriter::SendWrite(const std::uint8_t* data, std::uint32_t count, std::uint32_t bytes) {
    // bytes must split into count equal blocks, each no larger than one command's 21-bit length
    // field.
    if (count == 0 || bytes % count != 0 || bytes / count > kMaxTransfer) return Fail(writer_status::kInvalidValue);
    const std::uint32_t block = bytes / count;
    // Whole blocks per command: for 2048-byte blocks 0x1FFFFF / 2048 = 1023, so 3000 blocks go as
    // 1023, 1023 and 954.
    const std::uint32_t per_command = kMaxTransfer / block;
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(per_command, count - done);
        // The first failing command ends the loop; blocks sent by earlier commands stay written.
        if (const int status = SendWriteCommand(data + std::size_t{done} * block, n * block); status != kGood)
            return status;
        done += n;
    }
    return kGood;
}

int CSonyWriter::SendWriteCommand(const std::uint8_t* data, std::uint32_t bytes) {
    // Length in bytes in bytes 1-3; byte 1 keeps only its low 5 bits, which the kMaxTransfer limit
    // in SendWrite respects.
    unit_.SetCdb({kWrite, static_cast<std::uint8_t>(Byte(bytes, 16) & 0x1F), Byte(bytes, 8), Byte(bytes, 0), 0, 0, 0, 0, 0, 0});
    // const_cast only because Execute takes a non-const pointer.
    if (unit_.Execute(const_cast<std::uint8_t*>(data), bytes, 1) == kGood) return kGood;
    // These sense codes are reported as a buffer under-run; 0xD400 only on the CDU948 class.
    if (FailedWith(0xC500) || FailedWith(0x0401) || (DriveClass() == dc::kSonyCdu948 && FailedWith(0xD400)))
        return Fail(writer_status::kBufferUnderrun);
    return unit_.Status();
}

int CSonyWriter::WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t, std::uint32_t length,
                              int track_type) {
    if (track_type == track_type::kXaForm2) {
        // Each input block carries only the data part; the subheader is added here.
        constexpr std::size_t kData = cdformat::kXaBlockSize - kForm2Subheader.size();
        // 64-bit product so a large count cannot wrap; too short a buffer fails before anything is
        // sent.
        if (std::uint64_t{count} * kData > length) return Fail(writer_status::kInvalidValue);
        // form2_ is reused between calls and resized to exactly count full blocks.
        form2_.resize(std::size_t{count} * cdformat::kXaBlockSize);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t* block = &form2_[std::size_t{i} * cdformat::kXaBlockSize];
            std::copy(kForm2Subheader.begin(), kForm2Subheader.end(), block);
            std::memcpy(block + kForm2Subheader.size(), buffer + std::size_t{i} * kData, kData);
        }
        // Passing form2_'s size makes SendWrite's block size kXaBlockSize.
        return SendWrite(form2_.data(), count, static_cast<std::uint32_t>(form2_.size()));
    }
    // Every other type is sent as given; the lba argument is not used.
    return SendWrite(buffer, count, length);
}

int CSonyWriter::CheckTrackLayout(int, int, const std::vector<CTrackEntry>& tracks) {
    for (const CTrackEntry& t : tracks)
        if (t.length < kShortestTrack) return Fail(writer_status::kTrackTooShort);
    return Succeed();
}

int CSonyWriter::SetSessionParameters(int toc_type, int) {
    if (ReadVendorPage(kPageDisc, kDiscPageBytes) != kGood) return unit_.Status();
    std::uint8_t* page = VendorPageBytes();
    page[0] = kPageDisc;
    page[1] = kDiscPageBytes - 2;
    page[2] = 0xC0;
    // Table-of-contents types 0 and 4 give 0x00, type 3 gives 0x10, any other 0x20.
    page[3] = toc_type == 0 || toc_type == 4 ? 0x00 : toc_type == 3 ? 0x10 : 0x20;
    return WriteVendorPage(kDiscPageBytes);
}

std::uint8_t CSonyWriter::TrackMode(int track_type, bool pre_emphasis) {
    switch (track_type) {
        case track_type::kAudio: return pre_emphasis ? 0x02 : 0x00;
        case track_type::kMode1: case track_type::kMode1Raw: return 0x10;
        case track_type::kMode2: case track_type::kMode2Raw: return 0x11;
        // The fallback covers the XA types and any other value.
        default: return 0x12;
    }
}

int CSonyWriter::BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t&, bool pre_emphasis) {
    const int type = track.track_type;
    // The refusal comes before any command, so the drive's state is unchanged.
    if (CanWriteTrackType(type) != 1) return Fail(writer_status::kNotSupported);
    if (type != track_type::kAudio) {
        const int code =
            type == track_type::kXaForm2 ? devices::BlockSizeCode(static_cast<int>(cdformat::kXaBlockSize)) : block_size_code;
        if (unit_.SetBlockSize(code, 0) != kGood) return unit_.Status();
    }
    // 0xF5 readies the drive for a track; its bytes beyond the opcode are not known, so it goes
    // as a 10-byte block of zeros without data.
    unit_.SetCdb({kBeginTrack, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    if (unit_.Execute(nullptr, 0, 0) != kGood) return unit_.Status();
    // Page 0x23 is read after 0xF5 and written back with only the header and track mode changed.
    if (ReadVendorPage(kPageTrack, kTrackPageBytes) != kGood) return unit_.Status();
    std::uint8_t* page = VendorPageBytes();
    page[0] = kPageTrack;
    page[1] = kTrackPageBytes - 2;
    page[4] = TrackMode(type, pre_emphasis);
    return WriteVendorPage(kTrackPageBytes);
}

int CSonyWriter::CloseTrack(const CTrackEntry&) {
    // 0xF0 closes the track being written: a 10-byte block of zeros without data.
    unit_.SetCdb({kCloseTrack, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    if (unit_.Execute(nullptr, 0, 0) == kGood) return kGood;
    // These sense codes after 0xF0 still count as a closed track.
    if (FailedWith(0xD400) || FailedWith(0x2800) || FailedWith(0xCB01)) return Succeed();
    // On the CDU948 a CHECK CONDITION without valid sense data is taken as success too.
    if (DriveClass() == dc::kSonyCdu948 && unit_.Status() == kCheckCondition && !unit_.HasValidSense()) return Succeed();
    return unit_.Status();
}

int CSonyWriter::SetCatalogueNumber(bool present, std::int32_t low, std::int32_t high) {
    // Variants 1 and 2 of class 1006 refuse before any command is sent.
    if (DriveClass() == dc::kSonyCdr && (unit_.ModelVariant() == 1 || unit_.ModelVariant() == 2))
        return Fail(writer_status::kCatalogueNotSupported);
    if (!present) {
        unit_.SetCdb({kClearCatalogue, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        return unit_.Execute(nullptr, 0, 0);
    }
    // CatalogueDigits fills the 13 digits or fails, e.g. for a value out of range.
    std::array<char, 13> digits{};
    if (!CatalogueDigits(low, high, digits)) return Fail(writer_status::kInvalidValue);
    std::array<std::uint8_t, kCatalogueBytes> data{};
    data[0] = 0x80;
    // The digits land in bytes 1-13; bytes 14 and 15 stay zero.
    std::memcpy(&data[1], digits.data(), digits.size());
    // Byte 8 carries the 16-byte parameter length.
    unit_.SetCdb({kSetCatalogue, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(kCatalogueBytes), 0});
    return unit_.Execute(data.data(), kCatalogueBytes, 1);
}

void RegisterSonyWriters() {
    // call_once registers both classes once, even with concurrent calls.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kSonyCdr,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CSonyWriter>(unit, dc::kSonyCdr);
                            });
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kSonyCdu948,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CSonyWriter>(unit, dc::kSonyCdu948);
                            });
    });
}

}  // namespace vantrel::drives
