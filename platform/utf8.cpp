// UTF-8 decoding with the well-formed byte ranges of the Unicode standard.
#include "platform/utf8.h"

namespace vantrel::platform {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool InRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }
}  // namespace

Utf8Char DecodeUtf8(std::string_view text, std::size_t at) {
    // Bytes are read as unsigned so that comparisons with 0x80 and above work; only byte 0 relies
    // on the caller's promise that at is inside the text, and later bytes are checked against the
    // size first.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t code = 0;
    // The range the second byte must fall in keeps out overlong forms, surrogates and code
    // points beyond U+10FFFF; every later byte is a plain continuation byte.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong two-byte forms; 80-BF (stray
    // continuations) and F5-FF fall through to the invalid branch.
    if (InRange(lead, 0xC2, 0xDF)) {
        length = 2;
        code = lead & 0x1F;
    } else if (InRange(lead, 0xE0, 0xEF)) {
        length = 3;
        code = lead & 0x0F;
        // E0 with a second byte below A0 would be an overlong three-byte form, and ED with a
        // second byte above 9F would encode a surrogate D800-DFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (InRange(lead, 0xF0, 0xF4)) {
        length = 4;
        code = lead & 0x07;
        // F0 with a second byte below 90 would be overlong, and F4 with a second byte above 8F
        // would go beyond U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // A sequence cut off by the end of the text takes the i bytes that were present, so the
        // whole stub counts as one substitute: E2 82 at the end gives length 2.
        if (at + i >= text.size()) return {kReplacement, i, false};
        const unsigned char c = byte(i);
        // The offending byte is not consumed: E2 41 gives U+FFFD with length 1, and the next call
        // reads 41 as 'A'.
        if (!InRange(c, i == 1 ? low : 0x80, i == 1 ? high : 0xBF)) return {kReplacement, i, false};
        code = (code << 6) | (c & 0x3F);
    }
    return {code, length, true};
}

std::size_t Utf8CharCount(std::string_view text) {
    std::size_t count = 0;
    // Every decode takes at least one byte, so the loop always advances and ends.
    for (std::size_t at = 0; at < text.size(); at += DecodeUtf8(text, at).length) ++count;
    return count;
}

void AppendUtf8(std::string& out, char32_t code) {
    // Bad code points are replaced before the length is chosen, so they come out as the three
    // bytes of U+FFFD.
    if ((code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) code = kReplacement;
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace vantrel::platform
