// The event log and its writer thread.
#include "frame/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "frame/app_settings.h"
#include "platform/byte_order.h"

namespace vantrel::engine {
namespace {

// The mutex guards only the g_log pointer, which is null while logging is off.
std::mutex g_log_mutex;
std::shared_ptr<CEventLog> g_log;

// Returns a copy, so the caller keeps the log alive even if StopLog clears g_log at the same time.
std::shared_ptr<CEventLog> CurrentLog() {
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

// Loops over partial writes and retries after EINTR. Zero bytes written or any other error gives
// false.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// A record is four little-endian words (severity, source, code, text length) followed by the text.
// Text is stored only when code has kTextFollows and text is non-null. The flag is stripped from
// the stored code unless code is exactly kTextFollows. Each text byte is stored plus the length,
// modulo 256. For example, code kTextFollows|5 with "hi" gives stored code 5, length 2, 18 bytes,
// and each letter raised by 2.
std::vector<uint8_t> CEventLog::EncodeRecord(uint32_t severity, uint32_t source, uint32_t code, const char* text) {
    const bool has_text = (code & kTextFollows) != 0 && text != nullptr;
    const uint32_t stored_code = code == kTextFollows ? code : code & ~kTextFollows;
    const size_t n = has_text ? std::strlen(text) : 0;
    std::vector<uint8_t> out(16 + n);
    platform::StoreLE32(&out[0], severity);
    platform::StoreLE32(&out[4], source);
    platform::StoreLE32(&out[8], stored_code);
    platform::StoreLE32(&out[12], static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) out[16 + i] = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) + n);
    return out;
}

// Only the first successful call sets the limit and masks; later calls return the existing log's
// open state and ignore their arguments. The log is published only after Open succeeds, so a
// failed start leaves logging off.
bool CEventLog::StartLog(const std::filesystem::path& path, uint32_t severity_limit, uint32_t mask1, uint32_t mask2,
                         uint32_t mask3) {
    std::lock_guard lock(g_log_mutex);
    if (g_log) return g_log->open_;
    std::shared_ptr<CEventLog> log(new CEventLog());
    log->severity_limit_ = severity_limit;
    log->category_mask_ = mask1;
    log->mask2_ = mask2;
    log->mask3_ = mask3;
    if (!log->Open(path.empty() ? DefaultLogPath() : path)) return false;
    g_log = std::move(log);
    return true;
}

bool CEventLog::Open(const std::filesystem::path& path) {
    const bool started = worker_.Start([](CWorker& w) {
        // The first request carries the path; the descriptor closes however the thread ends.
        struct File {
            int fd = -1;
            ~File() {
                if (fd >= 0) ::close(fd);
            }
        } file;
        CWorkerMessage* first = w.GetRequest();
        std::string name(reinterpret_cast<const char*>(first->Payload()), static_cast<size_t>(first->dataLength));
        std::error_code ec;
        // A failure to create the folders is ignored here; the open below reports it.
        std::filesystem::create_directories(std::filesystem::path(name).parent_path(), ec);
        // Created anew; a symbolic link planted at the path is refused, never followed.
        file.fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Replying before the loop is what lets Open learn whether the file opened.
        w.Reply(file.fd >= 0 ? kResultOk : kResultEnd);
        if (file.fd < 0) return;
        // This loop has no exit; the thread ends only through the worker's Stop.
        for (;;) {
            CWorkerMessage* m = w.GetRequest();
            const bool ok = WriteAll(file.fd, m->Payload(), static_cast<size_t>(m->dataLength));
            w.Reply(ok ? kResultOk : kResultEnd);
        }
    });
    // The path goes to the thread as its first request, and Open waits for the result.
    if (!started) return false;
    const std::string name = path.string();
    WorkerMessagePtr request = CWorkerMessage::Create(kCodeNormal, name.size());
    if (!request || request->Capacity() < name.size()) {
        worker_.Stop();
        return false;
    }
    std::memcpy(request->Payload(), name.data(), name.size());
    request->dataLength = static_cast<int64_t>(name.size());
    worker_.Send(std::move(request));
    WorkerMessagePtr reply = worker_.WaitReply();
    if (!reply || reply->endNotice || reply->result != kResultOk) {
        worker_.Stop();
        return false;
    }
    // The reply message is kept as the reusable request for the first Write.
    request_ = std::move(reply);
    open_ = true;
    return true;
}

CEventLog::~CEventLog() { worker_.Stop(); }

void CEventLog::StopLog() {
    std::shared_ptr<CEventLog> log;
    {
        std::lock_guard lock(g_log_mutex);
        // Moved out under the lock, so the destructor that stops the worker runs after the mutex
        // is released.
        log = std::move(g_log);
    }
    // Records being written by other threads finish first; the worker stops with the last owner.
}

bool CEventLog::IsOn() { return CurrentLog() != nullptr; }

uint32_t CEventLog::CategoryMask() {
    std::shared_ptr<CEventLog> log = CurrentLog();
    return log ? log->category_mask_ : 0;
}

// Each thread gets its own buffer. Null tells the caller that logging is off.
char* CEventLog::GetLineBuffer() {
    thread_local char line[kLineBufferSize];
    if (!IsOn()) return nullptr;
    return line;
}

bool CEventLog::WriteRecord(uint32_t severity, uint32_t source, uint32_t code, const char* text) {
    std::shared_ptr<CEventLog> log = CurrentLog();
    // Records above severity_limit_ are dropped with false, the same as when there is no log.
    if (!log || !log->open_ || severity > log->severity_limit_) return false;
    return log->Write(EncodeRecord(severity, source, code, text));
}

// request_mutex_ keeps one message in flight. The message goes to the worker and comes back as its
// reply into request_ for reuse, and it is replaced only when too small.
bool CEventLog::Write(const std::vector<uint8_t>& record) {
    std::lock_guard lock(request_mutex_);
    if (!request_ || request_->Capacity() < record.size()) request_ = CWorkerMessage::Create(kCodeNormal, record.size());
    if (!request_ || request_->Capacity() < record.size()) return false;
    request_->Reset();
    std::memcpy(request_->Payload(), record.data(), record.size());
    request_->dataLength = static_cast<int64_t>(record.size());
    if (worker_.Send(std::move(request_)) < 0) return false;
    request_ = worker_.WaitReply();
    return request_ && !request_->endNotice && request_->result == kResultOk;
}

}  // namespace vantrel::engine
