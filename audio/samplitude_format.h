// Samplitude HDP projects: a "SEKDSAMH" header file and one big-endian sample file per
// channel beside it (the header's name followed by ".S00", ".S01"). Read only.
#pragma once

#include <vector>

#include "audio/audio_format.h"

namespace vantrel::audio {

class CSamplitudeFormat : public CAudioFormat {
public:
    void Open(CAudioStream* stream) override;
    void Close() override;
    void Read(void* buffer, uint32_t frames) override;
    const char* GetName() const override { return "Samplitude HDP"; }

private:
    std::unique_ptr<CAudioStream> channel_files_[2];
    std::vector<uint8_t> right_;
};

// The sample rate of a period code: 80 and 79 stand for 44 100 Hz, others for
// 100 000 000 ÷ (code × 28); 0 when the code gives no usable rate.
uint32_t SamplitudeRate(uint32_t period_code);

}  // namespace vantrel::audio
