// The rate converter on small hand-made blocks: interpolation truncated toward zero when
// up-sampling, the previous frame held when down-sampling, exact lengths in 64 bits, and no
// reads outside the block.
#include "audio/rate_converter.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio_test_util.h"

namespace vantrel::audio {
namespace {

using testing::Bytes;
using testing::Samples16LE;
using testing::ToSamples16LE;

std::vector<int16_t> Convert(uint32_t in_rate, uint32_t out_rate, uint32_t channels,
                             const std::vector<int16_t>& input, uint32_t out_frames) {
    CRateConverter converter;
    EXPECT_TRUE(converter.Init(in_rate, out_rate, channels, 0));
    // The input sits alone in an exactly sized heap block, so a read past it is caught by
    // the address sanitizer.
    const Bytes in = Samples16LE(input);
    std::vector<uint8_t> exact(in.begin(), in.end());
    Bytes out(2 * channels * size_t{out_frames}, 0xEE);
    converter.Convert(exact.data(), static_cast<uint32_t>(input.size() / channels), out.data(), out_frames);
    return ToSamples16LE(out);
}

struct ConvertCase {
    const char* name;
    uint32_t in_rate, out_rate, channels;
    std::vector<int16_t> input;
    std::vector<int16_t> expected;
};

TEST(RateConverterTest, ConvertsHandMadeBlocksExactly) {
    const std::vector<ConvertCase> cases = {
        // Midpoints between neighbours; the last output position lies past the last input
        // frame and holds it instead of reading beyond the block.
        {"double", 22050, 44100, 1, {0, 100, -100, 7}, {0, 50, 100, 0, -100, -47, 7, 7}},
        // -1.5 truncates toward zero to -1, not down to -2.
        {"toward zero", 22050, 44100, 1, {0, -3}, {0, -1, -3, -3}},
        // Each channel interpolates on its own.
        {"stereo", 22050, 44100, 2, {0, 1000, 10, -1000}, {0, 1000, 5, 0, 10, -1000, 10, -1000}},
        // Thirds: 1/3 and 2/3 of the way, truncated.
        {"triple", 8000, 24000, 1, {0, 10, -10}, {0, 3, 6, 10, 4, -3, -10, -10, -10}},
        // Extremes do not overflow.
        {"full scale", 22050, 44100, 1, {-32768, 32767}, {-32768, -1, 32767, 32767}},
        // Down-sampling by two takes every other frame.
        {"halve", 44100, 22050, 1, {1, 2, 3, 4, 5, 6}, {1, 3, 5}},
        // 48 000 to 44 100 holds frame floor(k × 160 ÷ 147).
        {"48k to 44.1k", 48000, 44100, 1,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Convert(c.in_rate, c.out_rate, c.channels, c.input,
                          static_cast<uint32_t>(c.expected.size() / c.channels)),
                  c.expected);
    }
}

TEST(RateConverterTest, FillsEveryRequestedFrameWhenInputRunsShort) {
    // 8 000 to 44 100 Hz: 588 output frames need 106.67 input frames. Every output frame is
    // written, the ones past the input holding its last frame.
    std::vector<int16_t> input(106);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<int16_t>(100 * i);
    const auto out = Convert(8000, 44100, 1, input, 588);
    ASSERT_EQ(out.size(), 588u);
    for (int16_t s : out) EXPECT_NE(static_cast<uint16_t>(s), 0xEEEE);
    EXPECT_EQ(out.back(), 10500);
    // Fewer input frames than the rate ratio, and none at all.
    EXPECT_EQ(Convert(8000, 44100, 1, {42}, 6), std::vector<int16_t>(6, 42));
    EXPECT_EQ(Convert(8000, 44100, 1, {}, 3), std::vector<int16_t>(3, 0));
}

TEST(RateConverterTest, RepeatsThePreviousBlocksLastFrameWithoutInput) {
    CRateConverter converter;
    ASSERT_TRUE(converter.Init(8000, 44100, 2, 0));
    Bytes in = Samples16LE({1, 2, 3, 4});
    Bytes out(8);
    converter.Convert(in.data(), 2, out.data(), 2);
    converter.Convert(nullptr, 0, out.data(), 2);
    EXPECT_EQ(ToSamples16LE(out), (std::vector<int16_t>{3, 4, 3, 4}));
}

TEST(RateConverterTest, LengthsAreExactWithLargeRatesAndCounts) {
    struct LengthCase {
        uint32_t in, out;
        uint64_t n;
        uint32_t length, input_for_length;
    };
    const std::vector<LengthCase> cases = {
        {22050, 44100, 1000, 2000, 1000},
        {8000, 44100, 106, 584, 105},          // floor(106 × 44100 / 8000) = 584
        {48000, 44100, 48000 * 3 + 7, 132306, 144006},
        // in × out = 4 233 600 000 does not fit in 32 bits.
        {96000, 44100, 4000000000ull, 1837500000, 4000000000u},
        {44100, 96000, 95999, 208977, 95998},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
        CRateConverter converter;
        ASSERT_TRUE(converter.Init(c.in, c.out, 2, 0));
        EXPECT_EQ(converter.ConvertLength(c.n), c.length);
        EXPECT_EQ(converter.InputCountFor(c.length), c.input_for_length);
    }
}

TEST(RateConverterTest, RefusesRatesOfZeroAndWideFrames) {
    CRateConverter converter;
    EXPECT_FALSE(converter.Init(0, 44100, 2, 0));
    EXPECT_FALSE(converter.Init(44100, 0, 2, 0));
    EXPECT_FALSE(converter.Init(22050, 44100, 3, 0));
    EXPECT_FALSE(converter.Ready());
    EXPECT_EQ(converter.ConvertLength(1000), 0u);
}

TEST(RateConverterTest, LargeRatesKeepPositionsExact) {
    // 96 000 to 44 100 Hz: steps of 147 and 320 units; a ramp keeps frame floor(k × 320 ÷ 147).
    std::vector<int16_t> ramp(2000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i);
    const auto out = Convert(96000, 44100, 1, ramp, 900);
    for (uint32_t k = 0; k < 900; ++k) ASSERT_EQ(out[k], static_cast<int16_t>(uint64_t{k} * 320 / 147)) << k;
}

}  // namespace
}  // namespace vantrel::audio
