// Audio files that the design's own readers do not take, read through libsndfile: WAVE in
// every encoding (extensible header, 24- and 32-bit integers, floating point), AIFF-C, AU,
// FLAC, Ogg Vorbis, Opus, MP3 and the library's other formats. Tried after the design's
// readers and before raw audio, so that every file those readers take is still read by them.
// Frames come out as 16-bit samples in host byte order: deeper samples are reduced with
// dither (CDepthReducer), and more than two channels are mixed to stereo (CDownmix) when
// their layout is known; otherwise the real channel count is reported and the source
// refuses the file. Read only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_format.h"
#include "audio/channel_downmix.h"
#include "audio/depth_reduction.h"

namespace vantrel::audio {

class CLibraryFormat : public CAudioFormat {
public:
    CLibraryFormat();
    ~CLibraryFormat() override;

    void Open(CAudioStream* stream) override;
    void Close() override;
    void Read(void* buffer, uint32_t frames) override;
    const char* GetName() const override { return name_.c_str(); }
    std::string GetEncoding() const override { return encoding_; }
    uint32_t GetStoredChannels() const override { return stored_channels_; }

    // Set before Open: whether samples deeper than 16 bits are dithered (on by default).
    void SetDither(bool dither) { dither_ = dither; }

private:
    enum class Path { kShort, kDeepInteger, kFloat };
    struct File;

    std::unique_ptr<File> file_;
    std::string name_, encoding_;
    uint32_t stored_channels_ = 0;
    bool dither_ = true;
    Path path_ = Path::kShort;
    std::optional<CDownmix> downmix_;
    std::optional<CDepthReducer> reducer_;
    std::vector<int32_t> integers_;
    std::vector<float> floats_;
};

}  // namespace vantrel::audio
