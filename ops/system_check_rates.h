// What the three system checks share: the transfer rate of a measured interval and the speed
// class a rate earns.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vantrel::engine {

namespace system_check_texts {
inline constexpr const char* kProgress = "Progress:";
inline constexpr const char* kTransferRate = "Transfer rate:";
inline constexpr const char* kOperation = "Operation:";
inline constexpr const char* kKbs = "Kb/s";
inline constexpr const char* kRateWas = "Transfer rate was";
inline constexpr const char* kWriting = "writing";
}  // namespace system_check_texts

// Kilobytes (of 1024 bytes) a second, from milliseconds: an interval under a millisecond
// counts as one, so a fast read never divides by zero.
int64_t CheckRate(int64_t bytes, std::chrono::steady_clock::duration elapsed);

// The write speed factor a rate supports (0 maximum, 4, 2, 1), or -1 when it is too slow,
// against the four thresholds of a check (maximum, 4X, 2X, 1X).
struct SpeedThresholds {
    int64_t maximum, four, two, one;
};
inline constexpr SpeedThresholds kHardDriveThresholds{2064, 1377, 689, 345};
inline constexpr SpeedThresholds kCdromThresholds{2065, 1009, 505, 253};
int SpeedClass(int64_t rate, const SpeedThresholds& thresholds);

// "%ld %s" of the rate and "Kb/s".
std::string RateText(int64_t rate);

}  // namespace vantrel::engine
