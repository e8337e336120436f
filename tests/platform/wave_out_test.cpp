// The wave output device: at most five blocks with the sink while the caller waits to hand
// over the next, a reset that drops what is queued, a close that gives up on a sink that never
// returns its block, and the WAVE file sink holding exactly the samples played.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/byte_order.h"
#include "platform/wave_out_device.h"
#include "tests/support/scratch_dir.h"

namespace vantrel::platform {
namespace {

// A sink whose Play waits for a permit from the test; `ignore_abort` makes it a device that
// never gives its block back until the test lets it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int permits = 0, playing = 0, played = 0, aborts = 0;
    bool ignore_abort = false;

    void Release(int n) {
        std::lock_guard lock(mutex);
        permits += n;
        changed.notify_all();
    }
    // Waits (without a time limit: the test's own bound applies) until `done` holds.
    template <typename Done>
    void WaitFor(Done done) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done(); });
    }
};

class GatedSink final : public WaveSink {
public:
    explicit GatedSink(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    bool Open(uint32_t, uint32_t, std::string*) override { return true; }
    bool Play(const int16_t*, uint32_t) override {
        std::unique_lock lock(gate_->mutex);
        ++gate_->playing;
        gate_->changed.notify_all();
        const int aborts = gate_->aborts;
        gate_->changed.wait(lock, [&] { return gate_->permits > 0 || (!gate_->ignore_abort && gate_->aborts != aborts); });
        if (gate_->permits > 0) {
            --gate_->permits;
            ++gate_->played;
        }
        --gate_->playing;
        gate_->changed.notify_all();
        return true;
    }
    void Abort() override {
        std::lock_guard lock(gate_->mutex);
        ++gate_->aborts;
        gate_->changed.notify_all();
    }
    bool Close() override { return true; }

private:
    std::shared_ptr<Gate> gate_;
};

// Polls the device until `done` holds; the test's own bound ends a hang.
template <typename Done>
void Await(Done done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(WaveOutDevice, AtMostFiveBlocksAreOutWhileTheWriterWaits) {
    auto gate = std::make_shared<Gate>();
    WaveOutDevice device(std::make_unique<GatedSink>(gate));
    ASSERT_TRUE(device.Open(1000, 2, nullptr));  // blocks of 1000 frames
    const std::vector<int16_t> eight_blocks(2 * 8000, 7);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        EXPECT_TRUE(device.Write(eight_blocks.data(), 8000));
        written = true;
    });
    // One block is being played and four wait: the writer holds the other three.
    gate->WaitFor([&] { return gate->playing == 1; });
    Await([&] { return device.Outstanding() == WaveOutDevice::kMaxOutstanding; });
    EXPECT_FALSE(written);
    gate->Release(1);
    gate->WaitFor([&] { return gate->played == 1; });
    Await([&] { return device.Outstanding() == WaveOutDevice::kMaxOutstanding && gate->playing == 1; });
    EXPECT_FALSE(written) << "two blocks are still with the writer";
    gate->Release(7);
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_TRUE(device.Close(std::chrono::seconds(60)));
    EXPECT_EQ(gate->played, 8);
}

TEST(WaveOutDevice, ResetDropsTheQueueAndCloseGivesUpOnAStuckSink) {
    {
        auto gate = std::make_shared<Gate>();
        WaveOutDevice device(std::make_unique<GatedSink>(gate));
        ASSERT_TRUE(device.Open(1000, 2, nullptr));
        const std::vector<int16_t> three_blocks(2 * 3000, 1);
        ASSERT_TRUE(device.Write(three_blocks.data(), 3000));
        gate->WaitFor([&] { return gate->playing == 1; });
        device.Reset();
        Await([&] { return device.Outstanding() == 0; });
        EXPECT_EQ(gate->played, 0) << "the block being played was stopped, the others dropped";
        EXPECT_EQ(device.Position(), 0u);
        EXPECT_TRUE(device.Close(std::chrono::seconds(60)));
    }
    // A device that keeps its block even when told to stop: Close returns all the same.
    auto gate = std::make_shared<Gate>();
    gate->ignore_abort = true;
    auto device = std::make_unique<WaveOutDevice>(std::make_unique<GatedSink>(gate));
    ASSERT_TRUE(device->Open(1000, 2, nullptr));
    const std::vector<int16_t> two_blocks(2 * 2000, 1);
    ASSERT_TRUE(device->Write(two_blocks.data(), 2000));
    gate->WaitFor([&] { return gate->playing == 1; });
    EXPECT_FALSE(device->Close(std::chrono::milliseconds(20)));
    device.reset();
    gate->Release(1);  // the device's thread ends now, after its owner is gone
    gate->WaitFor([&] { return gate->playing == 0; });
}

// Drain: the last blocks play out across a pause; a sink that keeps its block does not hold the
// caller.
TEST(WaveOutDevice, DrainWaitsForTheLastBlocksButNotForAStuckSink) {
    const std::vector<int16_t> two_blocks(2 * 2000, 1);
    {
        auto gate = std::make_shared<Gate>();
        WaveOutDevice device(std::make_unique<GatedSink>(gate));
        ASSERT_TRUE(device.Open(1000, 2, nullptr));
        ASSERT_TRUE(device.Write(two_blocks.data(), 2000));
        gate->WaitFor([&] { return gate->playing == 1; });
        device.Pause();
        bool drained = false;
        std::thread waiter([&] { drained = device.Drain(std::chrono::seconds(60)); });
        gate->Release(1);
        gate->WaitFor([&] { return gate->played == 1; });
        device.Restart();
        gate->Release(1);
        waiter.join();
        EXPECT_TRUE(drained);
        EXPECT_EQ(gate->played, 2);
        EXPECT_TRUE(device.Close(std::chrono::seconds(60)));
    }
    auto gate = std::make_shared<Gate>();
    gate->ignore_abort = true;
    auto device = std::make_unique<WaveOutDevice>(std::make_unique<GatedSink>(gate));
    ASSERT_TRUE(device->Open(1000, 2, nullptr));
    ASSERT_TRUE(device->Write(two_blocks.data(), 2000));
    gate->WaitFor([&] { return gate->playing == 1; });
    EXPECT_FALSE(device->Drain(std::chrono::milliseconds(20)));
    EXPECT_FALSE(device->Close(std::chrono::milliseconds(20)));
    device.reset();
    gate->Release(1);
    gate->WaitFor([&] { return gate->playing == 0; });
}

TEST(WaveOutDevice, WaveFileSinkHoldsTheSamplesPlayed) {
    const test_files::ScratchDir dir;
    const std::string path = (dir.Path() / "out.wav").string();
    std::string error;
    auto sink = CreateWaveSink("wav:" + path, &error);
    ASSERT_TRUE(sink) << error;
    WaveOutDevice device(std::move(sink));
    ASSERT_TRUE(device.Open(44100, 2, &error)) << error;
    std::vector<int16_t> samples(2 * 44100 * 10);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 2654435761u >> 16);
    for (size_t at = 0; at < samples.size(); at += 2 * 14336) {
        const auto frames = static_cast<uint32_t>(std::min<size_t>(14336, (samples.size() - at) / 2));
        ASSERT_TRUE(device.Write(samples.data() + at, frames));
    }
    ASSERT_TRUE(device.Close(std::chrono::seconds(60)));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 44 + samples.size() * 2);
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    EXPECT_EQ(LoadLE32(&file[40]), samples.size() * 2);
    EXPECT_EQ(LoadLE32(&file[24]), 44100u);
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(static_cast<int16_t>(LoadLE16(&file[44 + 2 * i])), samples[i]) << "sample " << i;
    }
    EXPECT_FALSE(CreateWaveSink("speaker", &error));
    EXPECT_NE(error.find("unknown output"), std::string::npos) << error;
}

}  // namespace
}  // namespace vantrel::platform
