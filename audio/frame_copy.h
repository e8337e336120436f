// Copies the frames of one audio source into another (a conversion to a file): the reads,
// which decode and convert, stay on the caller's thread while the writes go on a thread of
// their own, so that the disk's work overlaps the conversion instead of following it.
#pragma once

#include <cstdint>
#include <functional>

#include "audio/audio_source.h"

namespace vantrel::audio {

struct FrameCopyResult {
    int read_error = kAudioOk;   // the source's error, when a read failed
    int write_error = kAudioOk;  // the target's error, when a write failed
    uint32_t frames = 0;         // frames written
    bool ok() const { return read_error == kAudioOk && write_error == kAudioOk; }
};

// Reads `frames` frames (4 bytes each) from `source` and writes them to `target`, `block`
// frames at a time. `progress`, if given, is told the frames read so far after each block.
// Stops at the first failure on either side.
FrameCopyResult CopyFrames(CAudioSource& source, CAudioSource& target, uint32_t frames, uint32_t block,
                           const std::function<void(uint32_t)>& progress = {});

}  // namespace vantrel::audio
