// Recorders of today that the drive database does not know. A CD drive no row names is asked
// what it writes: the profiles of GET CONFIGURATION (CD-RW 0x000A, CD-R 0x0009) or, from a
// drive without that command, the write bits of the capabilities page 0x2A. One that writes
// becomes a CD-R or CD-RW unit of the generic MMC recorder class, shown the way the
// database's rows show their drives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::devices {

class CSCSIUnit;

// The device kind (3 CD-RW, 2 CD-R) of a GET CONFIGURATION reply whose profile list names a
// CD write profile, else 0. The reply comes from the drive: its lengths are bounded by `length`.
int RecorderKindOfConfiguration(const std::uint8_t* reply, std::size_t length);
// The same from the capabilities page 0x2A (the page itself, `length` bytes of it).
int RecorderKindOfCapabilities(const std::uint8_t* page, std::size_t length);

// Asks an identified unit the questions above; 0 when it writes neither or answers neither.
// The unit status is left good.
int ProbeGenericRecorderKind(CSCSIUnit& unit);

// The display vendor of a drive of the generic class, as the database writes its vendors:
// without the blank padding, and a name of five or more capital letters with only its first
// letter capital ("VANTREL " → "Vantrel"; "NEC", "TEAC" stay).
std::string GenericDisplayVendor(std::string_view inquiry_vendor);

}  // namespace vantrel::devices
