// vantrel-cli audio: what an audio file holds (info), and the file as CD audio in a WAVE
// file (convert). Files that no format recognises are read as raw samples with the
// parameters given by --rate, --channels, --bits and --big-endian (CD audio by default).
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/disk_stream.h"
#include "cli/command.h"

namespace vantrel::cli {

namespace {

using audio::CAudioParameters;
using audio::CAudioSource;
using audio::CDiskStream;

constexpr uint32_t kCDRate = 44100;
constexpr uint32_t kBlockFrames = 44100;  // one second per read

struct AudioOptions {
    std::string file;
    std::string output;
    CAudioParameters raw;
};

bool ParseNumber(const std::string& text, uint32_t& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// Returns an error message, empty on success.
std::string ParseOptions(const CommandArgs& args, size_t first, bool wants_output, AudioOptions& options) {
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        uint32_t number = 0;
        if (arg == "--big-endian") {
            options.raw.byte_order = 1;
        } else if (arg == "--rate" || arg == "--channels" || arg == "--bits") {
            if (!has_value || !ParseNumber(args[i + 1], number)) return arg + " needs a number";
            ++i;
            if (arg == "--rate") {
                options.raw.rate = number;
            } else if (arg == "--channels") {
                options.raw.channels = number;
            } else {
                // Whole bytes only; anything else is left for the raw format to refuse.
                options.raw.bytes_per_sample = number % 8 == 0 ? number / 8 : 0;
            }
        } else if (arg == "-o" && wants_output) {
            if (!has_value) return "-o needs a file name";
            options.output = args[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else if (options.file.empty()) {
            options.file = arg;
        } else {
            return "unexpected argument '" + arg + "'";
        }
    }
    if (options.file.empty()) return "no audio file given";
    if (wants_output && options.output.empty()) return "no output file given (-o OUT.wav)";
    return {};
}

std::string CDTime(uint64_t frames, uint32_t rate) {
    const uint64_t sectors = rate == 0 ? 0 : frames * 75 / rate;
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu",
                  static_cast<unsigned long long>(sectors / 75 / 60),
                  static_cast<unsigned long long>(sectors / 75 % 60),
                  static_cast<unsigned long long>(sectors % 75));
    return text;
}

std::string SourceError(const std::string& file, const CAudioSource& source) {
    std::string message = file + ": error " + std::to_string(source.GetError()) + ", " +
                          audio::AudioSourceErrorText(source.GetError());
    if (source.GetFormatNumber() != audio::kFormatNone) message += " (" + source.GetFormatName() + ")";
    return message;
}

void OpenSource(CAudioSource& source, const AudioOptions& options) {
    const CAudioParameters raw = options.raw;
    source.SetParameterCallback([raw](const std::string&, CAudioParameters& parameters) {
        parameters = raw;
        return 0;
    });
    source.Open(CDiskStream(options.file));
}

int RunInfo(const AudioOptions& options) {
    CAudioSource source;
    OpenSource(source, options);
    if (source.GetError() != audio::kAudioOk) return Fail(SourceError(options.file, source));
    const uint32_t rate = source.GetFileRate();
    const uint32_t length = source.GetFileLength();
    std::printf("format: %s (%d)\n", source.GetFormatName().c_str(), source.GetFormatNumber());
    std::printf("rate: %u Hz\n", rate);
    std::printf("channels: %u\n", source.GetFileChannels());
    std::printf("bits: %u\n", source.GetFileBytesPerSample() * 8);
    std::printf("byte order: %d (%s)\n", source.GetFileByteOrder(),
                source.GetFileByteOrder() == 0 ? "least significant byte first" : "most significant byte first");
    std::printf("length: %u frames, %s\n", length, CDTime(length, rate).c_str());
    return 0;
}

int RunConvert(const AudioOptions& options) {
    CAudioSource source;
    source.SetOutputRate(kCDRate);
    source.SetOutputChannels(2);
    source.SetOutputByteOrder(0);
    OpenSource(source, options);
    if (source.GetError() != audio::kAudioOk) return Fail(SourceError(options.file, source));
    const uint32_t frames = source.GetLength();

    CAudioSource target;
    target.Create(CDiskStream(options.output), audio::kFormatWave, frames, kCDRate, 2, 2, 0);
    if (target.GetError() != audio::kAudioOk) return Fail(SourceError(options.output, target));

    std::vector<uint8_t> block(4 * size_t{kBlockFrames});
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        if (source.Read(block.data(), n) != audio::kAudioOk) return Fail(SourceError(options.file, source));
        if (target.Write(block.data(), n) != audio::kAudioOk) return Fail(SourceError(options.output, target));
        done += n;
    }
    target.Close();
    if (target.GetError() != audio::kAudioOk) return Fail(SourceError(options.output, target));
    std::printf("%s: %u frames of CD audio, %s\n", options.output.c_str(), frames, CDTime(frames, kCDRate).c_str());
    return 0;
}

int RunAudio(const CommandArgs& args) {
    if (args.empty()) return Fail("audio: info FILE | convert FILE -o OUT.wav", 2);
    const std::string& action = args[0];
    if (action != "info" && action != "convert") return Fail("audio: unknown action '" + action + "'", 2);
    AudioOptions options;
    const std::string problem = ParseOptions(args, 1, action == "convert", options);
    if (!problem.empty()) return Fail("audio " + action + ": " + problem, 2);
    return action == "info" ? RunInfo(options) : RunConvert(options);
}

CommandRegistration reg{{"audio",
                         "info FILE | convert FILE -o OUT.wav  [--rate N --channels N --bits N --big-endian]",
                         "shows an audio file's format; converts it to CD audio in a WAVE file", &RunAudio}};

}  // namespace
}  // namespace vantrel::cli
