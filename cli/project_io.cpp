// Opening and saving project files for the commands.
#include "cli/project_io.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/command.h"
#include "platform/output_files.h"
#include "layout/audio_file_probe.h"

namespace vantrel::cli {

namespace {
// Far more than any layout of one disc needs; a larger file is not read into memory.
constexpr std::uintmax_t kLargestProject = 256u << 20;
}  // namespace

// The file's size is checked before any byte is read, so a missing, unreadable or oversized file
// fails without loading. Files above kLargestProject (256 << 20 = 268,435,456 bytes) are refused.
// The bytes are parsed by LoadProject with an AudioFileProber, and a parse failure is reported
// with its message, the path and the detail.
std::unique_ptr<layout::CProject> OpenProject(const std::string& path, layout::LayoutPrompts* prompts) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        Fail("cannot read the project " + path + ": " + ec.message());
        return nullptr;
    }
    if (size > kLargestProject) {
        Fail(std::string(layout::kInvalidProjectFile) + " (" + path + ": larger than any project)");
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream that failed to open or broke off while reading is neither good nor at end of file,
    // so it is refused here.
    if (!in.good() && !in.eof()) {
        Fail("cannot read the project " + path);
        return nullptr;
    }
    layout::ProjectLoadResult loaded = layout::LoadProject(bytes, prompts, layout::AudioFileProber());
    if (!loaded.project) {
        Fail(loaded.message + " (" + path + ": " + loaded.detail + ")");
        return nullptr;
    }
    return std::move(loaded.project);
}

// The bytes go to the path that outputs.Add hands back. Only a good write followed by Commit
// finishes the save. A failed Add leaves `written` false, so its own error text is what gets
// reported.
bool SaveProject(const std::string& path, const std::vector<uint8_t>& bytes) {
    platform::OutputFiles outputs;
    std::string error;
    const auto staged = outputs.Add(path, {}, error);
    bool written = false;
    if (staged) {
        std::ofstream out(*staged, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // close() flushes the buffer, so a failed flush or write shows in the stream state read
        // right after it.
        written = static_cast<bool>(out);
        if (!written) error = "the file could not be written";
    }
    // Commit is reached only when the write succeeded, by short-circuit.
    if (!written || !outputs.Commit(error)) {
        Fail("cannot save the project " + path + ": " + error);
        return false;
    }
    std::printf("saved the project %s\n", path.c_str());
    return true;
}

}  // namespace vantrel::cli
