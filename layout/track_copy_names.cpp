// File names of copied tracks.
#include "layout/track_copy_names.h"

#include <cstdio>

namespace vantrel::layout {

// "a.b/song.wav" gives "a.b/song", while "a.b/song" is kept because its only dot lies before the
// name start; only '/' separates components.
std::string WithoutExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) return path;
    return path.substr(0, dot);
}

// Track 7 audio gives base + "_07.wav"; track 12 data gives base + "_12.raw".
std::string TrackCopyFileName(const std::string& base, int trackNumber, bool audio) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%02d.%s", trackNumber, audio ? "wav" : "raw");
    return base + suffix;
}

}  // namespace vantrel::layout
