// Copying frames with the writes on their own thread.
#include "audio/frame_copy.h"

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "platform/message_queue.h"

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
    platform::MessageQueue<size_t> free_buffers;
    for (size_t i = 0; i < kBlocks; ++i) free_buffers.Put(i);
    // Filled blocks in order; none marks the end of the reads.
    platform::MessageQueue<std::optional<Filled>> filled;
    std::atomic<bool> read_failed = false, write_failed = false;

    // After a failure on either side nothing more is written, but every block still goes back,
    // so that neither thread is left waiting.
    std::thread writer([&] {
        while (const std::optional<Filled> next = filled.Get()) {
            if (!read_failed && !write_failed) {
                const int error = target.Write(buffers[next->buffer].data(), next->frames);
                if (error == kAudioOk) {
                    result.frames += next->frames;
                } else {
                    result.write_error = error;
                    write_failed = true;
                }
            }
            free_buffers.Put(next->buffer);
        }
    });

    for (uint32_t done = 0; done < frames;) {
        const size_t buffer = free_buffers.Get();
        if (write_failed) break;
        const uint32_t n = frames - done < block ? frames - done : block;
        const int error = source.Read(buffers[buffer].data(), n);
        if (error != kAudioOk) {
            result.read_error = error;
            read_failed = true;
            break;
        }
        filled.Put(Filled{buffer, n});
        done += n;
        if (progress) progress(done);
    }
    filled.Put(std::nullopt);
    writer.join();
    return result;
}

}  // namespace vantrel::audio
