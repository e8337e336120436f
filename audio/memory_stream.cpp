// A byte stream on a file held in memory.
#include "audio/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace vantrel::audio {

// Mode 0 opens an existing file for reading and fails if the name is absent. Any other mode
// creates the file or empties it, and allows writes. Closing first resets the position to 0.
void CMemoryStream::Open(int mode) {
    Close();
    if (mode == 0) {
        auto it = files_->find(name_);
        if (it == files_->end()) {
            error = kStreamOpenFailed;
            return;
        }
        // Points into the shared map. The map's nodes do not move when other names are inserted,
        // so creating a companion file later leaves this pointer valid.
        file_ = &it->second;
    } else {
        file_ = &(*files_)[name_];
        file_->clear();
        writable_ = true;
    }
    error = kStreamOk;
}

std::unique_ptr<CAudioStream> CMemoryStream::Duplicate() const {
    // Unopened, on the same file set and name; its position is its own.
    return std::make_unique<CMemoryStream>(files_, name_);
}

std::unique_ptr<CAudioStream> CMemoryStream::OpenCompanion(const std::string& suffix) const {
    // Looked up as the stream's name followed by the suffix, and opened for reading; null when no
    // such file exists.
    auto companion = std::make_unique<CMemoryStream>(files_, name_ + suffix);
    companion->Open(0);
    if (companion->error != kStreamOk) return nullptr;
    return companion;
}

void CMemoryStream::Close() {
    file_ = nullptr;
    writable_ = false;
    position_ = 0;
    error = kStreamOk;
}

void CMemoryStream::Read(void* buffer, size_t bytes) {
    if (file_ == nullptr) {
        error = kStreamFailed;
        return;
    }
    const auto size = static_cast<int64_t>(file_->size());
    // A short read copies what is there, advances by that much and fails. For example, with size
    // 10 and position 8, asking for 4 bytes copies 2, leaves the position at 10 and sets failed.
    const int64_t available = position_ < size ? size - position_ : 0;
    const auto n = static_cast<size_t>(std::min<int64_t>(available, static_cast<int64_t>(bytes)));
    if (n > 0) std::memcpy(buffer, file_->data() + position_, n);
    position_ += static_cast<int64_t>(n);
    error = n == bytes ? kStreamOk : kStreamFailed;
}

void CMemoryStream::Write(const void* buffer, size_t bytes) {
    if (file_ == nullptr || !writable_) {
        error = kStreamFailed;
        return;
    }
    const auto end = static_cast<size_t>(position_) + bytes;
    // Writing beyond the end grows the file with zero bytes. With size 4, position 10 and 2 bytes
    // written, the size becomes 12 and bytes 4 to 9 are zero.
    if (end > file_->size()) file_->resize(end);
    if (bytes > 0) std::memcpy(file_->data() + position_, buffer, bytes);
    position_ = static_cast<int64_t>(end);
    error = kStreamOk;
}

void CMemoryStream::Seek(int64_t offset, int origin) {
    if (file_ == nullptr) {
        error = kStreamFailed;
        return;
    }
    const auto size = static_cast<int64_t>(file_->size());
    int64_t base = 0;
    if (origin == kSeekCurrent) {
        base = position_;
    } else if (origin == kSeekEnd) {
        base = size;
    } else if (origin != kSeekStart) {
        error = kStreamFailed;
        return;
    }
    // Bounded like a file system's offsets, so that sums never overflow.
    constexpr int64_t kLimit = int64_t{1} << 40;
    // Positions past the end are allowed up to 2^40. A negative target fails and leaves the
    // position unchanged.
    if (offset > kLimit || offset < -kLimit || base + offset < 0 || base + offset > kLimit) {
        error = kStreamFailed;
        return;
    }
    position_ = base + offset;
    error = kStreamOk;
}

int64_t CMemoryStream::GetLength() {
    // A stream that is not open reports length 0 and fails.
    error = file_ != nullptr ? kStreamOk : kStreamFailed;
    return file_ != nullptr ? static_cast<int64_t>(file_->size()) : 0;
}

int64_t CMemoryStream::GetPosition() {
    error = file_ != nullptr ? kStreamOk : kStreamFailed;
    return position_;
}

}  // namespace vantrel::audio
