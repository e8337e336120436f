// Audio files read through libsndfile, over the audio byte streams.
#include "audio/library_format.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <limits>

namespace vantrel::audio {

namespace {

constexpr sf_count_t kChunkFrames = 4096;

// The library reads the byte stream through these; it asks for more than the stream holds
// at the end, which the stream itself would count as an error.
struct StreamIo {
    CAudioStream* stream = nullptr;
    int64_t length = 0;
    int64_t position = 0;
};

sf_count_t IoLength(void* user) { return static_cast<StreamIo*>(user)->length; }

sf_count_t IoSeek(sf_count_t offset, int whence, void* user) {
    auto& io = *static_cast<StreamIo*>(user);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? io.position : io.length;
    const int64_t target = base + offset;
    if (target < 0) return -1;
    io.stream->Seek(target, kSeekStart);
    if (io.stream->error != kStreamOk) return -1;
    io.position = target;
    return target;
}

sf_count_t IoRead(void* buffer, sf_count_t count, void* user) {
    auto& io = *static_cast<StreamIo*>(user);
    const int64_t bytes = std::clamp<int64_t>(io.length - io.position, 0, count);
    if (bytes == 0) return 0;
    io.stream->Read(buffer, static_cast<size_t>(bytes));
    if (io.stream->error != kStreamOk) return 0;
    io.position += bytes;
    return bytes;
}

sf_count_t IoWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t IoTell(void* user) { return static_cast<StreamIo*>(user)->position; }

std::string FormatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "";
    return info.name;
}

// An MPEG audio stream has no header of its own; the library takes any bytes that begin like
// one of its frames. Such a stream counts only behind an ID3 tag or in a file named as MPEG
// audio, so that raw samples that happen to begin that way stay raw samples.
bool TakesAsMpeg(CAudioStream& stream, const std::string& name) {
    std::string extension = name.substr(std::min(name.size(), name.rfind('.')));
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    if (extension == ".mp3" || extension == ".mp2" || extension == ".mp1" || extension == ".mpa" || extension == ".mpga")
        return true;
    char tag[3] = {};
    stream.Seek(0, kSeekStart);
    stream.Read(tag, sizeof tag);
    const bool tagged = stream.error == kStreamOk && std::memcmp(tag, "ID3", 3) == 0;
    stream.error = kStreamOk;
    return tagged;
}

// Encodings of at most 16 bits: their samples reach 16 bits unchanged.
bool AtMost16Bits(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16:
        case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: case SF_FORMAT_IMA_ADPCM: case SF_FORMAT_MS_ADPCM:
        case SF_FORMAT_GSM610: case SF_FORMAT_VOX_ADPCM: case SF_FORMAT_G721_32: case SF_FORMAT_G723_24:
        case SF_FORMAT_G723_40: case SF_FORMAT_DWVW_12: case SF_FORMAT_DWVW_16: case SF_FORMAT_DPCM_8:
        case SF_FORMAT_DPCM_16: case SF_FORMAT_ALAC_16:
            return true;
        default:
            return false;
    }
}

// Encodings whose samples are not integers: floating point and the lossy codecs.
bool FloatingSamples(int subtype) {
    switch (subtype) {
        case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I: case SF_FORMAT_MPEG_LAYER_II: case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

Speaker ToSpeaker(int position) {
    switch (position) {
        case SF_CHANNEL_MAP_LEFT: case SF_CHANNEL_MAP_FRONT_LEFT: return Speaker::kFrontLeft;
        case SF_CHANNEL_MAP_RIGHT: case SF_CHANNEL_MAP_FRONT_RIGHT: return Speaker::kFrontRight;
        case SF_CHANNEL_MAP_CENTER: case SF_CHANNEL_MAP_FRONT_CENTER: return Speaker::kFrontCenter;
        case SF_CHANNEL_MAP_LFE: return Speaker::kLowFrequency;
        case SF_CHANNEL_MAP_REAR_LEFT: return Speaker::kBackLeft;
        case SF_CHANNEL_MAP_REAR_RIGHT: return Speaker::kBackRight;
        case SF_CHANNEL_MAP_REAR_CENTER: return Speaker::kBackCenter;
        case SF_CHANNEL_MAP_SIDE_LEFT: return Speaker::kSideLeft;
        case SF_CHANNEL_MAP_SIDE_RIGHT: return Speaker::kSideRight;
        default: return Speaker::kOther;
    }
}

// The positions of the channels: those the file names, else those its format defines for
// the count; empty when neither says.
std::vector<Speaker> Layout(SNDFILE* file, int format, int channels) {
    std::vector<int> map(static_cast<size_t>(channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
        std::vector<Speaker> layout;
        for (const int position : map) layout.push_back(ToSpeaker(position));
        return layout;
    }
    const int major = format & SF_FORMAT_TYPEMASK;
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (major == SF_FORMAT_FLAC) return CDownmix::XiphLayout(channels, false);
    if (major == SF_FORMAT_OGG && (subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS))
        return CDownmix::XiphLayout(channels, true);
    return {};
}

}  // namespace

struct CLibraryFormat::File {
    StreamIo io;
    SF_VIRTUAL_IO calls{IoLength, IoSeek, IoRead, IoWrite, IoTell};
    SF_INFO info{};
    SNDFILE* handle = nullptr;
    ~File() {
        if (handle != nullptr) sf_close(handle);
    }
};

CLibraryFormat::CLibraryFormat() = default;
CLibraryFormat::~CLibraryFormat() = default;

void CLibraryFormat::Open(CAudioStream* stream) {
    Close();
    status = kFormatRejected;
    // A stream without a name is the audio of a CD track: raw samples, never a file.
    if (stream == nullptr || stream->GetName().empty()) return;
    auto file = std::make_unique<File>();
    file->io.stream = stream;
    file->io.length = stream->GetLength();
    file->io.position = stream->GetPosition();
    if (stream->error != kStreamOk || file->io.length <= 0) return;
    file->handle = sf_open_virtual(&file->calls, SFM_READ, &file->info, &file->io);
    if (file->handle == nullptr) return;
    const SF_INFO& info = file->info;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        if (!TakesAsMpeg(*stream, stream->GetName())) return;
        stream->Seek(file->io.position, kSeekStart);  // where the library left it
    }
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames <= 0 ||
        info.frames > std::numeric_limits<uint32_t>::max()) {
        return;
    }
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    name_ = FormatName(info.format & SF_FORMAT_TYPEMASK);
    encoding_ = FormatName(subtype);
    stored_channels_ = static_cast<uint32_t>(info.channels);
    rate = static_cast<uint32_t>(info.samplerate);
    length = static_cast<uint32_t>(info.frames);
    bytes_per_sample = 2;
    byte_order = std::endian::native == std::endian::big ? 1 : 0;
    channels = stored_channels_;
    if (info.channels > 2) {
        downmix_ = CDownmix::ForLayout(Layout(file->handle, info.format, info.channels));
        // An unknown layout keeps the real count, which the source refuses with its reason.
        if (downmix_) channels = 2;
    }
    if (downmix_ || FloatingSamples(subtype)) {
        path_ = Path::kFloat;
    } else if (AtMost16Bits(subtype)) {
        path_ = Path::kShort;
    } else {
        path_ = Path::kDeepInteger;
    }
    if (path_ != Path::kShort) reducer_.emplace(dither_);
    file_ = std::move(file);
    stream_ = stream;
    status = kFormatOk;
}

void CLibraryFormat::Close() {
    file_.reset();
    downmix_.reset();
    reducer_.reset();
    stream_ = nullptr;
}

void CLibraryFormat::Read(void* buffer, uint32_t frames) {
    if (!file_ || channels > 2) {
        status = kFormatIoError;
        return;
    }
    status = kFormatOk;
    auto* out = static_cast<int16_t*>(buffer);
    const int stored = file_->info.channels;
    for (uint32_t done = 0; done < frames;) {
        const sf_count_t want = std::min<sf_count_t>(kChunkFrames, frames - done);
        sf_count_t got = 0;
        int16_t* to = out + size_t{done} * channels;
        switch (path_) {
            case Path::kShort:
                got = sf_readf_short(file_->handle, to, want);
                break;
            case Path::kDeepInteger: {
                integers_.resize(static_cast<size_t>(want) * stored);
                got = sf_readf_int(file_->handle, integers_.data(), want);
                for (size_t i = 0; i < static_cast<size_t>(got) * stored; ++i) {
                    to[i] = reducer_->Reduce(integers_[i] * (1.0 / 65536.0));
                }
                break;
            }
            case Path::kFloat: {
                floats_.resize(static_cast<size_t>(want) * stored);
                got = sf_readf_float(file_->handle, floats_.data(), want);
                for (sf_count_t f = 0; f < got; ++f) {
                    const float* frame = floats_.data() + f * stored;
                    if (downmix_) {
                        double left = 0, right = 0;
                        downmix_->Mix(frame, left, right);
                        to[2 * f] = reducer_->Reduce(left * 32768.0);
                        to[2 * f + 1] = reducer_->Reduce(right * 32768.0);
                    } else {
                        for (int c = 0; c < stored; ++c) to[f * stored + c] = reducer_->Reduce(frame[c] * 32768.0);
                    }
                }
                break;
            }
        }
        done += static_cast<uint32_t>(got);
        if (got < want) {
            // A damaged or short stream: the read fails, and no stale samples are left behind.
            std::memset(out + size_t{done} * channels, 0, size_t{frames - done} * channels * 2);
            status = kFormatIoError;
            return;
        }
    }
}

}  // namespace vantrel::audio
