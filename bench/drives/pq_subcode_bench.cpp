// Time of the P-Q subcode generator for an 80-minute audio disc: the lead-in, 360,000
// program-area blocks and the lead-out, built 26 blocks a chunk as the writer sends them.
#include <benchmark/benchmark.h>

#include <vector>

#include "drives/writers/pq_subcode_generator.h"

namespace {

using vantrel::drives::CCueRecord;
using vantrel::drives::CPqSubcodeGenerator;
using vantrel::drives::CueList;

constexpr std::int32_t kTracks = 20;
constexpr std::int32_t kProgram = 360000;
constexpr std::int32_t kLeadIn = 11475;
constexpr std::int32_t kLeadOut = 6750;
constexpr std::uint32_t kChunk = 26;

// Splits the 360,000 program blocks into 20 tracks of 18,000, each described by four records: its
// start, index 0 over a 150-block pregap, index 1 over the remaining 17,850 blocks, and its end.
CueList EightyMinutes() {
    CueList cues;
    const std::int32_t length = kProgram / kTracks;
    for (int t = 0; t < kTracks; ++t) {
        CCueRecord track;
        track.kind = CCueRecord::kTrackStart;
        // Track starts fall 18,000 apart from -150: track 1 at -150, track 2 at 17,850, track 20
        // at 341,850.
        track.lba = -150 + t * length;
        track.length = length;
        track.track_number = t + 1;
        cues.push_back(track);
        CCueRecord index;
        index.kind = CCueRecord::kIndex;
        index.track_number = t + 1;
        index.index_number = 0;
        index.length = 150;
        cues.push_back(index);
        // The index record is reused, so kind and track number carry over; only the index number,
        // address and length change.
        index.index_number = 1;
        index.lba = 150;
        index.length = length - 150;
        cues.push_back(index);
        CCueRecord end;
        end.kind = CCueRecord::kTrackEnd;
        end.track_number = t + 1;
        end.lba = length;
        cues.push_back(end);
    }
    return cues;
}

void BM_PqSubcodeEightyMinuteDisc(benchmark::State& state) {
    const CueList cues = EightyMinutes();
    std::vector<std::uint8_t> buffer(kChunk * CPqSubcodeGenerator::kBlockSize);
    CPqSubcodeGenerator generator;
    for (auto _ : state) {
        // Prepare runs again on every pass, so each pass starts the generator afresh.
        generator.Prepare(4, cues, {}, true);
        const auto run = [&](std::int32_t from, std::int32_t count, bool lead_in) {
            for (std::int32_t done = 0; done < count; done += static_cast<std::int32_t>(kChunk)) {
                // The last chunk of each area is short: the 11,475 lead-in blocks are 441 chunks
                // of 26 and one of 9, the program ends with one of 4, and the lead-out with one of
                // 16.
                const auto n = static_cast<std::uint32_t>(std::min<std::int32_t>(kChunk, count - done));
                generator.EncodeBlocks(buffer.data(), n, from + done, 0, lead_in);
            }
        };
        // Lead-in addresses run from -11,625 to -151, the program from -150 to 359,849, and the
        // lead-out from 359,850.
        run(-150 - kLeadIn, kLeadIn, true);
        run(-150, kProgram, false);
        run(-150 + kProgram, kLeadOut, false);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Each pass counts 11,475 + 360,000 + 6,750 = 378,225 blocks.
    state.SetItemsProcessed(state.iterations() * (kLeadIn + kProgram + kLeadOut));
}
BENCHMARK(BM_PqSubcodeEightyMinuteDisc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
