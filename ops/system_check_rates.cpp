// Rates and speed classes of the system checks.
#include "ops/system_check_rates.h"

#include <algorithm>
#include <cstdio>

namespace vantrel::engine {

int64_t CheckRate(int64_t bytes, std::chrono::steady_clock::duration elapsed) {
    // The milliseconds are clamped to at least 1; for example, 1048576 bytes in 500 ms gives
    // 1048576000 / 500 / 1024 = 2048.
    const int64_t ms = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    return bytes * 1000 / ms / 1024;
}

// Checked from the top threshold down; against kHardDriveThresholds, a rate of 2048 fails 2064 and
// passes 1377, giving 4.
int SpeedClass(int64_t rate, const SpeedThresholds& t) {
    if (rate >= t.maximum) return 0;
    if (rate >= t.four) return 4;
    if (rate >= t.two) return 2;
    if (rate >= t.one) return 1;
    return -1;
}

std::string RateText(int64_t rate) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld %s", static_cast<long>(rate), system_check_texts::kKbs);
    return text;
}

}  // namespace vantrel::engine
