// The Ricoh command set writer (drive class 1008).
#include "drives/writers/ricoh_writer.h"

#include <array>
#include <cstring>
#include <mutex>

#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/drive_factory.h"
#include "drives/track_types.h"

namespace vantrel::drives {

using devices::unit_status::kGood;
namespace dc = devices::drive_class;

namespace {
constexpr int kPageSpeed = 0x31;      // speed (byte 3 bits 4-5) and test write (byte 3 bit 0)
constexpr std::uint8_t kPageTrack = 0x21;  // track parameters: byte 3 the track mode
constexpr std::uint32_t kTrackPageBytes = 16;
constexpr std::uint8_t kWrite10 = 0x2A;
constexpr int kUnderrun = 0xAD00;
constexpr int kTrackClosed = 0xB500;
constexpr int kSessionClosed = 0xB100;
constexpr std::uint32_t kXaMixBlock = 2336;
}  // namespace

CRicohWriter::CRicohWriter(devices::CSCSIUnit& unit) : CPhilipsWriter(unit, dc::kRicohCdr, false) {}

int CRicohWriter::CanWriteTrackType(int track_type) {
    Succeed();
    return IsRawTrackType(track_type) && track_type != track_type::kAudio ? 0 : 1;
}

int CRicohWriter::SelectSpeedPage(std::uint8_t speed_bits, bool set_speed, bool simulate, bool set_simulate) {
    if (ReadVendorPage(kPageSpeed, 4) != kGood) return unit_.Status();
    std::uint8_t* page = VendorPageBytes();
    page[0] = kPageSpeed;
    page[1] = 2;
    if (set_speed) page[3] = static_cast<std::uint8_t>((page[3] & ~0x30) | speed_bits);
    if (set_simulate) page[3] = static_cast<std::uint8_t>((page[3] & 0xF0) | (simulate ? 1 : 0));
    return WriteVendorPage(4);
}

int CRicohWriter::SetWriteSpeed(int factor) {
    const bool known = factor == 0 || factor == 1 || factor == 2;
    const std::uint8_t bits = factor == 0 ? 0x00 : factor == 1 ? 0x10 : 0x20;
    if (SelectSpeedPage(bits, true, false, false) != kGood) return unit_.Status();
    return known ? kGood : Fail(writer_status::kSpeedNotSupported);
}

int CRicohWriter::SetSimulation(bool simulate) { return SelectSpeedPage(0, false, simulate, true); }

int CRicohWriter::WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t, std::uint32_t length,
                               int track_type) {
    if (count > 0xFFFF) return Fail(writer_status::kInvalidValue);
    const std::uint8_t* data = buffer;
    if (track_type == track_type::kXaMix) {
        // 2332-byte blocks become 2336-byte ones, each with four zero bytes after it.
        if (std::uint64_t{count} * cdformat::kXaBlockSize > length) return Fail(writer_status::kInvalidValue);
        wide_.assign(std::size_t{count} * kXaMixBlock, 0);
        for (std::uint32_t i = 0; i < count; ++i)
            std::memcpy(&wide_[std::size_t{i} * kXaMixBlock], buffer + std::size_t{i} * cdformat::kXaBlockSize,
                        cdformat::kXaBlockSize);
        data = wide_.data();
        length = count * kXaMixBlock;
    }
    unit_.SetCdb({kWrite10, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0});
    if (unit_.Execute(const_cast<std::uint8_t*>(data), length, 1) == kGood) return kGood;
    if (FailedWith(kUnderrun)) return Fail(writer_status::kBufferUnderrun);
    return unit_.Status();
}

int CRicohWriter::BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t&, bool pre_emphasis) {
    const int type = track.track_type;
    if (type != track_type::kAudio) {
        const int code = type == track_type::kXaMix ? devices::BlockSizeCode(static_cast<int>(kXaMixBlock)) : block_size_code;
        if (unit_.SetBlockSize(code, 0) != kGood) return unit_.Status();
    }
    std::array<std::uint8_t, 4 + kTrackPageBytes> select{};
    std::uint8_t* page = select.data() + 4;
    page[0] = kPageTrack;
    page[1] = kTrackPageBytes - 2;
    page[3] = type == track_type::kAudio                                  ? (pre_emphasis ? 5 : 4)
              : (type == track_type::kMode1 || type == track_type::kMode1Raw) ? 1
                                                                          : 2;
    return unit_.ModeSelect(select.data(), select.size(), false, true);
}

int CRicohWriter::CloseTrack(const CTrackEntry&) {
    if (unit_.SynchronizeCache(0, 0) == kGood) return kGood;
    if (FailedWith(kTrackClosed)) return Succeed();
    return unit_.Status();
}

int CRicohWriter::CloseSession(int toc_type, int multisession) {
    if (CPhilipsWriter::CloseSession(toc_type, multisession) == kGood) return kGood;
    if (FailedWith(kSessionClosed)) return Succeed();
    return unit_.Status();
}

int CRicohWriter::PrepareSectors(std::uint8_t*, std::uint32_t, std::uint32_t&, int) {
    // Nothing to pack: operation 11 widens XA Mix blocks into a buffer of its own.
    return Succeed();
}

void RegisterRicohWriter() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kRicohCdr,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CRicohWriter>(unit);
                            });
    });
}

}  // namespace vantrel::drives
