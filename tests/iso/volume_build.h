// Builds a volume in memory for the tests of one builder feature: the plan and write results,
// the sectors, the message lines the build posted and the files it filled with zeros.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "iso/image_file_output.h"
#include "iso/iso_volume.h"

namespace vantrel::isotest {

class MessageLines : public iso::CSilentReport {
public:
    void Message(std::string_view text, std::string_view second) override {
        lines.push_back(std::string(text) + std::string(second));
    }
    std::vector<std::string> lines;
};

struct BuiltVolume {
    iso::BuildResult plan = iso::BuildResult::kFailed, write = iso::BuildResult::kFailed;
    std::vector<uint8_t> bytes;
    std::vector<std::string> messages, filled;
    const uint8_t* Sector(uint32_t lba) const { return bytes.data() + size_t(lba) * 2048; }
};

inline BuiltVolume BuildVolume(const iso::CVolumeOptions& options, const iso::CVolumeTree& tree) {
    MessageLines report;
    iso::CIsoVolume volume(options, tree, report);
    BuiltVolume b;
    b.plan = volume.Plan();
    if (b.plan == iso::BuildResult::kOk) {
        iso::CMemoryOutput out;
        b.write = volume.Write(out);
        b.bytes = out.Bytes();
        b.filled = volume.FilledFiles();
    }
    b.messages = report.lines;
    return b;
}

}  // namespace vantrel::isotest
