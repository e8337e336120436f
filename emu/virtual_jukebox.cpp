// The virtual jukebox: disc files of a folder as its slots.
#include "emu/virtual_jukebox.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "emu/disc/virtual_disc.h"
#include "emu/mmc/mmc_media.h"

namespace vantrel::emu {

using devices::JukeboxStatus;

// Connect must succeed before selecting or returning a disc. It records whether a bus was given
// and whether the slot folder is a directory. The error-code overload of is_directory makes an
// unreadable folder count as not connected instead of throwing.
CVirtualJukebox::CVirtualJukebox(std::shared_ptr<VirtualBus> bus, std::filesystem::path slots, int host_adapter)
    : bus_(std::move(bus)), slots_(std::move(slots)), host_adapter_(host_adapter) {}

JukeboxStatus CVirtualJukebox::Connect() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    connected_ = bus_ != nullptr && std::filesystem::is_directory(slots_, ec);
    return connected_ ? JukeboxStatus::kSuccess : JukeboxStatus::kFailure;
}

// MediaOf returns null when the address names another host adapter, or when the unit at that bus,
// target and LUN is not a CMmcVirtualDrive. Callers turn null into kMoveFailed.
CMmcMedia* CVirtualJukebox::MediaOf(const devices::CSCSIAddress& writer) const {
    if (writer.HostAdapter() != host_adapter_) return nullptr;
    auto drive = std::dynamic_pointer_cast<CMmcVirtualDrive>(bus_->Drive(writer.Bus(), writer.Target(), writer.Lun()));
    return drive ? &drive->Media() : nullptr;
}

JukeboxStatus CVirtualJukebox::SelectBlankDisc(const devices::CSCSIAddress& writer) {
    std::lock_guard lock(mutex_);
    if (!connected_) return JukeboxStatus::kFailure;
    CMmcMedia* media = MediaOf(writer);
    if (media == nullptr) return JukeboxStatus::kMoveFailed;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // Only regular files ending in ".vdisc" are slots. Any iteration or file-type error sets ec,
    // and the whole selection then reports kFailure.
    for (const auto& entry : std::filesystem::directory_iterator(slots_, ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == ".vdisc") files.push_back(entry.path());
    if (ec) return JukeboxStatus::kFailure;
    // Sorting the full paths makes the slot order the files' name order, so the first blank file
    // by name is taken.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        DiscStatus status;
        {
            // Each candidate is opened read-only only to read its state. Files that fail to open,
            // or are not blank, are skipped. The inner block ends this probe before the file goes
            // to InsertDisc.
            auto disc = VirtualDisc::Open(file, VirtualDisc::OpenMode::kReadOnly, status);
            if (!disc || disc->State() != DiscState::kBlank) continue;
        }
        if (media->HasDisc()) media->Eject();  // a disc left in the tray goes back first
        return media->InsertDisc(file, true).ok() ? JukeboxStatus::kSuccess : JukeboxStatus::kMoveFailed;
    }
    // Either no candidate was blank, or the folder held no disc files at all.
    return JukeboxStatus::kNoBlankDisc;
}

JukeboxStatus CVirtualJukebox::ReturnDisc(const devices::CSCSIAddress& writer) {
    std::lock_guard lock(mutex_);
    if (!connected_) return JukeboxStatus::kFailure;
    CMmcMedia* media = MediaOf(writer);
    if (media == nullptr) return JukeboxStatus::kMoveFailed;
    // Eject's result is not checked. Once the recorder is found, the return reports success
    // whatever was in the tray.
    media->Eject();
    return JukeboxStatus::kSuccess;
}

void CVirtualJukebox::Disconnect() {
    std::lock_guard lock(mutex_);
    // After this, SelectBlankDisc and ReturnDisc answer kFailure until Connect succeeds again.
    connected_ = false;
}

}  // namespace vantrel::emu
