// Samplitude HDP projects, read only.
#include "audio/samplitude_format.h"

#include <cstdio>

#include "platform/byte_order.h"
#include "audio/sample_ops.h"

namespace vantrel::audio {

// With code 81: 81 × 28 = 2268, and 100 000 000 ÷ 2268 gives 44 091 Hz after integer division.
uint32_t SamplitudeRate(uint32_t period_code) {
    if (period_code == 80 || period_code == 79) return 44100;
    if (period_code == 0) return 0;
    // In 64 bits: a large code times 28 does not fit in 32 and would wrap to a small divisor.
    return static_cast<uint32_t>(100000000ULL / (uint64_t{period_code} * 28));
}

void CSamplitudeFormat::Open(CAudioStream* stream) {
    stream_ = stream;
    status = kFormatRejected;
    uint8_t header[36];
    stream->Read(header, 8);
    // Only the 8-byte tag is read first, so a short or foreign stream is rejected before the rest
    // of the header is read.
    if (stream->error != kStreamOk || std::string(reinterpret_cast<char*>(header), 8) != "SEKDSAMH") return;
    stream->Read(header + 8, 28);
    if (stream->error != kStreamOk) return;
    const uint32_t bits = platform::LoadBE32(header + 12);
    channels = platform::LoadBE32(header + 20);
    length = platform::LoadBE32(header + 24);
    const uint32_t period = platform::LoadBE32(header + 28);
    // A zero period is rejected here, so SamplitudeRate never divides by zero.
    if (period == 0) return;
    rate = SamplitudeRate(period);
    // The sample files are big-endian; the two accepted sizes are 16 and 8 bits.
    byte_order = 1;
    if (bits == 16) {
        bytes_per_sample = 2;
    } else if (bits == 8) {
        bytes_per_sample = 1;
    } else {
        return;
    }
    // At most two channel files are opened; a header announcing more is taken, and the
    // source then refuses it for its channel count.
    const uint32_t files = channels < 2 ? channels : 2;
    for (uint32_t i = 0; i < files; ++i) {
        char suffix[8];
        // Index 0 gives ".S00" and index 1 gives ".S01".
        std::snprintf(suffix, sizeof suffix, ".S%02u", i);
        channel_files_[i] = stream->OpenCompanion(suffix);
        // Close releases any companion file already opened. Rejected is set after Close so the
        // result does not depend on what the base Close leaves behind.
        if (!channel_files_[i]) {
            Close();
            status = kFormatRejected;
            return;
        }
    }
    status = kFormatOk;
}

void CSamplitudeFormat::Close() {
    for (auto& file : channel_files_) {
        if (file) file->Close();
        file.reset();
    }
    right_.clear();
    right_.shrink_to_fit();
    CAudioFormat::Close();
}

void CSamplitudeFormat::Read(void* buffer, uint32_t frames) {
    status = kFormatIoError;
    // This guards against a Read before a successful Open and against any sample size other than 1
    // or 2 bytes.
    if (!channel_files_[0] || bytes_per_sample == 0 || bytes_per_sample > 2) return;
    const size_t bytes = static_cast<size_t>(frames) * bytes_per_sample;
    auto* out = static_cast<uint8_t*>(buffer);
    channel_files_[0]->Read(out, bytes);
    if (channel_files_[0]->error != kStreamOk) return;
    if (channels >= 2) {
        if (!channel_files_[1]) return;
        // The right-channel buffer only grows, and is reused across reads.
        if (right_.size() < bytes) right_.resize(bytes);
        channel_files_[1]->Read(right_.data(), bytes);
        if (channel_files_[1]->error != kStreamOk) return;
        if (bytes_per_sample == 2) {
            // `out` holds the left block in its first half and is interleaved in place, so it
            // needs room for 2 × bytes.
            CSampleOps::Interleave16(out, right_.data(), frames);
        } else {
            CSampleOps::Interleave8(out, right_.data(), frames);
        }
    }
    status = kFormatOk;
}

}  // namespace vantrel::audio
