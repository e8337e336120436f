// Track-layout measurements of audio files through CAudioSource.
#include "layout/audio_file_probe.h"

#include "audio/audio_source.h"
#include "audio/disk_stream.h"

namespace vantrel::layout {

// Opens the file through a CAudioSource whose output is fixed at 44100 Hz stereo, then copies the
// file's own rate, channels, sample size, byte order and format name into the probe.
// converted_frames is the length after conversion to that output. When Open fails, only error is
// set and every other field keeps the probe's default.
AudioFileProbe ProbeAudioFile(const std::string& path, const RawAudioParameters& raw, bool take_raw) {
    audio::CAudioSource source;
    source.SetOutputRate(44100);
    source.SetOutputChannels(2);
    // Answers the raw-format question: returning 1 refuses it when take_raw is false; otherwise
    // the caller's raw parameters are written into p and 0 accepts them.
    source.SetParameterCallback([raw, take_raw](const std::string&, audio::CAudioParameters& p) {
        if (!take_raw) return 1;
        p.rate = static_cast<uint32_t>(raw.sample_rate);
        p.channels = static_cast<uint32_t>(raw.channels);
        p.bytes_per_sample = static_cast<uint32_t>(raw.bytes_per_sample);
        p.byte_order = raw.byte_order;
        return 0;
    });
    AudioFileProbe probe;
    probe.error = source.Open(audio::CDiskStream(path));
    if (probe.error != audio::kAudioOk) return probe;
    probe.sample_rate = static_cast<int32_t>(source.GetFileRate());
    probe.channels = static_cast<int16_t>(source.GetFileChannels());
    probe.bytes_per_sample = static_cast<int16_t>(source.GetFileBytesPerSample());
    probe.byte_order = static_cast<int16_t>(source.GetFileByteOrder());
    probe.format_name = source.GetFormatName();
    probe.converted_frames = source.GetLength();
    return probe;
}

AudioProber AudioFileProber() {
    // The returned prober leaves take_raw at its default, so the raw question is always answered
    // with the given parameters.
    return [](const std::string& path, const RawAudioParameters& raw) { return ProbeAudioFile(path, raw); };
}

}  // namespace vantrel::layout
