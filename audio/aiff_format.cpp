// AIFF files, read only.
#include "audio/aiff_format.h"

namespace vantrel::audio {

namespace {
constexpr uint32_t kAiff = FourCC("AIFF");
constexpr uint32_t kComm = FourCC("COMM");
constexpr uint32_t kSsnd = FourCC("SSND");
}  // namespace

// Byte 0 holds the sign bit and the high exponent bits, byte 1 the rest of the 15-bit exponent;
// bytes 2 to 9 are the 64-bit mantissa with its explicit integer bit.
uint32_t ExtendedToRate(const uint8_t bytes[10]) {
    const bool negative = (bytes[0] & 0x80) != 0;
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i) mantissa = (mantissa << 8) | bytes[i];
    // An all-ones exponent marks infinity or NaN.
    if (exponent == 0x7FFF || mantissa == 0 || negative) return 0;
    const int power = exponent - 16383;  // value = mantissa × 2^(power − 63)
    // Example: 44100 is stored with exponent 16398 and mantissa 44100 shifted left by 48; power is
    // 15, and shifting right by 63 - 15 = 48 gives 44100. Power 31 or more would not fit in 31
    // bits.
    if (power < 0 || power >= 31) return 0;
    return static_cast<uint32_t>(mantissa >> (63 - power));
}

void CAiffFormat::Open(CAudioStream* stream) {
    stream_ = stream;
    status = kFormatRejected;
    const std::vector<uint8_t>* comm = parser_.ParseHeader(stream, 1, FourCC("FORM"), kAiff, kComm, kSsnd);
    // COMM must be exactly 18 bytes: channels (2), frames (4), bits (2) and the 10-byte rate.
    if (comm == nullptr || comm->size() != 18) return;
    const uint8_t* c = comm->data();
    channels = platform::LoadBE16(c);
    length = platform::LoadBE32(c + 2);
    const uint16_t bits = platform::LoadBE16(c + 6);
    rate = ExtendedToRate(c + 8);
    byte_order = 1;
    if (channels != 1 && channels != 2) return;
    if (bits == 16) {
        bytes_per_sample = 2;
    } else if (bits == 8) {
        bytes_per_sample = 1;
    } else {
        return;
    }
    // The SSND data starts with a 4-byte offset and a 4-byte block size; skipping the offset
    // leaves the parser at the first sample frame.
    uint32_t size = 0, id = 0, form = 0;
    if (!parser_.GetStop(size, id, form)) return;
    uint8_t offsets[8];
    parser_.ReadData(offsets, sizeof offsets);
    if (parser_.status != kChunkOk) return;
    const uint32_t offset = platform::LoadBE32(offsets);
    if (offset > 0) {
        parser_.SeekData(offset, kSeekCurrent);
        if (parser_.status != kChunkOk) return;
    }
    status = kFormatOk;
}

void CAiffFormat::Close() {
    parser_ = CChunkParser();
    CAudioFormat::Close();
}

void CAiffFormat::Read(void* buffer, uint32_t frames) {
    // A zero size for a non-zero count means the frame is wider than the callers' buffers take.
    const size_t bytes = FrameBytes(*this, frames);
    if (bytes == 0 && frames != 0) {
        status = kFormatIoError;
        return;
    }
    parser_.ReadData(buffer, bytes);
    status = parser_.status == kChunkOk ? kFormatOk : kFormatIoError;
}

}  // namespace vantrel::audio
