// The converting audio source: format detection, and the read and write pipelines.
#include "audio/audio_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/library_format.h"
#include "audio/sample_ops.h"

namespace vantrel::audio {

namespace {
// Detection order: each format is tried on the rewound stream until one takes it. The
// library's formats come after the design's own readers, so that every file those take is
// read as before; raw audio accepts anything non-empty, so it comes last.
constexpr int kDetectionOrder[] = {kFormatMaud,       kFormatAiff, kFormatWave,    kFormat8SVX, kFormatStudio16,
                                   kFormatSamplitude, kFormatCDA,  kFormatLibrary, kFormatRaw};

// Input frames held at once while converting rates.
constexpr uint32_t kInputChunk = 1 << 16;

bool Grow(std::vector<uint8_t>& buffer, size_t bytes) {
    try {
        if (buffer.size() < bytes) buffer.resize(bytes);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}
}  // namespace

const char* AudioSourceErrorText(int error) {
    switch (error) {
        case kAudioOk: return "no error";
        case kAudioOutOfMemory: return "out of memory";
        case kAudioFormatFailed: return "the audio data could not be read or written";
        case kAudioCannotOpen: return "the file cannot be opened or created";
        case kAudioRefused: return "the raw audio parameters were refused";
        case kAudioUnrecognised: return "unrecognized audio file format";
        case kAudioTooManyChannels: return "more than 2 channels";
        case kAudioNoChannels: return "0 channels";
        case kAudioRateZero: return "sample rate 0";
        case kAudioAlreadyOpen: return "the source is already open";
        case kAudioNotLikeTemplate: return "the file's format differs from the model's";
        case kAudioNotOpen: return "nothing is open";
        case kAudioUnknownLayout:
            return "more than 2 channels in a layout that cannot be mixed to stereo; mix the file to stereo first";
        default: return "unknown error";
    }
}

CAudioSource::~CAudioSource() { CloseFormat(); }

uint32_t CAudioSource::GetOutputChannels() const {
    if (!format_) return 0;
    return output_channels_ != 0 ? output_channels_ : file_channels_;
}

std::string CAudioSource::GetFormatName() const {
    if (!format_) return "None";
    const char* name = format_->GetName();
    return name != nullptr && *name != '\0' ? name : "Unknown";
}

void CAudioSource::CloseFormat() {
    if (format_) format_->Close();
    format_.reset();
    if (stream_) stream_->Close();
    stream_.reset();
    format_number_ = kFormatNone;
    converter_ = CRateConverter();
    resampler_.reset();
    converted_length_ = 0;
    open_error_ = kAudioOk;
    position_ = 0;
    input_read_ = 0;
    carried_frames_ = 0;
    block_.clear();
    block_.shrink_to_fit();
}

void CAudioSource::Close() {
    error_ = kAudioOk;
    CloseFormat();
    output_channels_ = 0;
    output_rate_ = 0;
}

int CAudioSource::Open(const CAudioStream& stream) { return Detect(stream, callback_); }

int CAudioSource::OpenLike(const CAudioSource& model) {
    if (format_) return error_ = kAudioAlreadyOpen;
    if (!model.format_ || !model.stream_) return error_ = kAudioNotOpen;
    CAudioParameters like;
    like.rate = model.file_rate_;
    like.channels = model.file_channels_;
    like.bytes_per_sample = model.file_bytes_;
    like.byte_order = model.file_byte_order_;
    callback_ = [like](const std::string&, CAudioParameters& parameters) {
        parameters = like;
        return 0;
    };
    Detect(*model.stream_, callback_);
    if (format_ && format_number_ != model.format_number_) {
        error_ = kAudioNotLikeTemplate;
        open_error_ = kAudioNotLikeTemplate;
    }
    return error_;
}

int CAudioSource::Detect(const CAudioStream& stream, const CAudioParameterCallback& callback) {
    if (format_) return error_ = kAudioAlreadyOpen;
    CloseFormat();
    error_ = kAudioCannotOpen;
    stream_ = stream.Duplicate();
    if (!stream_) return error_;
    stream_->Open(0);
    if (stream_->error != kStreamOk) {
        stream_.reset();
        return error_;
    }
    for (const int number : kDetectionOrder) {
        auto format = CreateAudioFormat(number);
        format->SetParameterCallback(callback);
        if (number == kFormatLibrary) static_cast<CLibraryFormat&>(*format).SetDither(settings_.dither);
        format->Open(stream_.get());
        if (format->status == kFormatOk) {
            format_ = std::move(format);
            format_number_ = number;
            break;
        }
        format->Close();
        if (format->status == kFormatRefused) {
            CloseFormat();
            return error_ = kAudioRefused;
        }
        stream_->Seek(0, kSeekStart);
    }
    if (!format_) {
        CloseFormat();
        return error_ = kAudioUnrecognised;
    }

    file_rate_ = format_->rate;
    file_channels_ = format_->channels;
    file_length_ = format_->length;
    file_bytes_ = format_->bytes_per_sample;
    file_byte_order_ = file_bytes_ == 1 ? 0 : format_->byte_order;
    error_ = kAudioOk;
    if (file_rate_ == 0) error_ = kAudioRateZero;
    if (file_channels_ > 2) error_ = format_number_ == kFormatLibrary ? kAudioUnknownLayout : kAudioTooManyChannels;
    if (file_channels_ == 0) error_ = kAudioNoChannels;
    if (file_bytes_ != 1 && file_bytes_ != 2) error_ = kAudioFormatFailed;
    if (output_channels_ > 2) error_ = kAudioTooManyChannels;
    open_error_ = error_;
    if (error_ != kAudioOk) return error_;  // stays open, but never reads nor converts

    if (output_rate_ != 0 && output_rate_ != file_rate_) {
        const uint32_t channels = output_channels_ != 0 ? output_channels_ : file_channels_;
        if (!converter_.Init(file_rate_, output_rate_, channels, output_byte_order_)) {
            error_ = open_error_ = kAudioTooManyChannels;
            return error_;
        }
        converted_length_ = converter_.ConvertLength(file_length_);
        if (settings_.converter == RateConverterKind::kResampler) {
            resampler_ = std::make_unique<CResampler>();
            if (!resampler_->Init(file_rate_, output_rate_, channels, settings_.dither)) {
                error_ = open_error_ = kAudioOutOfMemory;
                return error_;
            }
        }
    }
    return error_;
}

int CAudioSource::Create(const CAudioStream& stream, int format_number, uint32_t frames, uint32_t rate,
                         uint32_t channels, uint32_t bytes_per_sample, int byte_order) {
    CloseFormat();
    error_ = kAudioOk;
    file_rate_ = rate;
    file_channels_ = channels;
    file_bytes_ = bytes_per_sample;
    file_byte_order_ = bytes_per_sample == 1 ? 0 : byte_order;
    file_length_ = frames;
    // What the converter and the callers' buffers cannot take is refused before any file exists.
    if (rate == 0) return error_ = kAudioRateZero;
    if (channels > 2) return error_ = kAudioTooManyChannels;
    if (channels == 0) return error_ = kAudioNoChannels;
    if (bytes_per_sample != 1 && bytes_per_sample != 2) return error_ = kAudioCannotOpen;
    if (output_channels_ > 2) return error_ = kAudioTooManyChannels;

    if (output_rate_ != 0 && output_rate_ != rate) {
        if (!converter_.Init(output_rate_, rate, channels, byte_order)) return error_ = kAudioRateZero;
        converted_length_ = frames;
        file_length_ = converter_.ConvertLength(frames);
    }
    error_ = kAudioCannotOpen;
    stream_ = stream.Duplicate();
    if (!stream_) return error_;
    stream_->Open(1);
    if (stream_->error != kStreamOk) {
        stream_.reset();
        converter_ = CRateConverter();
        converted_length_ = 0;
        return error_;
    }
    auto format = CreateAudioFormat(format_number);
    if (!format) {
        CloseFormat();
        return error_ = kAudioUnrecognised;
    }
    format->SetParameterCallback(callback_);
    format->length = file_length_;
    format->rate = file_rate_;
    format->channels = file_channels_;
    format->bytes_per_sample = file_bytes_;
    format->byte_order = file_byte_order_;
    format->Create(stream_.get());
    if (format->status != kFormatOk) {
        format->Close();
        CloseFormat();
        return error_ = kAudioCannotOpen;
    }
    format_ = std::move(format);
    format_number_ = format_number;
    return error_ = kAudioOk;
}

int CAudioSource::Read(void* buffer, uint32_t frames) {
    if (!format_ || buffer == nullptr) return error_ = kAudioNotOpen;
    if (open_error_ != kAudioOk) return error_ = open_error_;
    error_ = kAudioOk;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t channels = GetOutputChannels();
    if (!Converting()) {
        ReadFileFrames(out, frames);
        if (file_byte_order_ != output_byte_order_) CSampleOps::SwapBytes16(out, size_t{channels} * frames);
        position_ += frames;
        return error_;
    }

    if (resampler_) {
        ReadResampled(out, frames);
        if (output_byte_order_ != 0) CSampleOps::SwapBytes16(out, size_t{channels} * frames);
        if (position_ > converted_length_) error_ = kAudioFormatFailed;
        return error_;
    }
    // The stream is converted as one piece however the reads cut it, in pieces that need at
    // most kInputChunk new input frames each, so that a file's rate cannot make a block's
    // temporary buffer grow without bound.
    const size_t frame_bytes = 2 * size_t{channels};
    const uint64_t per_piece = uint64_t{kInputChunk} * converter_.OutRate() / converter_.InRate();
    uint8_t* to = out;
    for (uint32_t left = frames; left > 0;) {
        const auto piece = static_cast<uint32_t>(std::clamp<uint64_t>(per_piece, 1, left));
        if (!ConvertPiece(to, piece)) return error_ = kAudioOutOfMemory;
        to += size_t{piece} * frame_bytes;
        left -= piece;
    }
    // Interpolation works on sample values: the blocks are converted least significant byte
    // first and take the output byte order only afterwards.
    if (output_byte_order_ != 0) CSampleOps::SwapBytes16(out, size_t{channels} * frames);
    // Past the converted length the last frame is only held: as without conversion, reading
    // past the end of the file is a failure.
    if (position_ > converted_length_) error_ = kAudioFormatFailed;
    return error_;
}

bool CAudioSource::ConvertPiece(uint8_t* out, uint32_t frames) {
    // The piece takes the input frames from the one at or before its first output frame up to
    // the one after its last (interpolation needs it), never past the file's end. The last two
    // frames read before are carried over at the start of block_, as the piece may start
    // between them. Frames that no output frame uses (a large step down in rate) are read
    // and dropped a bounded piece at a time. After a read error nothing more is read: the
    // frames already there are held.
    const size_t frame_bytes = 2 * size_t{GetOutputChannels()};
    if (!Grow(block_, 2 * frame_bytes + 4 * size_t{kInputChunk + 4})) return false;
    const uint64_t first_needed = std::min<uint64_t>(converter_.InputFrameAt(position_), file_length_);
    const uint64_t wanted_end = std::min<uint64_t>(converter_.InputFrameAt(position_ + frames - 1) + 2, file_length_);
    while (error_ == kAudioOk && input_read_ < first_needed) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(kInputChunk, first_needed - input_read_));
        KeepLastTwo(AppendInput(n, frame_bytes), frame_bytes);
    }
    const uint64_t count = error_ == kAudioOk && wanted_end > input_read_ ? wanted_end - input_read_ : 0;
    const uint32_t given = AppendInput(static_cast<uint32_t>(std::min<uint64_t>(count, kInputChunk + 4)), frame_bytes);
    converter_.ConvertRange(block_.data(), input_read_ - given, given, out, position_, frames);
    KeepLastTwo(given, frame_bytes);
    position_ += frames;
    return true;
}

void CAudioSource::ReadResampled(uint8_t* out, uint32_t frames) {
    const uint32_t channels = GetOutputChannels();
    const size_t frame_bytes = 2 * size_t{channels};
    // Only the converted length is delivered, however many frames the drained filter gives.
    const uint64_t left = converted_length_ > position_ ? converted_length_ - position_ : 0;
    const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(frames, left));
    const auto pull = [this, frame_bytes](int16_t* into, uint32_t max) -> uint32_t {
        // After a read error nothing more is read: the filter drains what it has.
        if (error_ != kAudioOk || input_read_ >= file_length_) return 0;
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(max, file_length_ - input_read_));
        auto* bytes = reinterpret_cast<uint8_t*>(into);
        // The file's frames need room for 4 bytes a frame whatever the channel count: stereo
        // frames are read straight into the filter's input, mono ones through block_. They
        // reach the filter as host-order samples.
        uint8_t* read_into = bytes;
        if (frame_bytes < 4) {
            if (!Grow(block_, 4 * size_t{n})) return 0;
            read_into = block_.data();
        }
        ReadFileFrames(read_into, n);
        if (file_byte_order_ != 0) CSampleOps::SwapBytes16(read_into, frame_bytes / 2 * n);
        if (read_into != bytes) std::memcpy(bytes, read_into, frame_bytes * n);
        input_read_ += n;
        return n;
    };
    const uint32_t made = resampler_->Produce(reinterpret_cast<int16_t*>(out), wanted, pull);
    // A filter that ends short of the converted length, and reads past it, hold the last frame.
    for (uint32_t k = made; k < frames; ++k) {
        if (k == 0) {
            std::memset(out, 0, frame_bytes);
        } else {
            std::memcpy(out + k * frame_bytes, out + (k - 1) * frame_bytes, frame_bytes);
        }
    }
    if (made < wanted && error_ == kAudioOk) error_ = kAudioFormatFailed;
    position_ += frames;
}

uint32_t CAudioSource::AppendInput(uint32_t n, size_t frame_bytes) {
    uint8_t* fresh = block_.data() + carried_frames_ * frame_bytes;
    if (n > 0) {
        ReadFileFrames(fresh, n);
        if (file_byte_order_ != 0) CSampleOps::SwapBytes16(fresh, frame_bytes / 2 * n);
    }
    input_read_ += n;
    return carried_frames_ + n;
}

void CAudioSource::KeepLastTwo(uint32_t frames, size_t frame_bytes) {
    carried_frames_ = std::min<uint32_t>(frames, 2);
    std::memmove(block_.data(), block_.data() + size_t{frames - carried_frames_} * frame_bytes,
                 carried_frames_ * frame_bytes);
}

void CAudioSource::ReadFileFrames(uint8_t* work, uint32_t n) {
    const uint32_t file_channels = file_channels_;
    const uint32_t channels = GetOutputChannels();
    format_->Read(work, n);
    if (format_->status != kFormatOk) error_ = kAudioFormatFailed;
    if (file_bytes_ == 1) CSampleOps::Widen8To16(work, size_t{file_channels} * n);
    if (channels == 2 && file_channels == 1) {
        CSampleOps::MonoToStereo16(work, n);
    } else if (channels == 1 && file_channels == 2) {
        CSampleOps::KeepLeft16(work, n);
    }
}

int CAudioSource::Write(void* buffer, uint32_t frames) {
    if (!format_ || buffer == nullptr) return error_ = kAudioNotOpen;
    if (open_error_ != kAudioOk) return error_ = open_error_;
    error_ = kAudioOk;
    auto* data = static_cast<uint8_t*>(buffer);
    const uint32_t file_channels = file_channels_;
    const uint32_t channels = GetOutputChannels();
    if (channels == 1 && file_channels == 2) {
        CSampleOps::MonoToStereo16(data, frames);
    } else if (channels == 2 && file_channels == 1) {
        CSampleOps::KeepLeft16(data, frames);
    }
    // The samples now have the file's channels, in the output byte order.
    int order = output_byte_order_;
    uint32_t m = frames;
    if (Converting()) {
        if (order != 0) CSampleOps::SwapBytes16(data, size_t{file_channels} * frames);
        order = 0;
        // This block's share of the file's frames; never more than the header announced.
        const uint64_t end = std::min<uint64_t>(converter_.FirstOutputAt(position_ + frames), file_length_);
        const uint64_t start = std::min<uint64_t>(converter_.FirstOutputAt(position_), file_length_);
        m = static_cast<uint32_t>(end - start);
        if (!Grow(block_, size_t{m} * file_channels * 2 + 4)) return error_ = kAudioOutOfMemory;
        converter_.ConvertRange(data, position_, frames, block_.data(), start, m);
        data = block_.data();
    }
    if (file_bytes_ == 1) {
        if (order != 0) CSampleOps::SwapBytes16(data, size_t{file_channels} * m);
        CSampleOps::Narrow16To8(data, size_t{file_channels} * m);
    } else if (order != file_byte_order_) {
        CSampleOps::SwapBytes16(data, size_t{file_channels} * m);
    }
    format_->Write(data, m);
    if (format_->status != kFormatOk) error_ = kAudioFormatFailed;
    position_ += frames;
    return error_;
}

}  // namespace vantrel::audio
