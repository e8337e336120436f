// Mixing multichannel frames to stereo.
#include "audio/channel_downmix.h"

namespace vantrel::audio {

namespace {
// One over the square root of two: a channel at this gain adds half its power to a side.
constexpr double kSurround = 0.7071067811865476;  // −3 dB
}

// Builds one left and one right coefficient per channel, in layout order, so `Mix` can take a
// frame whose samples follow that same order. An empty layout gives none, because it has no front
// pair.
std::optional<CDownmix> CDownmix::ForLayout(const std::vector<Speaker>& layout) {
    CDownmix mix;
    bool has_left = false, has_right = false;
    for (const Speaker speaker : layout) {
        double left = 0, right = 0;
        switch (speaker) {
            case Speaker::kFrontLeft: left = 1; has_left = true; break;
            case Speaker::kFrontRight: right = 1; has_right = true; break;
            case Speaker::kFrontCenter: left = right = kSurround; break;
            case Speaker::kLowFrequency: break;
            case Speaker::kBackLeft:
            case Speaker::kSideLeft: left = kSurround; break;
            case Speaker::kBackRight:
            case Speaker::kSideRight: right = kSurround; break;
            case Speaker::kBackCenter: left = right = 0.5; break;
            // A single unplaceable channel refuses the whole layout, not just that channel.
            case Speaker::kOther: return std::nullopt;
        }
        mix.left_.push_back(left);
        mix.right_.push_back(right);
    }
    // Without both front channels the two sides are not a stereo image.
    if (!has_left || !has_right) return std::nullopt;
    // Each sum is at least 1, because a front channel is guaranteed by the check above, so the
    // division cannot be by zero. For 5.1 (FL FR FC LFE BL BR) the left sum is 1 + 0.7071 + 0.7071
    // = 2.4142, which scales front left to 0.4142 and centre and back left to 0.2929.
    double left_sum = 0, right_sum = 0;
    for (size_t c = 0; c < layout.size(); ++c) {
        left_sum += mix.left_[c];
        right_sum += mix.right_[c];
    }
    for (size_t c = 0; c < layout.size(); ++c) {
        mix.left_[c] /= left_sum;
        mix.right_[c] /= right_sum;
    }
    return mix;
}

std::vector<Speaker> CDownmix::XiphLayout(int channels, bool vorbis_order) {
    using S = Speaker;
    if (vorbis_order) {
        // Vorbis and Opus put the centre between the front channels.
        switch (channels) {
            case 3: return {S::kFrontLeft, S::kFrontCenter, S::kFrontRight};
            case 4: return {S::kFrontLeft, S::kFrontRight, S::kBackLeft, S::kBackRight};
            case 5: return {S::kFrontLeft, S::kFrontCenter, S::kFrontRight, S::kBackLeft, S::kBackRight};
            case 6: return {S::kFrontLeft, S::kFrontCenter, S::kFrontRight, S::kBackLeft, S::kBackRight, S::kLowFrequency};
            case 7:
                return {S::kFrontLeft, S::kFrontCenter, S::kFrontRight, S::kSideLeft, S::kSideRight, S::kBackCenter,
                        S::kLowFrequency};
            case 8:
                return {S::kFrontLeft, S::kFrontCenter, S::kFrontRight, S::kSideLeft, S::kSideRight, S::kBackLeft,
                        S::kBackRight, S::kLowFrequency};
            // One, two and more than eight channels give an empty layout, which `ForLayout`
            // refuses.
            default: return {};
        }
    }
    // Here the centre follows the front pair and the low-frequency channel comes fourth, unlike
    // the Vorbis order above.
    switch (channels) {
        case 3: return {S::kFrontLeft, S::kFrontRight, S::kFrontCenter};
        case 4: return {S::kFrontLeft, S::kFrontRight, S::kBackLeft, S::kBackRight};
        case 5: return {S::kFrontLeft, S::kFrontRight, S::kFrontCenter, S::kBackLeft, S::kBackRight};
        case 6: return {S::kFrontLeft, S::kFrontRight, S::kFrontCenter, S::kLowFrequency, S::kBackLeft, S::kBackRight};
        case 7:
            return {S::kFrontLeft, S::kFrontRight, S::kFrontCenter, S::kLowFrequency, S::kBackCenter, S::kSideLeft,
                    S::kSideRight};
        case 8:
            return {S::kFrontLeft, S::kFrontRight, S::kFrontCenter, S::kLowFrequency, S::kBackLeft, S::kBackRight,
                    S::kSideLeft, S::kSideRight};
        default: return {};
    }
}

}  // namespace vantrel::audio
