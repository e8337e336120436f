// The player of audio tracks: an audio file converted by the audio layer to CD audio, or a
// track of the disc in a CD drive read as a track copy reads it, played through the wave
// output device (the sink the output setting names) on a thread of its own, so that the caller
// (a window, the command line) is never held up. Pause and resume act on the device at once;
// stop drops what is queued and ends the thread. The position and completion callbacks run on
// the player's thread: a window only posts them on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "devices/scsi_address.h"
#include "devices/track_entry.h"
#include "layout/track_source.h"

namespace vantrel::platform {
class WaveOutDevice;
}

namespace vantrel::engine {

inline constexpr uint32_t kPlayRate = 44100;
// The decoded audio goes to the device in blocks of 57 344 bytes (14 336 frames).
inline constexpr uint32_t kPlayBlockFrames = 57344 / 4;

// Stereo 16-bit frames at 44 100 Hz in host byte order, read in order.
class CPlaySource {
public:
    virtual ~CPlaySource() = default;
    virtual uint64_t Frames() const = 0;
    // Reads the next `count` frames; false when the source failed (Error says why).
    virtual bool Read(int16_t* frames, uint32_t count) = 0;
    virtual std::string Error() const = 0;
};

// An audio file of any format the audio layer reads, converted as a write converts it; a file
// of raw samples is read with `raw` (a layout source's own parameters) when given. Null with
// *error when it cannot be opened.
std::unique_ptr<CPlaySource> OpenAudioFileToPlay(const std::string& path, std::string* error,
                                                 const std::optional<layout::RawAudioParameters>& raw = std::nullopt);

// Audio track `track` (from the disc's table of contents) of the drive at `unit`. Null with
// *error when the drive cannot be opened, the track is no audio track, or it cannot be read.
std::unique_ptr<CPlaySource> OpenDiscTrackToPlay(const devices::CSCSIAddress& unit, const devices::CTrackEntry& track,
                                                 std::string* error);

class CTrackPlayer {
public:
    // How playing ended: every frame played; the source or the output failed; Stop.
    enum class Ending { kPlayed, kFailed, kStopped };
    using PositionCallback = std::function<void(uint64_t frames)>;
    using CompletionCallback = std::function<void(Ending ending, const std::string& error)>;

    CTrackPlayer();
    ~CTrackPlayer();
    CTrackPlayer(const CTrackPlayer&) = delete;
    CTrackPlayer& operator=(const CTrackPlayer&) = delete;

    // Opens the output (`output` as the setting gives it) and starts playing `source`, paused
    // at the start when `paused`. False with *error when the output cannot be opened or the
    // player is still playing. `position` is called after each block with the frames played;
    // `completion` once at the end, also after Stop.
    bool Play(std::unique_ptr<CPlaySource> source, const std::string& output, PositionCallback position,
              CompletionCallback completion, std::string* error, bool paused = false);
    void Pause();
    void Resume();
    // Ends playing: what is queued is dropped, and the thread has ended when it returns.
    void Stop();
    // Waits until playing ends by itself or by Stop; how it ended.
    Ending Wait();

    bool Playing() const { return thread_.joinable() && !ended_; }
    bool Paused() const { return paused_; }
    // Frames the output has taken since Play.
    uint64_t Position() const;
    uint64_t Frames() const { return frames_; }

private:
    void Run(std::unique_ptr<CPlaySource> source, PositionCallback position, CompletionCallback completion);

    // Guards device_ and closing_: the callers' Pause, Resume and Stop leave the device alone
    // once the player's thread has begun to close it.
    mutable std::mutex mutex_;
    std::unique_ptr<platform::WaveOutDevice> device_;
    bool closing_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false}, paused_{false}, ended_{false};
    std::atomic<uint64_t> frames_{0};
    Ending ending_ = Ending::kPlayed;
};

}  // namespace vantrel::engine
