// The writing operation: the per-copy loop, the simulation policy and the window. The data
// pump (WriteOnce and its steps) is in write_pump.cpp.
#include "ops/write_operation.h"

#include <chrono>

#include "drives/writers/cd_writer.h"
#include "frame/message_dialog.h"
#include "ops/sound_effect.h"
#include "ops/unit_write_recorder.h"
#include "platform/clock.h"
#include "platform/settings_store.h"

namespace vantrel::engine {

// 0 reads as "maximum"; an unlisted factor such as 12 gives "12X".
std::string SpeedName(int factor) {
    switch (factor) {
    case 0: return "maximum";
    case 1: return "1X";
    case 2: return "2X";
    case 4: return "4X";
    case 6: return "6X";
    case 8: return "8X";
    default: return std::to_string(factor) + "X";
    }
}

// Returns the next lower step in the table. For example 6 gives 4, 12 gives 8, 3 gives 2, and 1 or
// less gives 1.
int NextSlowerSpeed(int factor) {
    static constexpr int kSteps[] = {8, 6, 4, 2, 1};
    if (factor <= 1) return 1;
    for (int step : kSteps)
        if (step < factor) return step;
    return 1;
}

CWriteOperation::CWriteOperation(std::shared_ptr<CWriteRecorder> recorder, OpWindowFactory window_factory)
    : recorder_(std::move(recorder)), link_(std::move(window_factory)) {
    // With no recorder given, the unit recorder is used.
    if (!recorder_) recorder_ = CreateUnitWriteRecorder();
}

CWriteOperation::~CWriteOperation() = default;

// Every sleep in the waits goes through this clock: the one set on the operation, or the system
// clock.
platform::Clock& CWriteOperation::Clock() const { return clock_ ? *clock_ : platform::SystemClock(); }

std::vector<std::shared_ptr<CTrackDescriptor>>& CWriteOperation::TrackList() {
    return Dao() ? job_->daoTracks : job_->taoTracks;
}

// Disc-At-Once needs lead-in and lead-out descriptors of 2352-byte blocks. Run puts them around
// the track list only for each attempt.
void CWriteOperation::Prepare(int& track_count, int& flag) {
    if (Dao()) {
        if (title_.empty()) title_ = write_texts::kTitleDao;
        required_mode_ = drives::writer_caps::kDiscAtOnce;
        required_mode_text_ = write_texts::kNoDao;
        flag = 0;
        lead_in_ = std::make_shared<CTrackDescriptor>();
        lead_in_->sourceKind = kSourceKindLeadIn;
        lead_in_->blockSize = 2352;
        lead_out_ = std::make_shared<CTrackDescriptor>();
        lead_out_->sourceKind = kSourceKindLeadOut;
        lead_out_->blockSize = 2352;
    } else {
        if (title_.empty()) title_ = write_texts::kTitleTao;
        required_mode_ = drives::writer_caps::kTrackAtOnce;
        required_mode_text_ = write_texts::kNoTao;
        flag = 1;
    }
    // The count is taken before any lead-in or lead-out is added.
    track_count = static_cast<int>(TrackList().size());
    copies_ = job_->copies;
}

int CWriteOperation::CheckDrive() {
    // Every outcome except opened posts its cause and returns 0, which Run treats as a failure.
    switch (recorder_->Open(job_->writerUnit)) {
    case CWriteRecorder::kOpened: break;
    case CWriteRecorder::kNotWriter: link_.Status(write_texts::kNotWriter); return 0;
    case CWriteRecorder::kNotSupported: link_.Status(write_texts::kNotSupported); return 0;
    default: link_.Status(write_texts::kCannotOpen); return 0;
    }
    // The drive must have the capability bit of the disc format: Disc-At-Once or Track-At-Once.
    if ((recorder_->CapabilityFlags() & required_mode_) == 0) {
        link_.Status(required_mode_text_);
        return 0;
    }
    return 1;
}

// Always lets the copy proceed. A nonzero return would end the copy loop in Run.
int CWriteOperation::BeginCopy(int& proceed) {
    proceed = 1;
    return 0;
}

bool CWriteOperation::CreateWindow(const char* copies_label, const char* directory_label) {
    return link_.Create(title_.c_str(), write_texts::kProgress, write_texts::kBufferCapacity, copies_label,
                        write_texts::kReadPosition, write_texts::kWritePosition, write_texts::kOperation,
                        directory_label);
}

void CWriteOperation::SetupRows() {
    read_line_ = 1;
    write_line_ = 2;
    operation_line_ = 3;
    directory_line_ = 4;
    buffer_bar_ = 2;
    // Bar 3 serves either the copies or the verify, never both; verifying takes it over.
    copies_bar_ = copies_ > 1 && !Verifying() ? 3 : 0;
    verify_bar_ = Verifying() ? 3 : 0;
}

void CWriteOperation::ShowBufferLevel() { link_.Progress(buffers_filled_, buffers_total_, buffer_bar_); }

namespace {
// Why no disc could be written when the wait for one ends.
constexpr const char* kNoDiscReady = "No disc is ready in the recorder: insert a blank CD-R disc.";
constexpr const char* kDiscClosed = "The disc in the recorder is closed: nothing more can be written to it.";
constexpr const char* kDiscNotWritable = "The disc in the recorder cannot be written: insert a blank CD-R disc.";
}  // namespace

int CWriteOperation::WaitForBlankDisc() {
    // Ready is not enough: a disc already written (the first copy with eject off, a closed
    // disc) must not be written again, so such a disc counts as "no blank disc" and the
    // prompt asks for another. A disc open for another session is taken when one is added.
    const bool append_ok = true;
    // Why the last look found nothing to write on, said when the wait ends.
    const char* why_not = nullptr;
    // Each look resets why_not. Only a blank disc, or an appendable one since append_ok is true,
    // counts as writable.
    auto writable = [&] {
        if (!recorder_->TestUnitReady()) {
            why_not = kNoDiscReady;
            return false;
        }
        const RecorderDisc state = recorder_->DiscState();
        why_not = state == RecorderDisc::kComplete ? kDiscClosed : kDiscNotWritable;
        return state == RecorderDisc::kBlank || (append_ok && state == RecorderDisc::kAppendable);
    };
    for (;;) {
        link_.Text(operation_line_, write_texts::kExamining);
        bool ready = false;
        // Up to 20 looks, one second apart, before the user is prompted. The abort is checked
        // after each look, even a successful one.
        for (int attempt = 0; attempt < 20; ++attempt) {
            ready = writable();
            if (link_.CheckAbort(job_->texts.aborted) == COpWindowLink::kStateAbort) return kOpAborted;
            if (ready) break;
            Clock().SleepFor(std::chrono::seconds(1));
        }
        if (ready) return kOpSuccess;
        link_.Text(operation_line_, write_texts::kWaitingBlank);
        if (why_not != nullptr) link_.Status(why_not);
        CMessageDialog dialog(kIconWarning);
        // A nonzero answer means the user chose abort and ends the wait as a failure. Otherwise
        // the loop examines the disc again.
        if (dialog.Ask(job_->texts.ok, job_->texts.abort, job_->texts.insertDiscCaption, write_texts::kInsertBlank1,
                       write_texts::kInsertBlank2) != 0) {
            // Nothing was written because no disc could take it: a failure, with its cause above.
            return kOpFailure;
        }
    }
}

int CWriteOperation::SelectJukeboxDisc() {
    link_.Text(operation_line_, write_texts::kWaitingBlank);
    // Every jukebox failure ends the copy as aborted, with its own status text.
    switch (jukebox_->SelectBlankDisc(job_->writerUnit)) {
    case devices::JukeboxStatus::kSuccess: break;
    case devices::JukeboxStatus::kMoveFailed: link_.Status(write_texts::kJukeboxMoveFailed); return kOpAborted;
    case devices::JukeboxStatus::kNoBlankDisc: link_.Status(write_texts::kJukeboxNoBlank); return kOpAborted;
    default: link_.Status(write_texts::kJukeboxSelectFailed); return kOpAborted;
    }
    link_.Text(operation_line_, write_texts::kExamining);
    // After the jukebox loads a disc, the drive has up to 30 seconds to report ready.
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (recorder_->TestUnitReady()) return kOpSuccess;
        if (link_.CheckAbort(job_->texts.aborted) == COpWindowLink::kStateAbort) return kOpAborted;
        Clock().SleepFor(std::chrono::seconds(1));
    }
    link_.Status(write_texts::kJukeboxNoDisc);
    return kOpAborted;
}

// repeat_ drives the do-while loop in Run. It changes only when the attempt was simulated.
void CWriteOperation::ApplySimulationPolicy(int result) {
    repeat_ = false;
    if (!simulate_) return;
    // A successful simulation turns into a real write of the same copy.
    if (result == kOpSuccess && job_->realAfterSimulation) {
        simulate_ = false;
        job_->simulate = 0;
        repeat_ = true;
        link_.Status(write_texts::kRealWrite);
    } else if (result == kOpUnderrun && job_->slowerAfterFailure) {
        for (;;) {
            int factor = job_->writeSpeed;
            if (factor == 1) break;
            if (factor == 0) factor = recorder_->SpeedFactorFor(0);
            if (factor <= 1) break;
            const int next = NextSlowerSpeed(factor);
            job_->writeSpeed = next;
            if (recorder_->SpeedFactorFor(next) == 0 || recorder_->SetWriteSpeed(next) != 0) {
                link_.Status(std::string(write_texts::kSkippingSpeed) + SpeedName(next));
                continue;
            }
            repeat_ = true;
            link_.Status(std::string(write_texts::kRetrySlower) + SpeedName(next));
            break;
        }
    }
    if (repeat_) {
        // A repeat starts with bars 1 and the buffer bar cleared.
        link_.ProgressClear(1);
        link_.ProgressClear(buffer_bar_);
    }
}

int CWriteOperation::VerifyCopy() {
    if (copies_ > 1)
        link_.Status(std::string(verify_texts::kVerifyingCopy) + " " + std::to_string(copy_ + 1) + " " + job_->texts.of +
                     " " + std::to_string(copies_));
    const VerifyView view{&link_, verify_bar_, operation_line_, job_->texts.aborted};
    return VerifyWrittenDisc(*sent_, *recorder_, Dao(), view);
}

void CWriteOperation::Run(CCDRJob& job) {
    job_ = &job;
    result_ = kOpSuccess;
    omissions_.catalogue = omissions_.isrc = false;
    int track_count = 0, flag = 0;
    int copies_done = 0;
    const bool kind_set = kind_ != 0;
    Prepare(track_count, flag);
    if (!kind_set && kind_ == 0) kind_ = kKindWriteDataCd;
    simulate_ = job.simulate != 0;

    const char* directory_label = nullptr;
    // The directory row appears when any track is an ISO volume.
    for (const auto& t : TrackList())
        if (t && t->sourceKind == kSourceKindIsoVolume) directory_label = write_texts::kDirectory;
    // The verify label wins over the copies label; with one copy and no verify, there is no label.
    const char* copies_label = Verifying() ? verify_texts::kBar : copies_ > 1 ? write_texts::kCopies : nullptr;

    SetupRows();
    link_.SetKind(kind_);
    link_.SetOwner(this);
    link_.SetBarMode(copies_bar_ ? copies_bar_ : 3, 1);
    link_.SetBarMode(buffer_bar_, 2);
    link_.SetOfText(job.texts.of);
    bool window = CreateWindow(copies_label, directory_label);
    if (window) {
        jukebox_ = job.useJukebox ? job.jukeboxClient.get() : nullptr;
        // A requested jukebox that is missing or cannot connect fails the run before the drive is
        // even opened.
        if (job.useJukebox && (jukebox_ == nullptr || jukebox_->Connect() != devices::JukeboxStatus::kSuccess)) {
            link_.Status(write_texts::kJukeboxConnect);
            jukebox_ = nullptr;
            result_ = kOpFailure;
        } else {
            if (simulate_) link_.Status(write_texts::kSimulated);
            if (!CheckDrive()) {
                result_ = kOpFailure;
            } else {
                for (copy_ = 0; copy_ < copies_; ++copy_) {
                    link_.ProgressClear(1);
                    link_.ProgressClear(buffer_bar_);
                    int proceed = 1;
                    if (BeginCopy(proceed) != 0) break;
                    bool stop = false;
                    if (proceed) {
                        writing_ = true;
                        do {
                            if (copies_bar_) link_.Progress(copy_ + 1, copies_, copies_bar_);
                            // Each attempt, repeats included, waits for its own disc. A failed
                            // wait keeps its failure, and anything else counts as aborted.
                            if (const int got = jukebox_ ? SelectJukeboxDisc() : WaitForBlankDisc(); got != kOpSuccess) {
                                result_ = got == kOpFailure ? kOpFailure : kOpAborted;
                                stop = true;
                                break;
                            }
                            auto& list = TrackList();
                            if (Dao()) {
                                // Lead-in and lead-out wrap the list only during this attempt and
                                // are taken off again below, so repeats and copies never double
                                // them.
                                list.insert(list.begin(), lead_in_);
                                list.push_back(lead_out_);
                            }
                            recorder_->Reset();
                            // Taken before WriteOnce, because ApplySimulationPolicy may clear
                            // simulate_.
                            const bool attempt_simulated = simulate_;
                            result_ = WriteOnce();
                            // The recorder is closed and reopened after every attempt, before the
                            // settle wait and the verify.
                            recorder_->Close();
                            recorder_->Open(job.writerUnit);
                            if (result_ != kOpSuccess) Clock().SleepFor(std::chrono::seconds(1));
                            else if (recorder_->NeedsSettleTime()) Clock().SleepFor(std::chrono::seconds(5));
                            // Before the disc leaves the recorder; a simulation wrote nothing.
                            if (result_ == kOpSuccess && !attempt_simulated && sent_) result_ = VerifyCopy();
                            // The sent record is kept only for this attempt's verify.
                            sent_.reset();
                            ApplySimulationPolicy(result_);
                            // A jukebox takes its disc back. Without one, when eject is off or a
                            // repeat follows, only a simulated attempt's disc is reloaded;
                            // otherwise the disc is ejected.
                            if (jukebox_) {
                                (void)jukebox_->ReturnDisc(job.writerUnit);
                            } else if (!job.ejectAfterWriting || repeat_) {
                                if (attempt_simulated) recorder_->Reload();
                            } else {
                                recorder_->Eject();
                            }
                            if (Dao()) {
                                auto& l = TrackList();
                                if (!l.empty() && l.front() == lead_in_) l.erase(l.begin());
                                if (!l.empty() && l.back() == lead_out_) l.pop_back();
                            }
                        } while (repeat_);
                        writing_ = false;
                    }
                    if (stop) break;
                    if (EndCopy() != 0) break;
                    // Any result other than success ends the copies. An underrun also opens help
                    // topic 1.
                    if (result_ != kOpSuccess) {
                        if (result_ == kOpUnderrun) link_.Help(1);
                        break;
                    }
                    ++copies_done;
                }
            }
        }
        // Results other than success and abort, an underrun included, are reported as failures.
        if (result_ != kOpSuccess && result_ != kOpAborted) result_ = kOpFailure;
    } else {
        result_ = kOpFailure;
    }

    // Zero-filled files are reported and the operation finished even when no window could be
    // created.
    ReportZeroFilled();
    Finish();
    link_.DisableAbort();
    recorder_->Close();
    if (jukebox_) {
        jukebox_->Disconnect();
        jukebox_ = nullptr;
    }
    // Without a window there are no final messages, sound or close.
    if (!window) return;
    if (copies_ > 1)
        link_.Status("Copies written: " + std::to_string(copies_done) + " of " + std::to_string(copies_) + ".");
    if (result_ == kOpSuccess) link_.Status(job.texts.successful);
    else if (result_ != kOpAborted) link_.Status(job.texts.notSuccessful);
    // No sound follows an abort.
    if (job.playSounds && result_ != kOpAborted) {
        const CSoundSettings sound = CSoundSettings::Load(platform::UserHivePath());
        if (sound.effects)
            PlaySoundEffect(result_ == kOpSuccess ? write_texts::kSuccessSound : write_texts::kFailureSound, sound);
    }
    // With closeWindowAtEnd 0, the window stays open showing the finished text; otherwise it
    // closes at once.
    if (job.closeWindowAtEnd == 0) link_.Finish(job.texts.finished, operation_line_);
    else link_.CloseNow(job.texts.finished, operation_line_);
}

}  // namespace vantrel::engine
