// A byte stream on a file of the local file system.
#pragma once

#include "audio/audio_stream.h"

namespace vantrel::audio {

// Owns one descriptor, closed on destruction and by each `Open`. Copying is deleted so two objects
// never close the same descriptor.
class CDiskStream : public CAudioStream {
public:
    explicit CDiskStream(std::string name) : name_(std::move(name)) {}
    ~CDiskStream() override;
    CDiskStream(const CDiskStream&) = delete;
    CDiskStream& operator=(const CDiskStream&) = delete;

    void Open(int mode) override;
    std::unique_ptr<CAudioStream> Duplicate() const override;
    std::unique_ptr<CAudioStream> OpenCompanion(const std::string& suffix) const override;
    void Close() override;
    void Read(void* buffer, size_t bytes) override;
    void Write(const void* buffer, size_t bytes) override;
    void Seek(int64_t offset, int origin) override;
    int64_t GetLength() override;
    int64_t GetPosition() override;
    std::string GetName() const override { return name_; }

private:
    std::string name_;
    // −1 whenever no file is open, which makes every read, write and seek fail.
    int fd_ = -1;
};

}  // namespace vantrel::audio
