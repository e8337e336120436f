// CD speed factors and the kilobytes per second that MMC commands carry: 1x is 75 sectors of
// 2352 bytes a second, 176.4 kB/s, so 48x is 8467 kB/s.
#pragma once

#include <cstdint>

namespace vantrel::drives {

// The kB/s of a speed factor, as drives report it (rounded).
constexpr std::uint16_t KilobytesPerSecondOf(int factor) {
    if (factor <= 0) return 0;
    const int kbps = (factor * 1764 + 5) / 10;
    return static_cast<std::uint16_t>(kbps > 0xFFFE ? 0xFFFE : kbps);
}

// The nearest speed factor of a rate in kB/s (0 below half of 1x).
constexpr int SpeedFactorOf(std::uint32_t kbps) { return static_cast<int>((kbps * 10 + 882) / 1764); }

}  // namespace vantrel::drives
