// The raw file writer of the track copy.
#include "ops/raw_file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::engine {

CRawFileWriter::~CRawFileWriter() { Stop(); }

// The total size is not used; O_TRUNC empties an existing file, O_NOFOLLOW refuses a symlink as
// the last path part, and errno's text is kept for the failure report.
bool CRawFileWriter::Create(const std::string& path, int64_t) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ >= 0) return true;
    error_detail_ = std::strerror(errno);
    return false;
}

// Goes on after partial writes and retries on EINTR; a zero-byte write counts as a failure with
// its own text.
bool CRawFileWriter::Write(const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        const ssize_t n = ::write(fd_, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_detail_ = n < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        data += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

// No open file counts as success; fd_ is cleared before the result is checked, so a failed close
// is never repeated.
bool CRawFileWriter::Complete() {
    if (fd_ < 0) return true;
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed == 0) return true;
    error_detail_ = std::strerror(errno);
    return false;
}

// Closes without checking the result and records no error.
void CRawFileWriter::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string CRawFileWriter::OpenFailureText(const std::string& shown_path) const {
    return track_copy_texts::kErrorOpeningDestination + shown_path;
}

std::string CRawFileWriter::WriteFailureText() const { return track_copy_texts::kErrorWritingDestination; }

}  // namespace vantrel::engine
