// Mixing more than two channels to stereo with the ITU-R BS.775 coefficients: front left and
// right at 1, centre and the surround channels at 0.7071 (a back centre split between both
// sides at 0.5), the low-frequency channel left out. Each side is scaled by the sum of its
// coefficients, so that a mix of full-scale channels cannot clip.
#pragma once

#include <optional>
#include <vector>

namespace vantrel::audio {

// The speaker positions a channel can be placed at.
enum class Speaker {
    kFrontLeft, kFrontRight, kFrontCenter, kLowFrequency, kBackLeft, kBackRight, kBackCenter,
    kSideLeft, kSideRight, kOther,
};

class CDownmix {
public:
    // None when a channel's position has no place in the mix (the layout is unknown).
    static std::optional<CDownmix> ForLayout(const std::vector<Speaker>& layout);
    // The layout that a channel count implies where the format defines one (FLAC and the
    // Xiph codecs share it for 3 to 8 channels); empty for other counts.
    static std::vector<Speaker> XiphLayout(int channels, bool vorbis_order);

    // `frame` holds one sample per channel; the two results are in the same units.
    void Mix(const float* frame, double& left, double& right) const {
        left = right = 0;
        for (size_t c = 0; c < left_.size(); ++c) {
            left += left_[c] * frame[c];
            right += right_[c] * frame[c];
        }
    }

private:
    std::vector<double> left_, right_;
};

}  // namespace vantrel::audio
