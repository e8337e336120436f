// The scale of the disc view of a Disc-At-Once layout: how sectors map to horizontal units at
// a zoom factor, the zoom that fits a whole layout into a window, the zoom steps and limits,
// and the typed zoom of the "Zoom To" dialog. Qt-free so that the rules are tested alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel::layout {

inline constexpr double kMinimumZoom = 10;
inline constexpr double kMaximumZoom = 5000;
inline constexpr double kDefaultZoom = 100;
inline constexpr const char* kZoomRangeMessage =
    "You must enter a zoom magnification factor between %d%% and %d%%.";

// At 100 % one unit stands for 150 sectors; both directions truncate.
int64_t UnitsForSectors(int64_t sectors, double zoom);
int64_t SectorsForUnits(int64_t units, double zoom);

// The zoom at which `spaceUsed` sectors fill `clientWidth` units; 100 when the layout is
// empty or the window has no width (there is nothing to fit).
double FitZoom(int64_t clientWidth, int64_t spaceUsed);
// Zoom In doubles up to the maximum, Zoom Out halves down to the minimum.
double ZoomIn(double zoom);
double ZoomOut(double zoom);

// A typed zoom: a decimal number from 10 to 5000; nothing for other text.
std::optional<double> ParseZoom(const std::string& text);

}  // namespace vantrel::layout
