// The sounds at the end of a write: "Bing.sound" after a write that succeeded, "Crash.sound"
// after one that failed. Each is an audio file of the sound folder of the [Sound] settings,
// converted to CD audio and played whole through the output they name; the call returns when
// the sound has played. Any failure (no file, no sound card) plays nothing and says nothing.
#pragma once

#include <string>

#include "frame/sound_settings.h"

namespace vantrel::engine {

// True when the sound was played.
bool PlaySoundEffect(const std::string& name, const CSoundSettings& settings);

}  // namespace vantrel::engine
