// A byte stream on a file held in memory: a small set of named files (so that companion
// files such as Samplitude channel files can be found beside the main one). Used for sound
// data built in memory and for feeding the format readers without a file system.
#pragma once

#include <map>
#include <vector>

#include "audio/audio_stream.h"

namespace vantrel::audio {

using CMemoryFiles = std::map<std::string, std::vector<uint8_t>>;

class CMemoryStream : public CAudioStream {
public:
    CMemoryStream(std::shared_ptr<CMemoryFiles> files, std::string name)
        : files_(std::move(files)), name_(std::move(name)) {}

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
    std::shared_ptr<CMemoryFiles> files_;
    std::string name_;
    std::vector<uint8_t>* file_ = nullptr;
    bool writable_ = false;
    int64_t position_ = 0;
};

}  // namespace vantrel::audio
