// CEventLog: the process-wide event log. It exists only while logging is on; records go to a
// log worker (a CWorker) that alone writes the file, in arrival order.
//
// File format: records without a file header, every integer 32-bit little-endian:
//   severity | source | code | text length n | n text bytes, each stored as (byte + n) mod 256
// Bit 15 of the caller's code means that a text follows; it is cleared in the stored code,
// except that a code of exactly 0x8000 is stored as it is.
//
// The file is opened without following a symbolic link at its place and created anew; several
// threads may log at once (records are handed over one at a time, and the scratch line buffer
// is per thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "frame/worker.h"

namespace vantrel::engine {

class CEventLog {
public:
    static constexpr size_t kLineBufferSize = 512;
    static constexpr uint32_t kTextFollows = 0x8000;

    // Starts the process-wide log; an empty path means DefaultLogPath(). False (and the log
    // stays off) when the file cannot be created.
    static bool StartLog(const std::filesystem::path& path, uint32_t severity_limit, uint32_t mask1 = 0xFFFFFFFF,
                         uint32_t mask2 = 0xFFFFFFFF, uint32_t mask3 = 0xFFFFFFFF);
    static void StopLog();
    static bool IsOn();
    // Writes one record when the log is open and severity is at most the limit. The caller
    // tests the category bit of its source (CategoryMask) first. True when written.
    static bool WriteRecord(uint32_t severity, uint32_t source, uint32_t code, const char* text);
    // The calling thread's 512-byte scratch line, or null when logging is off.
    static char* GetLineBuffer();
    static uint32_t CategoryMask();

    // The bytes of one record.
    static std::vector<uint8_t> EncodeRecord(uint32_t severity, uint32_t source, uint32_t code, const char* text);

    ~CEventLog();

private:
    CEventLog() = default;
    bool Open(const std::filesystem::path& path);
    bool Write(const std::vector<uint8_t>& record);

    CWorker worker_;
    std::mutex request_mutex_;  // one record at a time through the reusable request message
    WorkerMessagePtr request_;
    uint32_t category_mask_ = 0xFFFFFFFF;
    uint32_t severity_limit_ = 4;
    uint32_t mask2_ = 0xFFFFFFFF;
    uint32_t mask3_ = 0xFFFFFFFF;
    bool open_ = false;
};

}  // namespace vantrel::engine
