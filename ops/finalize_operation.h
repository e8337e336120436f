// CFinalizeOperation: closes the open session of the disc in the job's writer unit (finalize
// type 2) or the whole disc (finalize type 0), for real or in test-write mode, and ejects the
// disc afterwards when the job asks for it.
//
//     job.writerUnit = address;
//     job.finalizeType = 0;              // close the disc
//     CFinalizeOperation op;
//     op.Run(job);
#pragma once

#include <chrono>
#include <memory>

#include "frame/operation.h"

namespace vantrel::devices {
class CCDRUnit;
}

namespace vantrel::engine {

namespace finalize_texts {
inline constexpr const char* kTitle = "Finalize TAO disc";
inline constexpr const char* kElapsed = "Elapsed time:";
inline constexpr const char* kOperation = "Operation:";
// Where the design gives no text.
inline constexpr const char* kClosingSession = "Closing the session";
inline constexpr const char* kClosingDisc = "Closing the disc";
inline constexpr const char* kNoDisc = "No disc is ready in the recorder: insert the disc to finalize.";
inline constexpr const char* kBlankDisc = "The disc in the recorder is blank: there is nothing to finalize.";
inline constexpr const char* kClosedDisc = "The disc in the recorder is already closed: there is nothing to finalize.";
inline constexpr const char* kCloseFailed = "Error finalizing the disc";
}  // namespace finalize_texts

class CFinalizeOperation : public COperation {
public:
    explicit CFinalizeOperation(OpWindowFactory window_factory = nullptr);
    ~CFinalizeOperation() override;

protected:
    WindowSetup Window(const CCDRJob& job) const override;
    int Perform(CCDRJob& job) override;

private:
    bool OpenUnit(const CCDRJob& job);
    int CloseDiscOrSession(const CCDRJob& job);

    std::unique_ptr<devices::CCDRUnit> unit_;
};

}  // namespace vantrel::engine
