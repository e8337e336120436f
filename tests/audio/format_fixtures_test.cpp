// The format readers on hand-built files: well-formed headers of every format, and the
// malformed ones (zero-size chunks, sizes past the end, wrong "fmt " and "COMM" sizes,
// compressed or channel-less 8SVX, unusable AIFF rates) that must be turned away.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <vector>

#include "audio/aiff_format.h"
#include "audio/audio_source.h"
#include "audio/disk_stream.h"
#include "audio/memory_stream.h"
#include "audio_test_util.h"

namespace vantrel::audio {
namespace {

using namespace vantrel::audio::testing;

// An 80-bit extended number: sign, 15-bit exponent, 64-bit mantissa with its integer bit.
Bytes Extended(double value) {
    // Starts from ten zero bytes, so zero and any field left unset stay zero.
    Bytes b(10, 0);
    // Infinity and NaN get the all-ones exponent with the sign bit set for negative values. The
    // first mantissa byte is 0x80 (integer bit only) for infinity and 0xC0 for NaN, so the
    // fraction is not zero.
    if (std::isnan(value) || std::isinf(value)) {
        b[0] = std::signbit(value) ? 0xFF : 0x7F;
        b[1] = 0xFF;
        b[2] = std::isnan(value) ? 0xC0 : 0x80;
        return b;
    }
    // Positive and negative zero both give ten zero bytes, with no sign bit.
    if (value == 0) return b;
    int exponent = 0;
    // frexp returns value = fraction × 2^exponent. Scaling the fraction by 2^64 puts it in [2^63,
    // 2^64), so the top bit, which is the explicit integer bit, is always set and the value still
    // fits in uint64_t.
    const double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
    // The mantissa read as 1.xxx times 2^(exponent − 1) is the value. For 1.0, frexp gives 0.5 and
    // 1, so the biased exponent is 16383 (0x3FFF). For 44100 it gives exponent 16, so the bytes
    // are 0x40 0x0E.
    const int biased = exponent - 1 + 16383;
    b[0] = static_cast<uint8_t>((value < 0 ? 0x80 : 0) | (biased >> 8));
    b[1] = static_cast<uint8_t>(biased);
    // The mantissa goes out most significant byte first, into bytes 2 to 9.
    for (int i = 0; i < 8; ++i) b[2 + i] = static_cast<uint8_t>(mantissa >> (56 - 8 * i));
    return b;
}

// Builds a FORM/AIFF file with COMM then SSND. COMM holds 2 + 4 + 2 + 10 = 18 bytes plus
// `comm_extra` zeros. SSND holds the offset field, a zero block-size field, `offset` filler bytes,
// then `sound`.
Bytes AiffFile(uint16_t channels, uint32_t frames, uint16_t bits, const Bytes& rate, const Bytes& sound,
               uint32_t offset = 0, size_t comm_extra = 0) {
    Bytes comm;
    AppendBE16(comm, channels);
    AppendBE32(comm, frames);
    AppendBE16(comm, bits);
    Append(comm, rate);
    comm.resize(comm.size() + comm_extra, 0);
    Bytes ssnd;
    AppendBE32(ssnd, offset);
    AppendBE32(ssnd, 0);
    // The filler is 0x55, not zero, so a reader that failed to skip the offset would return
    // visibly wrong samples.
    ssnd.resize(ssnd.size() + offset, 0x55);
    Append(ssnd, sound);
    Bytes chunks = Chunk("COMM", comm, true);
    Append(chunks, Chunk("SSND", ssnd, true));
    return Container("FORM", "AIFF", chunks, true);
}

// VHDR's first field is the body size. A negative `chan` leaves out the CHAN chunk, and
// `compression` is the byte placed right after the 1. The stereo test below passes 6 as `chan` and
// expects two channels.
Bytes Svx8File(const Bytes& body, int chan, uint8_t compression = 0, uint16_t rate = 8000) {
    Bytes vhdr;
    AppendBE32(vhdr, static_cast<uint32_t>(body.size()));
    AppendBE32(vhdr, 0);
    AppendBE32(vhdr, 0);
    AppendBE16(vhdr, rate);
    vhdr.push_back(1);
    vhdr.push_back(compression);
    AppendBE32(vhdr, 0x10000);
    Bytes chunks = Chunk("VHDR", vhdr, true);
    if (chan >= 0) {
        Bytes c;
        AppendBE32(c, static_cast<uint32_t>(chan));
        Append(chunks, Chunk("CHAN", c, true));
    }
    Append(chunks, Chunk("BODY", body, true));
    return Container("FORM", "8SVX", chunks, true);
}

// The bit depth is written into two fields. The header is padded with zeros to 32 bytes before it
// is wrapped as MHDR. In the tests, clock 44100 with divider 1 gives a file rate of 44100, while
// divider 0 sends the file to raw.
Bytes MaudFile(uint32_t samples, uint16_t bits, uint32_t clock, uint16_t divider, uint16_t channels,
               const Bytes& data) {
    Bytes h;
    AppendBE32(h, samples);
    AppendBE16(h, bits);
    AppendBE16(h, bits);
    AppendBE32(h, clock);
    AppendBE16(h, divider);
    AppendBE16(h, 0);
    AppendBE16(h, channels);
    AppendBE16(h, 0);
    h.resize(32, 0);
    Bytes chunks = Chunk("MHDR", h, true);
    Append(chunks, Chunk("MDAT", data, true));
    return Container("FORM", "MAUD", chunks, true);
}

// A zero-filled 3690-byte header, the "KWK3" tag, rate and frame count stored big-endian at
// offsets 4 and 34, then the sample bytes.
Bytes Studio16File(uint32_t rate, uint32_t frames, const Bytes& samples) {
    Bytes f(3690, 0);
    f[0] = 'K'; f[1] = 'W'; f[2] = 'K'; f[3] = '3';
    platform::StoreBE32(&f[4], rate);
    platform::StoreBE32(&f[34], frames);
    Append(f, samples);
    return f;
}

Bytes SamplitudeHeader(uint32_t bits, uint32_t channels, uint32_t frames, uint32_t period) {
    Bytes h;
    AppendText(h, "SEKDSAMH");
    // The seven 32-bit words follow the 8-byte tag, so bits are at offset 12, channels at 20,
    // frames at 24 and the period code at 28; the file is 36 bytes long.
    for (uint32_t v : {0u, bits, 0u, channels, frames, period, 0u}) AppendBE32(h, v);
    return h;
}


class FormatFixtureTest : public ::testing::Test {
protected:
    // Opens the files (name → bytes) in memory, the first one named "main".
    int Open(CAudioSource& source, const CMemoryFiles& files) {
        // The stream shares ownership of a copy of `files`, so the channel files the Samplitude
        // reader opens by name are still there after this returns.
        auto shared = std::make_shared<CMemoryFiles>(files);
        return source.Open(CMemoryStream(shared, "main"));
    }
    std::vector<int16_t> ReadSamples(CAudioSource& source, uint32_t frames) {
        // Four bytes per frame covers stereo 16-bit output. The 0xEE fill makes any byte the read
        // left untouched show up as a wrong sample. Only frames × output channels samples are
        // decoded, so mono output uses half the buffer.
        Bytes out(4 * size_t{frames}, 0xEE);
        EXPECT_EQ(source.Read(out.data(), frames), kAudioOk);
        return ToSamples16LE(out, size_t{frames} * source.GetOutputChannels());
    }
};

TEST_F(FormatFixtureTest, MalformedChunkedFilesAreNotTakenByTheirFormat) {
    // An 18-byte fmt: the 16 PCM bytes plus a zero extension size. This one is still taken as
    // WAVE, whereas the 14-byte cut below falls to raw.
    Bytes fmt18 = WaveFmt(1, 1, 8000, 16);
    AppendLE16(fmt18, 0);
    Bytes fmt14 = WaveFmt(1, 1, 8000, 16);
    fmt14.resize(14);
    // A 0xFFFE tag padded with zeros to 40 bytes, so every extension field is zero.
    Bytes extensible = WaveFmt(0xFFFE, 2, 44100, 16);
    extensible.resize(40, 0);
    // A junk chunk whose size field is zero, between fmt and data. The library reader still
    // accepts the file.
    Bytes zero_chunk = Chunk("fmt ", WaveFmt(1, 1, 8000, 16), false);
    Append(zero_chunk, Chunk("junk", {}, false));
    Append(zero_chunk, Chunk("data", Bytes(8, 0), false));
    // The fmt size field claims 0xFFFFFFF0 bytes, far more than the file holds.
    Bytes fmt_past_end = Chunk("fmt ", WaveFmt(1, 1, 8000, 16), false, 0xFFFFFFF0);
    Bytes junk_near_4g = Chunk("fmt ", WaveFmt(1, 1, 8000, 16), false);
    // Adding 0xFFFFFFF8 to the chunk's position goes past 2^32, and the RIFF size is set to
    // 0xFFFFFFFF to match.
    Append(junk_near_4g, Chunk("junk", Bytes(4, 0), false, 0xFFFFFFF8));
    Append(junk_near_4g, Chunk("data", Bytes(8, 0), false));

    struct MalformedCase {
        const char* name;
        Bytes file;
        int format;  // the format that takes it in the end: the library's reader where it can make
                     // sense of the file, else raw, which takes anything non-empty
    };
    const std::vector<MalformedCase> cases = {
        {"fmt of 18 bytes", WaveFile(fmt18, Bytes(8, 0)), kFormatWave},
        {"fmt of 14 bytes", WaveFile(fmt14, Bytes(8, 0)), kFormatRaw},
        {"floating point tag 3", WaveFile(WaveFmt(3, 1, 8000, 32), Bytes(8, 0)), kFormatLibrary},
        {"EXTENSIBLE", WaveFile(extensible, Bytes(8, 0)), kFormatRaw},
        {"24-bit PCM", WaveFile(WaveFmt(1, 1, 8000, 24), Bytes(9, 0)), kFormatLibrary},
        {"zero-size chunk", Container("RIFF", "WAVE", zero_chunk, false), kFormatLibrary},
        {"fmt size past the end", Container("RIFF", "WAVE", fmt_past_end, false), kFormatRaw},
        {"chunk size near 2^32", Container("RIFF", "WAVE", junk_near_4g, false, 0xFFFFFFFF), kFormatRaw},
        {"RIFF size below 4", Container("RIFF", "WAVE", Bytes(), false, 2), kFormatRaw},
        {"no data chunk", Container("RIFF", "WAVE", Chunk("fmt ", WaveFmt(1, 1, 8000, 16), false), false),
         kFormatRaw},
        {"AIFF COMM of 22 bytes", AiffFile(1, 4, 16, Extended(8000), Bytes(8, 0), 0, 4), kFormatRaw},
        {"AIFF 3 channels", AiffFile(3, 4, 16, Extended(8000), Bytes(24, 0)), kFormatLibrary},
        {"8SVX without CHAN", Svx8File(Bytes(100, 1), -1), kFormatLibrary},
        {"8SVX compressed", Svx8File(Bytes(100, 1), 2, 1), kFormatRaw},
        {"MAUD divider 0", MaudFile(4, 16, 44100, 0, 1, Bytes(8, 0)), kFormatRaw},
        {"MAUD 12 bits", MaudFile(4, 12, 44100, 1, 1, Bytes(8, 0)), kFormatRaw},
        {"Studio 16 header cut short", Bytes{'K', 'W', 'K', '3', 0, 0}, kFormatRaw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioSource source;
        // Open's result is ignored; only the format that finally took the file is checked.
        Open(source, {{"main", c.file}});
        EXPECT_EQ(source.GetFormatNumber(), c.format);
    }
}

TEST_F(FormatFixtureTest, DataChunkRunningPastTheEndHoldsTheBytesPresent) {
    Bytes chunks = Chunk("fmt ", WaveFmt(1, 2, 44100, 16), false);
    // The data size claims 0x7FFFFFF0 bytes, but only 12 follow. That is six 16-bit samples, which
    // makes three stereo frames.
    Append(chunks, Chunk("data", Samples16LE({1, 2, 3, 4, 5, 6}), false, 0x7FFFFFF0));
    CAudioSource source;
    ASSERT_EQ(Open(source, {{"main", Container("RIFF", "WAVE", chunks, false, 0xFFFFFFFF)}}), kAudioOk);
    EXPECT_EQ(source.GetFormatNumber(), kFormatWave);
    // The length comes from the bytes actually present, not the size field: 12 ÷ 2 channels ÷ 2
    // bytes = 3.
    EXPECT_EQ(source.GetLength(), 3u);
    EXPECT_EQ(ReadSamples(source, 3), (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
    Bytes more(4);
    EXPECT_EQ(source.Read(more.data(), 1), kAudioFormatFailed);  // past the end of the file
}

TEST_F(FormatFixtureTest, AiffRatesOffsetsAndSamples) {
    struct RateCase {
        const char* name;
        Bytes rate;
        uint32_t expected;
    };
    const std::vector<RateCase> rates = {
        {"44100.0", Extended(44100.0), 44100},
        {"22050.5", Extended(22050.5), 22050},
        {"1.0", Extended(1.0), 1},
        {"0.5", Extended(0.5), 0},
        {"zero", Extended(0.0), 0},
        {"negative", Extended(-44100.0), 0},
        {"infinite", Extended(std::numeric_limits<double>::infinity()), 0},
        {"NaN", Extended(std::numeric_limits<double>::quiet_NaN()), 0},
        {"2^31", Extended(2147483648.0), 0},
        {"2^31 - 1", Extended(2147483647.0), 2147483647u},
    };
    for (const auto& r : rates) {
        SCOPED_TRACE(r.name);
        // The conversion truncates toward zero, so 22050.5 gives 22050 and 0.5 gives 0.
        // Non-positive, non-finite and too-large rates also give 0, while 2^31 − 1 is kept.
        EXPECT_EQ(ExtendedToRate(r.rate.data()), r.expected);
        CAudioSource source;
        source.SetOutputRate(44100);
        const int error = Open(source, {{"main", AiffFile(1, 2, 16, r.rate, Bytes{1, 2, 3, 4})}});
        EXPECT_EQ(source.GetFormatNumber(), kFormatAiff);
        // A rate of 0 still leaves the file identified as AIFF; Open just reports kAudioRateZero.
        EXPECT_EQ(error, r.expected == 0 ? kAudioRateZero : kAudioOk);
    }
    // The SSND offset skips bytes before the first frame; samples are big-endian.
    CAudioSource source;
    // Offset 6 skips six filler bytes. The eight sound bytes make two stereo frames read
    // big-endian: 01 02 becomes 0x0102, FF FE becomes −2, and 00 09 becomes 9.
    ASSERT_EQ(Open(source, {{"main", AiffFile(2, 2, 16, Extended(8000), Bytes{1, 2, 3, 4, 0xFF, 0xFE, 0, 9}, 6)}}),
              kAudioOk);
    EXPECT_EQ(source.GetFileByteOrder(), 1);
    EXPECT_EQ(ReadSamples(source, 2), (std::vector<int16_t>{0x0102, 0x0304, -2, 9}));
}

TEST_F(FormatFixtureTest, Svx8MaudAndStudio16) {
    // A stereo 8SVX body of 2000 bytes holds 1000 frames: frame k is byte k and byte 1000 + k.
    Bytes body(2000);
    // The left half holds 0 to 99, which are non-negative as int8_t. The right half has the top
    // bit set, so its samples come out negative after the 8-bit value is scaled by 256.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i < 1000 ? i % 100 : 0x80 | (i % 50));
    CAudioSource svx;
    ASSERT_EQ(Open(svx, {{"main", Svx8File(body, 6)}}), kAudioOk);
    EXPECT_EQ(svx.GetFormatName(), "8SVX");
    EXPECT_EQ(svx.GetFileChannels(), 2u);
    EXPECT_EQ(svx.GetLength(), 1000u);
    const auto frames = ReadSamples(svx, 1000);
    for (size_t k = 0; k < 1000; ++k) {
        ASSERT_EQ(frames[2 * k], static_cast<int8_t>(body[k]) * 256) << k;
        ASSERT_EQ(frames[2 * k + 1], static_cast<int8_t>(body[1000 + k]) * 256) << k;
    }

    CAudioSource maud;
    // Four samples across two channels give two frames. The big-endian pairs 0001, 0002, FFFF and
    // 8000 become 1, 2, −1 and −32768.
    ASSERT_EQ(Open(maud, {{"main", MaudFile(4, 16, 44100, 1, 2, Bytes{0, 1, 0, 2, 0xFF, 0xFF, 0x80, 0})}}), kAudioOk);
    EXPECT_EQ(maud.GetFormatName(), "MAUD");
    EXPECT_EQ(maud.GetFileRate(), 44100u);
    EXPECT_EQ(maud.GetLength(), 2u);
    EXPECT_EQ(ReadSamples(maud, 2), (std::vector<int16_t>{1, 2, -1, -32768}));

    CAudioSource studio;
    // Six bytes hold three mono 16-bit frames: 0005 is 5, FFFB is −5, and 1234 is 0x1234.
    ASSERT_EQ(Open(studio, {{"main", Studio16File(32000, 3, Bytes{0, 5, 0xFF, 0xFB, 0x12, 0x34})}}), kAudioOk);
    EXPECT_EQ(studio.GetFormatName(), "Studio 16");
    EXPECT_EQ(studio.GetFileRate(), 32000u);
    EXPECT_EQ(studio.GetFileChannels(), 1u);
    EXPECT_EQ(ReadSamples(studio, 3), (std::vector<int16_t>{5, -5, 0x1234}));
}

TEST_F(FormatFixtureTest, SamplitudeReadsBothChannelFiles) {
    // The channel files are found by appending ".S00" and ".S01" to the header's name. The reader
    // interleaves them, with S00 on the left.
    const CMemoryFiles stereo = {
        {"main", SamplitudeHeader(16, 2, 3, 81)},
        {"main.S00", Bytes{0, 1, 0, 2, 0, 3}},
        {"main.S01", Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFD}},
    };
    CAudioSource source;
    ASSERT_EQ(Open(source, stereo), kAudioOk);
    EXPECT_EQ(source.GetFormatName(), "Samplitude HDP");
    EXPECT_EQ(source.GetFileRate(), 44091u);
    EXPECT_EQ(source.GetFileByteOrder(), 1);
    EXPECT_EQ(ReadSamples(source, 3), (std::vector<int16_t>{1, -1, 2, -2, 3, -3}));

    CAudioSource eight;
    ASSERT_EQ(Open(eight, {{"main", SamplitudeHeader(8, 2, 2, 80)}, {"main.S00", Bytes{1, 2}},
                           {"main.S01", Bytes{0xFF, 0xFE}}}),
              kAudioOk);
    // The 8-bit channel bytes are scaled by 256, so 1 becomes 256 and 0xFF (−1) becomes −256.
    EXPECT_EQ(ReadSamples(eight, 2), (std::vector<int16_t>{256, -256, 512, -512}));

    // Missing right channel file: not a Samplitude project (raw takes the header file).
    CAudioSource missing;
    Open(missing, {{"main", SamplitudeHeader(16, 2, 3, 80)}, {"main.S00", Bytes(6, 0)}});
    EXPECT_EQ(missing.GetFormatNumber(), kFormatRaw);
    // A period code whose product with 28 wraps in 32 bits gives no rate at all.
    CAudioSource wrapped;
    // 153391690 × 28 = 4 294 967 320, which is 24 past 2^32.
    EXPECT_EQ(Open(wrapped, {{"main", SamplitudeHeader(16, 1, 3, 153391690)}, {"main.S00", Bytes(6, 0)}}),
              kAudioRateZero);
    EXPECT_EQ(wrapped.GetFormatNumber(), kFormatSamplitude);
    // More than two channels: taken (two files opened at most), then refused as error 6.
    CAudioSource wide;
    EXPECT_EQ(Open(wide, {{"main", SamplitudeHeader(16, 3, 3, 80)}, {"main.S00", Bytes(6, 0)},
                          {"main.S01", Bytes(6, 0)}}),
              kAudioTooManyChannels);
}

TEST(RawFormatTest, DefaultsLengthsAndDiskFiles) {
    TempDir dir;
    const std::string path = dir / "ten.raw";
    WriteFile(path, Bytes(10, 0));
    CAudioSource source;
    ASSERT_EQ(source.Open(CDiskStream(path)), kAudioOk);
    EXPECT_EQ(source.GetFormatName(), "Raw audio data");
    // Raw defaults to 16-bit stereo at 44 100 Hz, so whole frames are counted and the last two
    // bytes are dropped.
    EXPECT_EQ(source.GetLength(), 2u);  // 10 ÷ 2 ÷ 2
    EXPECT_EQ(source.GetRate(), 44100u);
    // Samplitude channel files are found beside the header file on disk too.
    const std::string project = dir / "take.hdp";
    WriteFile(project, SamplitudeHeader(16, 2, 2, 79));
    // The channel files are read big-endian: 01 00 becomes 0x0100, and 80 00 on the right becomes
    // −32768.
    WriteFile(project + ".S00", Bytes{0x01, 0x00, 0x02, 0x00});
    WriteFile(project + ".S01", Bytes{0x80, 0x00, 0x7F, 0xFF});
    CAudioSource samplitude;
    ASSERT_EQ(samplitude.Open(CDiskStream(project)), kAudioOk);
    EXPECT_EQ(samplitude.GetFormatNumber(), kFormatSamplitude);
    Bytes frames(8);
    ASSERT_EQ(samplitude.Read(frames.data(), 2), kAudioOk);
    EXPECT_EQ(ToSamples16LE(frames), (std::vector<int16_t>{0x0100, -32768, 0x0200, 0x7FFF}));
    // A folder, a named pipe with no writer and a device are no audio files, and opening
    // them neither hangs nor reads forever.
    const std::string fifo = dir / "pipe";
    // A FIFO with no writer, which would block a plain open for reading.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A directory, the FIFO and an endless device must each fail with kAudioCannotOpen rather than
    // being taken as raw data.
    for (const std::string& name : {dir.path().string(), fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(name);
        CAudioSource other;
        EXPECT_EQ(other.Open(CDiskStream(name)), kAudioCannotOpen);
    }
}

}  // namespace
}  // namespace vantrel::audio
