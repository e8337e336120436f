// The converting audio source: detection outcomes, the read pipeline (width, channels,
// byte order, rate), refusal of sources it cannot convert, OpenLike, and creating files.
#include "audio/audio_source.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/disk_stream.h"
#include "audio/samplitude_format.h"
#include "audio_test_util.h"

namespace vantrel::audio {
namespace {

using namespace vantrel::audio::testing;

Bytes ReadAll(CAudioSource& source, uint32_t frames) {
    Bytes out(4 * size_t{frames}, 0xEE);
    EXPECT_EQ(source.Read(out.data(), frames), kAudioOk);
    out.resize(2 * size_t{source.GetOutputChannels()} * frames);
    return out;
}

class AudioSourceTest : public ::testing::Test {
protected:
    std::string Put(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_ / name;
        WriteFile(path, bytes);
        return path;
    }
    TempDir dir_;
};

TEST_F(AudioSourceTest, CDAudioWavePassesThroughUnchanged) {
    const Bytes data = Samples16LE({1, -2, 300, -400, 32767, -32768});
    const std::string path = Put("cd.wav", WaveFile(WaveFmt(1, 2, 44100, 16), data));
    CAudioSource source;
    source.SetOutputRate(44100);
    source.SetOutputChannels(2);
    source.SetOutputByteOrder(0);
    ASSERT_EQ(source.Open(CDiskStream(path)), kAudioOk);
    EXPECT_EQ(source.GetFormatNumber(), kFormatWave);
    EXPECT_EQ(source.GetFormatName(), "Wave");
    EXPECT_EQ(source.GetLength(), 3u);
    EXPECT_EQ(ReadAll(source, 3), data);
}

TEST_F(AudioSourceTest, ReadPipelineConvertsWidthChannelsAndByteOrder) {
    struct PipelineCase {
        const char* name;
        Bytes file;
        uint32_t channels;
        int byte_order;
        std::vector<int16_t> expected;  // as numbers; checked in the asked byte order
    };
    // 8-bit WAVE bytes are unsigned: 0x80 is 0, 0x00 is -128, 0xFF is 127.
    const Bytes mono8 = WaveFile(WaveFmt(1, 1, 44100, 8), Bytes{0x80, 0x00, 0xFF});
    const Bytes stereo16 = WaveFile(WaveFmt(1, 2, 44100, 16), Samples16LE({10, 20, -30, 40}));
    const std::vector<PipelineCase> cases = {
        {"8-bit mono as stereo", mono8, 2, 0, {0, 0, -32768, -32768, 32512, 32512}},
        {"8-bit mono as mono", mono8, 0, 0, {0, -32768, 32512}},
        {"stereo keeps left", stereo16, 1, 0, {10, -30}},
        {"byte order 1", stereo16, 0, 1, {10, 20, -30, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Put("p.wav", c.file);
        CAudioSource source;
        source.SetOutputChannels(c.channels);
        source.SetOutputByteOrder(c.byte_order);
        ASSERT_EQ(source.Open(CDiskStream(path)), kAudioOk);
        Bytes out = ReadAll(source, static_cast<uint32_t>(c.expected.size() / source.GetOutputChannels()));
        if (c.byte_order == 1) {
            for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
        }
        EXPECT_EQ(ToSamples16LE(out), c.expected);
    }
}

TEST_F(AudioSourceTest, UpsamplingInterpolatesValuesNotSwappedBytes) {
    // Interpolating the swapped bytes of 0 and 0x0102 would give garbage, not 0x0081.
    const Bytes data = Samples16LE({0, 0x0102, 0x0204});
    for (int order : {0, 1}) {
        SCOPED_TRACE(order);
        const std::string path = Put("up.wav", WaveFile(WaveFmt(1, 1, 22050, 16), data));
        CAudioSource source;
        source.SetOutputRate(44100);
        source.SetOutputByteOrder(order);
        ASSERT_EQ(source.Open(CDiskStream(path)), kAudioOk);
        EXPECT_EQ(source.GetLength(), 6u);
        Bytes out = ReadAll(source, 6);
        if (order == 1) {
            for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
        }
        EXPECT_EQ(ToSamples16LE(out), (std::vector<int16_t>{0, 0x81, 0x102, 0x183, 0x204, 0x204}));
    }
}

TEST_F(AudioSourceTest, BlockwiseReadsFillEveryFrameAndConsumeTheWholeInput) {
    // 8 000 Hz read at 44 100 Hz one sector (588 frames) at a time: each block is full, and
    // over the whole file the blocks' input shares add up to exactly the file.
    std::vector<int16_t> ramp(8000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i + 1);
    const std::string path = Put("ramp.wav", WaveFile(WaveFmt(1, 1, 8000, 16), Samples16LE(ramp)));
    CAudioSource source;
    source.SetOutputRate(44100);
    source.SetOutputChannels(2);
    ASSERT_EQ(source.Open(CDiskStream(path)), kAudioOk);
    ASSERT_EQ(source.GetLength(), 44100u);
    std::vector<int16_t> all;
    for (uint32_t done = 0; done < 44100;) {
        const uint32_t n = std::min<uint32_t>(588, 44100 - done);
        const Bytes block = ReadAll(source, n);
        const auto samples = ToSamples16LE(block);
        all.insert(all.end(), samples.begin(), samples.end());
        done += n;
    }
    ASSERT_EQ(all.size(), 88200u);
    for (int16_t s : all) ASSERT_GT(s, 0);  // no stale or unset frame
    EXPECT_EQ(all[all.size() - 2], 8000);    // the file's last frame is reached
    Bytes past(4);
    EXPECT_EQ(source.Read(past.data(), 1), kAudioFormatFailed);  // beyond the converted length
    for (size_t i = 2; i < all.size(); i += 2) ASSERT_GE(all[i], all[i - 2]);
    // One frame per read, fewer input frames than the rate ratio: still every frame.
    CAudioSource single;
    single.SetOutputRate(44100);
    ASSERT_EQ(single.Open(CDiskStream(path)), kAudioOk);
    int16_t previous = 0;
    for (int k = 0; k < 100; ++k) {
        const auto s = ToSamples16LE(ReadAll(single, 1));
        ASSERT_GE(s[0], previous);
        ASSERT_GT(s[0], 0);
        previous = s[0];
    }
}

TEST_F(AudioSourceTest, HighInputRatesHoldTheRightFramesInBoundedPieces) {
    // Raw 8-bit mono whose byte i is (i >> 10) & 0x7F, read at 44 100 Hz: output frame k must
    // hold input frame floor(k × rate ÷ 44 100), also when one output frame skips more
    // input frames than the source holds at once.
    Bytes file(400000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>((i >> 10) & 0x7F);
    const std::string path = Put("fast.raw", file);
    for (const uint32_t rate : {1000000u, 4000000000u}) {
        SCOPED_TRACE(rate);
        CAudioSource source;
        source.SetOutputRate(44100);
        source.SetOutputChannels(1);
        source.SetParameterCallback([rate](const std::string&, CAudioParameters& p) {
            p = CAudioParameters{rate, 1, 1, 0};
            return 0;
        });
        ASSERT_EQ(source.Open(CDiskStream(path)), kAudioOk);
        const uint32_t frames = source.GetLength();
        ASSERT_EQ(frames, uint64_t{400000} * 44100 / rate);
        const auto samples = ToSamples16LE(ReadAll(source, frames));
        for (uint32_t k = 0; k < frames; ++k) {
            const uint64_t i = uint64_t{k} * rate / 44100;
            ASSERT_EQ(samples[k], static_cast<int16_t>(file[i] * 256)) << "frame " << k;
        }
    }
    // A header announcing 4 000 000 000 Hz and 2^32 - 1 frames over 16 bytes of samples: the
    // read fails at the end of the file instead of reserving gigabytes for one block.
    Bytes studio16(3690, 0);
    studio16[0] = 'K'; studio16[1] = 'W'; studio16[2] = 'K'; studio16[3] = '3';
    platform::StoreBE32(&studio16[4], 4000000000u);
    platform::StoreBE32(&studio16[34], 0xFFFFFFFFu);
    studio16.resize(3690 + 16, 0x22);
    CAudioSource lying;
    lying.SetOutputRate(44100);
    ASSERT_EQ(lying.Open(CDiskStream(Put("lying.s16", studio16))), kAudioOk);
    std::vector<uint8_t> buffer(4 * 588);
    EXPECT_EQ(lying.Read(buffer.data(), 588), kAudioFormatFailed);
}

TEST_F(AudioSourceTest, UnrecognisedAndRefusedFiles) {
    CAudioSource source;
    EXPECT_EQ(source.Open(CDiskStream(Put("empty.wav", {}))), kAudioUnrecognised);
    EXPECT_EQ(source.GetFormatNumber(), kFormatNone);
    EXPECT_EQ(source.GetFormatName(), "None");
    EXPECT_EQ(source.Open(CDiskStream(dir_ / "missing.wav")), kAudioCannotOpen);

    // Cancelling the raw question ends detection: no format after it is tried.
    int asked = 0;
    std::string asked_about;
    source.SetParameterCallback([&](const std::string& name, CAudioParameters&) {
        ++asked;
        asked_about = name;
        return 1;
    });
    const std::string path = Put("noise.bin", Bytes(100, 0x11));
    EXPECT_EQ(source.Open(CDiskStream(path)), kAudioRefused);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(asked_about, path);
    EXPECT_EQ(source.GetFormatNumber(), kFormatNone);

    // Raw answers with a width other than 1 or 2 bytes are not taken.
    source.SetParameterCallback([](const std::string&, CAudioParameters& p) {
        p.bytes_per_sample = 3;
        return 0;
    });
    EXPECT_EQ(source.Open(CDiskStream(path)), kAudioUnrecognised);
}

TEST_F(AudioSourceTest, SourcesWithUnusableParametersNeverReadNorConvert) {
    struct RefusedCase {
        const char* name;
        Bytes file;
        int error;
        int format;
    };
    Bytes studio16_rate0(3690, 0);
    studio16_rate0[0] = 'K'; studio16_rate0[1] = 'W'; studio16_rate0[2] = 'K'; studio16_rate0[3] = '3';
    studio16_rate0[37] = 8;  // 8 frames
    studio16_rate0.resize(3690 + 16, 0x22);
    const std::vector<RefusedCase> cases = {
        {"3 channels", WaveFile(WaveFmt(1, 3, 44100, 16), Bytes(600, 0x33)), kAudioTooManyChannels, kFormatWave},
        {"rate 0 in WAVE", WaveFile(WaveFmt(1, 2, 0, 16), Bytes(400, 0x33)), kAudioRateZero, kFormatWave},
        {"rate 0 in Studio 16", studio16_rate0, kAudioRateZero, kFormatStudio16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Put("bad.bin", c.file);
        for (uint32_t rate : {0u, 44100u}) {
            CAudioSource source;
            source.SetOutputRate(rate);
            EXPECT_EQ(source.Open(CDiskStream(path)), c.error);
            EXPECT_EQ(source.GetFormatNumber(), c.format);  // taken, but unusable
            // A read would have put 6 bytes per frame into a buffer of 4 per frame.
            std::vector<uint8_t> buffer(4 * 50, 0xEE);
            EXPECT_EQ(source.Read(buffer.data(), 50), c.error);
            EXPECT_EQ(buffer, std::vector<uint8_t>(4 * 50, 0xEE));
        }
    }
    // Raw parameters with rate 0 are refused the same way.
    CAudioSource raw;
    raw.SetOutputRate(44100);
    raw.SetParameterCallback([](const std::string&, CAudioParameters& p) {
        p.rate = 0;
        return 0;
    });
    EXPECT_EQ(raw.Open(CDiskStream(Put("raw.pcm", Bytes(64, 1)))), kAudioRateZero);
    EXPECT_EQ(raw.GetFormatNumber(), kFormatRaw);
}

TEST_F(AudioSourceTest, SamplitudePeriodCodesGiveRatesIn64Bits) {
    EXPECT_EQ(SamplitudeRate(80), 44100u);
    EXPECT_EQ(SamplitudeRate(79), 44100u);
    EXPECT_EQ(SamplitudeRate(81), 44091u);
    // 153 391 690 × 28 wraps to 24 in 32 bits, which would make 4 166 666 Hz.
    EXPECT_EQ(SamplitudeRate(153391690), 0u);
    EXPECT_EQ(SamplitudeRate(0xFFFFFFFF), 0u);
}

TEST_F(AudioSourceTest, OpenLikeTakesTheModelsParametersAndFormat) {
    const std::string raw_path = Put("a.pcm", Bytes(400, 7));
    CAudioSource model;
    model.SetParameterCallback([](const std::string&, CAudioParameters& p) {
        p = CAudioParameters{22050, 1, 1, 0};
        return 0;
    });
    ASSERT_EQ(model.Open(CDiskStream(raw_path)), kAudioOk);
    CAudioSource like;
    ASSERT_EQ(like.OpenLike(model), kAudioOk);
    EXPECT_EQ(like.GetFormatNumber(), kFormatRaw);
    EXPECT_EQ(like.GetFileRate(), 22050u);
    EXPECT_EQ(like.GetFileChannels(), 1u);
    EXPECT_EQ(like.GetLength(), 400u);
    EXPECT_EQ(like.OpenLike(model), kAudioAlreadyOpen);

    // The file became another format since the model was opened.
    const std::string wave_path = Put("b.wav", WaveFile(WaveFmt(1, 2, 44100, 16), Bytes(40, 0)));
    CAudioSource wave;
    ASSERT_EQ(wave.Open(CDiskStream(wave_path)), kAudioOk);
    Put("b.wav", Bytes(40, 1));
    CAudioSource other;
    EXPECT_EQ(other.OpenLike(wave), kAudioNotLikeTemplate);
    Bytes buffer(16);
    EXPECT_EQ(other.Read(buffer.data(), 4), kAudioNotLikeTemplate);
}

TEST_F(AudioSourceTest, CreatedWaveReadsBackAndKeepsItsAnnouncedSize) {
    // Written at 44 100 Hz into a 22 050 Hz mono file in uneven blocks: the header's size,
    // computed once at creation, matches the samples written.
    const std::string path = dir_ / "made.wav";
    CAudioSource target;
    target.SetOutputRate(44100);
    target.SetOutputChannels(2);
    ASSERT_EQ(target.Create(CDiskStream(path), kFormatWave, 10001, 22050, 1, 2, 0), kAudioOk);
    for (uint32_t done = 0; done < 10001;) {
        const uint32_t n = std::min<uint32_t>(333, 10001 - done);
        std::vector<int16_t> block;
        for (uint32_t k = 0; k < n; ++k) {
            block.push_back(static_cast<int16_t>(done + k));
            block.push_back(-1);
        }
        Bytes bytes = Samples16LE(block);
        bytes.resize(4 * size_t{n});
        ASSERT_EQ(target.Write(bytes.data(), n), kAudioOk);
        done += n;
    }
    target.Close();
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 44u + 2 * 5000 + 0);
    EXPECT_EQ(platform::LoadLE32(&file[40]), 10000u);

    CAudioSource back;
    ASSERT_EQ(back.Open(CDiskStream(path)), kAudioOk);
    EXPECT_EQ(back.GetFileRate(), 22050u);
    EXPECT_EQ(back.GetLength(), 5000u);
    const auto samples = ToSamples16LE(ReadAll(back, 5000));
    // Frame k of the file holds output frame 2k's left sample; every block restarts on one.
    for (size_t k = 0; k < samples.size(); ++k) ASSERT_NEAR(samples[k], 2 * k, 1) << k;
}

TEST_F(AudioSourceTest, CreateRefusesWhatCannotBeWritten) {
    CAudioSource target;
    EXPECT_EQ(target.Create(CDiskStream(dir_ / "x.wav"), kFormatWave, 10, 0, 2, 2, 0), kAudioRateZero);
    EXPECT_EQ(target.Create(CDiskStream(dir_ / "x.wav"), kFormatWave, 10, 44100, 3, 2, 0), kAudioTooManyChannels);
    EXPECT_EQ(target.Create(CDiskStream(dir_ / "x.wav"), kFormatWave, 10, 44100, 2, 3, 0), kAudioCannotOpen);
    EXPECT_EQ(target.Create(CDiskStream(dir_ / "x.wav"), 7, 10, 44100, 2, 2, 0), kAudioUnrecognised);
    EXPECT_EQ(target.Create(CDiskStream(dir_ / "x.aiff"), kFormatAiff, 10, 44100, 2, 2, 0), kAudioCannotOpen);
    EXPECT_EQ(target.Create(CDiskStream(dir_ / "no/such/folder.wav"), kFormatWave, 10, 44100, 2, 2, 0),
              kAudioCannotOpen);
    Bytes buffer(8);
    EXPECT_EQ(target.Read(buffer.data(), 2), kAudioNotOpen);
    // Raw files are written in the file's byte order.
    ASSERT_EQ(target.Create(CDiskStream(dir_ / "x.raw"), kFormatRaw, 2, 44100, 1, 2, 1), kAudioOk);
    EXPECT_EQ(target.GetFormatName(), "Raw audio data");
    Bytes samples = Samples16LE({0x0102, 0x0304});
    samples.resize(8);
    ASSERT_EQ(target.Write(samples.data(), 2), kAudioOk);
    target.Close();
    EXPECT_EQ(ReadFile(dir_ / "x.raw"), (Bytes{1, 2, 3, 4}));
}

}  // namespace
}  // namespace vantrel::audio
