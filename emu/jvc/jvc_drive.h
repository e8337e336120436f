// The virtual recorder of the JVC family (profile "jvc", drive classes 1004 and 2006: JVC,
// Pinnacle, TEAC, Traxdata and SAF writers, the SAF CD-RW226 and JVC XR-W2040/XR-W2042): the
// Philips family's WRITE TRACK and fixation, with speed in page 0x31 byte 2, test write in page
// 0x21, the session in page 0x22 after 0xE4, the catalogue number by 0xEC, the writable area by
// READ CAPACITY with control byte 0x80, WRITE(10) at the address it names, XA Mix as whole
// sectors and audio least significant byte first. It
// takes CD-RW discs and answers READ DISC INFORMATION; no Disc-At-Once commands.
#pragma once

#include <filesystem>
#include <memory>

#include "emu/virtual_drive.h"

namespace vantrel::emu {

inline constexpr const char* kJvcFamily = "jvc";

std::shared_ptr<VirtualDrive> CreateJvcVirtualDrive(const VirtualDriveProfile& profile,
                                                    const std::filesystem::path& disc);

}  // namespace vantrel::emu
