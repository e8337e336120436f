// Raw Mode 1 sector encoding speed. The goal is a full 80-minute disc (360,000 sectors) in
// under two seconds on one core: items_per_second must stay above 180,000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cdformat/sector_encoder.h"

namespace {

using vantrel::cdformat::CSectorEncoder;
namespace cdformat = vantrel::cdformat;

// Encodes chunks of 64 cooked sectors in place, as the writers and the disc import do.
void BM_EncodeMode1(benchmark::State& state) {
    constexpr std::size_t kChunk = 64;
    cdformat::CSectorEncoder encoder;
    std::vector<std::uint8_t> buffer(kChunk * cdformat::kRawSectorSize);
    std::int32_t lba = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kChunk * 2048; ++i) buffer[i] = static_cast<std::uint8_t>(i * 31 + lba);
        encoder.Encode(buffer.data(), lba, kChunk, cdformat::CSectorEncoder::kTypeMode1);
        benchmark::DoNotOptimize(buffer.data());
        lba = (lba + static_cast<std::int32_t>(kChunk)) % 360000;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk * 2048));
}
BENCHMARK(BM_EncodeMode1);

void BM_EncodeXaForm1(benchmark::State& state) {
    constexpr std::size_t kChunk = 64;
    cdformat::CSectorEncoder encoder;
    std::vector<std::uint8_t> buffer(kChunk * cdformat::kRawSectorSize, 0x5A);
    for (auto _ : state) {
        encoder.Encode(buffer.data(), 0, kChunk, cdformat::CSectorEncoder::kTypeXaForm1);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}
BENCHMARK(BM_EncodeXaForm1);

// A whole 80-minute disc in one run, so the figure is the wall time of the goal itself.
void BM_EncodeFullDisc80(benchmark::State& state) {
    constexpr std::size_t kChunk = 64;
    constexpr std::int32_t kSectors = 360000;
    cdformat::CSectorEncoder encoder;
    std::vector<std::uint8_t> buffer(kChunk * cdformat::kRawSectorSize, 0);
    for (auto _ : state) {
        for (std::int32_t lba = 0; lba < kSectors; lba += static_cast<std::int32_t>(kChunk)) {
            const auto n = static_cast<std::size_t>(std::min<std::int32_t>(kChunk, kSectors - lba));
            buffer[0] = static_cast<std::uint8_t>(lba);
            encoder.Encode(buffer.data(), lba, n, cdformat::CSectorEncoder::kTypeMode1);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSectors);
}
BENCHMARK(BM_EncodeFullDisc80)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
