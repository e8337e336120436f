// Sector outputs that end in a plain file or in memory: the consumer side of a volume build
// when no operation frame is involved (tools, tests, the command line without a job).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "iso/volume_options.h"

namespace vantrel::iso {

class CImageFileOutput : public ISectorOutput {
public:
    explicit CImageFileOutput(size_t bufferBytes = 8u << 20, uint32_t blockSize = 2048);
    ~CImageFileOutput() override;
    CImageFileOutput(const CImageFileOutput&) = delete;
    CImageFileOutput& operator=(const CImageFileOutput&) = delete;

    // Creates or truncates the file. Returns false with errno's text in Error().
    bool Open(const std::string& path);
    // Writes what is buffered and closes; false when any write failed.
    bool Close();
    const std::string& Error() const { return error_; }
    uint64_t BytesWritten() const { return written_; }

    std::span<uint8_t> GetOutputBlock(size_t want, bool zeroFill) override;
    bool CommitOutput(size_t used) override;

private:
    bool Flush();

    int fd_ = -1;
    uint32_t blockSize_;
    std::vector<uint8_t> buffer_;
    size_t fill_ = 0;
    uint64_t written_ = 0;
    std::string error_;
};

// Keeps every sector in memory (small volumes in tests).
class CMemoryOutput : public ISectorOutput {
public:
    explicit CMemoryOutput(uint32_t blockSize = 2048) : blockSize_(blockSize) {}
    std::span<uint8_t> GetOutputBlock(size_t want, bool zeroFill) override;
    bool CommitOutput(size_t used) override;
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    uint32_t blockSize_;
    std::vector<uint8_t> bytes_;
    size_t committed_ = 0;
};

}  // namespace vantrel::iso
