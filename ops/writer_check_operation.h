// CWriterCheck: the CD-R/RW drive check. It writes one blank track of 15 minutes in test-write
// mode (the laser stays off, the disc stays blank) at the job's write speed and names the
// rate the drive kept. It never writes for real: a recorder that refuses test writes fails
// the check.
//
//     job.writerUnit = address;
//     job.writeSpeed = 4;
//     CWriterCheck check;
//     check.Run(job);
#pragma once

#include <chrono>

#include "ops/write_operation.h"

namespace vantrel::engine {

namespace writer_check_texts {
inline constexpr const char* kTitle = "Checking CD-R/RW drive performance...";
inline constexpr const char* kSuitable = "This system is suitable for";
inline constexpr const char* kWriting = "CD-R/RW writing";
}  // namespace writer_check_texts

class CWriterCheck : public CWriteOperation {
public:
    static constexpr int64_t kTrackSectors = 67500;  // 15 minutes
    using CWriteOperation::CWriteOperation;

    void Run(CCDRJob& job) override;

protected:
    bool CreateWindow(const char* copies_label, const char* directory_label) override;
    void SetupRows() override;
    // Shows the write rate instead of the buffer level.
    void ShowBufferLevel() override;
    void Finish() override;

private:
    std::chrono::steady_clock::time_point start_{};
};

}  // namespace vantrel::engine
