// Subchannel helpers shared by the subcode generator and the virtual discs: BCD, the CRC of
// the Q channel, Q frames for position, catalogue number (MCN) and ISRC, and the interleaved
// 96-byte P-W form a recorder sends and a drive returns for raw reads (byte i carries bit i
// of channels P..W in bits 7..0).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "cdformat/msf.h"
#include "cdformat/sector_sizes.h"

namespace vantrel::cdformat::subcode {

// Q frames carry their times as MSF; the arithmetic is msf.h's.
using cdformat::AbsoluteMsfToLba;
using cdformat::FramesToMsf;
using cdformat::LbaToAbsoluteMsf;
using cdformat::Msf;

using QFrame = std::array<std::uint8_t, 12>;  // 10 data bytes and the CRC, most significant first
using PwBlock = std::array<std::uint8_t, kSubchannelSize>;

std::uint8_t ToBcd(int value);           // 0..99
int FromBcd(std::uint8_t bcd);           // -1 when a nibble is above 9
inline bool IsBcd(std::uint8_t bcd) { return FromBcd(bcd) >= 0; }

// CRC-16 (x^16 + x^12 + x^5 + 1, initial 0, inverted) over the ten data bytes.
std::uint16_t QCrc(const std::uint8_t* data10);
void SetQCrc(QFrame& q);
bool QCrcValid(const QFrame& q);

// The Q CRC as hosts compute it for recorders that take P-Q subcode from the host and put
// their own CRC on the disc: the same polynomial processed least significant bit first
// (table from 0x8408), start 0, no inversion. The low byte goes to Q byte 10, the high byte
// to byte 11. It is not the form discs carry, so a reader checking Q rejects it.
std::uint16_t QCrcReflected(const std::uint8_t* data10);
void SetQCrcReflected(QFrame& q);
bool QCrcReflectedValid(const QFrame& q);

// Mode 1 position frame. relative is the running time within the track in frames; in a
// pregap pass the frames still to go before index 1 (counted down, 0 in the last frame).
QFrame PositionQ(std::uint8_t control, int track, int index, std::int32_t relative, std::int32_t lba);
// Mode 2 (catalogue number, 13 digits) and mode 3 (ISRC) frames. The caller checks the text
// with IsValidMcn / IsValidIsrc first; invalid text gives a frame of zero digits.
QFrame McnQ(std::uint8_t control, std::string_view mcn, std::int32_t lba);
QFrame IsrcQ(std::uint8_t control, std::string_view isrc, std::int32_t lba);

bool IsValidMcn(std::string_view mcn);    // 13 decimal digits
bool IsValidIsrc(std::string_view isrc);  // 2 letters, 3 letters or digits, 7 digits

// P (all bits equal to pFlag) and Q interleaved; channels R-W zero.
PwBlock InterleavePQ(bool pFlag, const QFrame& q);
QFrame ExtractQ(const std::uint8_t* pw96);
bool ExtractP(const std::uint8_t* pw96);  // majority of the 96 P bits

}  // namespace vantrel::cdformat::subcode
