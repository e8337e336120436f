// The design's audio tests check the classic rate converter's exact output. Their program
// selects it as a user does: `converter = classic` in the [Audio] section of its own
// settings file (the test home's, set up by test_environment.cpp just before this runs).
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

__attribute__((constructor(102))) void SelectClassicConverter() {
    const char* hive = std::getenv("VANTREL_USER_INI");
    if (hive == nullptr) std::abort();
    const std::filesystem::path path(hive);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::trunc) << "[Audio]\nconverter = classic\n";
}

}  // namespace
