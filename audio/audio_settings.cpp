// The [Audio] section of the user's settings file.
#include "audio/audio_settings.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/settings_store.h"
#include "platform/lower_case.h"

namespace vantrel::audio {

namespace {
constexpr char kKey[] = "Audio";

// "off", "no", "false" and "0" (also as a DWORD 0) turn a switch off.
bool SwitchOn(const platform::SettingsKey& key, const char* name, bool fallback) {
    // A DWORD value decides before any string: any non-zero number turns the switch on.
    if (const auto number = key.GetDword(name)) return *number != 0;
    const auto text = key.GetString(name);
    if (!text) return fallback;
    // Lower-cased first, so "Off" and "OFF" also turn it off.
    const std::string value = platform::LowerCase(*text);
    if (value == "off" || value == "no" || value == "false" || value == "0") return false;
    if (value == "on" || value == "yes" || value == "true" || value == "1") return true;
    // Text outside both lists keeps the fallback.
    return fallback;
}
}  // namespace

CAudioSettings CAudioSettings::Load(const std::filesystem::path& hive) {
    CAudioSettings settings;
    const auto key = platform::SettingsKey::OpenRead(hive, kKey);
    // Without the section the defaults stand: the resampler, with dither on.
    if (!key) return settings;
    // Only "classic", in any letter case, picks the classic converter.
    if (const auto converter = key->GetString("converter"); converter && platform::LowerCase(*converter) == "classic") {
        settings.converter = RateConverterKind::kClassic;
    }
    settings.dither = SwitchOn(*key, "dither", settings.dither);
    return settings;
}

const CAudioSettings& CAudioSettings::User() {
    // A function-local static: the file is read on the first call only, and later edits are not
    // seen in this process.
    static const CAudioSettings settings = Load(platform::UserHivePath());
    return settings;
}

}  // namespace vantrel::audio
