// Virtual disc file I/O: sequential writes as a recorder makes them (chunks of 64 records
// allocated as the disc fills), sequential reads as READ CD makes them, and a whole ISO
// import (encoding plus subchannel plus writing). A recorder at 52x moves about 3,900
// sectors per second, so each figure should stay far above that.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emu/disc/disc_import.h"
#include "emu/disc/virtual_disc.h"

namespace {

using vantrel::emu::DiscKind;
using vantrel::emu::DiscStatus;
using vantrel::emu::VirtualDisc;

// Each process gets its own folder under the temp directory, named with its pid, so runs in
// parallel do not share files; create_directories is repeated on every call and leaves an existing
// folder as it is.
std::filesystem::path Scratch(const std::string& name) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantrel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

// Records per WriteSectors call; kSectors is a multiple of it, so a pass is exactly 8192 / 64 =
// 128 calls.
constexpr std::size_t kRun = 64;
constexpr std::int32_t kSectors = 8192;  // 19 MB of records per pass

void BM_DiscWriteSequential(benchmark::State& state) {
    const auto path = Scratch("write.vdisc");
    std::vector<std::uint8_t> records(kRun * VirtualDisc::kRecordSize, 0x5A);
    for (auto _ : state) {
        // Deleting and recreating the disc is kept out of the time, so each pass writes into a
        // freshly blank disc that must allocate as it fills.
        state.PauseTiming();
        std::filesystem::remove(path);
        DiscStatus status;
        auto disc = VirtualDisc::CreateBlank(path, DiscKind::kCdr80, status);
        if (!disc) {
            state.SkipWithError(status.message.c_str());
            return;
        }
        state.ResumeTiming();
        for (std::int32_t lba = 0; lba < kSectors; lba += static_cast<std::int32_t>(kRun)) {
            // Only the first byte changes between chunks: it is the LBA's low byte, so 0, 64, 128,
            // 192, then 0 again at 256.
            records[0] = static_cast<std::uint8_t>(lba);
            if (!disc->WriteSectors(lba, kRun, records.data()).ok()) {
                state.SkipWithError("write failed");
                return;
            }
        }
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSectors);
    // Bytes are counted at 2352 per sector, the raw sector size, alongside the sector count as
    // items.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSectors * 2352);
}
BENCHMARK(BM_DiscWriteSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiscReadSequential(benchmark::State& state) {
    const auto path = Scratch("read.vdisc");
    std::filesystem::remove(path);
    DiscStatus status;
    {
        auto disc = VirtualDisc::CreateBlank(path, DiscKind::kCdr80, status);
        std::vector<std::uint8_t> records(kRun * VirtualDisc::kRecordSize, 0xA5);
        for (std::int32_t lba = 0; lba < kSectors; lba += static_cast<std::int32_t>(kRun))
            (void)disc->WriteSectors(lba, kRun, records.data());
    }
    auto disc = VirtualDisc::Open(path, VirtualDisc::OpenMode::kReadOnly, status);
    if (!disc) {
        state.SkipWithError(status.message.c_str());
        return;
    }
    // The run length comes from the registered arguments: 1, 27 or 64 sectors a read.
    const auto run = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> records(run * VirtualDisc::kRecordSize);
    std::int32_t lba = 0;
    for (auto _ : state) {
        if (!disc->ReadSectors(lba, run, records.data()).ok()) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(records.data());
        lba += static_cast<std::int32_t>(run);
        // Wraps before a read would pass the written area: with run 27, after 303 reads lba is
        // 8181, and 8181 + 27 > 8192, so it restarts at 0 and the last 11 sectors are never read.
        if (lba + static_cast<std::int32_t>(run) > kSectors) lba = 0;
    }
    // The disc is closed before its file is removed.
    disc.reset();
    std::filesystem::remove(path);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * run));
}
// One sector at a time (READ CD of a single block) and the runs a reader asks for.
BENCHMARK(BM_DiscReadSequential)->Arg(1)->Arg(27)->Arg(64)->UseRealTime();

// The ISO is built once and untimed; each pass imports it into a new disc file.
void BM_ImportIso(benchmark::State& state) {
    const auto iso = Scratch("in.iso");
    const auto disc = Scratch("import.vdisc");
    {
        std::vector<char> sector(2048);
        std::ofstream out(iso, std::ios::binary | std::ios::trunc);
        for (std::int32_t i = 0; i < kSectors; ++i) {
            // Sector i holds the low byte of i first and zeros after it, 2048 bytes each, 16 MB in
            // all.
            sector[0] = static_cast<char>(i);
            out.write(sector.data(), static_cast<std::streamsize>(sector.size()));
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Removing the previous result while paused makes every import create its disc from
        // nothing.
        std::filesystem::remove(disc);
        state.ResumeTiming();
        const DiscStatus status = vantrel::emu::ImportIso(iso, disc);
        if (!status.ok()) {
            state.SkipWithError(status.message.c_str());
            return;
        }
    }
    std::filesystem::remove(disc);
    std::filesystem::remove(iso);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSectors);
}
BENCHMARK(BM_ImportIso)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
