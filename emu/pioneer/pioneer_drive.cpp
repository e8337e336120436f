// The virtual recorder of the Pioneer family.
#include "emu/pioneer/pioneer_drive.h"

#include "emu/philips/philips_drive.h"

namespace vantrel::emu {

std::shared_ptr<VirtualDrive> CreatePioneerVirtualDrive(const VirtualDriveProfile& profile,
                                                        const std::filesystem::path& disc) {
    PhilipsDialect pioneer;
    // Audio arrives least significant byte first, and only the speed codes 2 and 4 are offered.
    pioneer.big_endian_audio = false;
    pioneer.speed_codes = {2, 4};
    // No track list means no Disc-At-Once commands for this family.
    pioneer.track_list = false;
    return std::make_shared<CPhilipsVirtualDrive>(profile, disc, pioneer);
}

}  // namespace vantrel::emu
