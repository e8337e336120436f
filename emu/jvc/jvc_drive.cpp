// The virtual recorder of the JVC family.
#include "emu/jvc/jvc_drive.h"

#include "emu/philips/philips_drive.h"

namespace vantrel::emu {

std::shared_ptr<VirtualDrive> CreateJvcVirtualDrive(const VirtualDriveProfile& profile,
                                                    const std::filesystem::path& disc) {
    PhilipsDialect jvc;
    jvc.big_endian_audio = false;
    jvc.speed_codes = {0, 1, 2, 0xFF};  // page 0x31 byte 2: 1x, 2x, 4x, the fastest
    jvc.track_list = false;
    jvc.jvc_commands = true;
    jvc.disc_information = true;
    return std::make_shared<CPhilipsVirtualDrive>(profile, disc, jvc);
}

}  // namespace vantrel::emu
