// CVolumeBuilder: the volume build as a producing worker. It takes a start request, runs the
// plan pass and replies it (0 planned, 1 failed, 3 aborted); then it fills the output buffers
// that its consumer sends with the volume's sectors in ascending order, replying the last one
// with result 1. Progress, the "Directory:" line and message lines go to the operation window.
//
//     CVolumeBuilder builder(options, tree);
//     builder.Start(&link, abort_text, out_of_memory_text, /*bar=*/1, /*line=*/1);
//     if (builder.Plan({/*writeBar=*/1}) == 0) {
//         uint64_t bytes = builder.SessionBytes();  // sizing: stop here
//         ... send buffers of whole sectors to builder.Worker(), write what comes back ...
//     }
//     builder.Stop();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/worker.h"
#include "iso/iso_volume.h"

namespace vantrel::engine {
class COpWindowLink;
}

namespace vantrel::iso {

class CVolumeBuilder {
public:
    // What the start request carries besides the job.
    struct StartRequest {
        int writeBar = 0;  // bar of the write pass (0: none; the plan uses the worker's bar)
        bool missingDiscFatal = false;
        engine::CWorker::StampRoutine stamp;
        void* stampArgument = nullptr;
    };

    CVolumeBuilder(const CVolumeOptions& options, const CVolumeTree& tree,
                   const CVolumeTexts& texts = CVolumeTexts{});
    // Builds from `tree` itself rather than a copy (see CIsoVolume).
    CVolumeBuilder(const CVolumeOptions& options, std::unique_ptr<CVolumeTree> tree,
                   const CVolumeTexts& texts = CVolumeTexts{});
    ~CVolumeBuilder();
    CVolumeBuilder(const CVolumeBuilder&) = delete;
    CVolumeBuilder& operator=(const CVolumeBuilder&) = delete;

    // The trees imported from the disc, merged at the start of the plan (see CIsoVolume).
    void SetImportedTrees(std::unique_ptr<CImportedTrees> imported) { volume_->SetImportedTrees(std::move(imported)); }

    bool Start(engine::COpWindowLink* link, std::string abortText, std::string outOfMemoryText,
               int bar, int line);
    // Sends the start request and waits for its reply: 0 planned, 1 failed, 3 aborted (also 1
    // when the worker is not running or ended without replying).
    int Plan(const StartRequest& request);
    // Stops the worker: its stop flag is set first, so it ends at its next request for a
    // buffer without producing another sector.
    void Stop() { worker_.Stop(); }

    engine::CWorker& Worker() { return worker_; }
    // The session size in bytes once planned (the worker's progress total).
    uint64_t SessionBytes() const { return sessionBytes_; }
    uint32_t SessionSectors() const { return sessionSectors_; }
    // After the last sector came back: the files written (partly) as zeros, by volume path.
    const std::vector<std::string>& FilledFiles() const { return volume_->FilledFiles(); }

private:
    class WorkerReport;
    class WorkerOutput;
    void Body(engine::CWorker& worker);

    std::unique_ptr<WorkerReport> report_;
    std::unique_ptr<CIsoVolume> volume_;  // holds its own copy of the tree
    StartRequest request_;
    int bar_ = 0, line_ = 0;
    uint64_t sessionBytes_ = 0;
    uint32_t sessionSectors_ = 0;
    engine::CWorker worker_;
};

}  // namespace vantrel::iso
