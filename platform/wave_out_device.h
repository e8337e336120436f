// The wave output device: 16-bit interleaved frames played through a sink (the sound card,
// a WAVE file that receives exactly what would be heard, or nothing), in blocks of at most one
// second of which at most five are queued with the sink while the caller fills the next. The
// caller's Write waits on a condition variable while five or more blocks are outstanding; the
// sink's thread returns each block when it has played it; Pause, Restart and Reset act between
// blocks and within the block being played; Close waits a bounded time for the blocks still
// out and then drops them, so a sink that never gives its blocks back cannot hang it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vantrel::platform {

// Where the frames go: one sink per open device, driven from the device's own thread.
class WaveSink {
public:
    virtual ~WaveSink() = default;
    // False with a message when the sink cannot take this format.
    virtual bool Open(uint32_t rate, uint32_t channels, std::string* error) = 0;
    // Plays frames (host byte order), returning once the sink has taken them all, or early after
    // Abort; false when the sink failed. Called on the device's thread only.
    virtual bool Play(const int16_t* frames, uint32_t count) = 0;
    // Frames of the block being played that the sink has taken so far (0 when it cannot tell).
    virtual uint64_t TakenOfBlock() const { return 0; }
    // Pause and resume the sound being played (the device stops handing over blocks as well).
    virtual void Pause() {}
    virtual void Resume() {}
    // From any thread: what Play is doing ends at once and what the sink holds is dropped.
    virtual void Abort() {}
    // Ends the output (what was taken is played out); called once, after the last Play.
    virtual bool Close() = 0;
};

// The pause and stop requests that a sink handing a block over in pieces (the ALSA sink) honours
// between the pieces: Pause, Resume and Abort come from the device, Hold from the sink's Play.
class WaveSinkGate {
public:
    void Pause();
    void Resume();
    void Abort();
    // How many aborts have come: Play reads it as it starts.
    uint64_t Aborts() const { return aborts_; }
    // Waits while paused, calling `holding(true)` before such a wait and `holding(false)` after
    // it; true when an abort has come since Play read `aborts`.
    bool Hold(uint64_t aborts, const std::function<void(bool)>& holding = nullptr);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool paused_ = false;
    std::atomic<uint64_t> aborts_{0};
};

// A sink that hands a block over in pieces, pausing and stopping between them through its gate
// and counting what it has taken of the block.
class PiecewiseWaveSink : public WaveSink {
public:
    uint64_t TakenOfBlock() const override { return taken_; }
    void Pause() override { gate_.Pause(); }
    void Resume() override { gate_.Resume(); }
    void Abort() override { gate_.Abort(); }

protected:
    WaveSinkGate gate_;
    std::atomic<uint64_t> taken_{0};
};

class WaveOutDevice {
public:
    static constexpr int kMaxOutstanding = 5;  // blocks with the sink while the caller fills the next
    static constexpr uint32_t kBlockSeconds = 1;

    explicit WaveOutDevice(std::unique_ptr<WaveSink> sink);
    ~WaveOutDevice();
    WaveOutDevice(const WaveOutDevice&) = delete;
    WaveOutDevice& operator=(const WaveOutDevice&) = delete;

    bool Open(uint32_t rate, uint32_t channels, std::string* error);
    // Queues `count` frames in blocks of at most one second, waiting while kMaxOutstanding or
    // more blocks are with the sink. False when the device is not open, was reset during the
    // wait, or the sink failed.
    bool Write(const int16_t* frames, uint32_t count);
    void Pause();
    void Restart();
    // Stops the output: queued blocks are dropped and the position starts again at 0.
    void Reset();
    // Frames the sink has taken since Open or Reset: the blocks played and what it has taken of
    // the one it plays.
    uint64_t Position() const;
    // Blocks handed over and not yet played.
    int Outstanding() const;
    // Waits until every block handed over is played, for as long as the device is paused; false
    // at once after a Reset, a failure or Close, and when the sink gives no block back for
    // `stall` while playing (a sink that never returns its blocks cannot hold the caller).
    bool Drain(std::chrono::milliseconds stall = std::chrono::seconds(3));
    bool Failed() const;
    // Waits until every block is played, at most `bound`; then drops what is left, stops the
    // sink and closes it. False when blocks had to be dropped or the sink failed.
    bool Close(std::chrono::milliseconds bound = std::chrono::seconds(10));

    // What the device shares with its thread.
    struct State;

private:
    std::shared_ptr<State> state_;
    bool open_ = false;
    std::thread thread_;
};

// A sink chosen by the output setting: "null" (plays nothing, at once), "wav:PATH" (writes
// a WAVE file of what would be heard), or the name of a registered sink, with an optional
// ":DEVICE" ("alsa", "alsa:default", "alsa:null"). Null with a message for other settings.
std::unique_ptr<WaveSink> CreateWaveSink(const std::string& output, std::string* error);

// Makes the sinks of a kind ("alsa") known to CreateWaveSink; the argument is what follows
// "kind:" in the setting (empty without it).
using WaveSinkFactory = std::function<std::unique_ptr<WaveSink>(const std::string& device)>;
void RegisterWaveSink(const std::string& kind, WaveSinkFactory factory);

}  // namespace vantrel::platform
