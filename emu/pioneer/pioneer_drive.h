// The virtual recorder of the Pioneer family (profile "pioneer", the DW-S114X of drive class
// 1005): the Philips family's Track-At-Once commands with the speed codes 2 and 4 (2x, 4x)
// and audio least significant byte first; no Disc-At-Once commands.
#pragma once

#include <filesystem>
#include <memory>

#include "emu/virtual_drive.h"

namespace vantrel::emu {

inline constexpr const char* kPioneerFamily = "pioneer";

std::shared_ptr<VirtualDrive> CreatePioneerVirtualDrive(const VirtualDriveProfile& profile,
                                                        const std::filesystem::path& disc);

}  // namespace vantrel::emu
