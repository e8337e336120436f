// Copying frames between two audio sources with the writes on their own thread: every frame
// arrives in order, and a failure on either side stops the copy and is reported, without
// leaving either thread waiting.
#include <gtest/gtest.h>

#include "audio/audio_source.h"
#include "audio/frame_copy.h"
#include "audio/memory_stream.h"
#include "audio_test_util.h"

namespace vantrel::audio {
namespace {

using namespace vantrel::audio::testing;

// A file in memory that takes at most `limit` bytes in all; further writes fail.
class LimitedStream : public CMemoryStream {
public:
    LimitedStream(std::shared_ptr<CMemoryFiles> files, std::string name, size_t limit)
        : CMemoryStream(files, name), files_(std::move(files)), limit_(limit) {}
    std::unique_ptr<CAudioStream> Duplicate() const override {
        return std::make_unique<LimitedStream>(files_, GetName(), limit_);
    }
    void Write(const void* buffer, size_t bytes) override {
        if (written_ + bytes > limit_) {
            error = kStreamFailed;
            return;
        }
        written_ += bytes;
        CMemoryStream::Write(buffer, bytes);
    }

private:
    std::shared_ptr<CMemoryFiles> files_;
    size_t limit_, written_ = 0;
};

TEST(FrameCopyTest, CopiesInOrderAndStopsAtTheFirstFailure) {
    constexpr uint32_t kFrames = 10000;
    std::vector<int16_t> samples;
    for (uint32_t i = 0; i < 2 * kFrames; ++i) samples.push_back(static_cast<int16_t>(i * 7));
    struct Case {
        const char* name;
        size_t data_bytes;   // sample bytes actually stored in the source file
        size_t write_limit;  // bytes the target takes
        bool read_fails, write_fails;
    };
    const Case cases[] = {
        {"all copied", 4 * kFrames, SIZE_MAX, false, false},
        // The header promises 10 000 frames; the file ends after 2 500.
        {"source ends early", 4 * 2500, SIZE_MAX, true, false},
        {"target full", 4 * kFrames, 20000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = Samples16LE(samples);
        Bytes file = WaveFile(WaveFmt(1, 2, 44100, 16), data);
        file.resize(file.size() - (data.size() - c.data_bytes));
        auto files = std::make_shared<CMemoryFiles>();
        (*files)["in.wav"] = file;
        CAudioSource source;
        ASSERT_EQ(source.Open(CMemoryStream(files, "in.wav")), kAudioOk);
        CAudioSource target;
        ASSERT_EQ(target.Create(LimitedStream(files, "out.wav", c.write_limit), kFormatWave, kFrames, 44100, 2, 2, 0),
                  kAudioOk);
        uint32_t last_progress = 0;
        const FrameCopyResult result =
            CopyFrames(source, target, kFrames, 1000, [&](uint32_t done) { last_progress = done; });
        EXPECT_EQ(result.read_error != kAudioOk, c.read_fails);
        EXPECT_EQ(result.write_error != kAudioOk, c.write_fails);
        if (!c.read_fails && !c.write_fails) {
            EXPECT_EQ(result.frames, kFrames);
            EXPECT_EQ(last_progress, kFrames);
            target.Close();
            ASSERT_EQ(target.GetError(), kAudioOk);
            const Bytes& out = (*files)["out.wav"];
            ASSERT_GE(out.size(), data.size());
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.end() - static_cast<std::ptrdiff_t>(data.size())));
        } else {
            EXPECT_LT(result.frames, kFrames);
        }
    }
}

}  // namespace
}  // namespace vantrel::audio
