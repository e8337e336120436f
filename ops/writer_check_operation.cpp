// The CD-R/RW drive check.
#include "ops/writer_check_operation.h"

#include <cstdio>

#include "ops/system_check_rates.h"
#include "platform/clock.h"

namespace vantrel::engine {

namespace {
constexpr int kLine1 = 1, kLine2 = 2;
// ShowBufferLevel stays silent until 700 × 2352 = 1,646,400 bytes have been written.
constexpr int64_t kRateAfterSectors = 700;
}  // namespace

void CWriterCheck::Run(CCDRJob& job) {
    // Always a simulation: nothing here may burn the disc, whatever the job held before.
    job.playSounds = 0;
    job.continueAfterReadErrors = 1;
    job.simulate = 1;
    job.realAfterSimulation = 0;
    job.slowerAfterFailure = 0;
    job.ejectAfterWriting = 1;
    job.discAtOnce = 0;
    job.finalizeType = 1;
    job.tocType = 0;
    job.copies = 1;
    job.customBuffering = 0;
    job.startThreshold = 0;
    job.useJukebox = 0;
    // The check's only Track-At-Once track is a blank source of 2352-byte blocks, 67,500 long, so
    // the drive is handed 67,500 × 2352 = 158,760,000 bytes.
    auto track = std::make_shared<CTrackDescriptor>();
    track->trackNumber = 1;
    track->sourceKind = kSourceKindBlank;
    track->blockSize = 2352;
    track->length = kTrackSectors;
    job.taoTracks = {track};
    job.taoCount = 1;
    SetTitle(writer_check_texts::kTitle);
    SetKind(kKindWriterCheck);
    // The clock starts before the base Run, so whatever that Run does before and between sectors
    // counts in the elapsed time passed to CheckRate.
    start_ = Clock().Now();
    CWriteOperation::Run(job);
}

// Both labels passed in are ignored, and the window always gets the system check's own progress,
// rate and operation labels.
bool CWriterCheck::CreateWindow(const char*, const char*) {
    return link_.Create(title_.c_str(), system_check_texts::kProgress, nullptr, nullptr,
                        system_check_texts::kTransferRate, system_check_texts::kOperation, nullptr, nullptr);
}

void CWriterCheck::SetupRows() {
    read_line_ = 0;
    write_line_ = 0;
    operation_line_ = kLine2;
    directory_line_ = 0;
    buffer_bar_ = 0;
    copies_bar_ = 0;
}

void CWriterCheck::ShowBufferLevel() {
    if (bytes_written_ < kRateAfterSectors * 2352) return;
    link_.Text(kLine1, RateText(CheckRate(bytes_written_, Clock().Now() - start_)));
}

void CWriterCheck::Finish() {
    // A failed or aborted check reports no rate; a successful one takes its rate over the whole
    // time since start_.
    if (result_ != kOpSuccess) return;
    const int64_t rate = CheckRate(bytes_written_, Clock().Now() - start_);
    char text[160];
    std::snprintf(text, sizeof text, "%s %ld %s", system_check_texts::kRateWas, static_cast<long>(rate),
                  system_check_texts::kKbs);
    link_.Status(text);
    std::snprintf(text, sizeof text, "%s %s %s", writer_check_texts::kSuitable, SpeedName(job_->writeSpeed).c_str(),
                  writer_check_texts::kWriting);
    link_.Status(text);
}

}  // namespace vantrel::engine
