// Joliet names and texts in UCS-2.
#include "iso/joliet.h"

#include "platform/byte_order.h"
#include "platform/utf8.h"

namespace vantrel::iso {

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
    for (char c : s) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
    return out;
}

std::u16string JolietNameOf(const CVolumeNode& node, size_t limit) {
    std::u16string name = node.jolietName ? *node.jolietName : Widen(node.longName);
    if (name.size() > limit) name.resize(limit);
    return name;
}

void PutUcs2Field(uint8_t* field, size_t chars, std::u16string_view text) {
    for (size_t i = 0; i < chars; ++i) {
        platform::StoreBE16(field + 2 * i, i < text.size() ? text[i] : 0);
    }
}

bool JolietLess(const CVolumeNode& a, const CVolumeNode& b) {
    if (!a.jolietName && !b.jolietName) return a.longName < b.longName;  // bytes, unsigned
    const std::u16string x = JolietNameOf(a, 255), y = JolietNameOf(b, 255);
    const size_t n = x.size() < y.size() ? x.size() : y.size();
    for (size_t i = 0; i < n; ++i) {
        // The big-endian pair read as a little-endian number.
        const uint16_t p = platform::ByteSwap<uint16_t>(x[i]);
        const uint16_t q = platform::ByteSwap<uint16_t>(y[i]);
        if (p != q) return p < q;
    }
    return x.size() < y.size();
}

}  // namespace vantrel::iso
