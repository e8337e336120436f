// Measures audio files for the track layouts through the audio sources: the one place the
// layout model meets the audio readers.
#pragma once

#include "layout/track_source.h"

namespace vantrel::layout {

// Opens the file as CD audio (44 100 Hz, stereo). A file only the raw reader takes is read
// with the given raw parameters when `take_raw` answers the raw-format question; otherwise
// the question is refused and the probe's error is the audio source's "refused" (4).
AudioFileProbe ProbeAudioFile(const std::string& path, const RawAudioParameters& raw, bool take_raw = true);

// The prober the layout documents use by default.
AudioProber AudioFileProber();

}  // namespace vantrel::layout
