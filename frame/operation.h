// COperation: the standard skeleton every engine operation follows (window, "Initializing",
// the work, the verdict, "Finished.", wait for Close), with the shared helpers: abort checks,
// the wait for a disc, the elapsed time and the SCSI error line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "frame/cdr_job.h"
#include "frame/message_dialog.h"
#include "frame/op_window_link.h"

namespace vantrel::platform {
class Clock;
}

namespace vantrel::engine {

enum OperationResult : int {
    kOpNotRun = -1,
    kOpSuccess = 0,
    kOpFailure = 1,
    kOpAborted = 3,
    kOpNoVerdict = 7,
    kOpUnderrun = 1000,
};

// The texts of one operation's disc wait.
struct DiscWaitTexts {
    std::string examining;   // "Examining disc type"
    std::string waiting;     // for instance "Waiting for a blank CD-R disc"
    std::string prompt1;     // "Please insert a blank CD-R disc"
    std::string prompt2;     // "into the selected drive."
};

class COperation {
public:
    explicit COperation(OpWindowFactory window_factory = nullptr);
    virtual ~COperation();
    COperation(const COperation&) = delete;
    COperation& operator=(const COperation&) = delete;

    // Runs the operation with the standard skeleton. Returns when the window is closed.
    virtual void Run(CCDRJob& job);
    int Result() const { return result_; }
    // The word a sizing operation hands back besides its result (the volume size); 0 otherwise.
    virtual uint32_t ResultWord() const { return 0; }
    COpWindowLink& Link() { return link_; }
    void SetClock(platform::Clock* clock) { clock_ = clock; }
    platform::Clock& Clock() const;

protected:
    // The skeleton's steps 1 to 5 for operations that end their window their own way: the
    // window with its first bar and line, Perform (run even when no window could be made),
    // the verdict, which an abort leaves out, and DisableAbort. Returns Perform's result.
    int PerformUnderWindow(CCDRJob& job);

    struct WindowSetup {
        int kind = 0;
        std::string title;
        std::optional<std::string> bars[3];
        std::optional<std::string> lines[4];
        int barModes[3] = {0, 0, 0};
        int operationLine = 1;  // the line labelled "Operation:"
    };
    virtual WindowSetup Window(const CCDRJob& job) const = 0;
    // The work: 0 success, 7 no verdict, anything else failure (its message already posted).
    virtual int Perform(CCDRJob& job) = 0;
    // True: the window closes by itself at the end instead of waiting for Close.
    virtual bool CloseWindowAtEnd(const CCDRJob& job) const { return job.closeWindowAtEnd != 0; }

    // True once the user asked to abort (the first time posts the abort line).
    bool Aborted(const CCDRJob& job);
    // Waits for a disc: polls test_unit_ready (20 tries a second apart), then asks the user to
    // insert one. kOpSuccess when ready, kOpAborted when the user aborted.
    int WaitForDisc(const CCDRJob& job, int line, const DiscWaitTexts& texts,
                    const std::function<bool()>& test_unit_ready);
    void StartElapsed();
    // Writes the elapsed minutes and seconds ("%01ld:%02.2ld") to the line.
    void ShowElapsed(int line = 1);

private:
    COpWindowLink link_;
    platform::Clock* clock_ = nullptr;
    int result_ = kOpNotRun;
    std::chrono::steady_clock::time_point started_{};
};

// "%01ld:%02.2ld" of whole minutes and seconds.
std::string FormatElapsed(int64_t seconds);
// "%s (%x):  %s %02.2lx, %s %02.2lx, %s %02.2lx" with the job's texts.
std::string FormatScsiErrorLine(const GeneralTexts& texts, int unit_status, unsigned opcode, unsigned sense_code,
                                unsigned qualifier);

}  // namespace vantrel::engine
