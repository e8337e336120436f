// One Disc-At-Once pass for a writer that takes the lead areas from the host: the lead-in
// sectors, the program from another feed, then the lead-out, the lead areas made from their
// plans by a writer of their own as the writing operation's lead sources make them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "drives/writers/lead_area.h"
#include "drives/writers/write_sequence.h"
#include "tests/drives_writers/writer_fixture.h"

namespace vantrel::testing {

class LeadPassFeed : public drives::CWriteFeed {
public:
    // first_lba: the lead-in's first sector; lead_out_lba: the lead-out's; block_bytes: the
    // size of one lead block in the pass (2352, or a raw block with its subcode).
    LeadPassFeed(drives::CCDWriter& lead_writer, const drives::LeadAreaPlan& lead_in,
                 const drives::LeadAreaPlan& lead_out, std::int32_t first_lba, std::int32_t lead_out_lba,
                 std::size_t block_bytes, ChunkFeed program)
        : writer_(lead_writer), in_(lead_in), out_(lead_out), lba_(first_lba), lead_out_lba_(lead_out_lba),
          block_bytes_(block_bytes), program_(std::move(program)) {}

    bool NextChunk(int, drives::WriteChunk& chunk) override {
        const bool lead_in = in_done_ < in_.sectors;
        if (!lead_in && !program_over_) {
            if (program_.NextChunk(-1, chunk)) return true;
            program_over_ = true;
        }
        if (!lead_in && out_done_ >= out_.sectors) return false;
        const drives::LeadAreaPlan& plan = lead_in ? in_ : out_;
        std::int32_t& done = lead_in ? in_done_ : out_done_;
        const auto n = static_cast<std::uint32_t>(std::min<std::int32_t>(26, plan.sectors - done));
        // Every chunk keeps a buffer of its own: the writer may hold several at once.
        buffers_.emplace_back(std::size_t{n} * block_bytes_, 0);
        std::vector<std::uint8_t>& buffer = buffers_.back();
        const std::int32_t at = lead_in ? lba_ + done : lead_out_lba_ + done;
        EXPECT_EQ(drives::FillLeadSectors(writer_, plan, buffer.data(), buffer.size(), n, at), 0);
        chunk.data = buffer.data();
        chunk.length = static_cast<std::uint32_t>(buffer.size());
        chunk.capacity = chunk.length;
        chunk.prepared = true;
        chunk.track_type = -1;
        done += static_cast<std::int32_t>(n);
        return true;
    }
    void ReleaseChunk(drives::WriteChunk& chunk) override {
        if (!chunk.prepared) program_.ReleaseChunk(chunk);
    }

private:
    drives::CCDWriter& writer_;
    drives::LeadAreaPlan in_, out_;
    std::int32_t lba_, lead_out_lba_;
    std::size_t block_bytes_;
    ChunkFeed program_;
    std::int32_t in_done_ = 0, out_done_ = 0;
    bool program_over_ = false;
    std::vector<std::vector<std::uint8_t>> buffers_;
};

}  // namespace vantrel::testing
