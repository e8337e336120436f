// The disc view's scale and zoom rules.
#include "layout/disc_view_scale.h"

#include <algorithm>
#include <cstdlib>

namespace vantrel::layout {

namespace {
// One unit stands for 150 sectors at zoom 100, so units = sectors × zoom / 15000; for example,
// 1500 sectors at 100 % give 10 units, and at 200 % they give 20.
constexpr double kSectorsPerUnitAtFull = 15000;  // 150 sectors per unit at 100 %
}

int64_t UnitsForSectors(int64_t sectors, double zoom) {
    return static_cast<int64_t>(static_cast<double>(sectors) * zoom / kSectorsPerUnitAtFull);
}

int64_t SectorsForUnits(int64_t units, double zoom) {
    // A zero or negative zoom gives 0 instead of dividing by it.
    if (zoom <= 0) return 0;
    return static_cast<int64_t>(static_cast<double>(units) * kSectorsPerUnitAtFull / zoom);
}

double FitZoom(int64_t clientWidth, int64_t spaceUsed) {
    if (spaceUsed <= 0 || clientWidth <= 0) return kDefaultZoom;
    // This is the inverse of UnitsForSectors with the units fixed at the width. For example, 500
    // units for 300000 sectors gives 500 × 15000 / 300000 = 25.
    const double zoom = static_cast<double>(clientWidth) * kSectorsPerUnitAtFull / static_cast<double>(spaceUsed);
    return zoom > 0 ? zoom : kDefaultZoom;
}

double ZoomIn(double zoom) { return std::min(zoom * 2, kMaximumZoom); }
double ZoomOut(double zoom) { return std::max(zoom / 2, kMinimumZoom); }

std::optional<double> ParseZoom(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    while (*end == ' ' || *end == '%') ++end;
    // The negated range test also rejects NaN, which fails both comparisons.
    if (*end != '\0' || !(value >= kMinimumZoom && value <= kMaximumZoom)) return std::nullopt;
    return value;
}

}  // namespace vantrel::layout
