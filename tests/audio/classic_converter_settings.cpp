// The design's audio tests check the classic rate converter's exact output. Their program
// selects it as a user does: `converter = classic` in the [Audio] section of its own
// settings file (the test home's, set up by test_environment.cpp just before this runs).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

__attribute__((constructor(102))) void SelectClassicConverter() {
    const char* hive = std::getenv("VANTREL_USER_INI");
    if (hive == nullptr) std::abort();
    const std::filesystem::path path(hive);
    std::filesystem::create_directories(path.parent_path());
    // Every test of the program runs as its own process and writes the same file: a rename
    // replaces it whole, so another one starting at that moment never reads it half written.
    const std::filesystem::path staged = path.string() + "." + std::to_string(getpid());
    std::ofstream(staged, std::ios::trunc) << "[Audio]\nconverter = classic\n";
    std::filesystem::rename(staged, path);
}

}  // namespace
