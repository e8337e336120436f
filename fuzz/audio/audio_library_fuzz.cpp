// Feeds arbitrary bytes to the library's reader (24-bit and float WAVE, FLAC, Ogg Vorbis,
// Opus, MP3...) and reads what it takes to its end in blocks of changing size, at its own
// rate and resampled, with and without dither. The first bytes choose the settings; the
// rest is the file, named as MPEG audio so that streams without a header are tried as MP3
// too. A damaged file must fail with a status, never crash or read out of bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_source.h"
#include "audio/library_format.h"
#include "audio/memory_stream.h"

namespace {

using namespace vantrel::audio;

constexpr uint32_t kRates[] = {0, 8000, 22050, 44100, 48000, 96000};
constexpr uint64_t kMaxFrames = 1 << 16;  // keeps one input short enough to run quickly

void ReadFormat(const std::shared_ptr<CMemoryFiles>& files, bool dither, uint32_t cut) {
    CMemoryStream stream(files, "fuzz.mp3");
    stream.Open(0);
    CLibraryFormat format;
    format.SetDither(dither);
    format.Open(&stream);
    if (format.status != kFormatOk || format.channels > 2) return;
    std::vector<uint8_t> block(4 * 1200);
    const uint64_t length = std::min<uint64_t>(format.length, kMaxFrames);
    for (uint64_t done = 0; done < length && format.status == kFormatOk;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(cut, length - done));
        format.Read(block.data(), n);
        done += n;
        cut = cut * 7 % 1200 + 1;
    }
    format.Close();
}

void ReadSource(const std::shared_ptr<CMemoryFiles>& files, const uint8_t* settings) {
    CAudioSource source;
    source.SetDither((settings[0] & 1) != 0);
    source.SetConverter((settings[0] & 2) != 0 ? RateConverterKind::kClassic : RateConverterKind::kResampler);
    source.SetOutputRate(kRates[settings[1] % std::size(kRates)]);
    source.SetOutputChannels(settings[2] % 3u);
    source.SetParameterCallback([](const std::string&, CAudioParameters&) { return 1; });
    if (source.Open(CMemoryStream(files, "fuzz.mp3")) != kAudioOk) return;
    const uint64_t length = std::min<uint64_t>(source.GetLength(), kMaxFrames);
    std::vector<uint8_t> block(4 * 1200);
    uint32_t cut = settings[3] % 1200u + 1;
    for (uint64_t done = 0; done < length;) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(cut, length - done));
        if (source.Read(block.data(), n) != kAudioOk) break;
        done += n;
        cut = cut * 7 % 1200 + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t* settings = data;
    auto files = std::make_shared<CMemoryFiles>();
    (*files)["fuzz.mp3"].assign(data + 4, data + size);
    ReadFormat(files, (settings[0] & 1) != 0, settings[3] % 1200u + 1);
    ReadSource(files, settings);
    return 0;
}
