// CAudioFileWriter: writes a copied audio track into a WAVE file (or another audio format the
// audio source creates) through the audio source, as 16-bit stereo at 44 100 Hz.
#pragma once

#include <memory>

#include "ops/track_file_writer.h"

namespace vantrel::audio {
class CAudioSource;
}

namespace vantrel::engine {

class CAudioFileWriter final : public CTrackFileWriter {
public:
    // The audio format number of the file (3: WAVE) and the sample byte order of the buffers.
    explicit CAudioFileWriter(int format_number = 3, int byte_order = 0);
    ~CAudioFileWriter() override;

private:
    bool Create(const std::string& path, int64_t total_bytes) override;
    bool Write(const uint8_t* data, size_t bytes) override;
    bool Complete() override;
    void Abandon() override;
    std::string OpenFailureText(const std::string& shown_path) const override;
    std::string WriteFailureText() const override;

    int format_number_;
    int byte_order_;
    std::unique_ptr<audio::CAudioSource> target_;
    std::vector<uint8_t> block_;  // the audio source converts in place
};

}  // namespace vantrel::engine
