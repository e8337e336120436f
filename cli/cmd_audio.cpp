// vantrel-cli audio: what an audio file holds (info), and the file as CD audio in a WAVE
// file (convert). Besides the design's formats it reads what libsndfile reads (24-bit and
// float WAVE, FLAC, Ogg Vorbis, Opus, MP3...), mixed to stereo and reduced to 16 bits with
// dither. A file that no format recognises is refused, unless --raw says it holds raw
// samples, read with the parameters given by --rate, --channels, --bits and --big-endian (CD
// audio by default).
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_source.h"
#include "audio/frame_copy.h"
#include "audio/disk_stream.h"
#include "cli/command.h"
#include "cli/command_line.h"
#include "platform/output_files.h"

namespace vantrel::cli {

namespace {

using audio::CAudioParameters;
using audio::CAudioSource;
using audio::CDiskStream;

// The rate RunConvert asks the source for and the rate written into the WAVE file and used for the
// printed length.
constexpr uint32_t kCDRate = 44100;
// The block size CopyFrames moves per step, counted in output frames.
constexpr uint32_t kBlockFrames = 44100;  // one second per read

// Filled by ParseOptions; raw is handed to the source only when take_raw is set.
struct AudioOptions {
    std::string file;
    std::string output;
    CAudioParameters raw;
    bool take_raw = false;  // --raw: the answer to the raw format's parameter question
    bool classic = false;   // --classic-converter
    bool no_dither = false;  // --no-dither
};

constexpr const char* kUsage = "info FILE | convert FILE -o OUT.wav [--no-dither] [--classic-converter] [--raw [--rate N --channels N --bits N --big-endian]]";
constexpr const char* kRawNote =
    "Reads WAVE (also 24-bit, float and extensible), AIFF, FLAC, Ogg Vorbis, Opus, MP3 and the\n"
    "Amiga and studio formats; more than 2 channels are mixed to stereo, deeper samples reduced to\n"
    "16 bits with dither. [Audio] in the settings file: dither = off, converter = classic.\n"
    "A file no format recognises is refused; with --raw it is read as raw samples: CD audio (44100 Hz,\n"
    "2 channels, 16 bits, least significant byte first) unless --rate, --channels, --bits and\n"
    "--big-endian say otherwise. Lengths are shown as minutes:seconds:frames (75 frames a second).";
constexpr CommandSyntax kSyntax{"audio", kUsage, "shows an audio file's format; converts it to CD audio in a WAVE file",
                                "Each action has its own help: vantrel-cli audio ACTION --help."};
constexpr CommandSyntax kInfoSyntax{"audio info", "FILE [--raw [--rate N --channels N --bits N --big-endian]]",
                                    "shows an audio file's format, parameters and length", kRawNote};
constexpr CommandSyntax kConvertSyntax{"audio convert", "FILE -o OUT.wav [--no-dither] [--classic-converter] [--raw [--rate N --channels N --bits N --big-endian]]",
                                       "converts an audio file to CD audio in a WAVE file", kRawNote};

// Reads the options and the file of info (or of convert, which also takes -o); the exit code
// when the command ends here.
std::optional<int> ParseOptions(const CommandArgs& args, bool convert, AudioOptions& options) {
    // Makes a handler that stores the parsed number into target by reference; the bounds 0 and
    // kMost passed with each Number option are the uint32_t range the cast stores into.
    const auto number = [](uint32_t& target) {
        return [&target](int64_t n) {
            target = static_cast<uint32_t>(n);
            return std::string();
        };
    };
    constexpr int64_t kMost = std::numeric_limits<uint32_t>::max();
    std::vector<Option> table = {
        Flag("--raw", "reads a file no format recognises as raw samples", options.take_raw),
        Number("--rate", "N", "samples a second of a raw file", number(options.raw.rate), 0, kMost),
        Number("--channels", "N", "channels of a raw file", number(options.raw.channels), 0, kMost),
        Number("--bits", "N", "bits a sample of a raw file", [&options](int64_t n) {
            // Whole bytes only; anything else is left for the raw format to refuse.
            options.raw.bytes_per_sample = n % 8 == 0 ? static_cast<uint32_t>(n / 8) : 0;
            // An empty string tells the parser the value was taken: --bits 24 stores 3 bytes,
            // --bits 12 stores 0.
            return std::string();
        }, 0, kMost),
        Flag("--big-endian", "a raw file holds its samples most significant byte first",
             [&options] { options.raw.byte_order = 1; }),
    };
    // Only convert takes these; the info table leaves them out.
    if (convert) {
        table.push_back(Text("-o", "OUT.wav", "the WAVE file to write", options.output));
        table.push_back(Flag("--no-dither", "rounds to 16 bits without dither (deeper samples, rate changes)", options.no_dither));
        table.push_back(Flag("--classic-converter", "changes the rate with the classic converter, without a filter",
                             options.classic));
    }
    std::vector<std::string> files;
    const std::string action = convert ? "audio convert" : "audio info";
    // A value from ParseCommandLine ends the command with that exit code; the plain arguments are
    // collected in files.
    if (const auto end = ParseCommandLine(convert ? kConvertSyntax : kInfoSyntax, table, args, files)) return *end;
    // Exactly one file: extra arguments and a missing file both give exit code 2, extra arguments
    // checked first.
    if (files.size() > 1) return Fail(action + ": unexpected argument '" + files[1] + "'", 2);
    if (files.empty()) return Fail(action + ": no audio file given", 2);
    options.file = files[0];
    if (convert && options.output.empty()) return Fail(action + ": no output file given (-o OUT.wav)", 2);
    return std::nullopt;
}

std::string CDTime(uint64_t frames, uint32_t rate) {
    // frames * 75 / rate gives the length in 1/75-second sectors, then split into minutes, seconds
    // and sectors: 44100 frames at 44100 Hz give 75 sectors, shown as 00:01:00. A rate of 0 shows
    // 00:00:00; frames come from 32-bit lengths, so the 64-bit product cannot overflow.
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
    // The format name is added only once a format has been recognised.
    if (source.GetFormatNumber() != audio::kFormatNone) message += " (" + source.GetFormatName() + ")";
    if (source.GetError() == audio::kAudioRefused) {
        // A refused file replaces the whole message with the hint to use --raw.
        message = file + ": unrecognized audio file format; --raw reads it as raw samples";
    }
    return message;
}

void OpenSource(CAudioSource& source, const AudioOptions& options) {
    const CAudioParameters raw = options.raw;
    const bool take_raw = options.take_raw;
    // The raw parameters and flag are copied into the callback, so it does not depend on options
    // outliving the source. Without --raw it answers 1 and leaves parameters unchanged; with it,
    // it fills in the --rate, --channels, --bits and --big-endian values and answers 0. The
    // callback is set before Open, which is where the source can ask it.
    source.SetParameterCallback([raw, take_raw](const std::string&, CAudioParameters& parameters) {
        if (!take_raw) return 1;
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
    std::printf("encoding: %s\n", source.GetEncoding().c_str());
    std::printf("rate: %u Hz\n", rate);
    // The stored count differs when the source mixed the file's channels down to stereo, and both
    // counts are then shown.
    if (source.GetStoredChannels() != source.GetFileChannels()) {
        std::printf("channels: %u, mixed to %u\n", source.GetStoredChannels(), source.GetFileChannels());
    } else {
        std::printf("channels: %u\n", source.GetFileChannels());
    }
    std::printf("bits: %u%s\n", source.GetFileBytesPerSample() * 8,
                source.GetFormatNumber() == audio::kFormatLibrary ? " as read" : "");
    std::printf("byte order: %d (%s)\n", source.GetFileByteOrder(),
                source.GetFileByteOrder() == 0 ? "least significant byte first" : "most significant byte first");
    std::printf("length: %u frames, %s (minutes:seconds:frames)\n", length, CDTime(length, rate).c_str());
    return 0;
}

int RunConvert(const AudioOptions& options) {
    CAudioSource source;
    // The output form (44100 Hz, stereo, least significant byte first, dither and converter
    // choice) is set before OpenSource.
    source.SetOutputRate(kCDRate);
    source.SetOutputChannels(2);
    source.SetOutputByteOrder(0);
    if (options.no_dither) source.SetDither(false);
    if (options.classic) source.SetConverter(audio::RateConverterKind::kClassic);
    OpenSource(source, options);
    if (source.GetError() != audio::kAudioOk) return Fail(SourceError(options.file, source));
    // The length after conversion, used below as frames at kCDRate for the WAVE header and the
    // printed time.
    const uint32_t frames = source.GetLength();

    // Through a staged file: a failed convert leaves no partial output, and the input is never
    // the output.
    platform::OutputFiles outputs;
    std::string error;
    // The input is passed along so the staged output can be checked against it; written is the
    // staged path, empty on failure with error set.
    const auto written = outputs.Add(options.output, {options.file}, error);
    if (!written) return Fail("audio convert: " + error);
    CAudioSource target;
    // A WAVE file of frames CD-audio frames, stereo at kCDRate, byte order 0, matching what the
    // source was told to deliver.
    target.Create(CDiskStream(written->string()), audio::kFormatWave, frames, kCDRate, 2, 2, 0);
    if (target.GetError() != audio::kAudioOk) return Fail(SourceError(options.output, target));

    const audio::FrameCopyResult copied = audio::CopyFrames(source, target, frames, kBlockFrames);
    // Read and write errors are reported separately so each message names the file at fault.
    if (copied.read_error != audio::kAudioOk) return Fail(SourceError(options.file, source));
    if (copied.write_error != audio::kAudioOk) return Fail(SourceError(options.output, target));
    // Closing can still set an error, checked before Commit; any return before Commit leaves no
    // output file.
    target.Close();
    if (target.GetError() != audio::kAudioOk) return Fail(SourceError(options.output, target));
    if (!outputs.Commit(error)) return Fail("audio convert: " + error);
    std::printf("%s: %u frames of CD audio, %s\n", options.output.c_str(), frames, CDTime(frames, kCDRate).c_str());
    return 0;
}

int RunAudio(const CommandArgs& args) {
    // Options given before the action are answered here; with none left and no action the short
    // usage is printed with exit code 2.
    if (const auto end = AnswerOptionBeforeAction(kSyntax, args)) return *end;
    if (args.empty()) return Fail("audio: info FILE | convert FILE -o OUT.wav", 2);
    const std::string& action = args[0];
    if (action != "info" && action != "convert") return Fail("audio: unknown action '" + action + "'", 2);
    AudioOptions options;
    // The options after the action are parsed; only convert accepts -o and the conversion flags.
    if (const auto end = ParseOptions(CommandArgs(args.begin() + 1, args.end()), action == "convert", options))
        return *end;
    return action == "info" ? RunInfo(options) : RunConvert(options);
}

// Registers the command with its syntax and handler when the program starts.
CommandRegistration reg{{kSyntax, &RunAudio}};

}  // namespace
}  // namespace vantrel::cli
