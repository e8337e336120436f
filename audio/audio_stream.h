// The byte stream under every audio format reader and writer: a disk file, a file held in
// memory, or the audio sectors of one CD track. Every operation leaves its outcome in
// `error` (0 = success); callers test it after each call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantrel::audio {

enum StreamError : int {
    kStreamOk = 0,
    kStreamFailed = 1,      // short read or write, failed seek, length or position
    kStreamOpenFailed = 2,  // the file could not be opened or created
};

enum SeekOrigin : int { kSeekStart = 0, kSeekCurrent = 1, kSeekEnd = 2 };

class CAudioStream {
public:
    virtual ~CAudioStream() = default;

    // mode 0 opens an existing file for reading; any other mode creates (or truncates) it
    // for reading and writing.
    virtual void Open(int mode) = 0;
    // A new, unopened stream on the same name; the caller opens it.
    virtual std::unique_ptr<CAudioStream> Duplicate() const = 0;
    // A stream on this stream's name with `suffix` appended, opened for reading; none if it
    // cannot be opened.
    virtual std::unique_ptr<CAudioStream> OpenCompanion(const std::string& suffix) const = 0;
    virtual void Close() = 0;
    // Exactly `bytes` or an error.
    virtual void Read(void* buffer, size_t bytes) = 0;
    virtual void Write(const void* buffer, size_t bytes) = 0;
    virtual void Seek(int64_t offset, int origin) = 0;
    virtual int64_t GetLength() = 0;
    virtual int64_t GetPosition() = 0;
    // The name given at construction; empty when the stream has none.
    virtual std::string GetName() const = 0;

    int error = kStreamOk;
};

}  // namespace vantrel::audio
