// Measures audio files for the track layouts through the audio sources: the one place the
// layout model meets the audio readers.
#pragma once

#include "layout/track_source.h"

namespace vantrel::layout {

// Opens the file as CD audio (44 100 Hz, stereo). A file only the raw reader takes is read
// with the given raw parameters, as the layout's answer to the raw-format question.
AudioFileProbe ProbeAudioFile(const std::string& path, const RawAudioParameters& raw);

// The prober the layout documents use by default.
AudioProber AudioFileProber();

}  // namespace vantrel::layout
