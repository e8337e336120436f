// The track copy operation: the disc copy's CD track source on a producer worker, a file
// writer on a consumer worker, and the pump between them.
#include "ops/track_copy_operation.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

#include "devices/cd_units.h"
#include "devices/drive_database.h"
#include "drives/readers/cd_reader.h"
#include "drives/readers/mmc_reader.h"
#include "drives/sense.h"
#include "drives/track_types.h"
#include "ops/audio_file_writer.h"
#include "ops/cd_track_producer.h"
#include "ops/raw_file_writer.h"
#include "ops/subchannel_positions.h"
#include "ops/track_producer.h"
#include "platform/output_files.h"

namespace vantrel::engine {

using devices::unit_status::kGood;
namespace tt = drives::track_type;

namespace {

constexpr int kLine1 = 1, kLine2 = 2, kBar1 = 1;
constexpr int kReadyRetries = 5;
constexpr size_t kBufferReserve = 9408;  // kept free in every buffer, as the write pump does
constexpr std::chrono::milliseconds kPumpWake{200};

// The read speed factor of each copy-dialog choice: maximum, 1x, 2x, 4x, 6x, 8x.
void PostDriveFailure(COpWindowLink& link, devices::CSCSIUnit& unit, const char* message) {
    const drives::DriveFailureReport report = drives::DescribeDriveFailure(unit);
    link.Status(message);
    if (!report.sense.message.empty()) link.Status(report.sense.message);
    link.Status(report.error_line);
}

}  // namespace

// How a track is read. An audio track may hold sectors of another kind: its pregap after a
// data track, or (from a drive whose subchannel cannot be read) the pregap of a data track
// after it; an MMC drive reads whole sectors of any kind, which gives the audio sectors as
// they are and those sectors too.
devices::CTrackEntry TrackReadEntry(drives::CCDReader& reader, const devices::CTrackEntry& track) {
    devices::CTrackEntry entry = track;
    if (track.track_type == tt::kAudio && dynamic_cast<drives::CMmcReader*>(&reader) != nullptr) {
        entry.track_type = tt::kXaRaw;
        entry.sector_size = drives::TrackTypeSectorSize(tt::kXaRaw);
    }
    return entry;
}

CTrackCopyOperation::CTrackCopyOperation(OpWindowFactory window_factory) : COperation(std::move(window_factory)) {}

CTrackCopyOperation::~CTrackCopyOperation() {
    if (unit_) unit_->Close();
}

COperation::WindowSetup CTrackCopyOperation::Window(const CCDRJob&) const {
    WindowSetup setup;
    setup.kind = kKindTrackCopy;
    setup.title = track_copy_texts::kTitle;
    setup.bars[0] = track_copy_texts::kProgress;
    setup.lines[0] = track_copy_texts::kOperation;
    setup.lines[1] = track_copy_texts::kDestination;
    setup.operationLine = kLine1;
    return setup;
}

// A track's table-of-contents length runs to the next track's INDEX 01; where the drive reads
// the subchannel, the copy of a track ends at the next one's pregap (INDEX 00) instead, so an
// audio file holds no part of the next track and a data track followed by audio is read only
// as far as its own sectors go.
void CTrackCopyOperation::EndTracksAtNextPregap(CCDRJob& job) {
    auto* mmc = dynamic_cast<drives::CMmcReader*>(unit_->Reader());
    if (mmc == nullptr) return;
    CSubchannelPositions positions(*mmc);
    for (auto& entry : job.trackCopyEntries) {
        devices::CTrackEntry& track = entry->track;
        track.length = positions.TrackEnd(track.track_number, track.start_lba, track.length) - track.start_lba;
    }
    unit_->SetStatus(kGood);
}

bool CTrackCopyOperation::PrepareDrive(CCDRJob& job) {
    COpWindowLink& link = Link();
    unit_ = std::make_unique<devices::CCDROMUnit>();
    const bool opened = unit_->OpenByAddress(job.trackCopyCdromUnit);
    const int kind = unit_->DeviceKind();
    const char* refusal = nullptr;
    if (!opened && !unit_->IsIdentified()) refusal = track_copy_texts::kCannotOpen;
    else if (kind != devices::device_kind::kCdrom && kind != devices::device_kind::kCdr &&
             kind != devices::device_kind::kCdrw)
        refusal = track_copy_texts::kNotCdrom;
    else if (!opened || dynamic_cast<drives::CCDReader*>(unit_->Reader()) == nullptr)
        refusal = track_copy_texts::kNotSupported;
    if (refusal == nullptr) {
        link.Text(kLine1, track_copy_texts::kExamining);
        if (unit_->DriveTestUnitReady(kReadyRetries) != kGood) refusal = track_copy_texts::kNoDisc;
    }
    if (refusal == nullptr) EndTracksAtNextPregap(job);
    if (refusal == nullptr) {
        const int status = unit_->DriveSetReadSpeed(CCDRJob::ReadSpeedOfChoice(job.trackCopyReadSpeed));
        if (status == drives::reader_status::kSpeedNotSupported) {
            link.Status(track_copy_texts::kSpeedNotSupported);
        } else if (status != kGood) {
            PostDriveFailure(link, *unit_, track_copy_texts::kSpeedError);
            refusal = "";
        }
    }
    unit_->Close();
    unit_.reset();
    if (refusal == nullptr) return true;
    if (*refusal != '\0') link.Status(refusal);
    return false;
}

int CTrackCopyOperation::Perform(CCDRJob& job) {
    if (!PrepareDrive(job)) return kOpFailure;
    sectors_done_ = 0;
    sectors_total_ = 0;
    for (const auto& entry : job.trackCopyEntries) sectors_total_ += entry->track.length;
    COpWindowLink& link = Link();
    for (const auto& entry : job.trackCopyEntries) {
        char line[64];
        std::snprintf(line, sizeof line, "%s %ld", track_copy_texts::kCopyingTrack,
                      static_cast<long>(entry->track.track_number));
        link.Text(kLine1, line);
        link.PathText(kLine2, entry->outputPath);
        const int result = CopyTrack(job, *entry);
        // An abort has its line already; the window ends without a verdict.
        if (result == kOpAborted) return kOpNoVerdict;
        if (result != kOpSuccess) return result;
    }
    return kOpSuccess;
}

int CTrackCopyOperation::CopyTrack(const CCDRJob& job, const CTrackCopyEntry& entry) {
    COpWindowLink& link = Link();
    const devices::CTrackEntry& track = entry.track;

    // The file is written beside its destination and moved there once the track is whole.
    platform::OutputFiles outputs;
    std::string error;
    const auto staged = outputs.Add(entry.outputPath, {}, error,
                                    replace_existing_ ? platform::OutputFiles::Existing::kReplace
                                                      : platform::OutputFiles::Existing::kRefuse);
    if (!staged) {
        link.Status(track_copy_texts::kErrorOpeningDestination + entry.outputPath);
        link.Status(error);
        return kOpFailure;
    }

    // The source: a unit of its own, prepared for the track's type.
    auto source_unit = std::make_unique<devices::CCDROMUnit>();
    if (!source_unit->OpenByAddress(job.trackCopyCdromUnit)) {
        link.Status(track_copy_texts::kCannotOpen);
        return kOpFailure;
    }
    auto* reader = dynamic_cast<drives::CCDReader*>(source_unit->Reader());
    if (reader == nullptr || reader->PrepareTrackRead(TrackReadEntry(*reader, track)) != kGood) {
        PostDriveFailure(link, *source_unit, track_copy_texts::kErrorReadingDisc);
        source_unit->Close();
        return kOpFailure;
    }
    const int sector_bytes = reader->ReadBlockBytes(TrackReadEntry(*reader, track).track_type);
    const int64_t total_bytes = int64_t{sector_bytes} * track.length;
    // The disc copy's CD track source reads the track, as the drive delivers its sectors.
    CTrackDescriptor disc_track = CdTrackDescriptor(track, job.trackCopyCdromUnit, sector_bytes);
    disc_track.statusSink = [&link](const std::string& line) { link.Status(line); };
    CTrackSourceWorker source(CreateCdTrackProducer(disc_track, std::move(source_unit)));

    std::unique_ptr<CTrackFileWriter> writer;
    if (track.track_type == tt::kAudio) writer = std::make_unique<CAudioFileWriter>(entry.outputFormat, 0);
    else writer = std::make_unique<CRawFileWriter>();

    std::vector<WorkerMessagePtr> free_buffers;
    for (int i = 0; i < kBuffers; ++i) {
        auto m = CWorkerMessage::Create(kCodeNormal, kBufferBytes);
        if (m->Capacity() == 0) break;
        free_buffers.push_back(std::move(m));
    }
    if (static_cast<int>(free_buffers.size()) < kMinimumBuffers) {
        link.Status(job.texts.outOfMemory);
        return kOpFailure;
    }
    if (!source.Start(&link, job.texts.aborted)) {
        link.Status(job.texts.outOfMemory);
        return kOpFailure;
    }
    if (!writer->Start(link, staged->string(), entry.outputPath, total_bytes, job.texts.aborted)) return kOpFailure;

    auto waiter = std::make_shared<platform::WaitObject>();
    source.Worker().AttachReplyWaiter(waiter);
    writer->Worker().AttachReplyWaiter(waiter);
    link.AttachAbortWaiter(waiter);

    // Each request asks for whole sectors of the buffer, less the reserve, up to the track's end.
    const size_t request_bytes = ((kBufferBytes - kBufferReserve) / size_t(sector_bytes)) * size_t(sector_bytes);
    int64_t requested = 0, received = 0, sent = 0, written = 0;
    int at_source = 0, at_writer = 0;
    std::deque<WorkerMessagePtr> full;
    int result = kOpSuccess;
    bool source_failed = false;
    while (result == kOpSuccess && written < total_bytes) {
        const uint64_t seen = waiter->Epoch();
        if (Aborted(job)) {
            result = kOpAborted;
            break;
        }
        bool moved = false;
        while (requested < total_bytes && !free_buffers.empty()) {
            WorkerMessagePtr m = std::move(free_buffers.back());
            free_buffers.pop_back();
            m->Reset();
            m->dataLength = static_cast<int64_t>(std::min<int64_t>(static_cast<int64_t>(request_bytes), total_bytes - requested));
            requested += m->dataLength;
            ++at_source;
            if (source.Worker().Send(std::move(m)) < 0) {
                result = kOpFailure;
                source_failed = true;
                break;
            }
        }
        while (result == kOpSuccess && at_source > 0) {
            WorkerMessagePtr m = source.Worker().TryReply();
            if (!m) break;
            moved = true;
            --at_source;
            if (m->result != kResultOk) {
                result = m->result == kResultAborted ? kOpAborted : kOpFailure;
                source_failed = result != kOpAborted;
                break;
            }
            received += m->dataLength;
            full.push_back(std::move(m));
        }
        while (result == kOpSuccess && !full.empty()) {
            WorkerMessagePtr m = std::move(full.front());
            full.pop_front();
            sent += m->dataLength;
            ++at_writer;
            if (writer->Worker().Send(std::move(m)) < 0) result = kOpFailure;
        }
        while (result == kOpSuccess && at_writer > 0) {
            WorkerMessagePtr m = writer->Worker().TryReply();
            if (!m) break;
            moved = true;
            --at_writer;
            if (m->result != kResultOk) {
                result = m->result == kResultAborted ? kOpAborted : kOpFailure;
                break;
            }
            written += m->dataLength;
            sectors_done_ += (m->dataLength + sector_bytes - 1) / sector_bytes;
            link.Progress(sectors_done_, sectors_total_, kBar1);
            free_buffers.push_back(std::move(m));
        }
        if (result == kOpSuccess && written < total_bytes && !moved) waiter->WaitFor(seen, kPumpWake);
    }
    link.DetachAbortWaiter(waiter);
    source.Worker().DetachReplyWaiter(waiter);
    writer->Worker().DetachReplyWaiter(waiter);
    source.Worker().Stop();

    if (result == kOpSuccess) {
        if (!writer->Finish()) return kOpFailure;
        if (!outputs.Commit(error)) {
            link.Status(track_copy_texts::kErrorWritingDestination);
            link.Status(error);
            return kOpFailure;
        }
        return kOpSuccess;
    }
    writer->Stop();
    // A file error was named by the writer; only a failed read is the disc's.
    if (source_failed) link.Status(track_copy_texts::kErrorReadingDisc);
    return result;
}

}  // namespace vantrel::engine
