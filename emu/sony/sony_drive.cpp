// The virtual recorder of the Sony family.
#include "emu/sony/sony_drive.h"

#include "emu/philips/philips_drive.h"

namespace vantrel::emu {

std::shared_ptr<VirtualDrive> CreateSonyVirtualDrive(const VirtualDriveProfile& profile,
                                                     const std::filesystem::path& disc) {
    PhilipsDialect sony;
    sony.big_endian_audio = false;
    sony.speed_codes = {0, 1, 3, 0xFF};  // page 0x31 byte 2: 1x, 2x, 4x, the fastest
    sony.track_list = false;
    sony.sony_commands = true;
    return std::make_shared<CPhilipsVirtualDrive>(profile, disc, sony);
}

}  // namespace vantrel::emu
