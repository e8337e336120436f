// Fuzz target: LoadProject over arbitrary bytes must refuse cleanly or give a layout whose saved
// form loads again and saves to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "layout/project_file.h"

namespace {
std::vector<uint8_t> Save(const vantrel::layout::CProject& project) {
    return project.data ? vantrel::layout::SaveDataProject(project.options, *project.data)
                        : vantrel::layout::SaveTrackProject(project.options, *project.tracks);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantrel::layout;
    const ProjectLoadResult first = LoadProject(std::span<const uint8_t>(data, size));
    if (!first.project) {
        if (first.message != kInvalidProjectFile) std::abort();
        return 0;
    }
    const std::vector<uint8_t> saved = Save(*first.project);
    const ProjectLoadResult second = LoadProject(saved);
    if (!second.project || Save(*second.project) != saved) std::abort();
    return 0;
}
