// Signal handling of vantrel-cli (see signals.h). Only async-signal-safe calls run in the
// handler: sigaction, unlink, rmdir, write, _exit and the window's EndOperationAtOnce.
#include "cli/signals.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

#include "frame/terminal_op_window.h"
#include "platform/output_files.h"

namespace vantrel::cli {

namespace {

constexpr std::size_t kPathMax = 4096;
constexpr std::size_t kSlots = 8;

// Registered paths; a slot is in use while its flag is set.
struct Slot {
    std::atomic<bool> used{false};
    char path[kPathMax] = {};
};
std::array<Slot, kSlots> g_slots;

void Say(const char* text) {
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, std::strlen(text));
}

const char* NameOf(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGXFSZ: return "SIGXFSZ (file size limit)";
        default: return "a signal";
    }
}

extern "C" void OnEndingSignal(int signal) {
    // An operation window that watches Ctrl+C ends the operation through its abort path.
    struct sigaction current {};
    if (signal != SIGINT && ::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != OnEndingSignal &&
        current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN) {
        Say("vantrel-cli: ");
        Say(NameOf(signal));
        Say(" received: ending the operation\n");
        engine::EndOperationAtOnce();
        return;
    }
    // Files first, then the folders they were in.
    for (auto& slot : g_slots)
        if (slot.used.load()) ::unlink(slot.path);
    for (auto& slot : g_slots)
        if (slot.used.load()) ::rmdir(slot.path);
    Say("vantrel-cli: stopped by ");
    Say(NameOf(signal));
    Say("; the unfinished output was removed\n");
    ::_exit(128 + signal);
}

}  // namespace

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) sigaddset(&action.sa_mask, s);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) ::sigaction(s, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    platform::SetPartialPathHooks(RemoveOnSignal, ForgetOnSignal);
}

int RemoveOnSignal(const char* path) {
    if (std::strlen(path) >= kPathMax) return -1;
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (g_slots[i].used.load()) continue;
        std::strcpy(g_slots[i].path, path);
        g_slots[i].used.store(true);
        return static_cast<int>(i);
    }
    return -1;
}

void ForgetOnSignal(int slot) {
    if (slot >= 0 && static_cast<std::size_t>(slot) < kSlots) g_slots[static_cast<std::size_t>(slot)].used.store(false);
}

}  // namespace vantrel::cli
