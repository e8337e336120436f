// Throughput of the volume builder on a generated tree of real files: the plan pass alone (what
// --print-size and a Disc-At-Once sizing run cost), the write pass into a discarding output,
// and the whole image build operation into a file (producer and consumer threads).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "ops/image_build_operation.h"
#include "frame/recording_op_window.h"
#include "iso/iso_volume.h"
#include "layout/data_layout.h"

namespace {

namespace fs = std::filesystem;
using namespace vantrel;

// Swallows every sector: measures the builder, not the disk.
class NullOutput : public iso::ISectorOutput {
public:
    // Rounds the request up to whole 2048-byte sectors, at least one and at most the 4 MiB buffer:
    // want 5000 gives 6144, and want 0 gives 2048. Every call returns the same buffer, so earlier
    // contents are overwritten.
    std::span<uint8_t> GetOutputBlock(size_t want, bool zeroFill) override {
        const size_t n = std::min(buffer_.size(), std::max<size_t>(2048, (want + 2047) / 2048 * 2048));
        if (zeroFill) std::fill(buffer_.begin(), buffer_.begin() + n, 0);
        return {buffer_.data(), n};
    }
    // Reports success without keeping anything.
    bool CommitOutput(size_t) override { return true; }

private:
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(4u << 20);
};

// 2 000 files in 40 folders, about 64 MB, made once per process.
struct Fixture {
    // The folder name is fixed, so the folder is cleared before building and removed by the
    // destructor.
    fs::path dir = fs::temp_directory_path() / "vantrel_iso_bench";
    layout::CDataLayout data;
    iso::CVolumeTree tree;
    iso::CVolumeOptions options;

    Fixture() {
        fs::remove_all(dir);
        // Seeding with 5 makes file sizes and contents the same in every process.
        std::mt19937 rng(5);
        std::string chunk(64 * 1024, '\0');
        for (char& c : chunk) c = char(rng());
        for (int i = 0; i < 2000; ++i) {
            // Files go round the 40 folders, 50 to each.
            const fs::path folder = dir / "tree" / ("folder " + std::to_string(i % 40));
            fs::create_directories(folder);
            std::ofstream out(folder / ("file_" + std::to_string(i) + "_with_a_long_name.bin"), std::ios::binary);
            // Each file takes a prefix of the random chunk, from 0 to 65,535 bytes.
            out.write(chunk.data(), static_cast<std::streamsize>(rng() % chunk.size()));
        }
        layout::CQuietQuestions quiet;
        data.AddNameFromDisk(data.Root(), dir.string(), "tree", quiet);
        data.ConvertToVolumeTree(tree, true, true);
        // A fixed creation time keeps every built volume identical.
        options.creation = iso::CDateStamp::FromUnixLocal(1600000000);
    }
    ~Fixture() { fs::remove_all(dir); }
};

// Built on first use by any benchmark and shared by all of them; it is destroyed at exit, which
// removes its files.
Fixture& Tree() {
    static Fixture fixture;
    return fixture;
}

void BM_PlanPass(benchmark::State& state) {
    Fixture& f = Tree();
    iso::CSilentReport report;
    for (auto _ : state) {
        // A new volume on each pass, so planning starts from the tree every time.
        iso::CIsoVolume volume(f.options, f.tree, report);
        benchmark::DoNotOptimize(volume.Plan());
    }
    // 2,040 items: the 2,000 files and the 40 folders.
    state.SetItemsProcessed(state.iterations() * 2040);
}
BENCHMARK(BM_PlanPass)->Unit(benchmark::kMillisecond);

void BM_WritePass(benchmark::State& state) {
    Fixture& f = Tree();
    iso::CSilentReport report;
    uint64_t bytes = 0;
    for (auto _ : state) {
        iso::CIsoVolume volume(f.options, f.tree, report);
        // Write follows Plan here; the output bytes are only counted, never stored.
        volume.Plan();
        NullOutput out;
        benchmark::DoNotOptimize(volume.Write(out));
        bytes += volume.SessionBytes();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WritePass)->Unit(benchmark::kMillisecond);

void BM_ImageBuildOperation(benchmark::State& state) {
    Fixture& f = Tree();
    engine::CCDRJob job;
    job.joliet = job.rockRidge = job.rockRidgeLongNames = job.relocateDeepFolders = 1;
    job.multisessionMode = 3;
    job.imageToNamedFile = 1;
    // The image goes inside the fixture folder, so it is removed along with it.
    job.imageFilePath = (f.dir / "out.iso").string();
    uint64_t bytes = 0;
    for (auto _ : state) {
        // A fresh auto-closing window for each run.
        auto window = std::make_shared<engine::CRecordingOpWindow>();
        window->SetAutoClose(true);
        engine::CImageBuildOperation op(f.tree, window->Factory());
        op.Run(job);
        bytes += op.ImageSize();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ImageBuildOperation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
