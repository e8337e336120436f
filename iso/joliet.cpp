// Joliet names and texts in UCS-2.
#include "iso/joliet.h"

#include "platform/byte_order.h"
#include "platform/utf8.h"

namespace vantrel::iso {

// A character above 0xFFFF is not split into a surrogate pair but becomes a single '_', so each
// decoded character yields one 16-bit unit.
std::u16string Utf8ToUcs2(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t at = 0; at < s.size();) {
        const platform::Utf8Char c = platform::DecodeUtf8(s, at);
        out.push_back(c.valid && c.code <= 0xFFFF ? static_cast<char16_t>(c.code) : u'_');
        at += c.length;
    }
    return out;
}

std::u16string Widen(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    // Bytes are not decoded: a multi-byte UTF-8 character turns into several separate characters,
    // one per byte.
    for (char c : s) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
    return out;
}

bool JolietForbidden(char32_t c) {
    return c < 0x20 || c == '*' || c == '/' || c == ':' || c == ';' || c == '?' || c == '\\';
}

std::string ReplaceJolietForbidden(std::string utf8) {
    // Every forbidden character is a single byte that never occurs inside a UTF-8 sequence.
    for (char& c : utf8)
        if (JolietForbidden(static_cast<unsigned char>(c))) c = '_';
    return utf8;
}

std::u16string JolietNameOf(const CVolumeNode& node, size_t limit) {
    std::u16string name = node.jolietName ? *node.jolietName : Widen(node.longName);
    // The name is cut to `limit` 16-bit units before forbidden characters are replaced, so the
    // replacement never changes its length.
    if (name.size() > limit) name.resize(limit);
    for (char16_t& c : name)
        if (JolietForbidden(c)) c = u'_';
    return name;
}

void PutUcs2Field(uint8_t* field, size_t chars, std::u16string_view text) {
    for (size_t i = 0; i < chars; ++i) {
        // Slots past the end of `text` get 0; a text longer than `chars` is cut.
        platform::StoreBE16(field + 2 * i, i < text.size() ? text[i] : 0);
    }
}

}  // namespace vantrel::iso
