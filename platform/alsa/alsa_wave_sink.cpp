// The ALSA wave output sink.
#include "platform/alsa/alsa_wave_sink.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/wave_out_device.h"

namespace vantrel::platform {

namespace {

// Frames are handed to ALSA a twentieth of a second at a time, with about a tenth of a second
// in its buffer: a pause or a stop is heard within that.
constexpr unsigned kLatencyMicroseconds = 100000;
constexpr uint32_t kPeriodsPerSecond = 20;

class AlsaWaveSink final : public PiecewiseWaveSink {
public:
    explicit AlsaWaveSink(std::string device) : device_(device.empty() ? "default" : std::move(device)) {}
    ~AlsaWaveSink() override {
        if (pcm_ != nullptr) snd_pcm_close(pcm_);
    }

    bool Open(uint32_t rate, uint32_t channels, std::string* error) override {
        int status = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        if (status >= 0) {
            status = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                                        kLatencyMicroseconds);
        }
        if (status < 0) {
            if (error != nullptr) {
                *error = "ALSA device '" + device_ + "': " + snd_strerror(status) +
                         " (no sound card? --output wav:OUT.wav writes what would be heard)";
            }
            if (pcm_ != nullptr) snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return false;
        }
        channels_ = channels;
        period_ = std::max<uint32_t>(rate / kPeriodsPerSecond, 1);
        snd_pcm_hw_params_t* params = nullptr;
        if (snd_pcm_hw_params_malloc(&params) >= 0) {
            can_pause_ = snd_pcm_hw_params_current(pcm_, params) >= 0 && snd_pcm_hw_params_can_pause(params) == 1;
            snd_pcm_hw_params_free(params);
        }
        return true;
    }

    bool Play(const int16_t* frames, uint32_t count) override {
        const uint64_t aborts = gate_.Aborts();
        taken_ = 0;
        // Paused, the device holds what it has (or, where it cannot pause, plays out its tenth
        // of a second) until the sink is resumed or stopped.
        bool held = false;
        const auto holding = [&](bool on) {
            if (on) held = can_pause_ && snd_pcm_pause(pcm_, 1) >= 0;
            else if (held) snd_pcm_pause(pcm_, 0);
        };
        for (uint32_t done = 0; done < count;) {
            if (gate_.Hold(aborts, holding)) {
                // Stopped: what ALSA holds is dropped, and the device is ready for more.
                snd_pcm_drop(pcm_);
                snd_pcm_prepare(pcm_);
                return true;
            }
            const uint32_t n = std::min(period_, count - done);
            snd_pcm_sframes_t written = snd_pcm_writei(pcm_, frames + size_t{done} * channels_, n);
            if (written < 0) written = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
            if (written < 0) return false;
            done += static_cast<uint32_t>(written);
            taken_ = done;
        }
        return true;
    }

    bool Close() override {
        const bool drained = snd_pcm_drain(pcm_) >= 0;
        const bool closed = snd_pcm_close(pcm_) >= 0;
        pcm_ = nullptr;
        return drained && closed;
    }

private:
    std::string device_;
    snd_pcm_t* pcm_ = nullptr;
    uint32_t channels_ = 2, period_ = 2205;
    bool can_pause_ = false;
};

// ALSA's own messages would go to standard error beside ours; the sink reports its failures.
void QuietAlsaMessages(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void RegisterAlsaWaveSink() {
    snd_lib_error_set_handler(&QuietAlsaMessages);
    RegisterWaveSink("alsa", [](const std::string& device) { return std::make_unique<AlsaWaveSink>(device); });
}

}  // namespace vantrel::platform
