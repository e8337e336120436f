// Source kind 2 of the writing operation: the ISO 9660 volume of a data layout, built while it
// is written. The volume builder runs its plan pass on the operation's behalf before the write
// starts (a Track-At-Once data track takes its length from the plan), then fills buffers on its
// own worker ahead of the track's producer, which hands the sectors on to the pump.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/worker_message.h"
#include "iso/volume_builder.h"

namespace vantrel::engine {

class COpWindowLink;

class CVolumeTrackSource {
public:
    // The builder works on its own copy of `tree`, so every attempt of a write starts from the
    // same tree.
    CVolumeTrackSource(const iso::CVolumeOptions& options, const iso::CVolumeTree& tree);
    ~CVolumeTrackSource();
    CVolumeTrackSource(const CVolumeTrackSource&) = delete;
    CVolumeTrackSource& operator=(const CVolumeTrackSource&) = delete;

    // The disc's trees, merged into the volume at the start of the plan.
    void SetImportedTrees(std::unique_ptr<iso::CImportedTrees> imported) { builder_.SetImportedTrees(std::move(imported)); }
    // Starts the builder and runs its plan pass; folder names go to `line` of the window.
    // 0 planned, 3 aborted, anything else failed (the builder's message is posted).
    int Plan(COpWindowLink* link, const std::string& abort_text, const std::string& out_of_memory_text, int line);
    uint64_t Bytes() const { return builder_.SessionBytes(); }
    uint32_t Sectors() const { return builder_.SessionSectors(); }

    // The next `length` bytes of the volume; past its end, zeros. -1 when the build failed or
    // was aborted: the volume cannot go on, so the track must not be finished with zeros.
    int64_t Fill(uint8_t* data, size_t length);
    // After the last sector: files written as zeros because they could not be read.
    const std::vector<std::string>& FilledFiles() const { return builder_.FilledFiles(); }
    void Stop() { builder_.Stop(); }

private:
    bool NextReply();

    iso::CVolumeBuilder builder_;
    WorkerMessagePtr current_;
    size_t offset_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    bool started_ = false;
};

}  // namespace vantrel::engine
