// Playing a sound effect through the wave output device.
#include "ops/sound_effect.h"

#include "ops/track_player.h"

namespace vantrel::engine {

bool PlaySoundEffect(const std::string& name, const CSoundSettings& settings) {
    std::string error;
    auto source = OpenAudioFileToPlay((settings.SoundFolder() / name).string(), &error);
    if (!source) return false;
    CTrackPlayer player;
    if (!player.Play(std::move(source), settings.output, nullptr, nullptr, &error)) return false;
    return player.Wait() == CTrackPlayer::Ending::kPlayed;
}

}  // namespace vantrel::engine
