// Output files written through a staging folder beside their destination (see output_files.h).
#include "platform/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vantrel::platform {

namespace {

// Two stat results are the same file when device and inode match, which catches hard links and
// different spellings of one path.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::atomic<PartialPathWatch> g_watch{nullptr};
std::atomic<PartialPathForget> g_forget{nullptr};

// Without a registered hook the slot is -1, and ForgetOnSignal ignores negative slots.
int RemoveOnSignal(const char* path) {
    const PartialPathWatch watch = g_watch.load();
    return watch != nullptr ? watch(path) : -1;
}

void ForgetOnSignal(int slot) {
    const PartialPathForget forget = g_forget.load();
    if (forget != nullptr && slot >= 0) forget(slot);
}

}  // namespace

void SetPartialPathHooks(PartialPathWatch watch, PartialPathForget forget) {
    g_watch.store(watch);
    g_forget.store(forget);
}

OutputFiles::~OutputFiles() { Discard(); }

std::optional<std::filesystem::path> OutputFiles::Add(const std::filesystem::path& destination,
                                                      const std::vector<std::filesystem::path>& inputs,
                                                      std::string& error, Existing existing) {
    const std::string name = destination.string();
    struct stat link {};
    // lstat looks at the destination itself, so a symlink is seen as a link and not as its target.
    const bool exists = ::lstat(destination.c_str(), &link) == 0;
    if (exists) {
        for (const auto& input : inputs) {
            struct stat in {};
            struct stat out {};
            // stat follows links on both sides, so a destination that resolves to an input is
            // refused before the symlink check runs.
            if (::stat(input.c_str(), &in) == 0 && ::stat(destination.c_str(), &out) == 0 && SameFile(in, out)) {
                error = name + " is the input " + input.string() + ": choose another output file";
                return std::nullopt;
            }
        }
        // A device or FIFO gets an entry with an empty staged path: the caller writes the
        // destination directly, and Commit and Discard skip the entry.
        if (S_ISCHR(link.st_mode) || S_ISFIFO(link.st_mode)) {
            m_files.push_back({destination, {}, existing, -1});
            return destination;
        }
        if (S_ISLNK(link.st_mode)) {
            error = name + " is a symbolic link: name the file itself";
            return std::nullopt;
        }
        if (!S_ISREG(link.st_mode)) {
            error = name + " exists and is not a regular file";
            return std::nullopt;
        }
        // With kReplace an existing regular file passes here and is replaced only when Commit
        // renames over it.
        if (existing == Existing::kRefuse) {
            error = name + " already exists";
            return std::nullopt;
        }
    }
    // One staging folder per destination folder, private to this run.
    std::filesystem::path parent = destination.parent_path();
    if (parent.empty()) parent = ".";
    std::filesystem::path folder;
    // A staging folder is reused when its parent matches the destination's parent, so destinations
    // in one folder share one staging folder.
    for (const auto& [f, slot] : m_folders)
        if (f.parent_path() == parent) folder = f;
    if (folder.empty()) {
        std::string pattern = (parent / ".vantrel-partial-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place and creates the folder accessible only to its
        // owner, which keeps the staged files private.
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = name + ": " + std::strerror(errno);
            return std::nullopt;
        }
        folder = pattern;
        m_folders.emplace_back(folder, RemoveOnSignal(folder.c_str()));
    }
    // Two destinations with the same file name in one folder would stage to the same path, so the
    // second one is refused.
    const std::filesystem::path staged = folder / destination.filename();
    for (const auto& f : m_files)
        if (f.staged == staged) {
            error = name + " is named twice";
            return std::nullopt;
        }
    m_files.push_back({destination, staged, existing, RemoveOnSignal(staged.c_str())});
    return staged;
}

bool OutputFiles::Commit(std::string& error) {
    for (auto& f : m_files) {
        if (f.staged.empty()) continue;
        struct stat st {};
        // A staged path that is missing or no longer a regular file means nothing was written;
        // files already renamed in this loop have cleared staged paths and stay in place, and
        // Discard removes only the rest.
        if (::lstat(f.staged.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "nothing was written to " + f.destination.string();
            Discard();
            return false;
        }
        // A name that appeared meanwhile is never replaced where the command refuses one.
        const int flags = f.existing == Existing::kRefuse ? RENAME_NOREPLACE : 0;
        // With RENAME_NOREPLACE the rename fails if the destination has appeared; with flags 0 it
        // replaces the destination in one step.
        if (::renameat2(AT_FDCWD, f.staged.c_str(), AT_FDCWD, f.destination.c_str(), flags) != 0) {
            error = "cannot move the finished file to " + f.destination.string() + ": " + std::strerror(errno);
            Discard();
            return false;
        }
        // After a rename the staged path no longer exists, so its signal slot is dropped and the
        // path cleared so that Discard skips it.
        ForgetOnSignal(f.signalSlot);
        f.staged.clear();
    }
    // This Discard only removes the staging folders, which are empty by now.
    Discard();
    return true;
}

void OutputFiles::Discard() {
    for (const auto& f : m_files) {
        if (f.staged.empty()) continue;
        ::unlink(f.staged.c_str());
        ForgetOnSignal(f.signalSlot);
    }
    for (const auto& [folder, slot] : m_folders) {
        ::rmdir(folder.c_str());
        ForgetOnSignal(slot);
    }
    m_files.clear();
    m_folders.clear();
}

}  // namespace vantrel::platform
