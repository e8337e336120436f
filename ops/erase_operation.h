// CEraseOperation: blanks the CD-RW disc in the job's writer unit, wholly or its last session
// or track, through the erase object the unit binds, and shows the elapsed time while the
// drive works.
//
//     job.writerUnit = address;
//     job.eraseType = 2;                 // the last session
//     CEraseOperation op;
//     op.Run(job);                       // returns once the window is closed
#pragma once

#include <chrono>
#include <memory>

#include "frame/operation.h"

namespace vantrel::devices {
class CCDRWUnit;
}

namespace vantrel::engine {

namespace erase_texts {
inline constexpr const char* kTitle = "Erasing CD-RW...";
inline constexpr const char* kElapsed = "Elapsed time:";
inline constexpr const char* kOperation = "Operation:";
inline constexpr const char* kCannotOpen = "Cannot open CD-RW drive";
inline constexpr const char* kNotSupported = "Drive is not supported";
inline constexpr const char* kNotCdrw = "Unit is not a CD-RW drive";
inline constexpr const char* kExamining = "Examining disc type";
inline constexpr const char* kInsert1 = "Please insert the CD-RW disc that you would";
inline constexpr const char* kInsert2 = "like to erase into the selected drive.";
inline constexpr const char* kNoDisc = "No CD-RW disc is present";
inline constexpr const char* kErasing = "Erasing";
inline constexpr const char* kAlreadyBlank = "CD-RW disc is already blank";
// Where the design gives no text.
inline constexpr const char* kNotErasable = "The disc in the drive is not a CD-RW disc: it cannot be erased.";
inline constexpr const char* kEraseFailed = "Error erasing CD-RW disc";
inline constexpr const char* kEraseTooLong = "The drive did not finish erasing in time: check the disc with toc.";
}  // namespace erase_texts

class CEraseOperation : public COperation {
public:
    explicit CEraseOperation(OpWindowFactory window_factory = nullptr);
    ~CEraseOperation() override;

    // The longest a drive may take over one erase before the operation gives up on it (a full
    // blank at 1x of an 80-minute disc takes 80 minutes).
    static constexpr std::chrono::minutes kEraseTimeLimit{120};
    static constexpr std::chrono::milliseconds kPollInterval{1000};

protected:
    WindowSetup Window(const CCDRJob& job) const override;
    int Perform(CCDRJob& job) override;

private:
    // Opens the unit; a failure is posted and answers false.
    bool OpenUnit(const CCDRJob& job);
    // Polls the erase object until the drive is ready, keeping the elapsed time current.
    int WaitForErase();

    std::unique_ptr<devices::CCDRWUnit> unit_;
};

}  // namespace vantrel::engine
