// The exclusive-use mark of one device, shared by every process of the machine: a lock on a
// file of its own in the runtime folder ($XDG_RUNTIME_DIR/vantrel, else
// /tmp/vantrel-<uid>). The lock belongs to the open file, so the system drops it when the
// holding process ends, however it ends.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel::vxd {

std::filesystem::path ExclusiveLockFolder();
// The lock file name of a device key: letters, digits, '.', '-' and '_' kept, anything
// else (a '/' of a device node) turned into '_', so that no key reaches outside the folder.
std::string ExclusiveLockFileName(std::string_view key);

class ExclusiveLock {
public:
    explicit ExclusiveLock(std::string key);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    // False when another process holds the device, or the lock file cannot be used.
    bool Take();
    void Release();
    // True when another process holds the device.
    bool HeldElsewhere();

private:
    bool OpenFile();

    std::string key_;
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace vantrel::vxd
