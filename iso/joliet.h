// Joliet text helpers: UCS-2 conversion of names and texts, the characters Joliet names may
// not hold, and the big-endian on-disc form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "iso/volume_node.h"

namespace vantrel::iso {

// UTF-8 to UCS-2; a character outside UCS-2 (or a malformed stretch) becomes '_'.
std::u16string Utf8ToUcs2(std::string_view text);
// Each 8-bit character becomes one 16-bit character with a zero high byte.
std::u16string Widen(std::string_view text);

// Longest Joliet identifier a record can carry: 33 + 2 x (103 + 2 for ";1") stays below the
// 255 bytes of a record length (a longer one would wrap the length byte).
constexpr size_t kJolietNameLimit = 103;

// Joliet forbids control characters and * / : ; ? \ in names; each becomes '_'.
bool JolietForbidden(char32_t c);
std::string ReplaceJolietForbidden(std::string utf8);

// The node's Joliet name, or its long name widened; at most `limit` characters, with the
// characters Joliet forbids replaced.
std::u16string JolietNameOf(const CVolumeNode& node, size_t limit = kJolietNameLimit);

// Writes `text` big-endian into `chars` 16-bit slots, zero-padded.
void PutUcs2Field(uint8_t* field, size_t chars, std::u16string_view text);

}  // namespace vantrel::iso
