// A jukebox for the virtual recorders: its slots are the disc files of one folder, taken in
// name order. Selecting puts the first blank one into the recorder's tray; returning takes
// the disc out again, written or not, so that it is skipped (or, still blank after a
// simulation, taken again) next time.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "devices/jukebox_client.h"
#include "emu/virtual_bus.h"

namespace vantrel::emu {

class CVirtualJukebox final : public devices::CJukeboxClient {
public:
    // `host_adapter` is the number the bus has in the system namespace.
    CVirtualJukebox(std::shared_ptr<VirtualBus> bus, std::filesystem::path slots, int host_adapter = 0);

    devices::JukeboxStatus Connect() override;
    devices::JukeboxStatus SelectBlankDisc(const devices::CSCSIAddress& writer) override;
    devices::JukeboxStatus ReturnDisc(const devices::CSCSIAddress& writer) override;
    void Disconnect() override;

private:
    class CMmcMedia* MediaOf(const devices::CSCSIAddress& writer) const;

    std::mutex mutex_;
    std::shared_ptr<VirtualBus> bus_;
    std::filesystem::path slots_;
    int host_adapter_;
    bool connected_ = false;
};

}  // namespace vantrel::emu
