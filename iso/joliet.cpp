// Joliet names and texts in UCS-2.
#include "iso/joliet.h"

namespace vantrel::iso {

std::u16string Utf8ToUcs2(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t c = static_cast<uint8_t>(s[i]);
        uint32_t cp = 0;
        size_t extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(u'_');
            ++i;
            continue;
        }
        bool ok = i + extra < s.size();
        for (size_t k = 1; ok && k <= extra; ++k) {
            const uint8_t t = static_cast<uint8_t>(s[i + k]);
            if ((t & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (t & 0x3F);
        }
        if (!ok) {
            out.push_back(u'_');
            ++i;
            continue;
        }
        i += extra + 1;
        if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) out.push_back(u'_');
        else out.push_back(static_cast<char16_t>(cp));
    }
    return out;
}

std::u16string Widen(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char c : s) out.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
    return out;
}

size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::u16string JolietNameOf(const CVolumeNode& node, size_t limit) {
    std::u16string name = node.jolietName ? *node.jolietName : Widen(node.longName);
    if (name.size() > limit) name.resize(limit);
    return name;
}

void PutUcs2Field(uint8_t* field, size_t chars, std::u16string_view text) {
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = i < text.size() ? text[i] : 0;
        field[2 * i] = static_cast<uint8_t>(c >> 8);
        field[2 * i + 1] = static_cast<uint8_t>(c);
    }
}

bool JolietLess(const CVolumeNode& a, const CVolumeNode& b) {
    if (!a.jolietName && !b.jolietName) return a.longName < b.longName;  // bytes, unsigned
    const std::u16string x = JolietNameOf(a, 255), y = JolietNameOf(b, 255);
    const size_t n = x.size() < y.size() ? x.size() : y.size();
    for (size_t i = 0; i < n; ++i) {
        // The big-endian pair read as a little-endian number.
        const uint16_t p = static_cast<uint16_t>((x[i] >> 8) | (x[i] << 8));
        const uint16_t q = static_cast<uint16_t>((y[i] >> 8) | (y[i] << 8));
        if (p != q) return p < q;
    }
    return x.size() < y.size();
}

}  // namespace vantrel::iso
