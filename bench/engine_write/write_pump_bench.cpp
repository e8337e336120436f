// The data pump keeps the drive fed: a 74-minute audio layout (one raw CD audio track of
// 333,000 sectors, 783 MB) written Track-At-Once through the writing operation to the
// virtual recorder at its maximum speed, against a plain `cp` of the same file in the same
// run. The counters give both rates in MB/s and their ratio; the goal is at least half of
// cp's rate. VANTREL_BENCH_MINUTES shortens the layout.
//
// Both sides are measured into the host's page cache: cp does not flush its copy, so the
// virtual recorder does not flush its disc file either (its `flush` setting is off). With
// the flush, the run measures the host's disk rather than the pump.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drives/drive_factory.h"
#include "emu/disc/virtual_disc.h"
#include "emu/mmc/mmc_media.h"
#include "emu/virtual_bus.h"
#include "frame/cdr_job.h"
#include "frame/op_window_backend.h"
#include "ops/write_operation.h"
#include "frame/recording_op_window.h"
#include "platform/clock.h"
#include "platform/device_namespace.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;

fs::path Scratch() {
    const auto dir = fs::temp_directory_path() / ("vantrel-write-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

int64_t Sectors() {
    const char* env = std::getenv("VANTREL_BENCH_MINUTES");
    const int64_t minutes = env ? std::max(1L, std::atol(env)) : 74;
    return minutes * 60 * 75;
}

void BM_WriteAudioLayoutVersusCp(benchmark::State& state) {
    const auto dir = Scratch();
    const int64_t sectors = Sectors();
    const auto source = dir / "layout.raw";
    {
        std::ofstream out(source, std::ios::binary);
        std::vector<char> chunk(2352 * 1024);
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 13) & 0xFF);
        for (int64_t done = 0; done < sectors; done += 1024)
            out.write(chunk.data(), static_cast<std::streamsize>(std::min<int64_t>(1024, sectors - done) * 2352));
    }
    const double megabytes = static_cast<double>(sectors) * 2352 / 1e6;
    // The host's page cache and writeback make single runs of either side vary by a factor
    // of two or more, worst the first time memory is touched: the first round only warms
    // up, and each side's best of the others is compared.
    double write_seconds = 0, cp_seconds = 0;
    int round = 0;
    platform::ManualClock clock;
    auto window = std::make_shared<engine::CRecordingOpWindow>();
    window->SetAutoClose(true);

    for (auto _ : state) {
        state.PauseTiming();
        const auto disc = dir / "disc.vdisc";
        fs::remove(disc);
        emu::DiscStatus status;
        if (!emu::VirtualDisc::CreateBlank(disc, emu::DiscKind::kCdr80, status)) {
            state.SkipWithError(status.message.c_str());
            break;
        }
        emu::VirtualBusConfig config = emu::DefaultVirtualBusConfig();
        config.targets[0].disc = disc.string();
        config.targets[0].profile.flush_medium = false;
        auto bus = std::make_shared<emu::VirtualBus>(
            config, [](const emu::VirtualTargetConfig& t) { return emu::CreateVirtualDrive(t.profile, t.disc); });
        auto ns = std::make_shared<platform::DeviceNamespace>();
        ns->AddBackend(std::make_shared<emu::VirtualBusBackend>(bus));
        platform::SetSystemDeviceNamespace(ns);
        engine::CCDRJob job;
        job.writerUnit = devices::CSCSIAddress(0, 0, 0, 0);
        job.finalizeType = 0;
        job.tocType = 4;
        auto track = std::make_shared<engine::CTrackDescriptor>();
        track->sourceKind = engine::kSourceKindFile;
        track->length = sectors;
        track->filePath = source.string();
        job.taoTracks = {track};
        if (state.range(0) == 1) {  // the largest buffers the options offer: 16 of 512 KB
            job.customBuffering = 1;
            job.bufferSizeCode = 1;
            job.bufferCount = 16;
        }
        engine::CWriteOperation op(nullptr, window->Factory());
        op.SetClock(&clock);
        // Each side starts with no dirty pages of the other waiting to be written back, so
        // that neither pays for the other's writes.
        ::sync();
        state.ResumeTiming();

        const auto t0 = std::chrono::steady_clock::now();
        op.Run(job);
        const auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        ::sync();
        state.ResumeTiming();
        const std::string cp = "cp '" + source.string() + "' '" + (dir / "copy.raw").string() + "'";
        const auto t2 = std::chrono::steady_clock::now();
        const int cp_status = std::system(cp.c_str());
        const auto t3 = std::chrono::steady_clock::now();

        state.PauseTiming();
        if (op.Result() != 0 || cp_status != 0) {
            state.SkipWithError("write or cp failed");
            break;
        }
        const double w = std::chrono::duration<double>(t1 - t0).count();
        const double c = std::chrono::duration<double>(t3 - t2).count();
        if (round++ > 0) {
            write_seconds = write_seconds == 0 ? w : std::min(write_seconds, w);
            cp_seconds = cp_seconds == 0 ? c : std::min(cp_seconds, c);
        }
        fs::remove(dir / "copy.raw");
        platform::SetSystemDeviceNamespace(nullptr);
        state.ResumeTiming();
    }
    if (write_seconds > 0 && cp_seconds > 0) {
        state.counters["write_MBps"] = megabytes / write_seconds;
        state.counters["cp_MBps"] = megabytes / cp_seconds;
        state.counters["write_to_cp"] = cp_seconds / write_seconds;
    }
    fs::remove_all(dir);
}
// Argument 0: the standard buffering (80 of 64 KB); 1: custom buffering, 16 of 512 KB.
BENCHMARK(BM_WriteAudioLayoutVersusCp)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
    vantrel::drives::RegisterDriveFamilies();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
