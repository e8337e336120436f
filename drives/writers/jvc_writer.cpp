// The JVC command set writer (drive classes 1004 and 2006).
#include "drives/writers/jvc_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "cdformat/sector_sizes.h"
#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/cd_drive.h"
#include "drives/drive_factory.h"
#include "drives/track_types.h"
#include "drives/writers/cue_list.h"
#include "platform/byte_order.h"

namespace vantrel::drives {

using devices::unit_status::kGood;
namespace dc = devices::drive_class;

namespace {
constexpr int kPageTestWrite = 0x21;  // byte 2: 1 for a test write
constexpr std::uint8_t kWrite10 = 0x2A;
constexpr std::uint8_t kReadCapacity = 0x25;
constexpr std::uint8_t kWritableArea = 0x80;  // READ CAPACITY control byte: the writable area
constexpr int kNoMedium = 0x3A00;
constexpr std::uint8_t kWriteTrack = 0xE6;
constexpr std::uint8_t kReadDiscInformation = 0x51;
constexpr std::uint32_t kDiscInformationBytes = 32;
constexpr int kUnderrun = 0xBA00;
constexpr std::uint32_t kRawSector = 2352;
constexpr std::uint8_t kFastest = 0xFF;
// The session commands. Only their opcodes and the page's length are the set's own; the bytes
// are a layout of ours that the virtual recorder shares:
//   0xE4 (no data) readies the drive for new session parameters;
//   page 0x22 (length 7): byte 2 the disc type (0x00 CD-DA or CD-ROM, 0x10 CD-I, 0x20 CD-ROM
//   XA), byte 3 bit 0 set when the session is left open for another, bytes 4-8 zero;
//   0xEC (16 bytes out, CDB byte 8 = 16): byte 0 = 0x80 and bytes 1-13 the catalogue number's
//   digits, or 16 zeros for no number.
constexpr std::uint8_t kSessionReady = 0xE4;
constexpr std::uint8_t kCatalogue = 0xEC;
constexpr int kPageSession = 0x22;
constexpr std::uint32_t kSessionPageBytes = 9;
constexpr std::uint32_t kCatalogueBytes = 16;

std::uint8_t Byte(std::uint32_t v, int shift) { return static_cast<std::uint8_t>((v >> shift) & 0xFF); }

// The 4x writers of the set (model variants 1 and 2) take speed code 2.
bool IsFourSpeed(int variant) { return variant == 1 || variant == 2; }
}  // namespace

CJvcWriter::CJvcWriter(devices::CSCSIUnit& unit, int drive_class) : CPhilipsWriter(unit, drive_class, false) {}

int CJvcWriter::ReadWritableArea(std::int32_t& next, std::int32_t& free_blocks) {
    std::array<std::uint8_t, 8> reply{};
    unit_.SetCdb({kReadCapacity, 0, 0, 0, 0, 0, 0, 0, 0, kWritableArea});
    if (unit_.Execute(reply.data(), static_cast<std::uint32_t>(reply.size()), 0) != kGood) {
        if (FailedWith(kNoMedium)) return Fail(drive_status::kNotReady);
        return unit_.Status();
    }
    next = static_cast<std::int32_t>(platform::LoadBE32(&reply[0]));
    free_blocks = static_cast<std::int32_t>(platform::LoadBE32(&reply[4]));
    return kGood;
}

int CJvcWriter::FreeBlocks(std::int32_t& blocks) {
    std::int32_t next = 0;
    return ReadWritableArea(next, blocks);
}

int CJvcWriter::NextWritableAddress(std::int32_t& lba, int) {
    std::int32_t free_blocks = 0;
    return ReadWritableArea(lba, free_blocks);
}

int CJvcWriter::SetWriteSpeed(int factor) {
    const bool four_speed = IsFourSpeed(unit_.ModelVariant());
    std::uint8_t code = kFastest;
    bool known = true;
    switch (factor) {
        case 0: break;
        case 1: code = 0; break;
        case 2: code = 1; break;
        case 4:
            known = four_speed;
            if (four_speed) code = 2;
            break;
        default: known = false; break;
    }
    return SelectSpeedCodePage31(code, known);
}

int CJvcWriter::SetSimulation(bool simulate) {
    if (ReadVendorPage(kPageTestWrite, 3) != kGood) return unit_.Status();
    std::uint8_t* page = VendorPageBytes();
    page[0] = kPageTestWrite;
    page[1] = 1;
    page[2] = simulate ? 1 : 0;
    return WriteVendorPage(3);
}

int CJvcWriter::AudioByteOrder(int) {
    Succeed();
    return 0;
}

int CJvcWriter::SpeedFactorFor(int requested) {
    Succeed();
    if (DriveClass() == dc::kJvcCdrw) {
        switch (requested) {
            case 0: case 2: return 2;
            case 1: return IsDiscErasable() != 0 ? 0 : 1;
            default: return 0;
        }
    }
    const int variant = unit_.ModelVariant();
    if (IsFourSpeed(variant)) {
        switch (requested) {
            case 0: case 4: return 4;
            case 1: return 1;
            case 2: return 2;
            default: return 0;
        }
    }
    if (variant >= 3 && variant <= 6) {
        switch (requested) {
            case 0: case 2: return 2;
            case 1: return 1;
            default: return 0;
        }
    }
    return 0;
}

int CJvcWriter::IsDiscErasable() {
    if (DriveClass() != dc::kJvcCdrw) return CPhilipsWriter::IsDiscErasable();
    std::array<std::uint8_t, kDiscInformationBytes> reply{};
    unit_.SetCdb({kReadDiscInformation, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(kDiscInformationBytes), 0});
    const bool answered = unit_.Execute(reply.data(), kDiscInformationBytes, 0) == kGood;
    Succeed();
    return answered && (reply[2] & 0x10) != 0 ? 1 : 0;
}

int CJvcWriter::WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                             int track_type) {
    if (count > 0xFFFF) return Fail(writer_status::kInvalidValue);
    const bool xa_mix = track_type == track_type::kXaMix;
    if (xa_mix) {
        // The set takes XA Mix as whole sectors: the 2332-byte blocks are encoded for their
        // addresses.
        if (std::uint64_t{count} * cdformat::kXaBlockSize > length) return Fail(writer_status::kInvalidValue);
        whole_.assign(std::size_t{count} * kRawSector, 0);
        std::memcpy(whole_.data(), buffer, std::size_t{count} * cdformat::kXaBlockSize);
        philips::EncodeSectors(Encoder(), whole_.data(), count, lba, track_type, false);
        buffer = whole_.data();
        length = count * kRawSector;
    }
    const auto address = static_cast<std::uint32_t>(lba);
    unit_.SetCdb({kWrite10, 0, Byte(address, 24), Byte(address, 16), Byte(address, 8), Byte(address, 0), 0,
                  Byte(count, 8), Byte(count, 0), static_cast<std::uint8_t>(xa_mix ? 0x80 : 0)});
    if (unit_.Execute(const_cast<std::uint8_t*>(buffer), length, 1) == kGood) return kGood;
    if (FailedWith(kUnderrun)) return Fail(writer_status::kBufferUnderrun);
    return unit_.Status();
}

int CJvcWriter::DensityFor(int track_type, int block_size_code) {
    switch (track_type) {
        case track_type::kAudio: return 4;
        case track_type::kMode1: return block_size_code;
        case track_type::kXaForm1: return 0x81;
        case track_type::kXaForm2: return 0x82;
        default: return 0xC1;  // Mode 2 and the whole XA Mix sectors
    }
}

int CJvcWriter::BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t&, bool pre_emphasis) {
    const int type = track.track_type;
    const int code = type == track_type::kAudio || type == track_type::kXaMix
                         ? devices::BlockSizeCode(static_cast<int>(kRawSector))
                         : block_size_code;
    if (unit_.SetBlockSize(code, DensityFor(type, block_size_code)) != kGood) return unit_.Status();
    // The track descriptor of the set is not known byte for byte: the track is opened with
    // WRITE TRACK and the Philips track flags, which the set's recorders share.
    unit_.SetCdb({kWriteTrack, 0, 0, 0, 0, 0, philips::WriteTrackFlags(type, pre_emphasis), 0, 0,
                  static_cast<std::uint8_t>(type == track_type::kXaMix ? 0x40 : 0)});
    return unit_.Execute(nullptr, 0, 0);
}

int CJvcWriter::SendCatalogue() {
    std::array<std::uint8_t, kCatalogueBytes> data{};
    if (has_catalogue_) {
        data[0] = 0x80;
        std::memcpy(&data[1], catalogue_.data(), catalogue_.size());
    }
    unit_.SetCdb({kCatalogue, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(kCatalogueBytes), 0});
    return unit_.Execute(data.data(), kCatalogueBytes, 1);
}

int CJvcWriter::SetSessionParameters(int toc_type, int multisession) {
    unit_.SetCdb({kSessionReady, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    if (unit_.Execute(nullptr, 0, 0) != kGood) return unit_.Status();
    if (ReadVendorPage(kPageSession, kSessionPageBytes) != kGood) return unit_.Status();
    std::uint8_t* page = VendorPageBytes();
    std::fill(page, page + kSessionPageBytes, 0);
    page[0] = kPageSession;
    page[1] = kSessionPageBytes - 2;
    page[2] = toc_type == 0 || toc_type == 4 ? 0x00 : toc_type == 3 ? 0x10 : 0x20;
    page[3] = multisession != 0 ? 1 : 0;
    if (WriteVendorPage(kSessionPageBytes) != kGood) return unit_.Status();
    return SendCatalogue();
}

int CJvcWriter::SetCatalogueNumber(bool present, std::int32_t low, std::int32_t high) {
    std::array<char, 13> digits{};
    if (present && !CatalogueDigits(low, high, digits)) return Fail(writer_status::kInvalidValue);
    catalogue_ = digits;
    has_catalogue_ = present;
    return SendCatalogue();
}

int CJvcWriter::PrepareSectors(std::uint8_t* buffer, std::uint32_t count, std::uint32_t& length, int track_type) {
    // Raw sectors go scrambled, as to the Philips recorders; XA Mix is not packed.
    if (IsRawTrackType(track_type) && track_type != track_type::kAudio)
        return CPhilipsWriter::PrepareSectors(buffer, count, length, track_type);
    return Succeed();
}

void RegisterJvcWriters() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kJvcCdr,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CJvcWriter>(unit, dc::kJvcCdr);
                            });
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kJvcCdrw,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CJvcWriter>(unit, dc::kJvcCdrw);
                            });
    });
}

}  // namespace vantrel::drives
