// The CD-ROM drive check.
#include "ops/cdrom_check_operation.h"

#include <cstdio>
#include <vector>

#include "devices/cd_units.h"
#include "devices/drive_database.h"
#include "drives/readers/cd_reader.h"
#include "drives/sense.h"
#include "ops/system_check_rates.h"
#include "ops/track_copy_operation.h"
#include "ops/write_operation.h"
#include "platform/clock.h"

namespace vantrel::engine {

namespace texts = cdrom_check_texts;
using devices::unit_status::kGood;

namespace {
// Bar and row numbers in the window, counted from 1. Row 1 shows the transfer rate and row 2 shows
// the operation, matching Window.
constexpr int kBar1 = 1, kLine1 = 1, kLine2 = 2;
// The bytes asked for in each request, 47936, which always fit in the 57344-byte buffer. Raw
// 2352-byte sectors give 20 sectors per request, and 2048-byte sectors give 23.
constexpr size_t kRequestBytes = 57344 - 9408;
// The rate line stays unchanged until this many bytes have been read.
constexpr int64_t kRateAfterBytes = 1646400;  // 700 raw sectors
}  // namespace

COperation::WindowSetup CCDROMCheck::Window(const CCDRJob&) const {
    WindowSetup setup;
    setup.kind = kKindCdromCheck;
    setup.title = texts::kTitle;
    setup.bars[0] = system_check_texts::kProgress;
    setup.lines[0] = system_check_texts::kTransferRate;
    setup.lines[1] = system_check_texts::kOperation;
    setup.operationLine = kLine2;
    return setup;
}

// The steps run in order: open and check the unit, wait for a disc, read the table of contents,
// read every track, then rate the drive. Each failure posts its status and closes the unit.
int CCDROMCheck::Perform(CCDRJob& job) {
    COpWindowLink& link = Link();
    devices::CCDROMUnit unit;
    const bool opened = unit.OpenByAddress(job.copyCdromUnit);
    const int kind = unit.DeviceKind();
    auto* reader = opened ? dynamic_cast<drives::CCDReader*>(unit.Reader()) : nullptr;
    const char* refusal = nullptr;
    // An identified unit that failed to open and is of a CD kind ends up with kNotSupported,
    // because its reader is null.
    if (!opened && !unit.IsIdentified()) refusal = texts::kCannotOpen;
    else if (kind != devices::device_kind::kCdrom && kind != devices::device_kind::kCdr &&
             kind != devices::device_kind::kCdrw)
        refusal = texts::kNotCdrom;
    else if (reader == nullptr) refusal = texts::kNotSupported;
    if (refusal != nullptr) {
        link.Status(refusal);
        unit.Close();
        return kOpFailure;
    }
    const DiscWaitTexts wait{texts::kExamining, texts::kExamining, texts::kInsert1, texts::kInsert2};
    if (WaitForDisc(job, kLine2, wait, [&] { return reader->TestUnitReady(0) == kGood; }) != kOpSuccess) {
        link.Status(texts::kNoDisc);
        unit.Close();
        return kOpFailure;
    }
    drives::CCDDrive::TrackList tracks;
    int first = 0, last = 0, disc_type = 0;
    if (reader->ReadTableOfContents(tracks, first, last, disc_type) != kGood || tracks.empty()) {
        link.Status(texts::kTocError);
        unit.Close();
        return kOpFailure;
    }
    (void)reader->SetReadSpeed(0);
    int64_t total_sectors = 0, done_sectors = 0, bytes = 0;
    // The total across all tracks drives the single progress bar.
    for (const auto& t : tracks) total_sectors += t->length;
    std::vector<uint8_t> buffer(57344);
    int result = kOpSuccess;
    const auto start = Clock().Now();
    for (size_t k = 0; k < tracks.size() && result == kOpSuccess; ++k) {
        const devices::CTrackEntry entry = TrackReadEntry(*reader, *tracks[k]);
        char line[96];
        std::snprintf(line, sizeof line, "%s %ld %s %ld", texts::kReadingTrack, static_cast<long>(tracks[k]->track_number),
                      job.texts.of, static_cast<long>(tracks.size()));
        link.Text(kLine2, line);
        const int sector_bytes = reader->ReadBlockBytes(entry.track_type);
        // A non-positive sector size counts as a read error.
        if (reader->PrepareTrackRead(entry) != kGood || sector_bytes <= 0) {
            link.Status(texts::kReadError);
            result = kOpFailure;
            break;
        }
        const auto per_request = static_cast<int64_t>(kRequestBytes / static_cast<size_t>(sector_bytes));
        for (int64_t at = 0; at < entry.length;) {
            const auto n = static_cast<uint32_t>(std::min<int64_t>(per_request, entry.length - at));
            if (reader->ReadSectors(buffer.data(), n, static_cast<int32_t>(entry.start_lba + at)) != kGood) {
                const drives::DriveFailureReport report = drives::DescribeDriveFailure(unit);
                link.Status(texts::kReadError);
                link.Status(report.error_line);
                result = kOpFailure;
                break;
            }
            at += n;
            done_sectors += n;
            bytes += int64_t{n} * sector_bytes;
            link.Progress(done_sectors, total_sectors, kBar1);
            if (bytes >= kRateAfterBytes) link.Text(kLine1, RateText(CheckRate(bytes, Clock().Now() - start)));
            // Abort is checked after each request, so at most one request is read after it.
            if (Aborted(job)) {
                result = kOpAborted;
                break;
            }
        }
    }
    // The end time is taken before the track list is freed and the unit closed, so these steps
    // stay out of the rate. The track list is freed through the reader on every path once the
    // table of contents has been read.
    const auto end = Clock().Now();
    reader->FreeTrackList(tracks);
    unit.Close();
    // An aborted check posts no rate and gives no verdict.
    if (result == kOpAborted) return kOpNoVerdict;
    if (result != kOpSuccess) return result;
    // The rate covers the whole read, including the time taken by the track preparations.
    const int64_t rate = CheckRate(bytes, end - start);
    char text[160];
    std::snprintf(text, sizeof text, "%s %ld %s", system_check_texts::kRateWas, static_cast<long>(rate),
                  system_check_texts::kKbs);
    link.Status(text);
    // A negative speed class means the rate falls below every threshold.
    const int speed = SpeedClass(rate, kCdromThresholds);
    if (speed < 0) {
        link.Status(texts::kUnsuitable);
    } else {
        std::snprintf(text, sizeof text, "%s %s %s", texts::kSuitable, SpeedName(speed).c_str(), system_check_texts::kWriting);
        link.Status(text);
    }
    return kOpSuccess;
}

}  // namespace vantrel::engine
