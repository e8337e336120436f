// How audio is reduced and resampled, chosen in the user's settings file under [Audio]:
//     converter = classic   the original rate converter (interpolation or held frames), for
//                           anyone who needs its exact output; anything else, or nothing,
//                           selects the filtering resampler
//     dither = off          deeper samples are rounded to 16 bits without dither (bit-exact
//                           comparisons); on by default
#pragma once

#include <filesystem>

namespace vantrel::audio {

enum class RateConverterKind { kResampler, kClassic };

struct CAudioSettings {
    RateConverterKind converter = RateConverterKind::kResampler;
    bool dither = true;

    // The [Audio] values of a settings file; the defaults for what it does not say.
    static CAudioSettings Load(const std::filesystem::path& hive);
    // The user's settings, read once per process; what every new CAudioSource starts with.
    static const CAudioSettings& User();
};

}  // namespace vantrel::audio
