// The one UTF-8 decoder and encoder of the tree. Text is UTF-8 in memory everywhere; every
// conversion to CP1252, UTF-16 or UCS-2 and every count of characters steps through it, so
// that a broken byte counts and converts the same way in each of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::platform {

struct Utf8Char {
    char32_t code = 0;       // the character, or U+FFFD when !valid
    std::size_t length = 1;  // bytes taken from the text, at least 1
    bool valid = false;
};

// The character starting at byte `at` (which must be inside the text). Overlong forms,
// surrogates, code points above U+10FFFF, stray continuation bytes and sequences cut short are
// invalid; an invalid one takes the longest start that could still have become a character
// (at least one byte), so a reader replaces it with one substitute and goes on after it.
Utf8Char DecodeUtf8(std::string_view text, std::size_t at);

// Number of characters, each invalid stretch counted as one.
std::size_t Utf8CharCount(std::string_view text);

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF become U+FFFD.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace vantrel::platform
