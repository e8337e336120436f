// The MMC recorder writer classes by drive class, and their registration in the factory.
#include "drives/writers/mmc_writer_classes.h"

#include <array>
#include <mutex>

#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/drive_factory.h"

namespace vantrel::drives {

using devices::unit_status::kGood;
namespace dc = devices::drive_class;

namespace {

// A drive busy with a write keeps answering "operation in progress"; the rewrite of the chunk
// waits for it, within bounds.
constexpr int kMaxRewrites = 50;
// WaitWhileBusy sleeps this long between two busy answers, so at kMaxBusyPolls = 600 polls the
// wait sleeps about 12 s in all, plus the time of the commands.
constexpr auto kBusyPollInterval = std::chrono::milliseconds(20);
// This pause follows the end of a busy wait on both of its success paths, before the chunk is
// written again.
constexpr auto kSettleAfterBusy = std::chrono::milliseconds(100);

// Sense codes (ASC/ASCQ, or an ASC alone) the MMC classes give a meaning of their own.
constexpr int kLongWriteInProgress = 0x0408;  // the drive is busy
// DriveBusy matches this code as an ASC alone, so any ASCQ with it counts. Only ATAPI-family
// writers test it.
constexpr int kIllegalModeAsc = 0x64;         // the ATAPI families answer it while busy too
constexpr int kLbaOutOfRange = 0x2100;
constexpr int kInvalidFieldInCdb = 0x2400;
constexpr int kOperationInProgress = 0x0407;
constexpr int kWriteErrorRecoveryNeeded = 0x0C07;
constexpr int kLossOfStreaming = 0x0C09;
constexpr int kVendorCloseDone = 0x8001;

// What the MMC drive classes change against their family's writer; classes that behave alike
// share one set.
constexpr MmcClassTraits kPlainScsi{.family = MmcFamily::kScsi, .cue_sheet = MmcCueSheet::kStandard};
// Sets only the family; every other field keeps its default in MmcClassTraits.
constexpr MmcClassTraits kPlainAtapi{.family = MmcFamily::kAtapi};
constexpr MmcClassTraits kYamahaScsi{.family = MmcFamily::kScsi,
                                     .cue_sheet = MmcCueSheet::kStandard,
                                     .rewrite_when_busy = true,
                                     .write_underruns = {kLbaOutOfRange, kNoSenseCode}};
// The ATAPI cue sheet form gives this set Disc-At-Once. The other ATAPI sets give no cue sheet
// value.
constexpr MmcClassTraits kYamahaAtapi{.family = MmcFamily::kAtapi,
                                      .cue_sheet = MmcCueSheet::kAtapiForms,
                                      .rewrite_when_busy = true};
constexpr MmcClassTraits kPlextorScsi{.family = MmcFamily::kScsi,
                                      .cue_sheet = MmcCueSheet::kStandard,
                                      .close_track_successes = {kVendorCloseDone, kInvalidFieldInCdb},
                                      .close_session_successes = {kVendorCloseDone, kNoSenseCode}};
constexpr MmcClassTraits kPanasonicScsi{.family = MmcFamily::kScsi,
                                        .cue_sheet = MmcCueSheet::kStandard,
                                        .rezero_reload = true,
                                        .underruns = {kOperationInProgress, kWriteErrorRecoveryNeeded}};
constexpr MmcClassTraits kPanasonicAtapi{.family = MmcFamily::kAtapi,
                                         .rezero_reload = true,
                                         .underruns = {kOperationInProgress, kWriteErrorRecoveryNeeded}};
// Each code list holds two slots. kNoSenseCode fills a slot that has no code, and FailedWithAny
// skips it, so it never matches a real answer.
constexpr MmcClassTraits kSafScsi{.family = MmcFamily::kScsi,
                                  .cue_sheet = MmcCueSheet::kStandard,
                                  .close_track_successes = {kInvalidFieldInCdb, kNoSenseCode},
                                  .close_track_underruns = {kLossOfStreaming, kNoSenseCode}};

struct ClassTraits {
    int drive_class;
    const MmcClassTraits* traits;
};

// TraitsOf scans this table in order and stops at the first matching class. A class listed twice
// would only ever get its first row.
constexpr ClassTraits kClassTraits[] = {
    {dc::kYamahaScsiCdr, &kYamahaScsi},
    {dc::kYamahaScsiCdrw, &kYamahaScsi},
    {dc::kPlextorPxR412, &kPlextorScsi},
    {dc::kPlextorPxR820, &kPlextorScsi},
    {dc::kPanasonicCw7502, &kPanasonicScsi},
    {dc::kSafCdr8020, &kSafScsi},
    {dc::kYamahaAtapiCdr, &kYamahaAtapi},
    {dc::kYamahaAtapiCdrw, &kYamahaAtapi},
    {dc::kMitsumiCr2600, &kPlainAtapi},
    {dc::kSonyCdu928, &kPlainAtapi},
    {dc::kMitsumiCr4801, &kPlainAtapi},
    {dc::kPanasonicCw7582, &kPanasonicAtapi},
};

// A class without a row of its own gets the plain SCSI MMC writer.
const MmcClassTraits& TraitsOf(int drive_class) {
    for (const ClassTraits& row : kClassTraits)
        if (row.drive_class == drive_class) return *row.traits;
    return kPlainScsi;
}

bool IsYamahaScsiClass(int c) { return c == dc::kYamahaScsiCdr || c == dc::kYamahaScsiCdrw; }

}  // namespace

// Maps a requested speed (0, 1, 2, 4, 6 or 8) to the factor the drive class supports, or 0. For
// example, kSafCdr8020 with requested 4 returns f4 = 4, while requested 3 hits the default and
// returns 0. A class outside the switch keeps the all-zero row, so every request returns 0.
int MmcSpeedFactor(int drive_class, int variant, bool erasable, int requested) {
    struct Row {
        int f0, f1, f2, f4, f6, f8;
    };
    // On an erasable disc, the 1x slot of the classes that use `one` becomes 0.
    const int one = erasable ? 0 : 1;
    Row row{0, 0, 0, 0, 0, 0};
    switch (drive_class) {
        case dc::kMitsumiCr2600: case dc::kSonyCdu928: row = {2, 1, 2, 0, 0, 0}; break;
        case dc::kPlextorPxR412: case dc::kPanasonicCw7502: case dc::kMitsumiCr4801: case dc::kPanasonicCw7582:
            row = {4, 1, 2, 4, 0, 0};
            break;
        case dc::kSafCdr8020: row = {8, 1, 2, 4, 6, 8}; break;
        case dc::kHpCdWriterPlus7200: row = {2, one, 2, 0, 0, 0}; break;
        case dc::kPlextorPxR820: row = {8, 1, 2, 4, 6, 0}; break;
        case dc::kHpCdWriterPlus8100: row = {erasable ? 2 : 4, one, 2, erasable ? 0 : 4, 0, 0}; break;
        case dc::kYamahaScsiCdr: case dc::kYamahaScsiCdrw: case dc::kYamahaAtapiCdr: case dc::kYamahaAtapiCdrw: {
            const bool scsi = IsYamahaScsiClass(drive_class);
            // The group depends on the model variant and on the bus family. The three groups never
            // overlap for one variant, so at most one of the assignments below takes effect. A
            // variant in no group, such as 0, leaves the all-zero row.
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

// The family and the cue sheet form go to the base writer. The same trait set is kept in traits_
// for the per-class overrides below.
CMmcClassWriter::CMmcClassWriter(devices::CSCSIUnit& unit, int drive_class)
    : CMmcWriter(unit, TraitsOf(drive_class).family, TraitsOf(drive_class).cue_sheet),
      drive_class_(drive_class),
      traits_(TraitsOf(drive_class)) {}

int CMmcClassWriter::SpeedFactorFor(int requested) {
    // Only a reply of exactly 1 counts as erasable. The unit status is then reset to good, so a
    // failed erasability query does not leak into the caller's status.
    const bool erasable = IsDiscErasable() == 1;
    unit_.SetStatus(kGood);
    return MmcSpeedFactor(drive_class_, unit_.ModelVariant(), erasable, requested);
}

int CMmcClassWriter::ReloadDisc() {
    if (!traits_.rezero_reload) return CMmcWriter::ReloadDisc();
    // REZERO UNIT with byte 5 = 0x40.
    unit_.SetCdb({0x01, 0, 0, 0, 0, 0x40});
    // The command moves no data, and its status is returned as it stands.
    return unit_.Execute(nullptr, 0, 0);
}

bool CMmcClassWriter::FailedWithAny(const SenseCodes& codes) {
    for (const int code : codes)
        if (code != kNoSenseCode && FailedWith(code)) return true;
    return false;
}

// The class codes only widen the base MMC answer and never narrow it. The other three conditions
// below follow the same pattern.
bool CMmcClassWriter::WriteUnderrunCondition() {
    return CMmcWriter::WriteUnderrunCondition() || FailedWithAny(traits_.underruns);
}

bool CMmcClassWriter::CloseTrackSuccessCondition() {
    return CMmcWriter::CloseTrackSuccessCondition() || FailedWithAny(traits_.close_track_successes);
}

bool CMmcClassWriter::CloseTrackUnderrunCondition() {
    return CMmcWriter::CloseTrackUnderrunCondition() || FailedWithAny(traits_.close_track_underruns);
}

bool CMmcClassWriter::CloseSessionSuccessCondition() {
    return CMmcWriter::CloseSessionSuccessCondition() || FailedWithAny(traits_.close_session_successes);
}

// Covers long write in progress on both families. On ATAPI it also covers the illegal-mode ASC
// answered while busy.
bool CMmcClassWriter::DriveBusy() {
    return FailedWith(kLongWriteInProgress) || (IsAtapiFamily() && FailedWithAsc(kIllegalModeAsc));
}

bool CMmcClassWriter::WaitWhileBusy() {
    std::array<std::uint8_t, 32> reply{};
    for (int poll = 0; poll < kMaxBusyPolls; ++poll) {
        // A good READ DISC INFORMATION reply means the drive takes commands again. The status it
        // leaves is reset to good before the rewrite.
        if (ReadDiscInformation(reply.data()) == kGood) {
            Sleep(kSettleAfterBusy);
            unit_.SetStatus(kGood);
            return true;
        }
        // Here the status left by the poll is kept, not reset.
        if (!DriveBusy()) {
            // Another answer than busy: the drive is done with the write, whatever it says.
            Sleep(kSettleAfterBusy);
            return true;
        }
        Sleep(kBusyPollInterval);
    }
    // Returns false only after all 600 polls answered busy.
    return false;
}

int CMmcClassWriter::WriteSectors(const std::uint8_t* buffer, std::uint32_t count, std::int32_t lba,
                                  std::uint32_t length, int track_type) {
    // Retries rewrite the same chunk at the same lba. Attempts run from 0 to 50, so there are at
    // most 51 writes before the busy status is returned.
    for (int attempt = 0;; ++attempt) {
        const int status = CMmcWriter::WriteSectors(buffer, count, lba, length, track_type);
        // An under-run the base writer already reports is returned before the class codes are
        // tested.
        if (status == kGood || status == writer_status::kBufferUnderrun) return status;
        // The class's write codes are reported as a buffer under-run through Fail, whatever the
        // drive's sense was.
        if (FailedWithAny(traits_.write_underruns)) return Fail(writer_status::kBufferUnderrun);
        // Classes without rewrite_when_busy, and failures other than busy, return the unit's
        // status at once.
        if (!traits_.rewrite_when_busy || !DriveBusy() || attempt >= kMaxRewrites) return unit_.Status();
        // A drive still busy when the wait runs out ends the write with its busy answer.
        if (!WaitWhileBusy()) return unit_.Status();
    }
}

// Registration ------------------------------------------------------------------------------

namespace {

// One creator is instantiated per registered class. kClass is used only when the unit carries no
// drive class of its own.
template <int kClass>
std::unique_ptr<CDriveObject> Create(devices::CSCSIUnit& unit) {
    // Classes that share an implementation (1010 and 2005, 1009 and 2004) keep the unit's
    // own class; the tables treat both alike.
    const int drive_class = unit.DriveClass() != dc::kNone ? unit.DriveClass() : kClass;
    // drive_class picks the traits in the constructor and the row in MmcSpeedFactor.
    return std::make_unique<CMmcClassWriter>(unit, drive_class);
}

}  // namespace

void RegisterMmcWriters() {
    // call_once makes repeated or concurrent calls register the creators only once.
    static std::once_flag once;
    std::call_once(once, [] {
        // Every creator here is registered under the writer role, keyed by the class given.
        const auto writer = [](int drive_class, DriveObjectCreator creator) {
            RegisterDriveObject(DriveObjectRole::kWriter, drive_class, creator);
        };
        writer(dc::kYamahaScsiCdr, &Create<dc::kYamahaScsiCdr>);
        writer(dc::kPlextorPxR412, &Create<dc::kPlextorPxR412>);
        writer(dc::kPanasonicCw7502, &Create<dc::kPanasonicCw7502>);
        writer(dc::kSafCdr8020, &Create<dc::kSafCdr8020>);
        writer(dc::kPlextorPxR820, &Create<dc::kPlextorPxR820>);
        writer(dc::kYamahaAtapiCdr, &Create<dc::kYamahaAtapiCdr>);
        writer(dc::kMitsumiCr2600, &Create<dc::kMitsumiCr2600>);
        writer(dc::kSonyCdu928, &Create<dc::kSonyCdu928>);
        writer(dc::kMitsumiCr4801, &Create<dc::kMitsumiCr4801>);
        writer(dc::kPanasonicCw7582, &Create<dc::kPanasonicCw7582>);
    });
}

}  // namespace vantrel::drives
