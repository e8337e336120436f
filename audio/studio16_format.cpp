// Studio 16 sample files, read only.
#include "audio/studio16_format.h"

#include <vector>

#include "audio/chunk_parser.h"

namespace vantrel::audio {

void CStudio16Format::Open(CAudioStream* stream) {
    stream_ = stream;
    status = kFormatRejected;
    std::vector<uint8_t> header(kHeaderBytes);
    stream->Read(header.data(), 4);
    // Only the tag is read first, so a foreign stream is rejected before the 3690-byte header is
    // read.
    if (stream->error != kStreamOk || platform::LoadBE32(header.data()) != FourCC("KWK3")) return;
    stream->Read(header.data() + 4, kHeaderBytes - 4);
    if (stream->error != kStreamOk) return;
    // Rate and length are big-endian fields at offsets 4 and 34 of the header.
    rate = platform::LoadBE32(header.data() + 4);
    length = platform::LoadBE32(header.data() + 34);
    channels = 1;
    bytes_per_sample = 2;
    byte_order = 1;
    status = kFormatOk;
}

}  // namespace vantrel::audio
