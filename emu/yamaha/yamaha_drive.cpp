// The virtual recorder of the Yamaha family.
#include "emu/yamaha/yamaha_drive.h"

#include "emu/philips/philips_drive.h"

namespace vantrel::emu {

std::shared_ptr<VirtualDrive> CreateYamahaVirtualDrive(const VirtualDriveProfile& profile,
                                                       const std::filesystem::path& disc) {
    PhilipsDialect yamaha;
    yamaha.big_endian_audio = false;
    yamaha.speed_codes = {0, 1, 2};  // page 0x31 byte 3 bits 4-5: 1x, 2x, 4x
    yamaha.track_list = false;
    yamaha.speed_page_31 = true;
    yamaha.session_page_32 = true;
    yamaha.wide_xa_mix = true;
    return std::make_shared<CPhilipsVirtualDrive>(profile, disc, yamaha);
}

}  // namespace vantrel::emu
