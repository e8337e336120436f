// RIFF WAVE files of integer PCM samples.
#include "audio/wave_format.h"

namespace vantrel::audio {

namespace {
constexpr uint32_t kWave = FourCC("WAVE");
constexpr uint32_t kFmt = FourCC("fmt ");
constexpr uint32_t kData = FourCC("data");
constexpr uint16_t kTagPcm = 1;
}  // namespace

void CWaveFormat::Open(CAudioStream* stream) {
    stream_ = stream;
    status = kFormatRejected;
    const std::vector<uint8_t>* fmt = parser_.ParseHeader(stream, 0, FourCC("RIFF"), kWave, kFmt, kData);
    // The format tag, channel count, rate and bits lie at offsets 0, 2, 4 and 14 of the 16-byte
    // fmt chunk.
    if (fmt == nullptr || fmt->size() < 16) return;
    const uint8_t* f = fmt->data();
    const uint16_t tag = platform::LoadLE16(f);
    const uint16_t bits = platform::LoadLE16(f + 14);
    byte_order = 0;
    channels = platform::LoadLE16(f + 2);
    rate = platform::LoadLE32(f + 4);
    // Zero channels is rejected because the length below divides by it.
    if (channels == 0 || tag != kTagPcm) return;
    if (bits == 16) {
        bytes_per_sample = 2;
    } else if (bits == 8) {
        bytes_per_sample = 1;
    } else {
        return;
    }
    uint32_t size = 0, id = 0, form = 0;
    if (!parser_.GetStop(size, id, form)) return;
    // A 176 400-byte data chunk in 16-bit stereo gives 176 400 ÷ 2 ÷ 2 = 44 100 frames; a trailing
    // partial frame is dropped.
    length = size / channels / bytes_per_sample;
    status = kFormatOk;
}

void CWaveFormat::Close() {
    if (writing_) parser_.NextData();  // the pad byte after odd-sized data
    writing_ = false;
    parser_ = CChunkParser();
    CAudioFormat::Close();
}

void CWaveFormat::Create(CAudioStream* stream) {
    stream_ = stream;
    status = kFormatIoError;
    parser_ = CChunkParser();
    parser_.Attach(stream);
    // Only 1 or 2 bytes per sample and 1 or 2 channels are written; anything else fails before a
    // header is written.
    if ((bytes_per_sample != 1 && bytes_per_sample != 2) || channels == 0 || channels > 2) return;
    const uint32_t align = bytes_per_sample * channels;
    // The data size comes from `length`, so length, rate and channels must be set before Create.
    const uint64_t data_size = uint64_t{length} * align;
    if (data_size > UINT32_MAX - 64) return;  // the RIFF size field could not hold the file
    uint8_t fmt[16];
    platform::StoreLE16(fmt, kTagPcm);
    platform::StoreLE16(fmt + 2, static_cast<uint16_t>(channels));
    platform::StoreLE32(fmt + 4, rate);
    // Byte rate is align × rate: 4 × 44 100 = 176 400 for 16-bit stereo.
    platform::StoreLE32(fmt + 8, align * rate);
    platform::StoreLE16(fmt + 12, static_cast<uint16_t>(align));
    platform::StoreLE16(fmt + 14, bytes_per_sample == 2 ? 16 : 8);
    parser_.PutProperty(kWave, kFmt, fmt, sizeof fmt);
    parser_.PutData(kWave, kData, static_cast<uint32_t>(data_size));
    parser_.WriteHeader(0, FourCC("RIFF"));
    if (parser_.status != kChunkOk) return;
    writing_ = true;
    status = kFormatOk;
}

void CWaveFormat::Read(void* buffer, uint32_t frames) {
    const size_t bytes = FrameBytes(*this, frames);
    // A zero byte count for a nonzero frame count fails without reading.
    if (bytes == 0 && frames != 0) {
        status = kFormatIoError;
        return;
    }
    parser_.ReadData(buffer, bytes);
    status = parser_.status == kChunkOk ? kFormatOk : kFormatIoError;
    if (bytes_per_sample == 1) {
        // 8-bit WAVE samples are unsigned; the rest of the system takes signed bytes.
        auto* b = static_cast<uint8_t*>(buffer);
        // XOR with 0x80 maps unsigned to signed: 0x80, which is silence, becomes 0, 0xFF becomes
        // 127 and 0x00 becomes −128.
        for (size_t i = 0; i < bytes; ++i) b[i] ^= 0x80;
    }
}

void CWaveFormat::Write(void* buffer, uint32_t frames) {
    const size_t bytes = FrameBytes(*this, frames);
    if (!writing_ || (bytes == 0 && frames != 0)) {
        status = kFormatIoError;
        return;
    }
    // The flip is made in the caller's buffer, so after Write it holds the unsigned bytes rather
    // than what was passed.
    if (bytes_per_sample == 1) {
        auto* b = static_cast<uint8_t*>(buffer);
        for (size_t i = 0; i < bytes; ++i) b[i] ^= 0x80;
    }
    parser_.WriteData(buffer, bytes);
    status = parser_.status == kChunkOk ? kFormatOk : kFormatIoError;
}

}  // namespace vantrel::audio
