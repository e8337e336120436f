// The base of the audio file formats: each parses its header, then reads (and for some,
// writes) raw sample frames in the file's own layout. The file parameters live in the
// object; `status` reports the outcome of the last operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/audio_stream.h"

namespace vantrel::audio {

enum FormatStatus : int {
    kFormatOk = 0,
    kFormatRejected = 1,  // not this format, or the header was rejected
    kFormatIoError = 2,   // input/output error, or the operation is not supported
    kFormatRefused = 3,   // the raw-parameter callback refused (the user cancelled)
};

enum AudioFormatNumber : int {
    kFormatNone = 0,
    kFormatMaud = 1,
    kFormatAiff = 2,
    kFormatWave = 3,
    kFormat8SVX = 4,
    kFormatStudio16 = 5,
    kFormatSamplitude = 6,
    kFormatCDA = 8,
    kFormatRaw = 9,
    kFormatLibrary = 10,  // the files the formats above do not take, read through libsndfile
};

// The parameters a raw file cannot tell by itself.
struct CAudioParameters {
    uint32_t rate = 44100;
    uint32_t channels = 2;
    uint32_t bytes_per_sample = 2;
    int byte_order = 0;
};

// Asked for the parameters of a file that only the raw format accepts. Returns 0 to accept
// the (filled in) parameters, non-zero to refuse. `file_name` is the stream's name.
using CAudioParameterCallback =
    std::function<int(const std::string& file_name, CAudioParameters& parameters)>;

class CAudioFormat {
public:
    virtual ~CAudioFormat() = default;

    virtual void Open(CAudioStream* stream) = 0;
    virtual void Close() { stream_ = nullptr; }
    // Writes a header for the parameters already set, ready to take samples.
    virtual void Create(CAudioStream* stream);
    // Has no effect in any format.
    virtual void Seek(int64_t, int) {}
    // `buffer` holds at least 4 bytes per frame.
    virtual void Read(void* buffer, uint32_t frames) = 0;
    virtual void Write(void* buffer, uint32_t frames);
    virtual const char* GetName() const = 0;
    // How the samples are stored, as a person would name it ("16-bit PCM").
    virtual std::string GetEncoding() const { return std::to_string(bytes_per_sample * 8) + "-bit PCM"; }
    // The channels in the file, before any mixing down to `channels`.
    virtual uint32_t GetStoredChannels() const { return channels; }

    void SetParameterCallback(CAudioParameterCallback callback) { callback_ = std::move(callback); }

    int status = kFormatOk;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t length = 0;  // frames
    uint32_t bytes_per_sample = 0;
    int byte_order = 0;

protected:
    // Reads channels × bytes × frames bytes of samples from the stream.
    void ReadFrames(void* buffer, uint32_t frames);

    CAudioStream* stream_ = nullptr;
    CAudioParameterCallback callback_;
};

// The format object of a format number; none for numbers outside the table.
std::unique_ptr<CAudioFormat> CreateAudioFormat(int format_number);

// Bytes of `frames` frames of a format's samples, or 0 when they cannot be held.
size_t FrameBytes(const CAudioFormat& format, uint32_t frames);

}  // namespace vantrel::audio
