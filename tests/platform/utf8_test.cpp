// The UTF-8 decoder: each well-formed length, and the malformed forms a reader must not
// take as characters (overlong, surrogate, beyond U+10FFFF, cut short, stray continuation).
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vantrel::platform {
namespace {

TEST(Utf8, DecodesOneCharacter) {
    struct Case {
        const char* name;
        std::string_view bytes;
        char32_t code;
        std::size_t length;
        bool valid;
    };
    const Case cases[] = {
        {"ascii", "A", U'A', 1, true},
        {"two bytes", "\xC3\xA9", U'\u00E9', 2, true},
        {"three bytes", "\xE6\x97\xA5", U'\u65E5', 3, true},
        {"four bytes", "\xF0\x9F\x8E\xB5", U'\U0001F3B5', 4, true},
        {"highest", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
        {"overlong two", "\xC0\xAF", 0, 1, false},
        {"overlong three", "\xE0\x80\xAF", 0, 1, false},
        {"overlong four", "\xF0\x80\x80\xAF", 0, 1, false},
        {"surrogate", "\xED\xA0\x80", 0, 1, false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 1, false},
        {"no such lead", "\xF8\x88\x80\x80\x80", 0, 1, false},
        {"stray continuation", "\x80" "A", 0, 1, false},
        {"truncated at the end", "\xE6\x97", 0, 2, false},
        {"truncated by ascii", "\xF0\x9F\x8E" "A", 0, 3, false},
    };
    for (const auto& c : cases) {
        const Utf8Char ch = DecodeUtf8(c.bytes, 0);
        EXPECT_EQ(ch.valid, c.valid) << c.name;
        EXPECT_EQ(ch.length, c.length) << c.name;
        EXPECT_EQ(ch.code, c.valid ? c.code : U'\uFFFD') << c.name;
    }
}

TEST(Utf8, CountsAndEncodes) {
    // Each malformed stretch is one character, so a count agrees with a conversion that puts
    // one substitute in its place.
    EXPECT_EQ(Utf8CharCount("Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"), 7u);
    EXPECT_EQ(Utf8CharCount("\x80\x80\xE6\x97"), 3u);
    struct Case {
        char32_t code;
        std::string_view bytes;
    };
    const Case cases[] = {
        {U'A', "A"},
        {U'\u00E9', "\xC3\xA9"},
        {U'\u65E5', "\xE6\x97\xA5"},
        {U'\U0001F3B5', "\xF0\x9F\x8E\xB5"},
        {0xD800, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendUtf8(out, c.code);
        EXPECT_EQ(out, c.bytes) << static_cast<uint32_t>(c.code);
    }
}

}  // namespace
}  // namespace vantrel::platform
