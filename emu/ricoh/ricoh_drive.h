// The virtual recorder of the Ricoh family (profile "ricoh", drive class 1008: Ricoh
// RO-1420C, Plextor PX-R24CS): the Philips family's track information, writable address,
// catalogue page and fixation; speed and test write in page 0x31, each track begun by its
// parameters page 0x21 (WRITE TRACK is refused), audio most significant byte first; no
// Disc-At-Once commands.
#pragma once

#include <filesystem>
#include <memory>

#include "emu/virtual_drive.h"

namespace vantrel::emu {

inline constexpr const char* kRicohFamily = "ricoh";

std::shared_ptr<VirtualDrive> CreateRicohVirtualDrive(const VirtualDriveProfile& profile,
                                                      const std::filesystem::path& disc);

}  // namespace vantrel::emu
