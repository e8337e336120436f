// The recorder of today in examples/virtual-bus.ini (the mmc-dvdrw block), as the section of
// target 0 of a test's own bus file, so that the tests run the shipped profile.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace vantrel::test_files {

// Empty when the example file has no such block.
inline std::string ExampleModernRecorderSection() {
    std::ifstream in(std::filesystem::path(VANTREL_SOURCE_DIR) / "examples" / "virtual-bus.ini");
    std::string line, section;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') inside = false;
        if (line.find("profile = mmc-dvdrw") != std::string::npos) inside = true;
        if (inside && !line.empty() && line.front() != ';') section += line + "\n";
    }
    return section.empty() ? std::string() : "[target 0]\n" + section;
}

}  // namespace vantrel::test_files
