// A byte stream on a file of the local file system, through POSIX descriptors.
#include "audio/disk_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel::audio {

CDiskStream::~CDiskStream() { Close(); }

// Mode 0 opens for reading; any other mode creates or truncates the file for reading and writing,
// with permissions 0644 before the umask. Any descriptor already open is closed first.
void CDiskStream::Open(int mode) {
    Close();
    // Without blocking: opening a named pipe for reading would wait for a writer forever.
    const int flags = (mode == 0 ? O_RDONLY : O_RDWR | O_CREAT | O_TRUNC) | O_CLOEXEC | O_NONBLOCK;
    fd_ = ::open(name_.c_str(), flags, 0644);
    // Once the file is known to be regular, blocking is turned back on so that reads and writes
    // wait as usual. A failure there also closes the file.
    if (fd_ >= 0) {
        struct stat st {};
        // Only regular files hold audio: a folder reads nothing, and a pipe or a device
        // could block or never end.
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    error = fd_ >= 0 ? kStreamOk : kStreamOpenFailed;
}

// The copy is not opened: the caller must call `Open`, and it then keeps its own position.
std::unique_ptr<CAudioStream> CDiskStream::Duplicate() const {
    return std::make_unique<CDiskStream>(name_);
}

// Opens the file whose name is this one with `suffix` appended, for reading only; none when it
// cannot be opened.
std::unique_ptr<CAudioStream> CDiskStream::OpenCompanion(const std::string& suffix) const {
    auto companion = std::make_unique<CDiskStream>(name_ + suffix);
    companion->Open(0);
    if (companion->error != kStreamOk) return nullptr;
    return companion;
}

// Resets the error as well, so a closed stream reports no failure until it is used.
void CDiskStream::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    error = kStreamOk;
}

// Loops over partial reads and interrupted calls. End of file or an error before `bytes` have
// arrived sets failure, but the bytes already read stay in the buffer and the position has moved
// past them.
void CDiskStream::Read(void* buffer, size_t bytes) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (fd_ >= 0 && done < bytes) {
        const ssize_t n = ::read(fd_, out + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    error = done == bytes ? kStreamOk : kStreamFailed;
}

void CDiskStream::Write(const void* buffer, size_t bytes) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (fd_ >= 0 && done < bytes) {
        const ssize_t n = ::write(fd_, in + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    error = done == bytes ? kStreamOk : kStreamFailed;
}

// Only the error is set; a position past the end is accepted here, as the lseek call permits.
void CDiskStream::Seek(int64_t offset, int origin) {
    const int whence = origin == kSeekStart ? SEEK_SET : origin == kSeekCurrent ? SEEK_CUR : SEEK_END;
    if (fd_ < 0 || (origin != kSeekStart && origin != kSeekCurrent && origin != kSeekEnd)) {
        error = kStreamFailed;
        return;
    }
    error = ::lseek(fd_, static_cast<off_t>(offset), whence) < 0 ? kStreamFailed : kStreamOk;
}

int64_t CDiskStream::GetLength() {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        error = kStreamFailed;
        return 0;
    }
    error = kStreamOk;
    return static_cast<int64_t>(st.st_size);
}

// On failure this gives 0 with the error set, so callers must check the error rather than the
// value.
int64_t CDiskStream::GetPosition() {
    const off_t pos = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
    error = pos < 0 ? kStreamFailed : kStreamOk;
    return pos < 0 ? 0 : static_cast<int64_t>(pos);
}

}  // namespace vantrel::audio
