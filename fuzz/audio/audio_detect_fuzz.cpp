// Feeds arbitrary bytes to format detection and then reads the detected file to its end,
// once at its own parameters and once converted, in blocks of changing size. The first
// bytes choose the output settings and the answer to the raw-parameter question; the rest
// is the file, with two companion channel files cut from its tail for Samplitude projects.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_source.h"
#include "audio/memory_stream.h"

namespace {

using namespace vantrel::audio;

constexpr uint32_t kRates[] = {0, 1, 8000, 11025, 22050, 44100, 48000, 96000, 4000000000u};
constexpr uint64_t kMaxFrames = 1 << 16;  // keeps one input short enough to run quickly

void ReadThrough(const std::shared_ptr<CMemoryFiles>& files, const uint8_t* settings, uint32_t out_rate,
                 uint32_t out_channels) {
    CAudioSource source;
    source.SetOutputRate(out_rate);
    source.SetOutputChannels(out_channels);
    source.SetOutputByteOrder(settings[1] & 1);
    const CAudioParameters raw{kRates[settings[2] % std::size(kRates)], settings[3] % 4u, settings[4] % 4u,
                               settings[1] >> 1 & 1};
    const bool refuse = (settings[1] & 0x80) != 0;
    source.SetParameterCallback([raw, refuse](const std::string&, CAudioParameters& parameters) {
        parameters = raw;
        return refuse ? 1 : 0;
    });
    source.Open(CMemoryStream(files, "fuzz.hdp"));
    if (source.GetFormatNumber() == kFormatNone) return;
    const uint64_t length = std::min<uint64_t>(source.GetLength(), kMaxFrames);
    std::vector<uint8_t> block(4 * 1200);
    uint32_t cut = settings[5] % 1200u + 1;
    for (uint64_t done = 0; done < length;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(cut, length - done));
        source.Read(block.data(), n);
        if (source.GetError() != kAudioOk) break;
        done += n;
        cut = cut * 7 % 1200 + 1;
    }
    source.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const uint8_t* settings = data;
    data += 8;
    size -= 8;
    // The last bytes, as many as settings[6] says, become the two channel files.
    const size_t companion = std::min<size_t>(size / 2, settings[6] * 4u);
    auto files = std::make_shared<CMemoryFiles>();
    (*files)["fuzz.hdp"].assign(data, data + (size - companion));
    (*files)["fuzz.hdp.S00"].assign(data + (size - companion), data + (size - companion / 2));
    (*files)["fuzz.hdp.S01"].assign(data + (size - companion / 2), data + size);

    ReadThrough(files, settings, 0, 0);
    ReadThrough(files, settings, kRates[settings[7] % std::size(kRates)], settings[7] >> 4 & 3);
    return 0;
}
