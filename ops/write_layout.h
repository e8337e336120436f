// Writing a track layout (audio or advanced CD): the table-of-contents type, the review rows
// of the confirmation, the job's track lists and Disc-At-Once layout items built from the
// sources and disc tracks, and the run of the writing operation.
//
//     CLayoutWriter writer(doc, options);
//     writer.recorder = address;                      // the unit of role 2
//     writer.SetWriteMethod(job, simulate, real_after, slower);
//     bool ok = writer.WriteLayout(job, /*quiet=*/false);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/scsi_address.h"
#include "frame/cdr_job.h"
#include "layout/ccdr_doc.h"

namespace vantrel::engine {
class CWriteOperation;
class CWriteRecorder;
}  // namespace vantrel::engine

namespace vantrel::layout {

namespace write_texts {
inline constexpr const char* kConfirmTitle = "Create Audio CD";
inline constexpr const char* kConfirmDataTitle = "Create Data CD";
inline constexpr const char* kAudioTitle = "Writing Audio CD...";
inline constexpr const char* kSimulatedMethod = "Perform simulated write procedure";
inline constexpr const char* kRealMethod = "Perform real write procedure";
inline constexpr const char* kAudioCannotOpen = "The audio file '%s' cannot be opened.";
inline constexpr const char* kDataCannotOpen = "The data file '%s' cannot be opened.";
inline constexpr const char* kNoHardDrive = "You have not provided a destination SCSI hard drive.";
inline constexpr const char* kUnknownType = "An unknown track type has been specified.";
}  // namespace write_texts

// Runs `body` (an operation's Run) on a job thread and returns once it has ended. The desktop
// program's runner keeps its windows alive while it waits; without one a plain thread is
// joined.
using JobThreadRunner = std::function<void(const std::function<void()>& body)>;

inline constexpr int kAudioWriteWindowKind = 13;
inline constexpr size_t kReviewRowCount = 14;

struct ReviewRow {
    std::string label;
    std::string value;
    bool operator==(const ReviewRow&) const = default;
};

// Table-of-contents type of a layout: 4 for audio CDs; 1 for advanced CDs with an XA track
// anywhere; otherwise 4 when the first source is audio, 0 when it is Mode 1 or Mode 2
// (cooked or raw), 1 otherwise.
int32_t TableOfContentsType(const CCDRDoc& doc);
// The confirmation's title: "Create Audio CD" for a layout with audio, "Create Data CD" for
// one of data tracks only.
std::string ConfirmTitle(const CCDRDoc& doc);
// Decimal with a comma between groups of three digits: 1,234,567.
std::string GroupedNumber(int64_t value);
// Empties the job's three track lists after a write.
void ClearTrackLists(engine::CCDRJob& job);
// The write rows of every review: "Write speed:", "Number of copies:", "Write method:" and
// "Disc finalize type:".
std::vector<ReviewRow> WriteOptionRows(const engine::COptionRecord& options, const std::string& method, bool dao);

class CLayoutWriter {
public:
    CLayoutWriter(CCDRDoc& doc, engine::COptionRecord& options) : doc_(doc), options_(options) {}

    // The selected units: the recorder (role 2) and the hard drive of SCSI images (role 5).
    devices::CSCSIAddress recorder;
    std::string recorderName;
    devices::CSCSIAddress hardDrive;
    // The catalogue number (13 digits) written with a Disc-At-Once or Track-At-Once disc.
    std::string catalogNumber;
    // Plain message boxes of the build; the document's prompts when unset.
    LayoutPrompts* prompts = nullptr;
    // The confirmation ("Options review"): true when the user chose "&Start".
    std::function<bool(const std::string& title, const std::string& destination, const std::vector<ReviewRow>& rows)>
        confirm;
    // The recorder the operation writes on (tests); null: the unit recorder of the address.
    std::function<std::shared_ptr<engine::CWriteRecorder>()> recorderFactory;
    // Adjusts the operation before it runs (window form, clock).
    std::function<void(engine::CWriteOperation&)> configureOperation;
    // The job thread the operation runs on; unset: a plain thread the caller joins.
    JobThreadRunner jobThread;

    // The write sheet's "Start" page.
    void SetWriteMethod(engine::CCDRJob& job, bool simulate, bool real_after_simulation, bool slower_after_failure);
    const std::string& WriteMethodText() const { return write_method_text_; }

    bool WriteLayout(engine::CCDRJob& job, bool quiet);
    // The document's capacity: reset, then the space the disc in the recorder has for this
    // session (all of a blank disc, what an appendable one has left) when it can be measured.
    // True when a disc was measured.
    bool RefreshCapacity();
    bool BuildTrackLists(engine::CCDRJob& job);
    // False (with the message) when a disc track's ISRC is not a valid code.
    bool BuildLayoutItems(engine::CCDRJob& job);
    // The 14 rows of the confirmation, the rows after the last one blank: the catalogue number
    // and the ISRCs only when there are some.
    std::vector<ReviewRow> ReviewRows() const;
    // Result of the last operation run (-1: none ran).
    int LastResult() const { return last_result_; }

private:
    void Show(const std::string& text);
    static void ClearLists(engine::CCDRJob& job);

    CCDRDoc& doc_;
    engine::COptionRecord& options_;
    std::string write_method_text_ = write_texts::kSimulatedMethod;
    int last_result_ = -1;
};

}  // namespace vantrel::layout
