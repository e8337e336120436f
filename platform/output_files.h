// Files written where the user said (read -o, audio convert -o, vdisc export and import, the
// image file of an ISO build). What is written goes into a private folder made beside the destination and is
// renamed into place only when the command has finished, so a failure or a signal leaves no
// partial file and a planted symlink is never followed. A character device or FIFO the user
// names is written directly. Anything else that is not a regular file is never replaced, and
// neither is a file the command reads.
//
//     OutputFiles out;
//     const auto path = out.Add("x.iso", {input}, error);   // where to write x.iso
//     ... write *path ...
//     if (!out.Commit(error)) ...                          // renames into place
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform {

// A program that ends on a signal without unwinding removes the staged files it was told of:
// `watch` registers a path (returning a slot, or -1), `forget` drops a slot. Set once at start.
using PartialPathWatch = int (*)(const char* path);
using PartialPathForget = void (*)(int slot);
void SetPartialPathHooks(PartialPathWatch watch, PartialPathForget forget);

class OutputFiles {
public:
    enum class Existing { kReplace, kRefuse };

    OutputFiles() = default;
    ~OutputFiles();  // removes whatever was not committed
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // The path to write `destination` through, or nothing (and why in error) when it may not
    // be written: it is one of `inputs`, a folder, a symlink or another special file, or its
    // folder takes no new file. kRefuse: an existing destination is an error.
    std::optional<std::filesystem::path> Add(const std::filesystem::path& destination,
                                             const std::vector<std::filesystem::path>& inputs, std::string& error,
                                             Existing existing = Existing::kReplace);
    // Moves every staged file to its destination; false (and why) when one could not be.
    bool Commit(std::string& error);
    // Removes every staged file (also done when the object goes).
    void Discard();

private:
    struct Staged {
        std::filesystem::path destination;
        std::filesystem::path staged;  // empty: written directly (device or FIFO)
        Existing existing = Existing::kReplace;
        int signalSlot = -1;
    };
    std::vector<Staged> m_files;
    std::vector<std::pair<std::filesystem::path, int>> m_folders;  // staging folders and their signal slots
};

}  // namespace vantrel::platform
