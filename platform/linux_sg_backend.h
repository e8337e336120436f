// The Linux backend of the system device namespace: SCSI hosts from
// /sys/class/scsi_host/hostN are the ports, /dev/sr* (claimed by the CD-ROM class
// driver) and /dev/sg* are the device names, addresses come from SG_GET_SCSI_ID, and
// requests are SG_IO. The system calls go through LinuxSgSystem so that the mapping can
// be tested on machines without SCSI.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_namespace.h"

struct sg_io_hdr;

namespace vantrel::platform {

struct SgScsiId {
    int host = 0;
    int channel = 0;
    int id = 0;
    int lun = 0;
    int type = 0;
};

// The system calls the backend makes.
class LinuxSgSystem {
public:
    // Roots of sysfs and of the device nodes ("/sys", "/dev" on a real system).
    LinuxSgSystem(std::filesystem::path sys_root = "/sys", std::filesystem::path dev_root = "/dev");
    virtual ~LinuxSgSystem() = default;

    // Host numbers N of sys_root/class/scsi_host/hostN, ascending.
    virtual std::vector<int> HostNumbers();
    // dev_root/sr* then dev_root/sg*, each in numeric order.
    virtual std::vector<std::string> DeviceNodes();
    // open(2) with O_NONBLOCK (read-write or read-only); -1 on failure.
    virtual int Open(const std::string& path, bool write_access);
    virtual void Close(int fd);
    virtual std::optional<SgScsiId> GetScsiId(int fd);
    // ioctl(SG_IO); 0 on success, else an errno value.
    virtual int SgIo(int fd, sg_io_hdr& header);

private:
    std::filesystem::path sys_root_;
    std::filesystem::path dev_root_;
};

class LinuxSgBackend final : public DeviceBackend {
public:
    explicit LinuxSgBackend(std::shared_ptr<LinuxSgSystem> system = std::make_shared<LinuxSgSystem>());

    int PortCount() override;
    std::vector<std::string> ListDeviceNames() override;
    std::unique_ptr<DeviceHandle> OpenPort(int port) override;
    std::unique_ptr<DeviceHandle> OpenDevice(std::string_view name, bool write_access) override;

private:
    std::shared_ptr<LinuxSgSystem> system_;
};

// Runs one pass-through block as SG_IO on an open node (shared by both handle kinds).
void RunSgIo(LinuxSgSystem& system, int fd, PassThroughBlock& block, std::uint8_t* data, PassThroughOutcome& outcome);

}  // namespace vantrel::platform
