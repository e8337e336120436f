// Source kind 0: the bytes of a file on disk (a data-file track, an image file's track or a
// temporary track file), from the track's start sector on; past the end of the file, zeros.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ops/track_producer.h"

namespace vantrel::engine {

namespace {

class CFileProducer final : public CTrackProducer {
public:
    explicit CFileProducer(int fd, int64_t offset) : fd_(fd), offset_(offset) {}
    ~CFileProducer() override { ::close(fd_); }

    int64_t Fill(uint8_t* data, size_t length) override {
        size_t done = 0;
        while (done < length && !at_end_) {
            const ssize_t n = ::pread(fd_, data + done, length - done, static_cast<off_t>(offset_));
            if (n < 0) {
                if (errno == EINTR) continue;
                failed_after_ = static_cast<int64_t>(done);
                // The failed stretch is skipped, so the next request goes on after it.
                offset_ += static_cast<int64_t>(length - done);
                return -1;
            }
            if (n == 0) {
                at_end_ = true;
                break;
            }
            done += static_cast<size_t>(n);
            offset_ += n;
        }
        if (done < length) std::memset(data + done, 0, length - done);
        return static_cast<int64_t>(length);
    }

private:
    int fd_;
    int64_t offset_;
    bool at_end_ = false;
};

}  // namespace

std::unique_ptr<CTrackProducer> CreateFileProducer(const CTrackDescriptor& track, std::string& error) {
    const int fd = ::open(track.filePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "Error reading from source";
        return nullptr;
    }
    return std::make_unique<CFileProducer>(fd, track.startSector * track.blockSize);
}

}  // namespace vantrel::engine
