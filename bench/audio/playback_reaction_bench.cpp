// How soon playback answers pause and stop (goal: within 100 ms), logged, not asserted: ten
// seconds of a tone go to the wave output device, on the ALSA PCM named as the first argument
// ("default" for the sound card), or without one on a sink that takes frames at a sound card's
// pace as the ALSA sink hands them over (a twentieth of a second at a time; ALSA's own "null"
// device takes them at once, which measures nothing). After two seconds the device is paused:
// the time until its position stops moving is the pause reaction. It is restarted, and after
// another second stopped (reset): the time until the writer's blocked Write returns is the
// stop reaction. Then the same through the track player that the windows and vantrel-cli play
// use: Pause until the position stands still, and Stop until it has returned (the player's
// thread ended and the output closed).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ops/track_player.h"
#include "platform/alsa/alsa_wave_sink.h"
#include "platform/wave_out_device.h"

namespace {

using Clock = std::chrono::steady_clock;
using vantrel::platform::WaveOutDevice;

// Takes frames a twentieth of a second at a time at the rate's pace, pausing and stopping
// between those pieces as the ALSA sink does.
class PacedSink final : public vantrel::platform::PiecewiseWaveSink {
public:
    bool Open(uint32_t rate, uint32_t, std::string*) override {
        period_ = rate / 20;
        return true;
    }
    bool Play(const int16_t*, uint32_t count) override {
        const uint64_t aborts = gate_.Aborts();
        taken_ = 0;
        auto next = Clock::now();
        for (uint32_t done = 0; done < count;) {
            if (gate_.Hold(aborts)) return true;
            next = std::max(next, Clock::now()) + std::chrono::milliseconds(50);
            std::this_thread::sleep_until(next);
            done += std::min(period_, count - done);
            taken_ = done;
        }
        return true;
    }
    bool Close() override { return true; }

private:
    uint32_t period_ = 2205;
};

// Ten seconds of a tone.
std::vector<int16_t> Tone() {
    std::vector<int16_t> tone(2 * 44100 * 10);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(i / 2 * 0.0627));
    return tone;
}

class ToneSource final : public vantrel::engine::CPlaySource {
public:
    uint64_t Frames() const override { return tone_.size() / 2; }
    bool Read(int16_t* frames, uint32_t count) override {
        std::copy_n(tone_.begin() + static_cast<std::ptrdiff_t>(2 * done_), 2 * size_t{count}, frames);
        done_ += count;
        return true;
    }
    std::string Error() const override { return {}; }

private:
    std::vector<int16_t> tone_ = Tone();
    size_t done_ = 0;
};

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The time from `since` until the position of `device` (a device or a player) last moved,
// watched until it has stood still for half a second.
template <typename Device>
double UntilStill(const Device& device, Clock::time_point since) {
    uint64_t last = device.Position();
    Clock::time_point moved = since;
    for (auto still_since = Clock::now(); Clock::now() - still_since < std::chrono::milliseconds(500);) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint64_t now = device.Position();
        if (now != last) {
            last = now;
            moved = still_since = Clock::now();
        }
    }
    return Milliseconds(moved - since);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string pcm = argc > 1 ? argv[1] : "";
    vantrel::platform::RegisterAlsaWaveSink();
    std::string error;
    std::unique_ptr<vantrel::platform::WaveSink> sink;
    if (pcm.empty()) sink = std::make_unique<PacedSink>();
    else sink = vantrel::platform::CreateWaveSink("alsa:" + pcm, &error);
    WaveOutDevice device(std::move(sink));
    if (!device.Open(44100, 2, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::vector<int16_t> tone = Tone();
    std::atomic<bool> write_returned{false};
    Clock::time_point returned_at;
    std::thread writer([&] {
        device.Write(tone.data(), 44100 * 10);
        returned_at = Clock::now();
        write_returned = true;
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto paused_at = Clock::now();
    device.Pause();
    const double pause_ms = UntilStill(device, paused_at);
    device.Restart();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto stopped_at = Clock::now();
    device.Reset();
    writer.join();
    const double stop_ms = Milliseconds(returned_at - stopped_at);
    device.Close(std::chrono::seconds(1));
    const std::string where = pcm.empty() ? "a sound card's pace" : "ALSA '" + pcm + "'";
    std::printf("%s: pause answered in %.1f ms, stop in %.1f ms (goal: within 100 ms)\n", where.c_str(), pause_ms,
                stop_ms);

    vantrel::platform::RegisterWaveSink("paced", [](const std::string&) { return std::make_unique<PacedSink>(); });
    vantrel::engine::CTrackPlayer player;
    if (!player.Play(std::make_unique<ToneSource>(), pcm.empty() ? "paced" : "alsa:" + pcm, nullptr, nullptr, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto player_paused_at = Clock::now();
    player.Pause();
    const double player_pause_ms = UntilStill(player, player_paused_at);
    player.Resume();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto player_stopped_at = Clock::now();
    player.Stop();
    const double player_stop_ms = Milliseconds(Clock::now() - player_stopped_at);
    std::printf("%s, track player: pause answered in %.1f ms, stop in %.1f ms (goal: within 100 ms)\n", where.c_str(),
                player_pause_ms, player_stop_ms);
    return 0;
}
