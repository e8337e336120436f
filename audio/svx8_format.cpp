// 8SVX files, read only.
#include "audio/svx8_format.h"

#include "audio/sample_ops.h"

namespace vantrel::audio {

namespace {
constexpr uint32_t k8svx = FourCC("8SVX");
constexpr uint32_t kVhdr = FourCC("VHDR");
constexpr uint32_t kChan = FourCC("CHAN");
constexpr uint32_t kBody = FourCC("BODY");
constexpr uint32_t kStereoCode = 6;
}  // namespace

void C8SVXFormat::Open(CAudioStream* stream) {
    stream_ = stream;
    // The parser is reset so that a reopened object keeps no properties from an earlier file.
    parser_ = CChunkParser();
    parser_.Attach(stream);
    parser_.AddProperty(k8svx, kVhdr);
    parser_.AddProperty(k8svx, kChan);
    parser_.AddStop(k8svx, kBody);
    // Parsing stops at BODY. The stream is left at the body's first sample, and Read and the
    // right-channel stream rely on that.
    parser_.Parse(1, FourCC("FORM"));
    // A failed Open closes the right stream and the parser; status is set after Close so it stays
    // Rejected.
    const auto reject = [this] {
        Close();
        status = kFormatRejected;
    };
    if (parser_.status != kChunkOk) return reject();
    const std::vector<uint8_t>* chan = parser_.GetProperty(k8svx, kChan);
    if (chan == nullptr || chan->size() != 4) return reject();
    // A 4-byte CHAN value of 6 means stereo; any other value means mono.
    channels = platform::LoadBE32(chan->data()) == kStereoCode ? 2 : 1;
    const std::vector<uint8_t>* header = parser_.GetProperty(k8svx, kVhdr);
    if (header == nullptr || header->size() != 20) return reject();
    const uint8_t* h = header->data();
    if (h[15] != 0) return reject();  // compressed bodies are not read
    rate = platform::LoadBE16(h + 12);
    bytes_per_sample = 1;
    byte_order = 0;
    uint32_t size = 0, id = 0, form = 0;
    if (!parser_.GetStop(size, id, form)) return reject();
    // One byte per sample means a 2000-byte stereo body gives 1000 frames, and the right channel
    // starts 1000 bytes into the body.
    length = size / channels;
    if (channels == 2) {
        const int64_t body = stream->GetPosition();
        if (stream->error != kStreamOk) return reject();
        // A second stream on the same file reads the right channel in step with the left.
        right_ = stream->Duplicate();
        right_->Open(0);
        if (right_->error == kStreamOk) right_->Seek(body + length, kSeekStart);
        if (right_->error != kStreamOk) return reject();
    }
    status = kFormatOk;
}

void C8SVXFormat::Close() {
    if (right_) right_->Close();
    right_.reset();
    parser_ = CChunkParser();
    CAudioFormat::Close();
}

void C8SVXFormat::Read(void* buffer, uint32_t frames) {
    auto* out = static_cast<uint8_t*>(buffer);
    status = kFormatIoError;
    if (stream_ == nullptr) return;
    stream_->Read(out, frames);
    if (stream_->error != kStreamOk) return;
    if (channels == 2) {
        if (!right_) return;
        // The right samples go just past the 2 × frames bytes that the interleaved frames fill, so
        // `buffer` must hold 3 × frames bytes; this keeps them clear of Interleave8's output.
        right_->Read(out + 2 * static_cast<size_t>(frames), frames);
        if (right_->error != kStreamOk) return;
        CSampleOps::Interleave8(out, out + 2 * static_cast<size_t>(frames), frames);
    }
    status = kFormatOk;
}

}  // namespace vantrel::audio
