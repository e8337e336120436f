// The device nodes and sysfs entries the preloaded shim makes up for the virtual bus, and the
// drives behind them: /dev/sgN (character 21:N) and /dev/srN (block 11:N) for target N of bus 0,
// /sys/class/scsi_host/hostH and /sys/bus/scsi/devices/H:0:N:0 with the files the kernel has.
// The bus configuration is read when a path is first looked at; the drives (and their disc
// files) are only made on the first open of a node.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emu/virtual_drive.h"

namespace vantrel::shim {

// Set while the shim's own code runs on this thread: every interposed call then goes straight
// to libc (the engine's own file access must never land in the shim again).
class InsideShim {
public:
    InsideShim();
    ~InsideShim();
    InsideShim(const InsideShim&) = delete;
    InsideShim& operator=(const InsideShim&) = delete;
    static bool Active();

private:
    bool was_;
};

// Appends one line to the file named by $VANTREL_DEVSHIM_LOG (nothing without it).
void ShimLog(const std::string& line);

enum class NodeKind { kGeneric, kCdrom };  // /dev/sgN, /dev/srN

struct FakeNode {
    NodeKind kind = NodeKind::kGeneric;
    int target = 0;
    std::string path;
    dev_t rdev = 0;
};

// One made-up sysfs entry: a folder (its entries) or a file (its text).
struct FakeEntry {
    bool folder = false;
    std::string text;
    std::vector<std::string> names;  // a folder's entries
};

struct ShimAnswer {
    emu::VirtualResult result;
    bool no_drive = false;  // the target is gone (the bus could not be opened)
};

class FakeDevices {
public:
    static FakeDevices& Get();

    // A quick test that needs no configuration: could the path be one of ours at all?
    static bool MaybeFake(const char* path);

    const FakeNode* Node(const std::string& path);
    const FakeNode* NodeOfTarget(NodeKind kind, int target);
    // A made-up sysfs entry, or the folder whose listing gains entries (/dev among them).
    const FakeEntry* Entry(const std::string& path);
    int HostNumber();

    // Runs one command on the drive of a target, one command per drive at a time. The bus is
    // opened on the first call.
    ShimAnswer Run(int target, const emu::VirtualCommand& command, std::chrono::milliseconds timeout);

    // Opens the bus now (first open of a node); false when it cannot be.
    bool OpenBus();

private:
    FakeDevices() = default;
    void Configure();

    bool configured_ = false;
    int host_ = 0;
    std::vector<FakeNode> nodes_;
    std::map<std::string, FakeEntry> entries_;
};

}  // namespace vantrel::shim
