// The virtual recorder of the Sony family (profile "sony", drive classes 1006 and 1015: Sony
// CDU920S/924S/926S/948S and their SAF equivalents): the Philips family's fixation and
// SYNCHRONIZE CACHE, with the writable area in vendor pages 0x22 and 0x23, speed in page 0x31
// byte 2, test write in page 0x20, each track begun by 0xF5 and its mode in page 0x23, data by
// the vendor WRITE 0xE1, tracks closed by 0xF0, the catalogue number by 0xF9 and 0xF8, and
// audio least significant byte first; no Disc-At-Once commands.
#pragma once

#include <filesystem>
#include <memory>

#include "emu/virtual_drive.h"

namespace vantrel::emu {

inline constexpr const char* kSonyFamily = "sony";

std::shared_ptr<VirtualDrive> CreateSonyVirtualDrive(const VirtualDriveProfile& profile,
                                                     const std::filesystem::path& disc);

}  // namespace vantrel::emu
