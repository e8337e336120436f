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
#include "ops/display_pacer.h"
#include "ops/track_producer.h"
#include "ops/write_operation.h"
#include "platform/message_queue.h"

namespace vantrel::engine {

namespace {

// Request codes of the writer worker (1 is the quit code of every worker).
constexpr int32_t kWriterBegin = 2;
constexpr int32_t kWriterClose = 3;
constexpr int32_t kWriterDone = 4;
constexpr int32_t kWriterTrackBase = 16;
constexpr int kSourcesAhead = 3;
constexpr auto kPumpWake = std::chrono::milliseconds(250);

size_t BufferSize(const CCDRJob& job) {
    if (!job.customBuffering) return 64 * 1024;
    switch (job.bufferSizeCode) {
    case 0: return 128 * 1024;
    case 1: return 512 * 1024;
    default: return 64 * 1024;
    }
}

int BufferCount(const CCDRJob& job) { return job.customBuffering ? std::max(0, job.bufferCount) : 80; }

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

int CWriteOperation::WriteOnce() {
    SetupRows();
    bytes_read_ = bytes_written_ = 0;
    buffers_filled_ = buffers_total_ = 0;
    current_track_ = 0;
    link_.Text(operation_line_, job_->texts.initializing);
    const bool dao = Dao();
    std::vector<std::shared_ptr<CTrackDescriptor>> list = TrackList();
    list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());

    // Disc-At-Once: the writer tells how much lead-in and lead-out the host sends.
    if (dao && lead_in_ && lead_out_) {
        const CTrackDescriptor* first = nullptr;
        const CTrackDescriptor* last = nullptr;
        for (const auto& t : list) {
            if (t == lead_in_ || t == lead_out_) continue;
            if (!first) first = t.get();
            last = t.get();
        }
        lead_in_->length = recorder_->LeadInSize();
        lead_out_->length = recorder_->LeadOutSize();
        lead_in_->trackType = first ? first->trackType : 0;
        lead_out_->trackType = last ? last->trackType : 0;
        lead_in_->startSector = -150 - lead_in_->length;
        int64_t end = 0;
        for (const auto& item : job_->layoutItems)
            if (item && item->kind == kItemTrackStart) end = int64_t{item->start} + item->length;
        lead_out_->startSector = end;
    }

    WriteSequenceSetup setup;
    setup.job = job_;
    setup.tracks = list;
    if (dao) setup.items = job_->layoutItems;
    setup.dao = dao;
    setup.simulate = simulate_;
    setup.speed = job_->writeSpeed;
    setup.tocType = job_->tocType;
    setup.finalizeType = job_->finalizeType;
    setup.hasCatalog = job_->catalogValues[0] != 0;
    setup.catalogLow = job_->catalogValues[1];
    setup.catalogHigh = job_->catalogValues[2];
    for (const auto& t : list) setup.totalBytes += t->TrackBytes();
    setup.link = &link_;
    setup.operationLine = operation_line_;
    setup.writeLine = write_line_;
    setup.progressBar = 1;

    auto waiter = std::make_shared<platform::WaitObject>();
    link_.AttachAbortWaiter(waiter);
    const std::string abort_text = job_->texts.aborted;
    auto aborted = [&] { return link_.CheckAbort(abort_text) == COpWindowLink::kStateAbort; };

    // Sources, started in list order, at most three ahead of the track being read.
    std::vector<std::unique_ptr<CTrackSourceWorker>> sources(list.size());
    bool source_failed = false;
    auto start_source = [&](size_t i) {
        if (i >= list.size() || sources[i] || list[i]->TrackBytes() == 0) return true;
        const bool lead = list[i]->sourceKind == kSourceKindLeadIn || list[i]->sourceKind == kSourceKindLeadOut;
        if (list[i]->sourceKind == kSourceKindLeadOut) link_.Text(operation_line_, write_texts::kPreloading);
        if (lead && recorder_->PrepareLeadGeneration(setup, list[i]->sourceKind == kSourceKindLeadIn) != 0) {
            link_.Status(list[i]->sourceKind == kSourceKindLeadIn ? "Error getting Lead-In size"
                                                                 : "Error getting Lead-Out size");
            return false;
        }
        std::string error;
        auto producer = CreateTrackProducer(*list[i], *recorder_, dao, error);
        if (!producer) {
            link_.Status(error);
            return false;
        }
        auto worker = std::make_unique<CTrackSourceWorker>(std::move(producer));
        worker->Worker().AttachReplyWaiter(waiter);
        if (!worker->Start(&link_, abort_text)) {
            link_.Status(job_->texts.outOfMemory);
            return false;
        }
        sources[i] = std::move(worker);
        return true;
    };
    size_t read_track = 0;
    auto start_ahead = [&] {
        for (size_t i = read_track; i < list.size() && i <= read_track + kSourcesAhead; ++i)
            if (!start_source(i)) return false;
        return true;
    };
    auto skip_empty_tracks = [&] {
        while (read_track < list.size() && list[read_track]->TrackBytes() == 0) ++read_track;
    };

    int result = kOpSuccess;
    skip_empty_tracks();
    if (!start_ahead()) source_failed = true;

    // The buffer pool.
    const size_t buffer_size = BufferSize(*job_);
    const int wanted_buffers = BufferCount(*job_);
    std::vector<WorkerMessagePtr> empty;
    if (!source_failed) {
        for (int i = 0; i < wanted_buffers; ++i) {
            auto m = CWorkerMessage::Create(kCodeNormal, buffer_size);
            if (!m || m->Capacity() < buffer_size) break;
            empty.push_back(std::move(m));
        }
    }
    buffers_total_ = static_cast<int>(empty.size());

    std::unique_ptr<CWriteSequence> sequence;
    CWriterChannel channel;
    std::thread writer;
    auto stop_all = [&] {
        if (writer.joinable()) {
            channel.Stop();
            writer.join();
        }
        channel.fromWriter.Detach(waiter);
        sources.clear();
        link_.DetachAbortWaiter(waiter);
    };
    if (source_failed) {
        stop_all();
        return kOpFailure;
    }
    if (buffers_total_ < 5) {
        link_.Status(job_->texts.outOfMemory);
        stop_all();
        return kOpFailure;
    }

    // The checks before writing may ask questions; then the drive-level writer starts on
    // a thread of its own and waits for the first buffer.
    const int checked = recorder_->CheckLayout(setup);
    if (checked != 0) {
        stop_all();
        return checked == kOpAborted ? kOpAborted : kOpFailure;
    }
    sequence = recorder_->CreateSequence(setup);
    if (!sequence) {
        stop_all();
        return kOpFailure;
    }
    channel.SetReleaseBatch(empty.size());
    channel.fromWriter.Attach(waiter);
    {
        CWriteSequence* seq = sequence.get();
        try {
            writer = std::thread([seq, &channel] { channel.End(seq->Run(channel)); });
        } catch (const std::system_error&) {
            link_.Status(job_->texts.outOfMemory);
            stop_all();
            return kOpFailure;
        }
    }
    auto writer_failure = [&](int status) {
        if (status == 1505) return static_cast<int>(kOpUnderrun);
        return status;
    };

    std::deque<WorkerMessagePtr> filled;
    std::deque<int64_t> wanted;  // byte counts of the requests out at the current source
    int64_t track_requested = 0, track_received = 0;
    int64_t sectors_read = 0;
    int at_writer = 0;
    bool threshold_open = false;
    bool closing_sent = false;
    bool done = false;
    const int threshold = std::clamp(job_->startThreshold, 0, 100);
    // The read position and the buffer level change with every buffer; the window gets
    // them at a pace it can show (the end of a track and of the data always).
    CDisplayPacer read_pacer, level_pacer;

    auto request_bytes = [&](const CTrackDescriptor& t) {
        const int64_t block = std::max(1, t.blockSize);
        int64_t n = dao ? (static_cast<int64_t>(buffer_size / cdformat::kRawSectorSize) - 3) * block
                        : (static_cast<int64_t>(buffer_size) - 3 * block) / block * block;
        if (n <= 0) n = block;
        return std::min(n, t.TrackBytes() - track_requested);
    };

    while (!done && result == kOpSuccess) {
        const uint64_t seen = waiter->Epoch();
        // Anything taken in this round may free work for the next one (empty buffers for the
        // next track, room for the writer): only a round that moved nothing waits.
        bool moved = false;
        if (aborted()) {
            result = kOpAborted;
            break;
        }
        // 1. Empty buffers go to the current source as requests.
        while (read_track < list.size() && track_requested < list[read_track]->TrackBytes() && !empty.empty()) {
            const int64_t n = request_bytes(*list[read_track]);
            WorkerMessagePtr m = std::move(empty.back());
            empty.pop_back();
            m->Reset();
            m->code = kCodeNormal;
            m->dataLength = n;
            if (sources[read_track]->Worker().Send(std::move(m)) < 0) {
                result = kOpFailure;
                break;
            }
            wanted.push_back(n);
            track_requested += n;
            moved = true;
        }
        if (result != kOpSuccess) break;
        // 2. Filled buffers come back from the current source.
        while (read_track < list.size() && sources[read_track]) {
            CTrackDescriptor& t = *list[read_track];
            WorkerMessagePtr m = sources[read_track]->Worker().TryReply();
            if (!m) break;
            if (m->endNotice || wanted.empty()) {
                result = kOpFailure;
                break;
            }
            moved = true;
            const int64_t n = wanted.front();
            wanted.pop_front();
            if (m->result != kResultOk) {
                if (m->result == kResultAborted) {
                    result = kOpAborted;
                    break;
                }
                if (m->result != kResultWriteFailed || !job_->continueAfterReadErrors) {
                    link_.Status(write_texts::kReadError);
                    result = kOpFailure;
                    break;
                }
                const int64_t good = std::clamp<int64_t>(m->dataLength, 0, n);
                std::memset(m->Payload() + good, 0, static_cast<size_t>(n - good));
                link_.Status(write_texts::kReadError);
            }
            m->data = m->Payload();
            m->dataLength = n;
            m->result = kResultOk;
            m->code = kWriterTrackBase + static_cast<int32_t>(read_track);
            filled.push_back(std::move(m));
            track_received += n;
            bytes_read_ += n;
            const int64_t block = std::max(1, t.blockSize);
            if (track_received >= t.TrackBytes()) {
                sectors_read += t.length;
                sources[read_track].reset();
                ++read_track;
                current_track_ = static_cast<int>(read_track);
                track_requested = track_received = 0;
                wanted.clear();
                skip_empty_tracks();
                if (!start_ahead()) {
                    result = kOpFailure;
                    break;
                }
                char text[64];
                std::snprintf(text, sizeof text, "%s %ld", write_texts::kSector, static_cast<long>(sectors_read));
                link_.Text(read_line_, text);
                buffers_filled_ = static_cast<int>(filled.size()) + at_writer;
                link_.Progress(buffers_filled_, buffers_total_, buffer_bar_);
                read_pacer.Due(true);
            } else if (read_pacer.Due()) {
                char text[64];
                std::snprintf(text, sizeof text, "%s %ld", write_texts::kSector,
                              static_cast<long>(sectors_read + track_received / block));
                link_.Text(read_line_, text);
                buffers_filled_ = static_cast<int>(filled.size()) + at_writer;
                link_.Progress(buffers_filled_, buffers_total_, buffer_bar_);
            }
        }
        if (result != kOpSuccess) break;
        const bool all_read = read_track >= list.size();
        // 3. Past the start threshold, filled buffers flow to the writer. The threshold opens
        //    once; at the end of the data every filled buffer goes, however few there are.
        if (!threshold_open && (all_read || static_cast<int>(filled.size()) * 100 / buffers_total_ >= threshold))
            threshold_open = true;
        while (threshold_open && !filled.empty()) {
            channel.toWriter.Put(std::move(filled.front()));
            filled.pop_front();
            ++at_writer;
            moved = true;
        }
        if (result != kOpSuccess) break;
        // 4. The writer's finished buffers become empty ones.
        while (auto reply = channel.fromWriter.TryGet()) {
            WorkerMessagePtr m = std::move(*reply);
            moved = true;
            if (m->code == kWriterDone) {
                const int status = channel.Status();
                if (status != 0) result = writer_failure(status);
                else if (!closing_sent) result = kOpFailure;  // ended before the data did
                done = true;
                break;
            }
            --at_writer;
            bytes_written_ += m->dataLength;
            m->Reset();
            m->code = kCodeNormal;
            empty.push_back(std::move(m));
        }
        if (result != kOpSuccess) break;
        buffers_filled_ = static_cast<int>(filled.size()) + at_writer;
        if (level_pacer.Due(done)) ShowBufferLevel();
        // 5. Every byte handed over: the closing request follows the data, and the writer
        //    closes the track and the session or disc after the last buffer.
        if (!done && !closing_sent && all_read && filled.empty()) {
            channel.toWriter.Put(CWorkerMessage::Create(kWriterClose, 0));
            closing_sent = true;
        }
        if (!done && !moved) waiter->WaitFor(seen, kPumpWake);
    }

    stop_all();
    sequence.reset();
    return result;
}

}  // namespace vantrel::engine
