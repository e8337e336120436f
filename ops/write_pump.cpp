// WriteOnce, the data pump of the writing operation: track sources run up to three tracks
// ahead of the one being read, filled buffers wait until the start threshold is reached and
// then flow to the drive-level writer on its own worker, and the writer's finished buffers
// come back as empty ones. A buffer belongs to exactly one thread at a time.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>

#include "cdformat/sector_sizes.h"
#include "drives/writers/cd_writer.h"
#include "ops/display_pacer.h"
#include "ops/track_producer.h"
#include "ops/write_operation.h"
#include "platform/message_queue.h"

namespace vantrel::engine {

namespace {

// Request codes of the writer worker (1 is the quit code of every worker).
constexpr int32_t kWriterClose = 3;
constexpr int32_t kWriterDone = 4;
constexpr int32_t kWriterTrackBase = 16;
constexpr int kSourcesAhead = 3;
constexpr auto kPumpWake = std::chrono::milliseconds(250);

// The buffer pool: 80 buffers of 64 KB, or with custom buffering the job's count of buffers
// of the size its code names. Fewer than 5 buffers cannot keep the drive fed.
constexpr size_t kStandardBufferSize = 64 * 1024;
constexpr int kStandardBufferCount = 80;
constexpr int kBufferSizeCode128K = 0;
constexpr int kBufferSizeCode512K = 1;
constexpr int kMinimumBufferCount = 5;

// A request leaves room in its buffer for this many blocks; Disc-At-Once counts the room in
// raw sectors, which the writer encodes in place.
constexpr int64_t kSpareBlocks = 3;

// The first track's gap starts 150 sectors before LBA 0; the lead-in ends there.
constexpr int64_t kFirstGapStart = -150;

size_t BufferSize(const CCDRJob& job) {
    if (!job.customBuffering) return kStandardBufferSize;
    switch (job.bufferSizeCode) {
    case kBufferSizeCode128K: return 128 * 1024;
    case kBufferSizeCode512K: return 512 * 1024;
    default: return kStandardBufferSize;
    }
}

int BufferCount(const CCDRJob& job) {
    return job.customBuffering ? std::max(0, job.bufferCount) : kStandardBufferCount;
}

// Bytes one request asks of a track's source: whole sectors of the track's block size that
// leave the spare room in the buffer, never more than the track still needs.
int64_t RequestBytes(const CTrackDescriptor& track, bool dao, size_t buffer_size, int64_t requested) {
    const int64_t block = std::max(1, track.blockSize);
    int64_t n = dao ? (static_cast<int64_t>(buffer_size / cdformat::kRawSectorSize) - kSpareBlocks) * block
                    : (static_cast<int64_t>(buffer_size) - kSpareBlocks * block) / block * block;
    if (n <= 0) n = block;
    return std::min(n, track.TrackBytes() - requested);
}

// The pump's result for the writer's ending: an under-run, the writer's own failure, or a
// failure when the writer ended before the data did.
int WriterOutcome(int status, bool closing_sent) {
    if (status == drives::writer_status::kBufferUnderrun) return kOpUnderrun;
    if (status != kOpSuccess) return status;
    return closing_sent ? kOpSuccess : kOpFailure;
}

// The writer worker's queues. The pump puts filled buffers (and at the end the closing
// request) into toWriter; written buffers come back through fromWriter, and last the done
// notice with the sequence's status.
class CWriterChannel final : public CChunkFeed {
public:
    CMessageQueue toWriter;
    CMessageQueue fromWriter;

    bool Next(int track, PumpChunk& chunk) override {
        if (stop_.load()) aborted_ = true;
        if (aborted_) return false;
        if (!ahead_) {
            if (auto ready = toWriter.TryGet()) {
                ahead_ = std::move(*ready);
            } else {
                // About to wait for data: the pump gets every written buffer back first.
                FlushReleased();
                ahead_ = toWriter.Get();
            }
        }
        if (!ahead_) return false;
        if (ahead_->code == kCodeQuit) {
            aborted_ = true;
            return false;
        }
        if (ahead_->code == kWriterClose) return false;
        const auto index = static_cast<size_t>(ahead_->code - kWriterTrackBase);
        if (track >= 0 && index != static_cast<size_t>(track)) return false;
        chunk.data = ahead_->Payload();
        chunk.length = static_cast<size_t>(ahead_->dataLength);
        chunk.capacity = ahead_->Capacity();
        chunk.track = index;
        chunk.tag = ahead_.get();
        held_.push_back(std::move(ahead_));
        return true;
    }

    void Release(PumpChunk& chunk) override {
        for (auto it = held_.begin(); it != held_.end(); ++it) {
            if (it->get() != chunk.tag) continue;
            (*it)->result = kResultOk;
            released_.push_back(std::move(*it));
            held_.erase(it);
            break;
        }
        chunk.tag = nullptr;
        if (released_.size() >= release_batch_) FlushReleased();
    }

    // Written buffers go back to the pump a few at a time: one wake-up of the pump per
    // group instead of one per buffer. The group is small against the pool, and whatever
    // is held goes back before the writer waits for data.
    void SetReleaseBatch(size_t pool_size) { release_batch_ = std::max<size_t>(1, pool_size / 10); }

    bool Aborted() override { return aborted_; }

    // The sequence has returned: every buffer goes back, then the done notice.
    void End(int status) {
        FlushReleased();
        for (auto& m : held_) fromWriter.Put(std::move(m));
        held_.clear();
        if (ahead_ && ahead_->code >= kWriterTrackBase) fromWriter.Put(std::move(ahead_));
        ahead_.reset();
        status_ = status;
        auto done = CWorkerMessage::Create(kWriterDone, 0);
        done->code = kWriterDone;
        fromWriter.Put(std::move(done));
    }

    int Status() const { return status_; }
    // The pump ends: the writer stops at its next buffer instead of writing what is queued.
    void Stop() {
        stop_ = true;
        toWriter.Put(CWorkerMessage::Create(kCodeQuit, 0));
    }

private:
    void FlushReleased() { fromWriter.PutAll(released_); }

    WorkerMessagePtr ahead_;
    std::vector<WorkerMessagePtr> held_;
    std::vector<WorkerMessagePtr> released_;
    size_t release_batch_ = 1;
    bool aborted_ = false;
    std::atomic<bool> stop_{false};
    int status_ = 0;  // written before the done notice is queued, read after it is taken
};

}  // namespace

// One run of the pump: the tracks, their sources, the buffers and the writer worker, for the
// length of WriteOnce. A buffer is in exactly one place at a time: empty here, out at a
// source as a request, filled here, or at the writer.
struct CWriteOperation::PumpState {
    explicit PumpState(std::string abort) : abort_text(std::move(abort)) {}

    bool AllRead() const { return read_track >= tracks.size(); }
    int BuffersFilled() const { return static_cast<int>(filled.size()) + at_writer; }

    TrackDescriptors tracks;  // the operation's list without its empty places
    bool dao = false;
    WriteSequenceSetup setup;
    std::string abort_text;
    std::shared_ptr<platform::WaitObject> waiter = std::make_shared<platform::WaitObject>();

    // Sources, started in list order, at most kSourcesAhead ahead of the track being read.
    std::vector<std::unique_ptr<CTrackSourceWorker>> sources;
    size_t read_track = 0;
    int64_t track_requested = 0;  // bytes of the current track asked of its source
    int64_t track_received = 0;   // and received from it
    int64_t sectors_read = 0;     // of the tracks read to their end
    std::deque<int64_t> wanted;   // byte counts of the requests out at the current source

    size_t buffer_size = 0;
    std::vector<WorkerMessagePtr> empty;
    std::deque<WorkerMessagePtr> filled;
    int at_writer = 0;
    int threshold = 100;  // percent of the pool filled before data flows to the writer
    bool threshold_open = false;

    std::unique_ptr<CWriteSequence> sequence;
    CWriterChannel channel;
    std::thread writer;
    bool closing_sent = false;
    bool done = false;

    // Anything taken in a round may free work for the next one (empty buffers for the next
    // track, room for the writer): only a round that moved nothing waits.
    bool moved = false;
    // The read position and the buffer level change with every buffer; the window gets
    // them at a pace it can show (the end of a track and of the data always).
    CDisplayPacer read_pacer, level_pacer;
};

int CWriteOperation::WriteOnce() {
    SetupRows();
    bytes_read_ = bytes_written_ = 0;
    buffers_filled_ = buffers_total_ = 0;
    current_track_ = 0;
    link_.Text(operation_line_, job_->texts.initializing);
    PumpState pump(job_->texts.aborted);
    pump.dao = Dao();
    pump.tracks = TrackList();
    std::erase(pump.tracks, nullptr);
    if (const int planned = PlanVolumeTracks(pump.tracks); planned != kOpSuccess)
        return CheckVolumeTracks(pump.tracks, planned);
    if (pump.dao && lead_in_ && lead_out_) PlaceLeadAreas(pump.tracks);
    sent_ = Verifying() && !simulate_ ? std::make_unique<CSentSectors>(pump.tracks, recorder_->AudioByteOrder(pump.dao))
                                      : nullptr;
    pump.setup = SequenceSetup(pump.tracks, pump.dao);
    link_.AttachAbortWaiter(pump.waiter);
    const int result = RunPump(pump);
    StopPump(pump);
    return CheckVolumeTracks(pump.tracks, result);
}

// Disc-At-Once: the writer tells how much lead-in and lead-out the host sends. The lead-in
// ends where the first track's gap begins, the lead-out starts where the last track ends, and
// each takes the track type of the track beside it.
void CWriteOperation::PlaceLeadAreas(const TrackDescriptors& tracks) {
    const CTrackDescriptor* first = nullptr;
    const CTrackDescriptor* last = nullptr;
    for (const auto& t : tracks) {
        if (t == lead_in_ || t == lead_out_) continue;
        if (!first) first = t.get();
        last = t.get();
    }
    lead_in_->length = recorder_->LeadInSize();
    lead_out_->length = recorder_->LeadOutSize();
    lead_in_->trackType = first ? first->trackType : 0;
    lead_out_->trackType = last ? last->trackType : 0;
    lead_in_->startSector = kFirstGapStart - lead_in_->length;
    int64_t end = 0;
    for (const auto& item : job_->layoutItems)
        if (item && item->kind == kItemTrackStart) end = int64_t{item->start} + item->length;
    lead_out_->startSector = end;
}

WriteSequenceSetup CWriteOperation::SequenceSetup(const TrackDescriptors& tracks, bool dao) {
    WriteSequenceSetup setup;
    setup.job = job_;
    setup.tracks = tracks;
    if (dao) setup.items = job_->layoutItems;
    setup.dao = dao;
    setup.simulate = simulate_;
    setup.speed = job_->writeSpeed;
    setup.tocType = job_->tocType;
    setup.finalizeType = job_->finalizeType;
    setup.hasCatalog = job_->catalogValues[0] != 0;
    setup.catalogLow = job_->catalogValues[1];
    setup.catalogHigh = job_->catalogValues[2];
    for (const auto& t : tracks) setup.totalBytes += t->TrackBytes();
    setup.link = &link_;
    setup.omissions = &omissions_;
    setup.operationLine = operation_line_;
    setup.writeLine = write_line_;
    setup.progressBar = 1;
    return setup;
}

int CWriteOperation::RunPump(PumpState& pump) {
    pump.sources.resize(pump.tracks.size());
    SkipEmptyTracks(pump);
    if (!StartSourcesAhead(pump)) return kOpFailure;
    if (!CreateBuffers(pump)) {
        link_.Status(job_->texts.outOfMemory);
        return kOpFailure;
    }
    if (const int started = StartWriter(pump); started != kOpSuccess) return started;
    return MoveBuffers(pump);
}

bool CWriteOperation::StartSource(PumpState& pump, size_t index) {
    if (index >= pump.tracks.size() || pump.sources[index] || pump.tracks[index]->TrackBytes() == 0) return true;
    const CTrackDescriptor& track = *pump.tracks[index];
    const bool lead_in = track.sourceKind == kSourceKindLeadIn;
    const bool lead_out = track.sourceKind == kSourceKindLeadOut;
    if (lead_out) link_.Text(operation_line_, write_texts::kPreloading);
    if ((lead_in || lead_out) && recorder_->PrepareLeadGeneration(pump.setup, lead_in) != 0) {
        link_.Status(lead_in ? write_texts::kLeadInSizeError : write_texts::kLeadOutSizeError);
        return false;
    }
    std::string error;
    auto producer = CreateTrackProducer(track, *recorder_, pump.dao, error);
    if (!producer) {
        link_.Status(error);
        return false;
    }
    auto worker = std::make_unique<CTrackSourceWorker>(std::move(producer));
    worker->Worker().AttachReplyWaiter(pump.waiter);
    if (!worker->Start(&link_, pump.abort_text)) {
        link_.Status(job_->texts.outOfMemory);
        return false;
    }
    pump.sources[index] = std::move(worker);
    return true;
}

bool CWriteOperation::StartSourcesAhead(PumpState& pump) {
    for (size_t i = pump.read_track; i < pump.tracks.size() && i <= pump.read_track + kSourcesAhead; ++i)
        if (!StartSource(pump, i)) return false;
    return true;
}

void CWriteOperation::SkipEmptyTracks(PumpState& pump) {
    while (pump.read_track < pump.tracks.size() && pump.tracks[pump.read_track]->TrackBytes() == 0) ++pump.read_track;
}

bool CWriteOperation::CreateBuffers(PumpState& pump) {
    pump.buffer_size = BufferSize(*job_);
    const int wanted_buffers = BufferCount(*job_);
    for (int i = 0; i < wanted_buffers; ++i) {
        auto m = CWorkerMessage::Create(kCodeNormal, pump.buffer_size);
        if (!m || m->Capacity() < pump.buffer_size) break;
        pump.empty.push_back(std::move(m));
    }
    buffers_total_ = static_cast<int>(pump.empty.size());
    return buffers_total_ >= kMinimumBufferCount;
}

// The checks before writing may ask questions; then the drive-level writer starts on a
// thread of its own and waits for the first buffer.
int CWriteOperation::StartWriter(PumpState& pump) {
    const int checked = recorder_->CheckLayout(pump.setup);
    if (checked != kOpSuccess) return checked == kOpAborted ? kOpAborted : kOpFailure;
    pump.sequence = recorder_->CreateSequence(pump.setup);
    if (!pump.sequence) return kOpFailure;
    pump.channel.SetReleaseBatch(pump.empty.size());
    pump.channel.fromWriter.Attach(pump.waiter);
    CWriteSequence* sequence = pump.sequence.get();
    CWriterChannel& channel = pump.channel;
    try {
        pump.writer = std::thread([sequence, &channel] { channel.End(sequence->Run(channel)); });
    } catch (const std::system_error&) {
        link_.Status(job_->texts.outOfMemory);
        return kOpFailure;
    }
    return kOpSuccess;
}

// Rounds of moving buffers until the writer is done, a step fails or the user aborts.
int CWriteOperation::MoveBuffers(PumpState& pump) {
    pump.threshold = std::clamp(job_->startThreshold, 0, 100);
    int result = kOpSuccess;
    while (!pump.done && result == kOpSuccess) {
        const uint64_t seen = pump.waiter->Epoch();
        pump.moved = false;
        if (link_.CheckAbort(pump.abort_text) == COpWindowLink::kStateAbort) return kOpAborted;
        result = RequestSourceData(pump);
        if (result == kOpSuccess) result = TakeFilledBuffers(pump);
        if (result != kOpSuccess) break;
        const bool all_read = pump.AllRead();
        PassBuffersToWriter(pump, all_read);
        result = TakeWrittenBuffers(pump);
        if (result != kOpSuccess) break;
        buffers_filled_ = pump.BuffersFilled();
        if (pump.level_pacer.Due(pump.done)) ShowBufferLevel();
        if (!pump.done && !pump.closing_sent && all_read && pump.filled.empty()) SendClosingRequest(pump);
        if (!pump.done && !pump.moved) pump.waiter->WaitFor(seen, kPumpWake);
    }
    return result;
}

// Empty buffers go to the current track's source as requests.
int CWriteOperation::RequestSourceData(PumpState& pump) {
    while (pump.read_track < pump.tracks.size() &&
           pump.track_requested < pump.tracks[pump.read_track]->TrackBytes() && !pump.empty.empty()) {
        const int64_t n = RequestBytes(*pump.tracks[pump.read_track], pump.dao, pump.buffer_size, pump.track_requested);
        WorkerMessagePtr m = std::move(pump.empty.back());
        pump.empty.pop_back();
        m->Reset();
        m->code = kCodeNormal;
        m->dataLength = n;
        if (pump.sources[pump.read_track]->Worker().Send(std::move(m)) < 0) return kOpFailure;
        pump.wanted.push_back(n);
        pump.track_requested += n;
        pump.moved = true;
    }
    return kOpSuccess;
}

// Filled buffers come back from the current track's source, tagged with their track.
int CWriteOperation::TakeFilledBuffers(PumpState& pump) {
    while (pump.read_track < pump.tracks.size() && pump.sources[pump.read_track]) {
        const CTrackDescriptor& track = *pump.tracks[pump.read_track];
        WorkerMessagePtr m = pump.sources[pump.read_track]->Worker().TryReply();
        if (!m) break;
        if (m->endNotice || pump.wanted.empty()) return kOpFailure;
        pump.moved = true;
        const int64_t n = pump.wanted.front();
        pump.wanted.pop_front();
        if (const int checked = CheckSourceBuffer(*m, n, std::max(1, track.blockSize)); checked != kOpSuccess)
            return checked;
        m->data = m->Payload();
        m->dataLength = n;
        m->result = kResultOk;
        if (sent_) sent_->Add(pump.read_track, m->Payload(), static_cast<size_t>(n));
        m->code = kWriterTrackBase + static_cast<int32_t>(pump.read_track);
        pump.filled.push_back(std::move(m));
        pump.track_received += n;
        bytes_read_ += n;
        if (pump.track_received >= track.TrackBytes()) {
            if (!FinishReadTrack(pump)) return kOpFailure;
        } else if (pump.read_pacer.Due()) {
            const int64_t block = std::max(1, track.blockSize);
            ShowReadPosition(pump, pump.sectors_read + pump.track_received / block);
        }
    }
    return kOpSuccess;
}

// A buffer the source could not fill ends the pump, unless read errors are to be gone past:
// then its missing part becomes zeros.
int CWriteOperation::CheckSourceBuffer(CWorkerMessage& buffer, int64_t requested, int64_t block) {
    if (buffer.result == kResultOk) return kOpSuccess;
    if (buffer.result == kResultAborted) return kOpAborted;
    if (buffer.result != kResultWriteFailed || !job_->continueAfterReadErrors) {
        link_.Status(write_texts::kReadError);
        return kOpFailure;
    }
    const int64_t good = std::clamp<int64_t>(buffer.dataLength, 0, requested);
    std::memset(buffer.Payload() + good, 0, static_cast<size_t>(requested - good));
    zero_filled_sectors_ += (requested - good + block - 1) / block;
    link_.Status(write_texts::kReadError);
    return kOpSuccess;
}

// A write that went past read errors put zeros on the disc where the source had data: it says
// how much, and it is not a success.
void CWriteOperation::ReportZeroFilled() {
    if (result_ != kOpSuccess || zero_filled_sectors_ == 0) return;
    char text[96];
    std::snprintf(text, sizeof text, "%lld sectors were written as zeros after source read errors",
                  static_cast<long long>(zero_filled_sectors_));
    link_.Status(text);
    result_ = kOpFailure;
}

// The current track is read to its end: its source goes, and the next track with data
// becomes the current one, with the sources ahead of it started.
bool CWriteOperation::FinishReadTrack(PumpState& pump) {
    pump.sectors_read += pump.tracks[pump.read_track]->length;
    pump.sources[pump.read_track].reset();
    ++pump.read_track;
    current_track_ = static_cast<int>(pump.read_track);
    pump.track_requested = pump.track_received = 0;
    pump.wanted.clear();
    SkipEmptyTracks(pump);
    if (!StartSourcesAhead(pump)) return false;
    ShowReadPosition(pump, pump.sectors_read);
    pump.read_pacer.Due(true);
    return true;
}

void CWriteOperation::ShowReadPosition(PumpState& pump, int64_t sector) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %ld", write_texts::kSector, static_cast<long>(sector));
    link_.Text(read_line_, text);
    buffers_filled_ = pump.BuffersFilled();
    link_.Progress(buffers_filled_, buffers_total_, buffer_bar_);
}

// Past the start threshold, filled buffers flow to the writer. The threshold opens once; at
// the end of the data every filled buffer goes, however few there are.
void CWriteOperation::PassBuffersToWriter(PumpState& pump, bool all_read) {
    if (!pump.threshold_open &&
        (all_read || static_cast<int>(pump.filled.size()) * 100 / buffers_total_ >= pump.threshold))
        pump.threshold_open = true;
    while (pump.threshold_open && !pump.filled.empty()) {
        pump.channel.toWriter.Put(std::move(pump.filled.front()));
        pump.filled.pop_front();
        ++pump.at_writer;
        pump.moved = true;
    }
}

// The writer's finished buffers become empty ones; its done notice ends the pump.
int CWriteOperation::TakeWrittenBuffers(PumpState& pump) {
    while (auto reply = pump.channel.fromWriter.TryGet()) {
        WorkerMessagePtr m = std::move(*reply);
        pump.moved = true;
        if (m->code == kWriterDone) {
            pump.done = true;
            return WriterOutcome(pump.channel.Status(), pump.closing_sent);
        }
        --pump.at_writer;
        bytes_written_ += m->dataLength;
        m->Reset();
        m->code = kCodeNormal;
        pump.empty.push_back(std::move(m));
    }
    return kOpSuccess;
}

// Every byte is handed over: the closing request follows the data, and the writer closes the
// track and the session or disc after the last buffer.
void CWriteOperation::SendClosingRequest(PumpState& pump) {
    pump.channel.toWriter.Put(CWorkerMessage::Create(kWriterClose, 0));
    pump.closing_sent = true;
}

// Every source and the writer stop; the buffers go with the pump's state.
void CWriteOperation::StopPump(PumpState& pump) {
    if (pump.writer.joinable()) {
        pump.channel.Stop();
        pump.writer.join();
    }
    pump.channel.fromWriter.Detach(pump.waiter);
    pump.sources.clear();
    link_.DetachAbortWaiter(pump.waiter);
    pump.sequence.reset();
}

}  // namespace vantrel::engine
