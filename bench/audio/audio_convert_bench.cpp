// Converting to CD audio (44 100 Hz, 16-bit, stereo, WAVE) against outside programs on the
// same files in the same run:
//   - a 10-minute 48 000 Hz stereo WAVE file, through the filtering resampler (and the
//     classic converter, for comparison), against `sox FILE -r 44100 OUT`; goal: 5 times
//     sox's speed;
//   - a 10-minute 44 100 Hz stereo FLAC file against `flac -d` to WAVE; goal: at least
//     flac's speed.
// The ratios are printed after the runs. Needs sox and flac on the PATH; the files live in
// $TMPDIR (about 450 MB while it runs).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/disk_stream.h"

namespace {

using namespace vantrel::audio;

std::filesystem::path g_dir;
double g_resampler_seconds = 0, g_classic_seconds = 0, g_sox_seconds = 0, g_flac_ours_seconds = 0,
       g_flac_seconds = 0;

std::string Wave48k() { return (g_dir / "ten-minutes-48k.wav").string(); }
std::string Flac() { return (g_dir / "ten-minutes.flac").string(); }

// The same work as `vantrel-cli audio convert`: read as CD audio, write a WAVE file.
bool ConvertOurs(const std::string& from, const std::string& to, RateConverterKind converter) {
    CAudioSource source;
    source.SetConverter(converter);
    source.SetOutputRate(44100);
    source.SetOutputChannels(2);
    if (source.Open(CDiskStream(from)) != kAudioOk) return false;
    const uint32_t frames = source.GetLength();
    CAudioSource target;
    if (target.Create(CDiskStream(to), kFormatWave, frames, 44100, 2, 2, 0) != kAudioOk) return false;
    std::vector<uint8_t> block(4 * 44100);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min<uint32_t>(44100, frames - done);
        if (source.Read(block.data(), n) != kAudioOk || target.Write(block.data(), n) != kAudioOk) return false;
        done += n;
    }
    target.Close();
    return target.GetError() == kAudioOk;
}

// Runs `work` for each iteration and leaves the mean wall time in `seconds`.
template <typename Work>
void Timed(benchmark::State& state, double& seconds, Work work) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!work()) state.SkipWithError("the conversion failed");
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
              static_cast<double>(state.iterations());
}

void BM_TenMinutes48kResampler(benchmark::State& state) {
    Timed(state, g_resampler_seconds,
          [] { return ConvertOurs(Wave48k(), (g_dir / "ours.wav").string(), RateConverterKind::kResampler); });
}
BENCHMARK(BM_TenMinutes48kResampler)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TenMinutes48kClassic(benchmark::State& state) {
    Timed(state, g_classic_seconds,
          [] { return ConvertOurs(Wave48k(), (g_dir / "ours.wav").string(), RateConverterKind::kClassic); });
}
BENCHMARK(BM_TenMinutes48kClassic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TenMinutes48kSox(benchmark::State& state) {
    const std::string command = "sox " + Wave48k() + " -r 44100 " + (g_dir / "sox.wav").string() + " 2>/dev/null";
    Timed(state, g_sox_seconds, [&] { return std::system(command.c_str()) == 0; });
}
BENCHMARK(BM_TenMinutes48kSox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TenMinutesFlacOurs(benchmark::State& state) {
    Timed(state, g_flac_ours_seconds,
          [] { return ConvertOurs(Flac(), (g_dir / "ours.wav").string(), RateConverterKind::kResampler); });
}
BENCHMARK(BM_TenMinutesFlacOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TenMinutesFlacDecoder(benchmark::State& state) {
    const std::string command = "flac -s -d -f -o " + (g_dir / "flac.wav").string() + " " + Flac() + " 2>/dev/null";
    Timed(state, g_flac_seconds, [&] { return std::system(command.c_str()) == 0; });
}
BENCHMARK(BM_TenMinutesFlacDecoder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "vantrel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    g_dir = pattern;
    const std::string tones = " synth 600 sine 440 sine 1250 gain -3 2>/dev/null";
    const std::string cd = (g_dir / "ten-minutes-44k.wav").string();
    int status = std::system(("sox -n -r 48000 -c 2 -b 16 " + Wave48k() + tones).c_str());
    if (status == 0) status = std::system(("sox -n -r 44100 -c 2 -b 16 " + cd + tones).c_str());
    if (status == 0) status = std::system(("flac -s -f -o " + Flac() + " " + cd + " 2>/dev/null").c_str());
    if (status == 0) {
        std::filesystem::remove(cd);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (g_resampler_seconds > 0 && g_sox_seconds > 0) {
            std::printf("48 kHz: resampler %.3f s, classic %.3f s, sox %.3f s per 10-minute file: "
                        "%.1f times faster than sox (goal: 5)\n",
                        g_resampler_seconds, g_classic_seconds, g_sox_seconds, g_sox_seconds / g_resampler_seconds);
        }
        if (g_flac_ours_seconds > 0 && g_flac_seconds > 0) {
            std::printf("FLAC: ours %.3f s, flac -d %.3f s per 10-minute file: %.2f times flac's speed (goal: 1)\n",
                        g_flac_ours_seconds, g_flac_seconds, g_flac_seconds / g_flac_ours_seconds);
        }
    } else {
        std::fprintf(stderr, "sox or flac could not make the input files\n");
    }
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
    return status == 0 ? 0 : 1;
}
