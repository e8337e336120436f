// Converting a 10-minute 48 000 Hz stereo WAVE file to CD audio (44 100 Hz, 16-bit, stereo,
// WAVE), against `sox FILE -r 44100 OUT` on the same file in the same run. Our converter
// interpolates or holds frames where sox filters, so the goal is at least 5 times sox's
// speed; the ratio is printed after the runs. Needs sox on the PATH; the files live in
// $TMPDIR (about 330 MB while it runs).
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
double g_ours_seconds = 0, g_sox_seconds = 0;

std::string Input() { return (g_dir / "ten-minutes-48k.wav").string(); }

// The same work as `vantrel-cli audio convert`: read as CD audio, write a WAVE file.
bool ConvertOurs(const std::string& from, const std::string& to) {
    CAudioSource source;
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

void BM_ConvertTenMinutesOurs(benchmark::State& state) {
    const std::string out = (g_dir / "ours.wav").string();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!ConvertOurs(Input(), out)) state.SkipWithError("conversion failed");
    }
    g_ours_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                     static_cast<double>(state.iterations());
}
BENCHMARK(BM_ConvertTenMinutesOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConvertTenMinutesSox(benchmark::State& state) {
    const std::string command = "sox " + Input() + " -r 44100 " + (g_dir / "sox.wav").string() + " 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("sox failed");
    }
    g_sox_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
}
BENCHMARK(BM_ConvertTenMinutesSox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (std::filesystem::path(tmp != nullptr ? tmp : "/tmp") / "vantrel-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    g_dir = pattern;
    const std::string make = "sox -n -r 48000 -c 2 -b 16 " + Input() + " synth 600 sine 440 sine 1250 gain -3 2>/dev/null";
    int status = std::system(make.c_str());
    if (status == 0) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (g_ours_seconds > 0 && g_sox_seconds > 0) {
            const double ratio = g_sox_seconds / g_ours_seconds;
            std::printf("ours %.3f s, sox %.3f s per 10-minute file: %.1f times faster than sox (goal: 5)\n",
                        g_ours_seconds, g_sox_seconds, ratio);
        }
    } else {
        std::fprintf(stderr, "sox could not make the input file\n");
    }
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
    return status == 0 ? 0 : 1;
}
