// CWriteOperation: puts a track list on a CD-R or CD-RW disc. It owns the per-copy loop, the
// simulation and speed-fallback policy, the choice between Track-At-Once and Disc-At-Once,
// the wait for a blank disc, the data pump that moves buffers from the track sources to the
// drive-level writer, and the operation window. Disc copy and the drive check adapt it
// through the virtual hooks.
//
//     CWriteOperation op(recorder);          // null: the recorder of the job's writer unit
//     op.SetTitle("Writing Audio CD...");
//     op.Run(job);                           // returns once the window is closed
//     bool ok = op.Result() == 0;
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "frame/cdr_job.h"
#include "frame/op_window_link.h"
#include "frame/operation.h"
#include "ops/write_records.h"
#include "ops/write_recorder.h"
#include "ops/write_verify.h"

namespace vantrel::platform {
class Clock;
}

namespace vantrel::iso {
class CVolumeTree;
struct CImportedTrees;
struct CVolumeOptions;
}

namespace vantrel::engine {

class CWorkerMessage;

namespace write_texts {
inline constexpr const char* kTitleTao = "Write Track-At-Once disc...";
inline constexpr const char* kTitleDao = "Write Disc-At-Once disc...";
inline constexpr const char* kProgress = "Progress:";
inline constexpr const char* kBufferCapacity = "Buffer capacity:";
inline constexpr const char* kCopies = "Copies:";
inline constexpr const char* kReadPosition = "Read position:";
inline constexpr const char* kWritePosition = "Write position:";
inline constexpr const char* kOperation = "Operation:";
inline constexpr const char* kDirectory = "Directory:";
inline constexpr const char* kNoTao = "Drive does not support Track-At-Once mode";
inline constexpr const char* kNoDao = "Drive does not support Disc-At-Once mode";
inline constexpr const char* kCannotOpen = "Cannot open CD-R drive";
inline constexpr const char* kNotWriter = "Unit is not a CD-R or CD-RW drive";
inline constexpr const char* kNotSupported = "Drive is not supported";
inline constexpr const char* kSimulated = "Simulated write mode enabled";
inline constexpr const char* kExamining = "Examining disc type";
inline constexpr const char* kWaitingBlank = "Waiting for a blank CD-R disc";
inline constexpr const char* kInsertBlank1 = "Please insert a blank CD-R disc";
inline constexpr const char* kInsertBlank2 = "into the selected drive.";
inline constexpr const char* kRealWrite = "Performing real write operation";
inline constexpr const char* kSkippingSpeed = "Skipping unsupported slower write speed:  ";
inline constexpr const char* kRetrySlower = "Retrying write operation at slower speed:  ";
inline constexpr const char* kReadError = "Error reading from source";
inline constexpr const char* kPreloading = "Preloading track source";
inline constexpr const char* kLeadInSizeError = "Error getting Lead-In size";
inline constexpr const char* kLeadOutSizeError = "Error getting Lead-Out size";
inline constexpr const char* kSector = "sector";
inline constexpr const char* kJukeboxConnect = "Error connecting to JukeBox server";
inline constexpr const char* kJukeboxNoDisc = "No CD-R disc is present";
inline constexpr const char* kJukeboxMoveFailed = "Error moving disc";
inline constexpr const char* kJukeboxNoBlank = "No blank discs available";
inline constexpr const char* kJukeboxSelectFailed = "Error selecting new disc";
inline constexpr const char* kSuccessSound = "Bing.sound";
inline constexpr const char* kFailureSound = "Crash.sound";
}  // namespace write_texts

// "maximum", "1X", "2X", "4X", "6X", "8X" (other factors "<n>X").
std::string SpeedName(int factor);
// The next slower factor to try after an under-run: 8 → 6 → 4 → 2 → 1, and from a factor
// outside those steps (12X, 16X, 3X) the next step below it. 1 stays 1.
int NextSlowerSpeed(int factor);

class CWriteOperation {
public:
    // The recorder to write on; null uses the recorder of the job's writer unit.
    explicit CWriteOperation(std::shared_ptr<CWriteRecorder> recorder = nullptr,
                             OpWindowFactory window_factory = nullptr);
    virtual ~CWriteOperation();
    CWriteOperation(const CWriteOperation&) = delete;
    CWriteOperation& operator=(const CWriteOperation&) = delete;

    virtual void Run(CCDRJob& job);
    virtual void SetTitle(const std::string& text) { title_ = text; }
    virtual void SetKind(int kind) { kind_ = kind; }

    int Result() const { return result_; }
    // What the recorder left off the disc of this run (the window has said so): a write that
    // succeeded is then no full copy of the layout.
    const WriteOmissions& Omissions() const { return omissions_; }
    COpWindowLink& Link() { return link_; }
    void SetClock(platform::Clock* clock) { clock_ = clock; }
    // The volume tree of the data tracks built while they are written (source kind 2); it
    // must outlive the run. Each attempt builds from a copy of it.
    void SetVolumeTree(const iso::CVolumeTree* tree) { volume_tree_ = tree; }

protected:
    virtual void Prepare(int& track_count, int& flag);
    virtual int CheckDrive();
    virtual int BeginCopy(int& proceed);
    virtual int EndCopy() { return 0; }
    virtual void Finish() {}
    virtual int WriteOnce();
    virtual bool CreateWindow(const char* copies_label, const char* directory_label);
    virtual void SetupRows();
    virtual void ShowBufferLevel();

    platform::Clock& Clock() const;
    bool Dao() const { return job_ && job_->discAtOnce != 0; }
    // Every written disc is read back and compared with what was sent (the job's choice).
    bool Verifying() const { return job_ && job_->verifyAfterWriting != 0; }
    std::vector<std::shared_ptr<CTrackDescriptor>>& TrackList();
    // The simulation and speed-fallback policy after an attempt.
    void ApplySimulationPolicy(int result);
    virtual int WaitForBlankDisc();
    // The jukebox moves a blank disc into the recorder; 3 (with the jukebox's message) when
    // it cannot.
    int SelectJukeboxDisc();

    CCDRJob* job_ = nullptr;
    devices::CJukeboxClient* jukebox_ = nullptr;  // connected for the run, when the job uses one
    std::shared_ptr<CWriteRecorder> recorder_;
    COpWindowLink link_;
    platform::Clock* clock_ = nullptr;
    const iso::CVolumeTree* volume_tree_ = nullptr;
    int kind_ = 0;
    std::string title_;
    int copy_ = 0;
    int copies_ = 1;
    bool repeat_ = false;
    bool writing_ = false;
    bool simulate_ = false;
    int required_mode_ = 1;  // the writer_caps bit the drive must offer
    std::string required_mode_text_;
    int result_ = -1;
    int current_track_ = 0;
    int64_t bytes_read_ = 0;
    WriteOmissions omissions_;
    int64_t zero_filled_sectors_ = 0;  // sectors of every copy written as zeros for a source's read errors
    int64_t bytes_written_ = 0;
    int buffers_filled_ = 0;
    int buffers_total_ = 0;
    std::shared_ptr<CTrackDescriptor> lead_in_, lead_out_;
    // What the attempt being written sent, kept when the disc is to be verified.
    std::unique_ptr<CSentSectors> sent_;
    // Rows. With verify on, bar 3 is the verify's own and the copy count goes to the status
    // lines.
    int read_line_ = 1, write_line_ = 2, operation_line_ = 3, directory_line_ = 4;
    int buffer_bar_ = 2, copies_bar_ = 0, verify_bar_ = 0;

private:
    // Reads the disc just written back and compares it with what was sent.
    int VerifyCopy();

    // One run of the data pump (WriteOnce): its tracks, sources, buffers and writer worker.
    struct PumpState;
    using TrackDescriptors = std::vector<std::shared_ptr<CTrackDescriptor>>;

    // The steps of WriteOnce.
    // Plans the volume of every data track built while it is written, at the session start
    // the disc gives; a Track-At-Once track takes the planned length.
    int PlanVolumeTracks(const TrackDescriptors& tracks);
    // Reads the disc's last session for a session importing mode; `out` stays empty when
    // there is nothing to import or the user chose to go on without it.
    int ImportSession(const iso::CVolumeOptions& options, std::unique_ptr<iso::CImportedTrees>& out);
    // After the pump: a volume that had files it could not read in full is no copy of the
    // layout; the files are named and the write fails.
    int CheckVolumeTracks(const TrackDescriptors& tracks, int result);
    void PlaceLeadAreas(const TrackDescriptors& tracks);
    WriteSequenceSetup SequenceSetup(const TrackDescriptors& tracks, bool dao);
    int RunPump(PumpState& pump);
    bool StartSource(PumpState& pump, size_t index);
    bool StartSourcesAhead(PumpState& pump);
    static void SkipEmptyTracks(PumpState& pump);
    // False when fewer buffers than the pump needs could be had.
    bool CreateBuffers(PumpState& pump);
    int StartWriter(PumpState& pump);
    int MoveBuffers(PumpState& pump);
    int RequestSourceData(PumpState& pump);
    int TakeFilledBuffers(PumpState& pump);
    int CheckSourceBuffer(CWorkerMessage& buffer, int64_t requested, int64_t block);
    void ReportZeroFilled();
    bool FinishReadTrack(PumpState& pump);
    void ShowReadPosition(PumpState& pump, int64_t sector);
    void PassBuffersToWriter(PumpState& pump, bool all_read);
    int TakeWrittenBuffers(PumpState& pump);
    static void SendClosingRequest(PumpState& pump);
    void StopPump(PumpState& pump);
};

}  // namespace vantrel::engine
