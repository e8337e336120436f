// The virtual recorder of the Yamaha family (profile "yamaha", drive class 1002: CDR100,
// CDR102): the Philips family's track information, writable address, WRITE TRACK and
// fixation, with speed and test write in page 0x31, the session in page 0x32, XA Mix blocks
// 2336 bytes wide and audio least significant byte first; no Disc-At-Once commands.
#pragma once

#include <filesystem>
#include <memory>

#include "emu/virtual_drive.h"

namespace vantrel::emu {

inline constexpr const char* kYamahaFamily = "yamaha";

std::shared_ptr<VirtualDrive> CreateYamahaVirtualDrive(const VirtualDriveProfile& profile,
                                                       const std::filesystem::path& disc);

}  // namespace vantrel::emu
