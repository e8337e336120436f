// Buffered image-file and in-memory sector outputs.
#include "iso/image_file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::iso {

CImageFileOutput::CImageFileOutput(size_t bufferBytes, uint32_t blockSize)
    : blockSize_(blockSize) {
    // The buffer is always a whole number of blocks and at least one. A request of 5000 bytes at
    // 2048-byte blocks gives 4096.
    if (bufferBytes < blockSize_) bufferBytes = blockSize_;
    buffer_.resize(bufferBytes / blockSize_ * blockSize_);
}

CImageFileOutput::~CImageFileOutput() {
    if (fd_ >= 0) ::close(fd_);
}

bool CImageFileOutput::Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

// Loops over partial writes and retries on EINTR. A write that returns zero is reported as ENOSPC.
// `written_` only advances once the whole buffer has gone out.
bool CImageFileOutput::Flush() {
    size_t done = 0;
    while (done < fill_) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, fill_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    written_ += fill_;
    fill_ = 0;
    return true;
}

std::span<uint8_t> CImageFileOutput::GetOutputBlock(size_t want, bool zeroFill) {
    // Once no file is open or a write has failed, every request gets an empty span.
    if (fd_ < 0 || !error_.empty()) return {};
    // A full buffer is flushed first, so there is always room to grant.
    if (fill_ == buffer_.size() && !Flush()) return {};
    // The grant is `want` rounded up to whole blocks, but no more than the free space. A `want` of
    // 0 gets all of it. With 4096 bytes free and a want of 10000 (rounded to 10240), the grant is
    // 4096.
    const size_t rounded = (want + blockSize_ - 1) / blockSize_ * blockSize_;
    size_t granted = buffer_.size() - fill_;
    if (rounded > 0 && rounded < granted) granted = rounded;
    if (granted == 0) granted = blockSize_;
    if (zeroFill) std::memset(buffer_.data() + fill_, 0, granted);
    return {buffer_.data() + fill_, granted};
}

// `used` is rounded up to whole blocks and the gap after it is zeroed, so a partial last block
// goes out padded. Committing more than the buffer holds fails. A buffer filled by the commit is
// flushed at once.
bool CImageFileOutput::CommitOutput(size_t used) {
    const size_t rounded = (used + blockSize_ - 1) / blockSize_ * blockSize_;
    if (fill_ + rounded > buffer_.size()) return false;
    std::memset(buffer_.data() + fill_ + used, 0, rounded - used);
    fill_ += rounded;
    if (fill_ == buffer_.size()) return Flush();
    return true;
}

bool CImageFileOutput::Close() {
    // A buffer left over after an earlier failure is not flushed. A close error is reported only
    // when nothing failed before it.
    bool ok = error_.empty();
    if (fd_ >= 0) {
        if (ok && fill_ > 0) ok = Flush();
        if (::close(fd_) != 0 && ok) {
            error_ = std::strerror(errno);
            ok = false;
        }
        // Reset so the destructor does not close the descriptor a second time.
        fd_ = -1;
    }
    return ok;
}

std::span<uint8_t> CMemoryOutput::GetOutputBlock(size_t want, bool zeroFill) {
    // At least one block is granted, and the vector grows to hold the grant past what has been
    // committed.
    const size_t rounded = std::max<size_t>(blockSize_, (want + blockSize_ - 1) / blockSize_ * blockSize_);
    bytes_.resize(committed_ + rounded);
    if (zeroFill) std::memset(bytes_.data() + committed_, 0, rounded);
    return {bytes_.data() + committed_, rounded};
}

bool CMemoryOutput::CommitOutput(size_t used) {
    const size_t rounded = (used + blockSize_ - 1) / blockSize_ * blockSize_;
    if (committed_ + rounded > bytes_.size()) return false;
    std::memset(bytes_.data() + committed_ + used, 0, rounded - used);
    committed_ += rounded;
    // Shrinks back to the committed bytes, so Bytes() never shows a grant that was not committed.
    bytes_.resize(committed_);
    return true;
}

}  // namespace vantrel::iso
