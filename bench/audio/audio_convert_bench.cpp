// Converting to CD audio (44 100 Hz, 16-bit, stereo, WAVE) against outside programs on the
// same files in the same run:
//   - a 10-minute 48 000 Hz stereo WAVE file, through the filtering resampler (and the
//     classic converter, for comparison), against `sox FILE -r 44100 OUT`; goal: 5 times
//     sox's speed;
//   - a 10-minute 44 100 Hz stereo FLAC file against `flac -d` to WAVE; goal: at least
//     flac's speed.
// The ratios are printed after the runs, of wall time and of CPU time (ours: this process's;
// the outside programs': their processes'), the latter telling more on a machine whose other
// work slows both down. Needs sox and flac on the PATH; the files live in $TMPDIR (about
// 450 MB while it runs).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/disk_stream.h"
#include "audio/frame_copy.h"

namespace {

using namespace vantrel::audio;

std::filesystem::path g_dir;
// Wall and CPU seconds per run.
struct Times {
    double wall = 0, cpu = 0;
};
Times g_resampler, g_classic, g_sox, g_flac_ours, g_flac;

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
    if (!CopyFrames(source, target, frames, 44100).ok()) return false;
    target.Close();
    return target.GetError() == kAudioOk;
}

// CPU seconds (user and system) of this process, or of its ended child processes.
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `work` for each iteration and leaves the mean wall and CPU times in `times`, the CPU
// time of this process or (`children`) of the programs it ran.
template <typename Work>
void Timed(benchmark::State& state, Times& times, bool children, Work work) {
    const int who = children ? RUSAGE_CHILDREN : RUSAGE_SELF;
    const double cpu_start = CpuSeconds(who);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!work()) state.SkipWithError("the conversion failed");
    }
    const auto runs = static_cast<double>(state.iterations());
    times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
    times.cpu = (CpuSeconds(who) - cpu_start) / runs;
}

void BM_TenMinutes48kResampler(benchmark::State& state) {
    Timed(state, g_resampler, false,
          [] { return ConvertOurs(Wave48k(), (g_dir / "ours.wav").string(), RateConverterKind::kResampler); });
}
BENCHMARK(BM_TenMinutes48kResampler)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TenMinutes48kClassic(benchmark::State& state) {
    Timed(state, g_classic, false,
          [] { return ConvertOurs(Wave48k(), (g_dir / "ours.wav").string(), RateConverterKind::kClassic); });
}
BENCHMARK(BM_TenMinutes48kClassic)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TenMinutes48kSox(benchmark::State& state) {
    const std::string command = "sox " + Wave48k() + " -r 44100 " + (g_dir / "sox.wav").string() + " 2>/dev/null";
    Timed(state, g_sox, true, [&] { return std::system(command.c_str()) == 0; });
}
BENCHMARK(BM_TenMinutes48kSox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TenMinutesFlacOurs(benchmark::State& state) {
    Timed(state, g_flac_ours, false,
          [] { return ConvertOurs(Flac(), (g_dir / "ours.wav").string(), RateConverterKind::kResampler); });
}
BENCHMARK(BM_TenMinutesFlacOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TenMinutesFlacDecoder(benchmark::State& state) {
    const std::string command = "flac -s -d -f -o " + (g_dir / "flac.wav").string() + " " + Flac() + " 2>/dev/null";
    Timed(state, g_flac, true, [&] { return std::system(command.c_str()) == 0; });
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
        if (g_resampler.wall > 0 && g_sox.wall > 0) {
            std::printf("48 kHz, wall: resampler %.3f s, classic %.3f s, sox %.3f s per 10-minute file: "
                        "%.1f times faster than sox (goal: 5)\n",
                        g_resampler.wall, g_classic.wall, g_sox.wall, g_sox.wall / g_resampler.wall);
            std::printf("48 kHz, CPU: resampler %.3f s, classic %.3f s, sox %.3f s per 10-minute file: "
                        "%.1f times less than sox (goal: 5)\n",
                        g_resampler.cpu, g_classic.cpu, g_sox.cpu, g_sox.cpu / g_resampler.cpu);
        }
        if (g_flac_ours.wall > 0 && g_flac.wall > 0) {
            std::printf("FLAC, wall: ours %.3f s, flac -d %.3f s per 10-minute file: %.2f times flac's speed (goal: 1)\n",
                        g_flac_ours.wall, g_flac.wall, g_flac.wall / g_flac_ours.wall);
            std::printf("FLAC, CPU: ours %.3f s, flac -d %.3f s per 10-minute file: %.2f times flac's speed (goal: 1)\n",
                        g_flac_ours.cpu, g_flac.cpu, g_flac.cpu / g_flac_ours.cpu);
        }
    } else {
        std::fprintf(stderr, "sox or flac could not make the input files\n");
    }
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
    return status == 0 ? 0 : 1;
}
