// Where played sound goes and the sounds at the end of a write, chosen in the user's settings
// file under [Sound]:
//     Output = alsa[:DEVICE] | null | wav:PATH
//                      the sound card through ALSA (the default; DEVICE an ALSA PCM name),
//                      nothing, or a WAVE file of exactly what would be heard. PATH is taken
//                      as written: no shell, no expansion of ~ or $.
//     Effects = off    no "Bing.sound" or "Crash.sound" after a write, whatever the write's
//                      own choice
//     Folder = PATH    the folder of those two files (default: share/vantrel/sounds beside
//                      or above the program's folder)
// The desktop program's players and the sounds use it; vantrel-cli play takes Output when
// --output is not given.
#pragma once

#include <filesystem>
#include <string>

namespace vantrel::engine {

struct CSoundSettings {
    std::string output = "alsa";
    bool effects = true;
    std::filesystem::path folder;  // empty: the program's own sound folder

    // The [Sound] values of a settings file; the defaults for what it does not say.
    static CSoundSettings Load(const std::filesystem::path& hive);
    // The folder the effects are taken from.
    std::filesystem::path SoundFolder() const;
};

}  // namespace vantrel::engine
