// Minutes:seconds:frames times of a CD (75 frames a second) and their conversion to and
// from logical block addresses. The program area starts at absolute time 00:02:00 (LBA 0);
// lead-in addresses are negative and their absolute times count up towards 100:00:00.
#pragma once

#include <cstdint>

namespace vantrel::cdformat {

constexpr int kFramesPerSecond = 75;
constexpr int kFramesPerMinute = 60 * kFramesPerSecond;
constexpr std::int32_t kLbaToAbsoluteFrames = 150;  // the two seconds before LBA 0
constexpr std::int64_t kAbsoluteFramesWrap = 100 * kFramesPerMinute;  // 100:00:00

struct Msf {
    int minutes = 0;
    int seconds = 0;
    int frames = 0;
};

// A plain count of frames from its minutes, seconds and frames.
constexpr std::int64_t MsfToFrames(std::int64_t minutes, std::int64_t seconds, std::int64_t frames) {
    return (minutes * 60 + seconds) * kFramesPerSecond + frames;
}

// A plain count (lengths); negative counts give 00:00:00.
constexpr Msf FramesToMsf(std::int64_t frames) {
    if (frames < 0) frames = 0;
    return Msf{static_cast<int>(frames / kFramesPerMinute), static_cast<int>(frames / kFramesPerSecond % 60),
               static_cast<int>(frames % kFramesPerSecond)};
}

// LBA + 150; lead-in addresses wrap below 100:00:00.
constexpr Msf LbaToAbsoluteMsf(std::int32_t lba) {
    std::int64_t absolute = static_cast<std::int64_t>(lba) + kLbaToAbsoluteFrames;
    if (absolute < 0) absolute += kAbsoluteFramesWrap;
    return FramesToMsf(absolute % kAbsoluteFramesWrap);
}

// The reverse; times from 90:00:00 on are lead-in addresses.
constexpr std::int32_t AbsoluteMsfToLba(const Msf& msf) {
    std::int64_t frames = MsfToFrames(msf.minutes, msf.seconds, msf.frames);
    if (msf.minutes >= 90) frames -= kAbsoluteFramesWrap;
    return static_cast<std::int32_t>(frames - kLbaToAbsoluteFrames);
}

}  // namespace vantrel::cdformat
