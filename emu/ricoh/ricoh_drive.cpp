// The virtual recorder of the Ricoh family.
#include "emu/ricoh/ricoh_drive.h"

#include "emu/philips/philips_drive.h"

namespace vantrel::emu {

std::shared_ptr<VirtualDrive> CreateRicohVirtualDrive(const VirtualDriveProfile& profile,
                                                      const std::filesystem::path& disc) {
    PhilipsDialect ricoh;
    ricoh.speed_codes = {0, 1, 2};  // page 0x31 byte 3 bits 4-5: fastest, 1x, 2x
    ricoh.track_list = false;
    ricoh.speed_page_31 = true;
    ricoh.track_page = true;
    return std::make_shared<CPhilipsVirtualDrive>(profile, disc, ricoh);
}

}  // namespace vantrel::emu
