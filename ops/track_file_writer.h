// CTrackFileWriter: the consumer worker that writes one copied track into a file. The track
// copy sends it filled buffers; it writes each and replies 0, or posts the file's error and
// replies 2. Only the bytes of the track are written: a buffer's tail past the track's end is
// left out. CRawFileWriter and CAudioFileWriter say how the bytes are stored.
#pragma once

#include <cstdint>
#include <string>

#include "frame/worker.h"

namespace vantrel::engine {

class COpWindowLink;

class CTrackFileWriter {
public:
    virtual ~CTrackFileWriter();
    CTrackFileWriter(const CTrackFileWriter&) = delete;
    CTrackFileWriter& operator=(const CTrackFileWriter&) = delete;

    // Creates the file at `path` (shown to the user as `shown_path`) for `total_bytes` of the
    // track and starts the worker. False when the file cannot be created (the message is posted).
    bool Start(COpWindowLink& link, const std::string& path, const std::string& shown_path, int64_t total_bytes,
               const std::string& abort_text);
    // Completes the file once every byte was written (an audio header, the file's close).
    // False with the message posted when the file could not be completed.
    bool Finish();
    // Stops the worker; a file not finished is closed as it is.
    void Stop();

    CWorker& Worker() { return worker_; }
    int64_t BytesExpected() const { return total_bytes_; }

protected:
    CTrackFileWriter() = default;

    // The file side, run on the operation's thread (Create, Complete) or the worker (Write).
    virtual bool Create(const std::string& path, int64_t total_bytes) = 0;
    virtual bool Write(const uint8_t* data, size_t bytes) = 0;
    virtual bool Complete() = 0;
    virtual void Abandon() = 0;
    // The status line of a failed create, and of a failed write or completion.
    virtual std::string OpenFailureText(const std::string& shown_path) const = 0;
    virtual std::string WriteFailureText() const = 0;
    // Why the file failed, in the system's words ("No space left on device"); empty when unknown.
    std::string error_detail_;

private:
    void PostWriteFailure();

    CWorker worker_;
    COpWindowLink* link_ = nullptr;
    std::string shown_path_;
    int64_t total_bytes_ = 0;
    int64_t written_ = 0;  // touched by the worker only while it runs
    bool failed_ = false;  // likewise
    bool finished_ = false;
};

}  // namespace vantrel::engine
