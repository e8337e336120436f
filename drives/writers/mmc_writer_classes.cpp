// The MMC recorder writer classes by drive class, and their registration in the factory.
#include "drives/writers/mmc_writer_classes.h"

#include <array>
#include <mutex>

#include "devices/scsi_unit.h"
#include "drives/drive_factory.h"

namespace vantrel::drives {

using devices::unit_status::kGood;

namespace {

// A drive busy with a write keeps answering "operation in progress"; the rewrite of the chunk
// waits for it, within bounds.
constexpr int kMaxRewrites = 50;

bool IsScsiClass1010(int c) { return c == 1010 || c == 2005; }
bool IsAtapiClass1009(int c) { return c == 1009 || c == 2004; }

}  // namespace

int MmcSpeedFactor(int drive_class, int variant, bool erasable, int requested) {
    struct Row {
        int f0, f1, f2, f4, f6, f8;
    };
    const int one = erasable ? 0 : 1;
    Row row{0, 0, 0, 0, 0, 0};
    switch (drive_class) {
        case 1013: case 1014: row = {2, 1, 2, 0, 0, 0}; break;
        case 1011: case 1012: case 1016: case 1019: row = {4, 1, 2, 4, 0, 0}; break;
        case 1017: row = {8, 1, 2, 4, 6, 8}; break;
        case 1018: row = {8, 1, 2, 4, 6, 0}; break;
        case 1010: case 2005: case 1009: case 2004: {
            const bool scsi = IsScsiClass1010(drive_class);
            const bool group_a = scsi ? (variant == 1 || variant == 3) : (variant >= 1 && variant <= 3);
            const bool group_b = scsi ? (variant == 2 || variant == 4 || variant == 5) : variant == 4;
            const bool group_c = scsi ? variant == 6 : variant == 5;
            if (group_a) row = {erasable ? 2 : 4, one, 2, erasable ? 0 : 4, 0, 0};
            if (group_b) row = {2, one, 2, 0, 0, 0};
            if (group_c) row = {4, one, 2, 4, 0, 0};
            break;
        }
        default: break;
    }
    switch (requested) {
        case 0: return row.f0;
        case 1: return row.f1;
        case 2: return row.f2;
        case 4: return row.f4;
        case 6: return row.f6;
        case 8: return row.f8;
        default: return 0;
    }
}

namespace {

// REZERO UNIT with byte 5 = 0x40: the reload of classes 1012 and 1019.
int RezeroReload(devices::CSCSIUnit& unit) {
    unit.SetCdb({0x01, 0, 0, 0, 0, 0x40});
    return unit.Execute(nullptr, 0, 0);
}

}  // namespace

// SCSI classes ------------------------------------------------------------------------------

CScsiMmcClassWriter::CScsiMmcClassWriter(devices::CSCSIUnit& unit, int drive_class)
    : CScsiMmcWriter(unit), drive_class_(drive_class) {}

int CScsiMmcClassWriter::SpeedFactorFor(int requested) {
    const bool erasable = IsDiscErasable() == 1;
    unit_.SetStatus(kGood);
    return MmcSpeedFactor(drive_class_, unit_.ModelVariant(), erasable, requested);
}

int CScsiMmcClassWriter::ReloadDisc() {
    if (drive_class_ == 1012) return RezeroReload(unit_);
    return CScsiMmcWriter::ReloadDisc();
}

bool CScsiMmcClassWriter::WriteUnderrunCondition() {
    if (CScsiMmcWriter::WriteUnderrunCondition()) return true;
    if (drive_class_ == 1012) return FailedWith(0x0407) || FailedWith(0x0C07);
    return false;
}

bool CScsiMmcClassWriter::CloseTrackSuccessCondition() {
    if (drive_class_ == 1011 || drive_class_ == 1018) return FailedWith(0x8001) || FailedWith(0x2400);
    if (drive_class_ == 1017) return FailedWith(0x2400);
    return false;
}

bool CScsiMmcClassWriter::CloseTrackUnderrunCondition() { return drive_class_ == 1017 && FailedWith(0x0C09); }

bool CScsiMmcClassWriter::CloseSessionSuccessCondition() {
    if (drive_class_ == 1011 || drive_class_ == 1018) return FailedWith(0x8001);
    return false;
}

int CScsiMmcClassWriter::WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba,
                                      std::uint32_t length, int track_type) {
    if (!IsScsiClass1010(drive_class_)) return CScsiMmcWriter::WriteSectors(buffer, count, lba, length, track_type);
    for (int attempt = 0;; ++attempt) {
        const int status = CScsiMmcWriter::WriteSectors(buffer, count, lba, length, track_type);
        if (status == kGood || status == writer_status::kBufferUnderrun) return status;
        if (FailedWith(0x2100)) return Fail(writer_status::kBufferUnderrun);
        if (!FailedWith(0x0408) || attempt >= kMaxRewrites) return unit_.Status();
        // Busy: ask for the disc information until the condition ends, then write again.
        std::array<std::uint8_t, 32> reply{};
        bool sense_left = true;
        for (int poll = 0; poll < kMaxBusyPolls; ++poll) {
            if (ReadDiscInformation(reply.data()) == kGood) {
                sense_left = false;
                break;
            }
            if (!FailedWith(0x0408)) break;
            Sleep(std::chrono::milliseconds(20));
        }
        Sleep(std::chrono::milliseconds(100));
        if (!sense_left) unit_.SetStatus(kGood);
    }
}

// ATAPI classes -----------------------------------------------------------------------------

CAtapiMmcClassWriter::CAtapiMmcClassWriter(devices::CSCSIUnit& unit, int drive_class)
    : CAtapiMmcWriter(unit), drive_class_(drive_class) {
    if (IsAtapiClass1009(drive_class_)) EnableCueSheet(true);
}

int CAtapiMmcClassWriter::SpeedFactorFor(int requested) {
    const bool erasable = IsDiscErasable() == 1;
    unit_.SetStatus(kGood);
    return MmcSpeedFactor(drive_class_, unit_.ModelVariant(), erasable, requested);
}

int CAtapiMmcClassWriter::ReloadDisc() {
    if (drive_class_ == 1019) return RezeroReload(unit_);
    return CAtapiMmcWriter::ReloadDisc();
}

bool CAtapiMmcClassWriter::WriteUnderrunCondition() {
    if (CAtapiMmcWriter::WriteUnderrunCondition()) return true;
    if (drive_class_ == 1019) return FailedWith(0x0407) || FailedWith(0x0C07);
    return false;
}

int CAtapiMmcClassWriter::WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba,
                                       std::uint32_t length, int track_type) {
    if (!IsAtapiClass1009(drive_class_)) return CAtapiMmcWriter::WriteSectors(buffer, count, lba, length, track_type);
    for (int attempt = 0;; ++attempt) {
        const int status = CAtapiMmcWriter::WriteSectors(buffer, count, lba, length, track_type);
        if (status == kGood || status == writer_status::kBufferUnderrun) return status;
        const bool busy = FailedWith(0x0408) || FailedWithAsc(0x64);
        if (!busy || attempt >= kMaxRewrites) return unit_.Status();
        std::array<std::uint8_t, 32> reply{};
        bool sense_left = true;
        for (int poll = 0; poll < kMaxBusyPolls; ++poll) {
            if (ReadDiscInformation(reply.data()) == kGood) {
                sense_left = false;
                break;
            }
            if (!(FailedWith(0x0408) || FailedWithAsc(0x64))) break;
            Sleep(std::chrono::milliseconds(20));
        }
        Sleep(std::chrono::milliseconds(100));
        if (!sense_left) unit_.SetStatus(kGood);
    }
}

// Registration ------------------------------------------------------------------------------

namespace {

template <int kClass, bool kAtapi>
std::unique_ptr<CDriveObject> Create(devices::CSCSIUnit& unit) {
    // Classes that share an implementation (1010 and 2005, 1009 and 2004) keep the unit's
    // own class; the tables treat both alike.
    const int drive_class = unit.DriveClass() != 0 ? unit.DriveClass() : kClass;
    if constexpr (kAtapi) {
        return std::make_unique<CAtapiMmcClassWriter>(unit, drive_class);
    } else {
        return std::make_unique<CScsiMmcClassWriter>(unit, drive_class);
    }
}

}  // namespace

void RegisterMmcWriters() {
    static std::once_flag once;
    std::call_once(once, [] {
        using R = DriveObjectRole;
        RegisterDriveObject(R::kWriter, 1010, &Create<1010, false>);
        RegisterDriveObject(R::kWriter, 1011, &Create<1011, false>);
        RegisterDriveObject(R::kWriter, 1012, &Create<1012, false>);
        RegisterDriveObject(R::kWriter, 1017, &Create<1017, false>);
        RegisterDriveObject(R::kWriter, 1018, &Create<1018, false>);
        RegisterDriveObject(R::kWriter, 1009, &Create<1009, true>);
        RegisterDriveObject(R::kWriter, 1013, &Create<1013, true>);
        RegisterDriveObject(R::kWriter, 1014, &Create<1014, true>);
        RegisterDriveObject(R::kWriter, 1016, &Create<1016, true>);
        RegisterDriveObject(R::kWriter, 1019, &Create<1019, true>);
    });
}

}  // namespace vantrel::drives
