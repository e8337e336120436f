// The volume build on a worker thread of the operation frame.
#include "iso/volume_builder.h"

#include <algorithm>

#include "frame/op_window_link.h"

namespace vantrel::iso {

// Progress, status line, message lines and the abort check through the worker's window link.
class CVolumeBuilder::WorkerReport : public IBuildReport {
public:
    // Set by Start. While it is null, every report call does nothing and AbortRequested returns
    // false.
    engine::CWorker* worker = nullptr;
    // A bar or line number of 0 means there is none, so updates to it are dropped.
    int planBar = 0, writeBar = 0, line = 0;
    // Set by Body once the plan succeeds, switching progress from the plan bar to the write bar.
    bool writing = false;

    // Writes only when a status line was given to Start (line > 0) and the worker has a window
    // link.
    void StatusLine(std::string_view text) override {
        if (auto* link = Link(); link && line > 0) link->Text(line, text);
    }
    void Message(std::string_view text, std::string_view second) override {
        if (auto* link = Link()) link->Status(text, second);
    }
    void Progress(uint64_t done, uint64_t total) override {
        // Chooses the bar for the current pass; the plan and write passes may share one bar.
        const int bar = writing ? writeBar : planBar;
        if (auto* link = Link(); link && bar > 0)
            link->Progress(static_cast<int64_t>(done), static_cast<int64_t>(total), bar);
    }
    bool AbortRequested() override { return worker != nullptr && worker->CheckAbort(false); }

private:
    engine::COpWindowLink* Link() const { return worker ? worker->Link() : nullptr; }
};

// The consumer's buffers as the sector output of the write pass.
class CVolumeBuilder::WorkerOutput : public ISectorOutput {
public:
    // Keeps a reference to the builder's request_ member, which outlives this output object
    // because the object lives only inside Body.
    WorkerOutput(engine::CWorker& worker, uint32_t blockSize, const StartRequest& request)
        : worker_(worker), blockSize_(blockSize), request_(request) {}

    std::span<uint8_t> GetOutputBlock(size_t want, bool zeroFill) override {
        // Rounds the request up to whole sectors, with at least one sector. With 2048-byte blocks,
        // want = 5000 asks for 6144 and want = 0 asks for 2048.
        const size_t rounded = std::max<size_t>(blockSize_, (want + blockSize_ - 1) / blockSize_ * blockSize_);
        const auto block = worker_.GetOutputBlock(rounded, zeroFill);
        // Remembered so that CommitOutput can check the used bytes against what was actually
        // granted.
        granted_ = block.size;
        // Consumers send buffers of whole sectors; anything else cannot carry the volume.
        if (block.size < blockSize_) return {};
        return {block.data, block.size};
    }
    bool CommitOutput(size_t used) override {
        // Rounds up to whole sectors: 3000 used bytes with 2048-byte blocks is 4096. A commit
        // larger than the last grant is refused.
        const size_t rounded = (used + blockSize_ - 1) / blockSize_ * blockSize_;
        if (rounded > granted_) return false;
        // Give back what was not filled; the worker zero-pads to the sector's end.
        worker_.UnuseOutput(granted_ - used);
        // Progress advances by whole sectors, matching the session byte total set in Body.
        worker_.AddProgress(static_cast<int64_t>(rounded));
        worker_.CommitOutput(blockSize_, request_.stamp, request_.stampArgument);
        // Cleared so a second commit without a new block fails the size check.
        granted_ = 0;
        return true;
    }

private:
    engine::CWorker& worker_;
    uint32_t blockSize_;
    const StartRequest& request_;
    size_t granted_ = 0;
};

// report_ is declared before volume_, so it already exists when its reference is passed to the
// CIsoVolume constructor.
CVolumeBuilder::CVolumeBuilder(const CVolumeOptions& options, const CVolumeTree& tree,
                               const CVolumeTexts& texts)
    : report_(std::make_unique<WorkerReport>()),
      volume_(std::make_unique<CIsoVolume>(options, tree, *report_, texts)) {}

CVolumeBuilder::CVolumeBuilder(const CVolumeOptions& options, std::unique_ptr<CVolumeTree> tree,
                               const CVolumeTexts& texts)
    : report_(std::make_unique<WorkerReport>()),
      volume_(std::make_unique<CIsoVolume>(options, std::move(tree), *report_, texts)) {}

// Stops the worker in the destructor body, before any member is destroyed, because the worker body
// uses volume_, report_ and request_.
CVolumeBuilder::~CVolumeBuilder() { worker_.Stop(); }

// Connects the report to the worker before starting it. The bar passed here serves as the plan
// pass's bar.
bool CVolumeBuilder::Start(engine::COpWindowLink* link, std::string abortText,
                           std::string outOfMemoryText, int bar, int line) {
    report_->worker = &worker_;
    report_->planBar = bar;
    report_->line = line;
    return worker_.Start([this](engine::CWorker& w) { Body(w); }, link, std::move(abortText),
                         std::move(outOfMemoryText), bar, line);
}

// request_ and writeBar are stored before the request is sent, because Body reads both after
// receiving it. A failed send, a missing reply, an end notice, or a worker-ended result all map to
// 1.
int CVolumeBuilder::Plan(const StartRequest& request) {
    request_ = request;
    report_->writeBar = request.writeBar;
    if (worker_.Send(engine::CWorkerMessage::Create(engine::kCodeNormal, 0)) < 0) return 1;
    engine::WorkerMessagePtr reply = worker_.WaitReply();
    if (!reply || reply->endNotice) return 1;
    return reply->result == engine::kResultWorkerEnded ? 1 : reply->result;
}

// The worker-thread sequence: consume the start request, plan, and reply. On success it publishes
// the sizes, switches progress to writing, replies 0, and then writes all sectors into the
// consumer's buffers. A failed plan replies aborted or end without writing.
void CVolumeBuilder::Body(engine::CWorker& w) {
    w.GetRequest();  // the start request
    const BuildResult planned = volume_->Plan();
    if (planned != BuildResult::kOk) {
        w.Reply(planned == BuildResult::kAborted ? engine::kResultAborted : engine::kResultEnd);
        return;
    }
    sessionSectors_ = volume_->SessionSectors();
    sessionBytes_ = volume_->SessionBytes();
    w.SetTotal(static_cast<int64_t>(sessionBytes_));
    // The plan bar is cleared only when the write pass uses a different bar, so a shared bar keeps
    // its state.
    if (report_->writeBar != report_->planBar && report_->planBar > 0 && w.Link())
        w.Link()->ProgressClear(report_->planBar);
    report_->writing = true;
    w.Reply(engine::kResultOk);

    WorkerOutput output(w, volume_->BlockSize(), request_);
    // Write ends with a finish result: kResultEnd after the last sector, otherwise aborted or
    // write-failed.
    const BuildResult written = volume_->Write(output);
    w.FinishOutput(written == BuildResult::kOk        ? engine::kResultEnd
                   : written == BuildResult::kAborted ? engine::kResultAborted
                                                      : engine::kResultWriteFailed);
}

}  // namespace vantrel::iso
