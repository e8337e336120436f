// The filtering resampler measured on tones: THD+N of a −6 dBFS 1 kHz tone converted to
// 44 100 Hz (a least-squares fit of the tone, everything else counted as noise), and what is
// left of a 23 kHz tone at 48 000 Hz, which cannot exist at 44 100 Hz (the largest line of a
// Hann-windowed FFT of the output). The classic converter is measured too, to show that the
// measures tell the two apart. Lengths follow the converted length rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "audio/audio_source.h"
#include "audio/memory_stream.h"
#include "audio_test_util.h"

namespace vantrel::audio {
namespace {

using namespace vantrel::audio::testing;

// Two seconds of a stereo tone in 16 bits with TPDF dither, as raw samples; the right channel
// carries `right_frequency` where one is given.
Bytes Tone(uint32_t rate, double frequency, double dbfs, double right_frequency = 0) {
    const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0);
    uint64_t state = 12345;
    const auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < 2 * rate; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate);
        const auto s = static_cast<int16_t>(std::lround(std::floor(v + uniform() - uniform() + 0.5)));
        samples.push_back(s);
        if (right_frequency == 0) {
            samples.push_back(s);
        } else {
            const double r = amplitude * std::sin(2 * std::numbers::pi * right_frequency * i / rate);
            samples.push_back(static_cast<int16_t>(std::lround(std::floor(r + uniform() - uniform() + 0.5))));
        }
    }
    return Samples16LE(samples);
}

// Both channels converted to 44 100 Hz, interleaved, read `chunk` frames at a time (0: all
// at once); `error` is the outcome of reading one frame past the converted length.
std::vector<int16_t> ConvertStereo(const Bytes& raw, uint32_t rate, RateConverterKind kind, uint32_t& length,
                                   int& past_end_error, uint32_t chunk = 0) {
    auto files = std::make_shared<CMemoryFiles>();
    (*files)["tone.raw"] = raw;
    CAudioSource source;
    source.SetConverter(kind);
    source.SetOutputRate(44100);
    source.SetOutputChannels(2);
    source.SetParameterCallback([rate](const std::string&, CAudioParameters& p) {
        p = CAudioParameters{rate, 2, 2, 0};
        return 0;
    });
    EXPECT_EQ(source.Open(CMemoryStream(files, "tone.raw")), kAudioOk);
    length = source.GetLength();
    Bytes block(4 * size_t{length});
    const uint32_t step = chunk == 0 ? length : chunk;
    for (uint32_t done = 0; done < length; done += step) {
        EXPECT_EQ(source.Read(block.data() + 4 * size_t{done}, std::min(step, length - done)), kAudioOk);
    }
    Bytes one(4);
    past_end_error = source.Read(one.data(), 1);
    return ToSamples16LE(block);
}

// One channel (0 left, 1 right) of interleaved samples, full scale 1.
std::vector<double> Channel(const std::vector<int16_t>& samples, size_t channel) {
    std::vector<double> out;
    for (size_t i = channel; i < samples.size(); i += 2) out.push_back(samples[i] / 32768.0);
    return out;
}

// The left channel converted to 44 100 Hz.
std::vector<double> Convert(const Bytes& raw, uint32_t rate, RateConverterKind kind, uint32_t& length,
                            int& past_end_error) {
    return Channel(ConvertStereo(raw, rate, kind, length, past_end_error), 0);
}

// THD+N in dB: the power of what a fitted sine (and offset) at `frequency` leaves, against the sine's.
double ThdPlusNoise(const std::vector<double>& x, double frequency, double rate, size_t skip) {
    // Normal equations of x ≈ a·cos + b·sin + c over the middle of the signal.
    double m[3][4] = {};
    for (size_t n = skip; n + skip < x.size(); ++n) {
        const double w = 2 * std::numbers::pi * frequency * n / rate;
        const double basis[3] = {std::cos(w), std::sin(w), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * x[n];
        }
    }
    for (int p = 0; p < 3; ++p) {
        for (int r = p + 1; r < 3; ++r) {
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 4; ++c) m[r][c] -= f * m[p][c];
        }
    }
    double coef[3];
    for (int r = 2; r >= 0; --r) {
        double v = m[r][3];
        for (int c = r + 1; c < 3; ++c) v -= m[r][c] * coef[c];
        coef[r] = v / m[r][r];
    }
    double signal = 0, residual = 0;
    for (size_t n = skip; n + skip < x.size(); ++n) {
        const double w = 2 * std::numbers::pi * frequency * n / rate;
        const double fit = coef[0] * std::cos(w) + coef[1] * std::sin(w);
        signal += fit * fit;
        const double e = x[n] - fit - coef[2];
        residual += e * e;
    }
    return 10 * std::log10(residual / signal);
}

// The amplitude of the largest line between 20 Hz and the Nyquist frequency, from a Hann-
// windowed FFT of the first 2^15 samples after `skip`.
double LargestLine(const std::vector<double>& x, size_t skip) {
    constexpr size_t n = size_t{1} << 15;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n);
        a[i] = x[skip + i] * hann;
    }
    for (size_t i = 1, j = 0; i < n; ++i) {  // bit reversal
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    double largest = 0;
    for (size_t k = n * 20 / 44100 + 1; k < n / 2; ++k) largest = std::max(largest, std::abs(a[k]));
    return largest * 4 / n;  // a sine of amplitude A gives a Hann line of A·n/4
}

TEST(ResamplerQualityTest, TonesConvertCleanlyToCDRate) {
    struct Case {
        uint32_t rate;
        RateConverterKind kind;
        double most_thd_db;   // the measure must be below this
        double least_thd_db;  // and above this
    };
    const Case cases[] = {
        {48000, RateConverterKind::kResampler, -80, -200},
        {32000, RateConverterKind::kResampler, -80, -200},
        {22050, RateConverterKind::kResampler, -80, -200},
        // The classic converter holds frames without a filter: far worse, as the measure shows.
        {48000, RateConverterKind::kClassic, 0, -40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + (c.kind == RateConverterKind::kClassic ? " classic" : ""));
        uint32_t length = 0;
        int past_end = kAudioOk;
        const auto out = Convert(Tone(c.rate, 1000, -6), c.rate, c.kind, length, past_end);
        EXPECT_EQ(length, uint64_t{2} * c.rate * 44100 / c.rate);
        EXPECT_EQ(past_end, kAudioFormatFailed);
        const double thd = ThdPlusNoise(out, 1000, 44100, 4096);
        EXPECT_LT(thd, c.most_thd_db);
        EXPECT_GT(thd, c.least_thd_db);
    }
}

TEST(ResamplerQualityTest, ToneAboveTheNewNyquistFrequencyIsRemoved) {
    const double input_amplitude = std::pow(10.0, -1.0 / 20.0);
    struct Case {
        RateConverterKind kind;
        double least_attenuation_db, most_attenuation_db;
    };
    // The classic converter folds the tone down to 21.1 kHz at nearly full level.
    for (const Case c : {Case{RateConverterKind::kResampler, 90, 1000}, Case{RateConverterKind::kClassic, 0, 10}}) {
        SCOPED_TRACE(c.kind == RateConverterKind::kClassic ? "classic" : "resampler");
        uint32_t length = 0;
        int past_end = kAudioOk;
        const auto out = Convert(Tone(48000, 23000, -1), 48000, c.kind, length, past_end);
        ASSERT_EQ(length, 88200u);
        const double attenuation = 20 * std::log10(input_amplitude / LargestLine(out, 8192));
        EXPECT_GE(attenuation, c.least_attenuation_db);
        EXPECT_LE(attenuation, c.most_attenuation_db);
    }
}

// The two channels are filtered apart: each keeps its own tone on its own side, and the
// samples do not depend on how the caller slices its reads.
TEST(ResamplerQualityTest, ChannelsStayApartWhateverTheReadSize) {
    const Bytes raw = Tone(48000, 1000, -6, 3000);
    uint32_t length = 0;
    int past_end = kAudioOk;
    const auto whole = ConvertStereo(raw, 48000, RateConverterKind::kResampler, length, past_end);
    ASSERT_EQ(length, 88200u);
    EXPECT_LT(ThdPlusNoise(Channel(whole, 0), 1000, 44100, 4096), -80);
    EXPECT_LT(ThdPlusNoise(Channel(whole, 1), 3000, 44100, 4096), -80);
    for (const uint32_t chunk : {1u, 587u, 44100u}) {
        SCOPED_TRACE("reads of " + std::to_string(chunk) + " frames");
        uint32_t sliced_length = 0;
        const auto sliced = ConvertStereo(raw, 48000, RateConverterKind::kResampler, sliced_length, past_end, chunk);
        EXPECT_EQ(sliced_length, length);
        EXPECT_EQ(past_end, kAudioFormatFailed);
        EXPECT_TRUE(sliced == whole);
    }
}

}  // namespace
}  // namespace vantrel::audio
