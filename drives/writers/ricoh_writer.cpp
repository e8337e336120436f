// The Ricoh command set writer (drive class 1008).
#include "drives/writers/ricoh_writer.h"

#include <array>
#include <mutex>

#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/drive_factory.h"
#include "drives/track_types.h"

namespace vantrel::drives {

using devices::unit_status::kGood;
namespace dc = devices::drive_class;

namespace {
// Page 0x21 goes out alone in BeginTrack; nothing in this writer reads it back first, so every
// byte other than the code, length and track mode is sent as zero.
constexpr std::uint8_t kPageTrack = 0x21;  // track parameters: byte 3 the track mode
// The page length byte holds this minus 2 (14), and the select buffer adds a 4-byte parameter
// header in front, 20 bytes in all.
constexpr std::uint32_t kTrackPageBytes = 16;
// A SYNCHRONIZE CACHE that fails with this ASC/ASCQ still counts as a closed track in CloseTrack.
constexpr int kTrackClosed = 0xB500;
// A session close that fails with this ASC/ASCQ still counts as a closed session in CloseSession.
constexpr int kSessionClosed = 0xB100;
// Block size set for XA Mix tracks in BeginTrack, whatever block size code the caller passes.
constexpr std::uint32_t kXaMixBlock = 2336;
}  // namespace

CRicohWriter::CRicohWriter(devices::CSCSIUnit& unit) : CPhilipsWriter(unit, dc::kRicohCdr, false) {}

int CRicohWriter::CanWriteTrackType(int track_type) {
    Succeed();
    // Answers 1 (writable) or 0; audio is accepted even though IsRawTrackType may count it raw,
    // every other raw type is refused.
    return IsRawTrackType(track_type) && track_type != track_type::kAudio ? 0 : 1;
}

int CRicohWriter::SetWriteSpeed(int factor) {
    const bool known = factor == 0 || factor == 1 || factor == 2;
    // Unknown factors still get bits 0x20 and the page is sent; e.g. factor 4 writes 0x20, then
    // returns status 1500 instead of kGood.
    const std::uint8_t bits = factor == 0 ? 0x00 : factor == 1 ? 0x10 : 0x20;
    if (SelectSpeedPage31(bits, true, false, false) != kGood) return unit_.Status();
    return known ? kGood : Fail(writer_status::kSpeedNotSupported);
}

// Only the test-write setting is meant here; the speed bits passed are 0 with the second flag
// false.
int CRicohWriter::SetSimulation(bool simulate) { return SelectSpeedPage31(0, false, simulate, true); }

int CRicohWriter::WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t, std::uint32_t length,
                               int track_type) {
    // The lba argument is not used; XA Mix blocks go through WriteWideXaMix, every other type as
    // the caller's bytes.
    if (track_type == track_type::kXaMix) return WriteWideXaMix(buffer, count, length, 0);
    return WriteAtDrivePosition(buffer, count, length, 0);
}

int CRicohWriter::BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t&, bool pre_emphasis) {
    const int type = track.track_type;
    if (type != track_type::kAudio) {
        // Audio tracks leave the block size untouched; XA Mix forces the 2336-byte code.
        const int code = type == track_type::kXaMix ? devices::BlockSizeCode(static_cast<int>(kXaMixBlock)) : block_size_code;
        if (unit_.SetBlockSize(code, 0) != kGood) return unit_.Status();
    }
    std::array<std::uint8_t, 4 + kTrackPageBytes> select{};
    std::uint8_t* page = select.data() + 4;
    page[0] = kPageTrack;
    page[1] = kTrackPageBytes - 2;
    // Audio 4 (5 with pre-emphasis), Mode 1 and its raw form 1, every other type 2.
    page[3] = type == track_type::kAudio                                  ? (pre_emphasis ? 5 : 4)
              : (type == track_type::kMode1 || type == track_type::kMode1Raw) ? 1
                                                                          : 2;
    return unit_.ModeSelect(select.data(), select.size(), false, true);
}

int CRicohWriter::CloseTrack(const CTrackEntry&) {
    // SYNCHRONIZE CACHE serves as the track close; an already-closed answer is turned into success
    // by Succeed.
    if (unit_.SynchronizeCache(0, 0) == kGood) return kGood;
    if (FailedWith(kTrackClosed)) return Succeed();
    return unit_.Status();
}

int CRicohWriter::CloseSession(int toc_type, int multisession) {
    // The Philips close runs first; only its failure is checked against the session-closed sense.
    if (CPhilipsWriter::CloseSession(toc_type, multisession) == kGood) return kGood;
    if (FailedWith(kSessionClosed)) return Succeed();
    return unit_.Status();
}

int CRicohWriter::PrepareSectors(std::uint8_t*, std::uint32_t, std::uint32_t&, int) {
    // Nothing to pack: operation 11 widens XA Mix blocks into a buffer of its own.
    return Succeed();
}

void RegisterRicohWriter() {
    // call_once keeps the factory from being registered twice, even when called from several
    // threads.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kRicohCdr,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CRicohWriter>(unit);
                            });
    });
}

}  // namespace vantrel::drives
