// The [Audio] section of a settings file: which rate converter and whether to dither.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "audio/audio_settings.h"
#include "audio_test_util.h"

namespace vantrel::audio {
namespace {

using namespace vantrel::audio::testing;

TEST(AudioSettingsTest, TheAudioSectionChoosesConverterAndDither) {
    TempDir dir;
    constexpr auto kResampler = RateConverterKind::kResampler;
    constexpr auto kClassic = RateConverterKind::kClassic;
    // Each row pairs settings text with the converter and dither it must load: converter names
    // ignore case and quotes, off, no and a zero dword turn dither off, and unknown values or keys
    // outside [Audio] keep the defaults of resampler with dither on.
    const struct {
        const char* text;
        RateConverterKind converter;
        bool dither;
    } cases[] = {
        {"", kResampler, true},
        {"[Audio]\nconverter = classic\n", kClassic, true},
        {"[Audio]\nconverter = CLASSIC\ndither = off\n", kClassic, false},
        {"[Audio]\nconverter = \"classic\"\ndither = \"no\"\n", kClassic, false},
        {"[Audio]\ndither=dword:00000000\n", kResampler, false},
        {"[Audio]\ndither = on\nconverter = linear\n", kResampler, true},
        {"[Audio]\ndither = maybe\n", kResampler, true},
        {"[Other]\nconverter = classic\ndither = off\n", kResampler, true},
    };
    for (const auto& c : cases) {
        // The trace shows the failing row's text, since every row writes the same file.
        SCOPED_TRACE(c.text);
        const std::string path = dir / "user.ini";
        // Truncating rewrites the file each round, so no earlier row's keys carry into this one.
        std::ofstream(path, std::ios::trunc) << c.text;
        const CAudioSettings settings = CAudioSettings::Load(path);
        EXPECT_EQ(settings.converter, c.converter);
        EXPECT_EQ(settings.dither, c.dither);
    }
    // A file that was never written loads the same defaults as empty text instead of failing.
    const CAudioSettings missing = CAudioSettings::Load(dir / "none.ini");
    EXPECT_EQ(missing.converter, kResampler);
    EXPECT_TRUE(missing.dither);
}

}  // namespace
}  // namespace vantrel::audio
