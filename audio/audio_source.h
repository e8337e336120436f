// The one object through which the system reads and writes audio. Opening a stream detects
// its format by trying every format reader in a fixed order; reads then deliver 16-bit
// frames at the rate, channel count and byte order asked for. Created files take frames in
// that output form and store them in the file's own form.
//
// Reading a file as CD audio (44 100 Hz, 16-bit, stereo):
//     CAudioSource source;
//     source.SetOutputRate(44100);
//     source.SetOutputChannels(2);
//     source.SetOutputByteOrder(order);        // 0: least significant byte first
//     source.SetParameterCallback(raw_answer); // for files only the raw format takes
//     if (source.Open(CDiskStream(path)) != kAudioOk) ... report GetError() ...
//     frames = source.GetLength();             // at 44 100 Hz
//     source.Read(buffer, n);                  // buffer of 4 × n bytes, repeated
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_format.h"
#include "audio/audio_settings.h"
#include "audio/audio_stream.h"
#include "audio/rate_converter.h"
#include "audio/resampler.h"

namespace vantrel::audio {

enum AudioSourceError : int {
    kAudioOk = 0,
    kAudioOutOfMemory = 1,
    kAudioFormatFailed = 2,     // the format object failed to read or write
    kAudioCannotOpen = 3,       // stream not opened or created, or the file not created
    kAudioRefused = 4,          // the raw-parameter question was cancelled
    kAudioUnrecognised = 5,     // no format took the data, or an unknown format number
    kAudioTooManyChannels = 6,
    kAudioNoChannels = 7,
    kAudioRateZero = 8,
    kAudioAlreadyOpen = 9,
    kAudioNotLikeTemplate = 10,
    kAudioNotOpen = 11,         // nothing is open, or no buffer
    kAudioUnknownLayout = 12,   // more than 2 channels whose positions are unknown: no stereo mix
};

// A short description of an AudioSourceError value.
const char* AudioSourceErrorText(int error);

class CAudioSource {
public:
    CAudioSource() = default;
    ~CAudioSource();
    CAudioSource(const CAudioSource&) = delete;
    CAudioSource& operator=(const CAudioSource&) = delete;

    // Output settings, read when the source is opened or created. 0 keeps the file's value.
    void SetOutputRate(uint32_t rate) { output_rate_ = rate; }
    void SetOutputChannels(uint32_t channels) { output_channels_ = channels; }
    void SetOutputByteOrder(int byte_order) { output_byte_order_ = byte_order; }
    void SetParameterCallback(CAudioParameterCallback callback) { callback_ = std::move(callback); }
    // The rate converter and the dither of deeper samples; the user's settings by default.
    void SetConverter(RateConverterKind converter) { settings_.converter = converter; }
    void SetDither(bool dither) { settings_.dither = dither; }

    // Each returns the new last error.
    int Open(const CAudioStream& stream);
    int OpenLike(const CAudioSource& model);
    int Create(const CAudioStream& stream, int format_number, uint32_t frames, uint32_t rate,
               uint32_t channels, uint32_t bytes_per_sample, int byte_order);
    // `buffer` holds at least 4 bytes per frame whatever the output channel count.
    int Read(void* buffer, uint32_t frames);
    // Converts in place in `buffer` (4 bytes per frame) before writing.
    int Write(void* buffer, uint32_t frames);
    void Close();

    int GetFormatNumber() const { return format_number_; }
    int GetError() const { return error_; }
    uint32_t GetOutputChannels() const;
    uint32_t GetOutputBytesPerSample() const { return format_ ? 2 : 0; }
    uint32_t GetFileBytesPerSample() const { return format_ ? file_bytes_ : 0; }
    uint32_t GetRate() const { return output_rate_ != 0 ? output_rate_ : file_rate_; }
    uint32_t GetLength() const { return converted_length_ != 0 ? converted_length_ : file_length_; }
    std::string GetFormatName() const;
    // How the file stores its samples ("16-bit PCM", "Signed 24 bit PCM", "Vorbis"); empty when closed.
    std::string GetEncoding() const { return format_ ? format_->GetEncoding() : std::string(); }
    // The channels the file holds, before any mix to stereo; 0 when closed.
    uint32_t GetStoredChannels() const { return format_ ? format_->GetStoredChannels() : 0; }

    uint32_t GetFileRate() const { return file_rate_; }
    uint32_t GetFileChannels() const { return file_channels_; }
    uint32_t GetFileLength() const { return file_length_; }
    int GetFileByteOrder() const { return file_byte_order_; }
    int GetOutputByteOrder() const { return output_byte_order_; }

private:
    int Detect(const CAudioStream& stream, const CAudioParameterCallback& callback);
    void CloseFormat();
    bool Converting() const { return converter_.Ready(); }
    // Reads `frames` output frames through the filtering resampler, in byte order 0.
    void ReadResampled(uint8_t* out, uint32_t frames);
    // Reads n file frames into `work` (4 bytes per frame) and widens them to 16 bits with
    // the output channel count, still in the file's byte order.
    void ReadFileFrames(uint8_t* work, uint32_t n);
    // Reads and converts `frames` output frames while converting rates; false when out of memory.
    bool ConvertPiece(uint8_t* out, uint32_t frames);
    // Reads n file frames after the carried ones in block_, in byte order 0; returns the
    // number of frames now in block_.
    uint32_t AppendInput(uint32_t n, size_t frame_bytes);
    // Moves the last two of the `frames` frames in block_ to its start.
    void KeepLastTwo(uint32_t frames, size_t frame_bytes);

    CAudioParameterCallback callback_;
    std::unique_ptr<CAudioStream> stream_;
    std::unique_ptr<CAudioFormat> format_;
    int format_number_ = kFormatNone;

    uint32_t file_rate_ = 0, file_channels_ = 0, file_length_ = 0, file_bytes_ = 0;
    int file_byte_order_ = 0;

    uint32_t output_rate_ = 0, output_channels_ = 0;
    int output_byte_order_ = 0;
    uint32_t converted_length_ = 0;

    int error_ = kAudioOk;
    // An error found when opening (6, 7, 8 or 10): the source stays open but never moves
    // samples, since its frames would not fit the callers' buffers or could not be converted.
    int open_error_ = kAudioOk;
    uint64_t position_ = 0;    // output-side frames moved so far
    uint64_t input_read_ = 0;  // file frames read so far while converting
    uint32_t carried_frames_ = 0;  // the last frames read, kept at the start of block_

    CAudioSettings settings_ = CAudioSettings::User();
    CRateConverter converter_;  // the converted length rule; converts too when classic is chosen
    std::unique_ptr<CResampler> resampler_;
    std::vector<uint8_t> block_;
};

}  // namespace vantrel::audio
