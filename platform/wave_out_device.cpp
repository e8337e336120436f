// The wave output device and its file and null sinks.
#include "platform/wave_out_device.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/byte_order.h"

namespace vantrel::platform {

// What the device and its thread share. The thread holds it too, so that a sink that never
// returns from Play can be left behind by Close without the thread outliving what it uses.
struct WaveOutDevice::State {
    // Owned by the shared state, so a detached thread can still call the sink after the device
    // object is gone.
    std::unique_ptr<WaveSink> sink;
    uint32_t channels = 2, rate = 44100;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<int16_t>> queue;  // blocks handed over and not yet taken by the thread
    // Reset and Close subtract only the queue's size, so the block inside Play stays counted until
    // the thread returns it.
    int outstanding = 0;                     // the queue and the block being played
    bool playing = false;
    uint64_t played_frames = 0;
    uint64_t generation = 0;  // counts resets: a block played across one does not count
    bool paused = false, stopping = false, failed = false, finished = false;
};

namespace {

void RunDevice(const std::shared_ptr<WaveOutDevice::State>& state) {
    auto& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        // Stopping wins over everything; while paused, no new block is handed over even if the
        // queue holds some.
        s.changed.wait(lock, [&] { return s.stopping || (!s.paused && !s.queue.empty()); });
        if (s.stopping) break;
        std::vector<int16_t> block = std::move(s.queue.front());
        s.queue.pop_front();
        s.playing = true;
        // Captured before unlocking, so a Reset or Close during Play can be detected afterwards by
        // comparing generations.
        const uint64_t generation = s.generation;
        // The mutex is released during Play so that Write, Pause, Reset and Close can run while
        // the sink is busy.
        lock.unlock();
        const auto frames = static_cast<uint32_t>(block.size() / s.channels);
        const bool ok = s.sink->Play(block.data(), frames);
        lock.lock();
        s.playing = false;
        --s.outstanding;
        if (generation == s.generation) s.played_frames += frames;
        // A Play that returns false after a reset (for example, one cut short by Abort) does not
        // mark the device failed.
        if (!ok && generation == s.generation) s.failed = true;
        s.changed.notify_all();
    }
    // Set under the lock after the loop; Close waits for this flag instead of joining blindly.
    s.finished = true;
    s.changed.notify_all();
}

}  // namespace

WaveOutDevice::WaveOutDevice(std::unique_ptr<WaveSink> sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

WaveOutDevice::~WaveOutDevice() {
    // A zero bound makes Close drop everything still queued at once and give the thread only its
    // extra 200 ms.
    if (open_) Close(std::chrono::milliseconds(0));
}

bool WaveOutDevice::Open(uint32_t rate, uint32_t channels, std::string* error) {
    if (open_) {
        if (error != nullptr) *error = "the wave output device is already open";
        return false;
    }
    if (!state_->sink || rate == 0 || channels == 0 || channels > 2) {
        if (error != nullptr) *error = "the wave output device takes 1 or 2 channels at a rate above 0";
        return false;
    }
    // The sink opens before the thread exists; on failure the device stays closed and the sink's
    // message is passed on.
    if (!state_->sink->Open(rate, channels, error)) return false;
    state_->rate = rate;
    state_->channels = channels;
    open_ = true;
    // The lambda holds its own copy of the shared state, keeping it alive after the thread is
    // detached.
    thread_ = std::thread([state = state_] { RunDevice(state); });
    return true;
}

bool WaveOutDevice::Write(const int16_t* frames, uint32_t count) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    if (!open_ || s.failed || s.stopping) return false;
    // At 44100 Hz this gives 44100 frames per block, so Write(100000) queues blocks of 44100,
    // 44100 and 11800 frames.
    const uint32_t per_block = s.rate * kBlockSeconds;
    const uint64_t generation = s.generation;
    for (uint32_t done = 0; done < count;) {
        s.changed.wait(lock, [&] {
            // The wait also ends on a reset, a failure or a stop, so a writer blocked on a full
            // queue is released by any of them.
            return s.outstanding < kMaxOutstanding || s.generation != generation || s.failed || s.stopping;
        });
        if (s.generation != generation || s.failed || s.stopping) return false;
        const uint32_t n = std::min(per_block, count - done);
        // Offsets are in samples (frames times channels) and computed in size_t, which keeps large
        // counts from overflowing 32 bits.
        const int16_t* from = frames + size_t{done} * s.channels;
        s.queue.emplace_back(from, from + size_t{n} * s.channels);
        ++s.outstanding;
        done += n;
        s.changed.notify_all();
    }
    return true;
}

void WaveOutDevice::Pause() {
    auto& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        // Repeated pauses are no-ops. The sink is told after the mutex is released, so it is never
        // called while the device lock is held.
        if (!open_ || s.paused) return;
        s.paused = true;
        s.changed.notify_all();
    }
    s.sink->Pause();
}

void WaveOutDevice::Restart() {
    auto& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (!open_ || !s.paused) return;
        s.paused = false;
        s.changed.notify_all();
    }
    s.sink->Resume();
}

void WaveOutDevice::Reset() {
    auto& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (!open_) return;
        // Only the queued blocks are dropped; the one inside Play ends through the sink's Abort
        // below.
        s.outstanding -= static_cast<int>(s.queue.size());
        s.queue.clear();
        // The new generation makes waiting Write and Drain calls return false, and keeps the block
        // in flight from adding frames or a failure.
        ++s.generation;
        s.played_frames = 0;
        s.changed.notify_all();
    }
    s.sink->Abort();
}

uint64_t WaveOutDevice::Position() const {
    std::lock_guard lock(state_->mutex);
    // After a Reset, played_frames is 0, and TakenOfBlock is added only while a block is inside
    // Play.
    return state_->played_frames + (state_->playing ? state_->sink->TakenOfBlock() : 0);
}

int WaveOutDevice::Outstanding() const {
    std::lock_guard lock(state_->mutex);
    return state_->outstanding;
}

bool WaveOutDevice::Drain(std::chrono::milliseconds stall) {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    if (!open_) return false;
    const uint64_t generation = s.generation;
    const auto over = [&] { return s.generation != generation || s.failed || s.stopping; };
    // Each pass waits up to stall for the count to change. A pause ends that wait and then waits
    // without limit until Restart, a reset, a failure or a stop.
    while (!over() && s.outstanding > 0) {
        const int before = s.outstanding;
        const bool moved =
            s.changed.wait_for(lock, stall, [&] { return over() || s.outstanding != before || s.paused; });
        // A full stall with no block given back, no pause and nothing else ending makes Drain give
        // up.
        if (!moved) return false;
        s.changed.wait(lock, [&] { return over() || !s.paused; });
    }
    // True only when the blocks ran out within the same generation, with no failure and no stop.
    return !over();
}

bool WaveOutDevice::Failed() const {
    std::lock_guard lock(state_->mutex);
    return state_->failed;
}

bool WaveOutDevice::Close(std::chrono::milliseconds bound) {
    // open_ is cleared first, so a later Write, Pause or Drain sees the device closed.
    if (!open_) return false;
    open_ = false;
    auto& s = *state_;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(s.mutex);
    // A paused device plays nothing more: what it holds is dropped.
    bool drained = !s.paused && s.changed.wait_until(lock, deadline, [&] { return s.outstanding == 0 || s.failed; });
    // A failure also ends the wait, but with blocks still out the device is not drained.
    drained = drained && s.outstanding == 0;
    if (!drained) {
        s.outstanding -= static_cast<int>(s.queue.size());
        s.queue.clear();
        // The new generation keeps the aborted block's frames and its false return from counting.
        ++s.generation;
    }
    s.stopping = true;
    s.changed.notify_all();
    lock.unlock();
    // Abort ends the Play in progress so the thread can see stopping; it is skipped when
    // everything was played.
    if (!drained) s.sink->Abort();
    lock.lock();
    // The block being played ends with the abort; a sink that does not even then return from
    // Play is left to its thread, which holds the state it needs.
    const bool ended = s.changed.wait_until(lock, std::max(deadline, std::chrono::steady_clock::now()) +
                                                      std::chrono::milliseconds(200),
                                            [&] { return s.finished; });
    const bool failed = s.failed;
    lock.unlock();
    if (!ended) {
        // The detached thread keeps the state and sink alive through its shared pointer. The sink
        // is then never closed.
        thread_.detach();
        return false;
    }
    thread_.join();
    // The sink is closed only after the join, so this comes after its last Play, as
    // WaveSink::Close requires.
    const bool closed = s.sink->Close();
    return drained && closed && !failed;
}

void WaveSinkGate::Pause() {
    std::lock_guard lock(mutex_);
    // Pausing needs no notification, because Hold tests paused_ before it waits.
    paused_ = true;
}

void WaveSinkGate::Resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
}

void WaveSinkGate::Abort() {
    std::lock_guard lock(mutex_);
    // Each abort moves the counter, so a Play that read Aborts() at its start sees any abort since
    // then as a changed value.
    ++aborts_;
    changed_.notify_all();
}

bool WaveSinkGate::Hold(uint64_t aborts, const std::function<void(bool)>& holding) {
    std::unique_lock lock(mutex_);
    // An abort that came before the pause means no wait happens, and the true return tells Play to
    // stop.
    if (paused_ && aborts_ == aborts) {
        if (holding) holding(true);
        changed_.wait(lock, [&] { return !paused_ || aborts_ != aborts; });
        if (holding) holding(false);
    }
    return aborts_ != aborts;
}

// The sinks of this module ------------------------------------------------------------------

namespace {

// Takes everything at once and keeps nothing.
class NullWaveSink final : public WaveSink {
public:
    bool Open(uint32_t, uint32_t, std::string*) override { return true; }
    // Returns at once, so a device on this sink plays as fast as Write can queue.
    bool Play(const int16_t*, uint32_t) override { return true; }
    bool Close() override { return true; }
};

// A 16-bit PCM WAVE file of what was played; its sizes are written at Close.
class WaveFileSink final : public WaveSink {
public:
    explicit WaveFileSink(std::string path) : path_(std::move(path)) {}
    ~WaveFileSink() override {
        if (file_ != nullptr) std::fclose(file_);
    }

    bool Open(uint32_t rate, uint32_t channels, std::string* error) override {
        file_ = std::fopen(path_.c_str(), "wb");
        if (file_ == nullptr) {
            if (error != nullptr) *error = "cannot create " + path_;
            return false;
        }
        rate_ = rate;
        channels_ = channels;
        // The header is written first with zero sizes and rewritten with the real ones at Close.
        return WriteHeader();
    }

    bool Play(const int16_t* frames, uint32_t count) override {
        const size_t samples = size_t{count} * channels_;
        buffer_.resize(samples * 2);
        // Samples are stored little-endian whatever the host byte order, as the WAVE format
        // requires.
        for (size_t i = 0; i < samples; ++i) StoreLE16(&buffer_[2 * i], static_cast<uint16_t>(frames[i]));
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) return false;
        data_bytes_ += buffer_.size();
        return true;
    }

    bool Close() override {
        // Seeking back to offset 0 lets WriteHeader overwrite the first 44 bytes with the final
        // data size. The file is closed even when that fails.
        const bool ok = std::fseek(file_, 0, SEEK_SET) == 0 && WriteHeader();
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok && closed;
    }

private:
    bool WriteHeader() {
        // The fmt chunk is 16 bytes long with format tag 1 (PCM), and the remaining bytes are
        // filled below.
        uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0};
        // The RIFF size counts everything after its own 8 bytes: 44 - 8 = 36 header bytes plus the
        // data.
        StoreLE32(h + 4, static_cast<uint32_t>(36 + data_bytes_));
        StoreLE16(h + 22, static_cast<uint16_t>(channels_));
        StoreLE32(h + 24, rate_);
        // The byte rate for 44100 Hz stereo is 44100 * 2 * 2 = 176400; the block align below is 4.
        StoreLE32(h + 28, rate_ * channels_ * 2);
        StoreLE16(h + 32, static_cast<uint16_t>(channels_ * 2));
        StoreLE16(h + 34, 16);
        h[36] = 'd', h[37] = 'a', h[38] = 't', h[39] = 'a';
        StoreLE32(h + 40, static_cast<uint32_t>(data_bytes_));
        return std::fwrite(h, 1, sizeof h, file_) == sizeof h;
    }

    std::string path_;
    std::FILE* file_ = nullptr;
    uint32_t rate_ = 0, channels_ = 0;
    uint64_t data_bytes_ = 0;
    std::vector<uint8_t> buffer_;
};

std::mutex g_factories_mutex;
std::map<std::string, WaveSinkFactory>& Factories() {
    // A function-local static is built on first use, so registration during another file's static
    // initialisation finds it constructed.
    static std::map<std::string, WaveSinkFactory> factories;
    return factories;
}

}  // namespace

void RegisterWaveSink(const std::string& kind, WaveSinkFactory factory) {
    std::lock_guard lock(g_factories_mutex);
    // Registering a kind again replaces its earlier factory.
    Factories()[kind] = std::move(factory);
}

std::unique_ptr<WaveSink> CreateWaveSink(const std::string& output, std::string* error) {
    // The built-in names are tested before the registry, so no registered kind can take over
    // "null" or a non-empty "wav:" path.
    if (output == "null") return std::make_unique<NullWaveSink>();
    // A bare "wav:" has nothing after the prefix and falls through to the registry lookup, with
    // kind "wav".
    if (output.rfind("wav:", 0) == 0 && output.size() > 4) return std::make_unique<WaveFileSink>(output.substr(4));
    const auto colon = output.find(':');
    // Without a colon, the whole setting is the kind: "alsa" looks up "alsa" and passes an empty
    // device.
    const std::string kind = output.substr(0, colon);
    WaveSinkFactory factory;
    {
        std::lock_guard lock(g_factories_mutex);
        if (const auto it = Factories().find(kind); it != Factories().end()) factory = it->second;
    }
    if (!factory) {
        if (error != nullptr) *error = "unknown output '" + output + "' (null, wav:FILE.wav, alsa[:DEVICE])";
        return nullptr;
    }
    auto sink = factory(colon == std::string::npos ? std::string() : output.substr(colon + 1));
    if (!sink && error != nullptr) *error = "the output '" + output + "' is not available";
    return sink;
}

}  // namespace vantrel::platform
