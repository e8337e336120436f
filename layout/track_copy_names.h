// The file names the utilities window gives copied tracks: the base name the user typed loses
// its extension, then each track gets "%s_%02d.%s" (base, track number, "wav" or "raw").
#pragma once

#include <string>

namespace vantrel::layout {

// `path` without the extension of its last component (the text from that component's last
// full stop). Dots in folder names are not extensions, nor is the dot that starts a hidden
// name such as ".music".
std::string WithoutExtension(const std::string& path);

// The file a track is copied to: "%s_%02d.%s" with `base` already without its extension.
std::string TrackCopyFileName(const std::string& base, int trackNumber, bool audio);

}  // namespace vantrel::layout
