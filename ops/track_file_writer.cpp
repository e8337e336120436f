// The worker loop shared by the raw and audio file writers of the track copy.
#include "ops/track_file_writer.h"

#include <algorithm>

#include "frame/op_window_link.h"

namespace vantrel::engine {

CTrackFileWriter::~CTrackFileWriter() = default;

bool CTrackFileWriter::Start(COpWindowLink& link, const std::string& path, const std::string& shown_path,
                             int64_t total_bytes, const std::string& abort_text) {
    link_ = &link;
    shown_path_ = shown_path;
    total_bytes_ = total_bytes;
    written_ = 0;
    failed_ = false;
    if (!Create(path, total_bytes)) {
        link.Status(OpenFailureText(shown_path));
        if (!error_detail_.empty()) link.Status(error_detail_);
        return false;
    }
    return worker_.Start(
        [this](CWorker& w) {
            for (;;) {
                CWorkerMessage* m = w.GetRequest();
                // After a failure the file is not written further, and said so once.
                if (failed_) {
                    w.Reply(kResultWriteFailed);
                    continue;
                }
                const auto wanted = static_cast<size_t>(std::clamp<int64_t>(m->dataLength, 0, total_bytes_ - written_));
                if (!Write(m->data, wanted)) {
                    failed_ = true;
                    PostWriteFailure();
                    w.Reply(kResultWriteFailed);
                    continue;
                }
                written_ += static_cast<int64_t>(wanted);
                w.Reply(kResultOk);
            }
        },
        &link, abort_text);
}

void CTrackFileWriter::PostWriteFailure() {
    // The file's own error, with the file named: a full disk is not a bad CD.
    link_->Status(WriteFailureText());
    link_->Status(error_detail_.empty() ? shown_path_ : error_detail_ + ": " + shown_path_);
}

bool CTrackFileWriter::Finish() {
    worker_.Stop();
    finished_ = true;
    if (Complete()) return true;
    PostWriteFailure();
    return false;
}

void CTrackFileWriter::Stop() {
    worker_.Stop();
    if (!finished_) Abandon();
    finished_ = true;
}

}  // namespace vantrel::engine
