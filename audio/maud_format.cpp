// MAUD files, read only.
#include "audio/maud_format.h"

namespace vantrel::audio {

namespace {
// The form type, header chunk and data chunk tags that the chunk parser looks for in an IFF "FORM"
// container.
constexpr uint32_t kMaud = FourCC("MAUD");
constexpr uint32_t kMhdr = FourCC("MHDR");
constexpr uint32_t kMdat = FourCC("MDAT");
}  // namespace

void CMaudFormat::Open(CAudioStream* stream) {
    stream_ = stream;
    // Set first, so that every early return below leaves the file rejected.
    status = kFormatRejected;
    const std::vector<uint8_t>* header = parser_.ParseHeader(stream, 1, FourCC("FORM"), kMaud, kMhdr, kMdat);
    // The header must be exactly 32 bytes; its fields are read big-endian at offsets 0 (sample
    // count), 6 (bits), 8 (clock), 12 (divider) and 16 (channels).
    if (header == nullptr || header->size() != 32) return;
    const uint8_t* h = header->data();
    const uint32_t samples = platform::LoadBE32(h);
    const uint16_t bits = platform::LoadBE16(h + 6);
    const uint32_t clock = platform::LoadBE32(h + 8);
    const uint16_t divider = platform::LoadBE16(h + 12);
    byte_order = 1;
    if (divider == 0) return;
    // Truncating division: for example, clock 44100 and divider 2 give 22050.
    rate = clock / divider;
    channels = platform::LoadBE16(h + 16);
    if (channels == 0) return;
    // The sample count covers all channels, so 2000 samples in stereo make 1000 frames.
    length = samples / channels;
    if (bits == 16) {
        bytes_per_sample = 2;
    } else if (bits == 8) {
        bytes_per_sample = 1;
    } else {
        return;
    }
    uint32_t size = 0, id = 0, form = 0;
    if (!parser_.GetStop(size, id, form)) return;
    status = kFormatOk;
}

void CMaudFormat::Close() {
    // A freshly built parser, so that a later Open starts without this file's chunk state.
    parser_ = CChunkParser();
    CAudioFormat::Close();
}

}  // namespace vantrel::audio
