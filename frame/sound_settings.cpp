// The [Sound] section of the user's settings file.
#include "frame/sound_settings.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "platform/settings_store.h"
#include "platform/lower_case.h"

namespace vantrel::engine {

namespace {

// The settings section read by Load.
constexpr char kKey[] = "Sound";

// share/vantrel/sounds in the program's folder (a build tree) or one above it (an installation).
std::filesystem::path ProgramSoundFolder() {
    // /proc/self/exe names the running program; when it cannot be read the result is an empty
    // path. For a program at /usr/bin/vantrel the folders tried are /usr/bin/share/vantrel/sounds,
    // then /usr/share/vantrel/sounds.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    const std::filesystem::path here = program.parent_path();
    for (const std::filesystem::path& base : {here, here.parent_path()}) {
        const std::filesystem::path folder = base / "share" / "vantrel" / "sounds";
        if (std::filesystem::is_directory(folder, error)) return folder;
    }
    return {};
}

}  // namespace

CSoundSettings CSoundSettings::Load(const std::filesystem::path& hive) {
    CSoundSettings settings;
    // A missing section leaves every default in place.
    const auto key = platform::SettingsKey::OpenRead(hive, kKey);
    if (!key) return settings;
    if (const auto output = key->GetString("Output"); output && !output->empty()) settings.output = *output;
    // A string read of Effects, when it succeeds, overrides the number read: only off, no, false
    // or 0 in any case disable effects; any other text, empty included, enables them.
    if (const auto number = key->GetDword("Effects")) settings.effects = *number != 0;
    if (const auto text = key->GetString("Effects")) {
        const std::string value = platform::LowerCase(*text);
        settings.effects = !(value == "off" || value == "no" || value == "false" || value == "0");
    }
    if (const auto folder = key->GetString("Folder"); folder && !folder->empty()) settings.folder = *folder;
    return settings;
}

// The fallback can itself be an empty path when no program sound folder is found.
std::filesystem::path CSoundSettings::SoundFolder() const { return folder.empty() ? ProgramSoundFolder() : folder; }

}  // namespace vantrel::engine
