// The MMC writers with the Philips track list Disc-At-Once (drive classes 2001 and 2008).
#include "drives/writers/track_list_mmc_writer.h"

#include <mutex>

#include "devices/drive_database.h"
#include "devices/scsi_unit.h"
#include "drives/drive_factory.h"
#include "drives/track_types.h"
#include "drives/writers/philips_writer.h"

namespace vantrel::drives {

using devices::unit_status::kGood;
namespace dc = devices::drive_class;

namespace {

// CLOSE TRACK/SESSION; CloseTrack sends it with byte 2 = 1 and the track number in byte 5.
constexpr std::uint8_t kCloseTrackSession = 0x5B;

// Sense codes of these classes.
constexpr int kEndOfUserArea = 0x1002;       // a write that lost its stream
constexpr int kIllegalModeForTrack = 0x6400;  // close of a track or session already closed
// A SYNCHRONIZE CACHE failing with this code is still treated as a flushed cache in CloseTrack.
constexpr int kCacheSynced = 0x2A02;

}  // namespace

// Class 2008 uses the ATAPI MMC family, class 2001 SCSI; no MMC cue sheet, since Disc-At-Once goes
// through the Philips track list.
CTrackListMmcWriter::CTrackListMmcWriter(devices::CSCSIUnit& unit, int drive_class)
    : CMmcWriter(unit, drive_class == dc::kRicohMp6200A ? MmcFamily::kAtapi : MmcFamily::kScsi, MmcCueSheet::kNone),
      drive_class_(drive_class) {}

int CTrackListMmcWriter::DiscTypeFor(int toc_type) {
    switch (toc_type) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        default: return 0;
    }
}

int CTrackListMmcWriter::CapabilityFlags() { return writer_caps::kTrackAtOnce | writer_caps::kDiscAtOnce; }

int CTrackListMmcWriter::SpeedFactorFor(int requested) {
    // IsDiscErasable is asked before Succeed, so its status does not leak into the answer.
    const bool erasable = IsDiscErasable() == 1;
    Succeed();
    switch (requested) {
        case 0: return 2;
        // Only factor 1 depends on the disc: 0 on an erasable disc, 1 otherwise.
        case 1: return erasable ? 0 : 1;
        case 2: return 2;
        default: return 0;
    }
}

int CTrackListMmcWriter::CheckTrackLayout(int, int, const std::vector<CTrackEntry>& tracks) {
    Succeed();
    // Only adjacent pairs are checked; a pair split across sessions is skipped, so a data track
    // may open a new session after audio.
    for (std::size_t i = 1; i < tracks.size(); ++i) {
        const CTrackEntry& before = tracks[i - 1];
        const CTrackEntry& after = tracks[i];
        if (before.session != after.session) continue;
        const int form_before = TrackTypeDataForm(before.track_type);
        const int form_after = TrackTypeDataForm(after.track_type);
        // Form 0 followed by a nonzero form gives 1507; two different nonzero forms give 1508,
        // returned directly after Succeed.
        if (form_before == 0 && form_after != 0) return writer_status::kDataTrackAfterAudio;
        if (form_before != 0 && form_after != 0 && form_before != form_after) return writer_status::kDataModesDiffer;
    }
    return kGood;
}

bool CTrackListMmcWriter::WriteUnderrunCondition() {
    return CMmcWriter::WriteUnderrunCondition() || FailedWith(kEndOfUserArea);
}

bool CTrackListMmcWriter::CloseSessionSuccessCondition() {
    return CMmcWriter::CloseSessionSuccessCondition() || FailedWith(kIllegalModeForTrack);
}

int CTrackListMmcWriter::CloseTrack(const CTrackEntry& track) {
    // The cache is flushed before the close; a failure other than 0x2A02 ends the close as an
    // under-run or the drive's status.
    if (unit_.SynchronizeCache(0, 0) != kGood && !FailedWith(kCacheSynced)) {
        if (WriteUnderrunCondition()) return Fail(writer_status::kBufferUnderrun);
        return unit_.Status();
    }
    // The track number is cut to its low 8 bits for CDB byte 5.
    const auto number = static_cast<std::uint8_t>(track.track_number);
    // Built as 12 bytes, sent as 10 in the family's form.
    SetFamilyCdb({kCloseTrackSession, 0, 1, 0, 0, number, 0, 0, 0, 0, 0, 0}, 10);
    // An already closed track (0x6400) or the base class's success condition also count as closed.
    if (unit_.Execute(nullptr, 0, 0) == kGood || FailedWith(kIllegalModeForTrack) || CloseTrackSuccessCondition())
        return Succeed();
    return unit_.Status();
}

// Disc-At-Once ---------------------------------------------------------------------------------

int CTrackListMmcWriter::WriteDaoSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, std::uint32_t length,
                                         int track_type) {
    // count full raw sectors must fit the 32-bit length passed to WriteSectors.
    const std::uint64_t raw_bytes = std::uint64_t{count} * cdformat::kRawSectorSize;
    if (raw_bytes > 0xFFFFFFFFu) return Fail(writer_status::kInvalidValue);
    const std::uint8_t* data = nullptr;
    // WholeDaoSectors sets data to the whole sectors, which may live in dao_buffer_.
    if (philips::WholeDaoSectors(*this, buffer, count, lba, length, track_type, false, dao_buffer_, data) != kGood)
        return unit_.Status();
    // At the drive's own position (LBA 0), whole sectors.
    return WriteSectors(data, count, 0, static_cast<std::uint32_t>(raw_bytes), track_type::kXaRaw);
}

// Nothing to prepare; the track list in BeginDiscAtOnce carries everything.
int CTrackListMmcWriter::PrepareLeadGeneration(int, const CueList&, const CatalogueNumber&, bool) { return Succeed(); }

int CTrackListMmcWriter::BeginDiscAtOnce(int toc_type, const CueList& cues, const CatalogueNumber& catalogue, bool) {
    return philips::SendTrackList(*this, DiscTypeFor(toc_type), cues, catalogue);
}

// Disc-At-Once ends with a cache flush.
int CTrackListMmcWriter::FinishDiscAtOnce() { return unit_.SynchronizeCache(0, 0); }

int CTrackListMmcWriter::CanDaoWriteTrackType(int) {
    // Every track type is accepted for Disc-At-Once.
    Succeed();
    return 1;
}

int CTrackListMmcWriter::EncodeSectors(std::uint8_t* buffer, std::uint32_t count, std::int32_t lba, int type, bool) {
    // The lead_in argument is not used; false is always passed to the Philips encoder.
    return philips::EncodeSectors(encoder_, buffer, count, lba, type, false) == kGood ? Succeed() : unit_.Status();
}

int CTrackListMmcWriter::SoftwareEcc() {
    Succeed();
    return 1;
}

// LeadSizes reports both sizes; each of these two methods keeps one and drops the other, zeroing
// its output before the call.
int CTrackListMmcWriter::LeadInSize(std::int32_t& sectors) {
    std::int32_t lead_out = 0;
    sectors = 0;
    return philips::LeadSizes(unit_, sectors, lead_out);
}

int CTrackListMmcWriter::LeadOutSize(std::int32_t& sectors) {
    std::int32_t lead_in = 0;
    sectors = 0;
    return philips::LeadSizes(unit_, lead_in, sectors);
}

// After an under-run the cache is flushed, as in FinishDiscAtOnce.
int CTrackListMmcWriter::FlushAfterUnderrun() { return unit_.SynchronizeCache(0, 0); }

void RegisterTrackListMmcWriters() {
    // call_once registers both classes once, even with concurrent calls.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kRicohMp6200S,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CTrackListMmcWriter>(unit, dc::kRicohMp6200S);
                            });
        RegisterDriveObject(DriveObjectRole::kWriter, dc::kRicohMp6200A,
                            [](devices::CSCSIUnit& unit) -> std::unique_ptr<CDriveObject> {
                                return std::make_unique<CTrackListMmcWriter>(unit, dc::kRicohMp6200A);
                            });
    });
}

}  // namespace vantrel::drives
