// Project files (.VTP) on disk for the commands that open or save one: reading with a bound on
// the size, the bad-file message with its reason, and saving through the staged output files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "layout/project_file.h"

namespace vantrel::cli {

// The project in `path`, or nothing after its failure has been told on stderr.
std::unique_ptr<layout::CProject> OpenProject(const std::string& path, layout::LayoutPrompts* prompts = nullptr);

// Writes `bytes` to `path` (replacing a file there); false after its failure has been told.
bool SaveProject(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vantrel::cli
