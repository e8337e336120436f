// The sound card as a wave output sink, through ALSA: a library of its own, so that only the
// programs that play sound link libasound. RegisterAlsaWaveSink makes "alsa[:DEVICE]" an
// output setting of CreateWaveSink (DEVICE an ALSA PCM name, "default" without one).
#pragma once

namespace vantrel::platform {

void RegisterAlsaWaveSink();

}  // namespace vantrel::platform
