// vantrel-cli play: an audio file played as CD audio (converted by the audio layer, as a write
// converts it) through the wave output device: the sound card (ALSA), a WAVE file of what would
// be heard, or nothing. A progress line shows the time played.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/disk_stream.h"
#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/signals.h"
#include "platform/alsa/alsa_wave_sink.h"
#include "platform/wave_out_device.h"

namespace vantrel::cli {

namespace {

constexpr uint32_t kCDRate = 44100;
// The decoded audio goes to the device in blocks of 57 344 bytes (14 336 frames).
constexpr uint32_t kBlockFrames = 57344 / 4;

constexpr CommandSyntax kSyntax{"play", "FILE [--output alsa[:DEVICE]|null|wav:OUT.wav]",
                                "plays an audio file as CD audio",
                                "--output: alsa (the default) plays on the sound card, alsa:DEVICE on an ALSA PCM\n"
                                "(alsa:null plays nothing); null plays nothing at once; wav:OUT.wav writes a WAVE\n"
                                "file of exactly what would be heard. A file at another rate than 44100 Hz is\n"
                                "converted as a write converts it."};

std::string Clock(uint64_t frames) {
    const uint64_t seconds = frames / kCDRate;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

int RunPlay(const CommandArgs& args) {
    std::string output = "alsa";
    std::vector<Option> options = {
        Text("--output", "alsa[:DEVICE]|null|wav:OUT.wav", "where the sound goes (alsa by default)", output)};
    std::vector<std::string> positional;
    if (const auto end = ParseCommandLine(kSyntax, options, args, positional)) return *end;
    if (positional.size() != 1) return Fail("play: give one FILE\nusage: vantrel-cli play " + std::string(kSyntax.usage), 2);
    const std::string& file = positional[0];

    audio::CAudioSource source;
    source.SetOutputRate(kCDRate);
    source.SetOutputChannels(2);
    source.SetOutputByteOrder(0);
    source.Open(audio::CDiskStream(file));
    if (source.GetError() != audio::kAudioOk) {
        return Fail("play: " + file + ": error " + std::to_string(source.GetError()) + ", " +
                    audio::AudioSourceErrorText(source.GetError()));
    }
    const uint32_t frames = source.GetLength();

    platform::RegisterAlsaWaveSink();
    std::string error;
    auto sink = platform::CreateWaveSink(output, &error);
    if (!sink) return Fail("play: " + error, 2);
    const bool to_file = output.rfind("wav:", 0) == 0;
    platform::WaveOutDevice device(std::move(sink));
    if (!device.Open(kCDRate, 2, &error)) return Fail("play: " + error);
    const int slot = to_file ? RemoveOnSignal(output.c_str() + 4) : -1;

    std::vector<int16_t> block(2 * size_t{kBlockFrames});
    const std::string total = Clock(frames);
    bool ok = true;
    for (uint32_t done = 0; done < frames && ok;) {
        const uint32_t n = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        if (source.Read(block.data(), n) != audio::kAudioOk) {
            std::fprintf(stderr, "\n");
            Fail("play: " + file + ": error " + std::to_string(source.GetError()) + ", " +
                 audio::AudioSourceErrorText(source.GetError()));
            ok = false;
            break;
        }
        ok = device.Write(block.data(), n);
        done += n;
        std::fprintf(stderr, "\rPlaying %s  %s of %s", file.c_str(), Clock(device.Position()).c_str(), total.c_str());
    }
    // What is queued plays out: at most the five seconds the device holds, and a little more.
    const bool closed = device.Close(std::chrono::seconds(8));
    if (ok) std::fprintf(stderr, "\rPlaying %s  %s of %s\n", file.c_str(), total.c_str(), total.c_str());
    ForgetOnSignal(slot);
    if (!ok || !closed) return Fail("play: the output failed before the end: " + output);
    return 0;
}

CommandRegistration reg{{kSyntax, &RunPlay}};

}  // namespace

}  // namespace vantrel::cli
