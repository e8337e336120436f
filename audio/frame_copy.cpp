// Copying frames with the writes on their own thread.
#include "audio/frame_copy.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::audio {

namespace {
// Blocks in flight: one being read, one being written, one ready between them.
constexpr size_t kBlocks = 3;

struct Filled {
    size_t buffer;
    uint32_t frames;
};
}  // namespace

FrameCopyResult CopyFrames(CAudioSource& source, CAudioSource& target, uint32_t frames, uint32_t block,
                           const std::function<void(uint32_t)>& progress) {
    FrameCopyResult result;
    if (block == 0) return result;
    std::vector<std::vector<uint8_t>> buffers(kBlocks, std::vector<uint8_t>(4 * size_t{block}));
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<size_t> free_buffers;
    for (size_t i = 0; i < kBlocks; ++i) free_buffers.push_back(i);
    std::deque<Filled> filled;
    bool reading_done = false, write_failed = false;

    std::thread writer([&] {
        for (;;) {
            Filled next{};
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !filled.empty() || reading_done; });
                if (filled.empty()) return;
                next = filled.front();
                filled.pop_front();
            }
            const int error = target.Write(buffers[next.buffer].data(), next.frames);
            std::lock_guard lock(mutex);
            if (error != kAudioOk) {
                result.write_error = error;
                write_failed = true;
                changed.notify_all();
                return;
            }
            result.frames += next.frames;
            free_buffers.push_back(next.buffer);
            changed.notify_all();
        }
    });

    for (uint32_t done = 0; done < frames;) {
        size_t buffer = 0;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return !free_buffers.empty() || write_failed; });
            if (write_failed) break;
            buffer = free_buffers.front();
            free_buffers.pop_front();
        }
        const uint32_t n = frames - done < block ? frames - done : block;
        const int error = source.Read(buffers[buffer].data(), n);
        if (error != kAudioOk) {
            std::lock_guard lock(mutex);
            result.read_error = error;
            break;
        }
        {
            std::lock_guard lock(mutex);
            filled.push_back({buffer, n});
        }
        changed.notify_all();
        done += n;
        if (progress) progress(done);
    }
    {
        std::lock_guard lock(mutex);
        reading_done = true;
        // After a failed read nothing more is written: the copy has failed already.
        if (result.read_error != kAudioOk) filled.clear();
    }
    changed.notify_all();
    writer.join();
    return result;
}

}  // namespace vantrel::audio
