// The Yamaha command set writer (drive class 1002).
#include "drives/writers/yamaha_writer.h"

#include <array>
#include <mutex>

#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/cd_drive.h"
#include "drives/drive_factory.h"
#include "drives/track_types.h"

namespace vantrel::drives {

using devices::unit_status::kGood;
namespace dc = devices::drive_class;

namespace {
// Vendor page that SetSessionParameters reads and writes back as 8 bytes.
constexpr int kPageSession = 0x32;
constexpr std::uint8_t kWriteTrack = 0xE6;
// A flush that fails with this status while closing a track is taken as success.
constexpr int kTrackClosed = 0xB500;
// The only flush failure that is retried.
constexpr int kCacheBusy = 0x5000;
// Up to 10 attempts, with a one-second pause after each failed one except the last.
constexpr int kMaxFlushTries = 10;
constexpr int kCdr102 = 2;  // model variant
}  // namespace

CYamahaWriter::CYamahaWriter(devices::CSCSIUnit& unit) : CPhilipsWriter(unit, dc::kYamahaCdr100, false) {}

// Returns 0 (refused) for every raw type except audio, and 1 for all other types.
int CYamahaWriter::CanWriteTrackType(int track_type) {
    Succeed();
    return IsRawTrackType(track_type) && track_type != track_type::kAudio ? 0 : 1;
}

// Speed bits: factor 1 gives 0x00. On the CDR102 variant every other factor gives 0x10. On other
// models factor 2 gives 0x10 and any other factor 0x20. The page is written even for an unknown
// factor, which then reports kSpeedNotSupported; for example, factor 8 on a non-CDR102 model
// writes 0x20 and returns not supported.
int CYamahaWriter::SetWriteSpeed(int factor) {
    const bool cdr102 = unit_.ModelVariant() == kCdr102;
    std::uint8_t bits = cdr102 ? 0x10 : 0x20;
    bool known = false;
    if (factor == 1) {
        bits = 0x00;
        known = true;
    } else if (cdr102) {
        known = factor == 0 || factor == 2;
    } else {
        if (factor == 2) bits = 0x10;
        known = factor == 0 || factor == 2 || factor == 4;
    }
    if (SelectSpeedPage31(bits, true, false, false) != kGood) return unit_.Status();
    return known ? kGood : Fail(writer_status::kSpeedNotSupported);
}

// Writes page 31 through the same helper as the speed, with zero speed bits.
int CYamahaWriter::SetSimulation(bool simulate) { return SelectSpeedPage31(0, false, simulate, true); }

int CYamahaWriter::ReloadDisc() {
    // A bound reader does the unloading; without one, START STOP UNIT goes out with only the
    // load/eject bit set and the start bit clear.
    if (CCDDrive* reader = BoundReader(); reader != nullptr) return reader->LoadOrEject(false);
    unit_.SetCdb({0x1B, 0, 0, 0, 0x02, 0});
    return unit_.Execute(nullptr, 0, 0);
}

int CYamahaWriter::AudioByteOrder(int) { return 0; }

int CYamahaWriter::SpeedFactorFor(int requested) {
    Succeed();
    const bool cdr102 = unit_.ModelVariant() == kCdr102;
    switch (requested) {
        // Mapping: 0 gives 2 on the CDR102 and 4 otherwise; 4 gives 0 on the CDR102; 1 and 2 map
        // to themselves; every other request gives 0.
        case 0: return cdr102 ? 2 : 4;
        case 1: return 1;
        case 2: return 2;
        case 4: return cdr102 ? 0 : 4;
        default: return 0;
    }
}

int CYamahaWriter::WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t, std::uint32_t length,
                                int track_type) {
    // The LBA is ignored and data goes at the drive's own position. XA Mix goes through
    // WriteWideXaMix with 0x40, the same value that BeginTrack puts in byte 9 of WRITE TRACK.
    if (track_type == track_type::kXaMix) return WriteWideXaMix(buffer, count, length, 0x40);
    return WriteAtDrivePosition(buffer, count, length, 0);
}

// Both arguments are ignored. The page is read, its code and length bytes set, byte 3 cleared, and
// it is written back.
int CYamahaWriter::SetSessionParameters(int, int) {
    if (ReadVendorPage(kPageSession, 8) != kGood) return unit_.Status();
    std::uint8_t* page = VendorPageBytes();
    page[0] = kPageSession;
    page[1] = 6;
    page[3] = 0;
    return WriteVendorPage(8);
}

int CYamahaWriter::BeginTrack(CTrackEntry& track, int block_size_code, std::int32_t&, bool pre_emphasis) {
    const int type = track.track_type;
    if (type != track_type::kAudio) {
        // The block size is set only for non-audio tracks. XA Mix always uses the mode 2 data size
        // code in place of the one passed in. The LBA argument is left untouched.
        const int code = type == track_type::kXaMix ? devices::BlockSizeCode(static_cast<int>(cdformat::kMode2DataSize))
                                                    : block_size_code;
        if (unit_.SetBlockSize(code, 0) != kGood) return unit_.Status();
    }
    unit_.SetCdb({kWriteTrack, 0, 0, 0, 0, 0, philips::WriteTrackFlags(type, pre_emphasis), 0, 0,
                  static_cast<std::uint8_t>(type == track_type::kXaMix ? 0x40 : 0)});
    return unit_.Execute(nullptr, 0, 0);
}

int CYamahaWriter::CloseTrack(const CTrackEntry&) {
    // Success comes either from a good flush or from a flush that reports the track already
    // closed.
    if (Flush() == kGood) return kGood;
    if (FailedWith(kTrackClosed)) return Succeed();
    return unit_.Status();
}

int CYamahaWriter::SetCatalogueNumber(bool, std::int32_t, std::int32_t) {
    return Fail(writer_status::kCatalogueNotSupported);
}

int CYamahaWriter::Flush() {
    for (int attempt = 1;; ++attempt) {
        if (unit_.SynchronizeCache(0, 0) == kGood) return kGood;
        // Gives up after the last attempt, or at once on any failure other than a busy cache.
        if (attempt >= kMaxFlushTries || !FailedWith(kCacheBusy)) return unit_.Status();
        Sleep(std::chrono::milliseconds(1000));
    }
}

int CYamahaWriter::GapBefore(int previous_type, int type) {
    const bool previous_audio = previous_type == track_type::kAudio;
    const bool audio = type == track_type::kAudio;
    // For example, audio after audio and audio after data both get 150, while data after audio
    // gets 225; only data after data goes to the base class.
    if (previous_audio) return audio ? 150 : 225;
    if (audio) return 150;
    return CPhilipsWriter::GapBefore(previous_type, type);
}

int CYamahaWriter::PrepareSectors(std::uint8_t*, std::uint32_t, std::uint32_t&, int) {
    // Nothing to pack: operation 11 widens XA Mix blocks into a buffer of its own.
    return Succeed();
}

void RegisterYamahaWriter() {
    // call_once makes repeated registration register the factory only once.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kYamahaCdr100,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CYamahaWriter>(unit);
                            });
    });
}

}  // namespace vantrel::drives
