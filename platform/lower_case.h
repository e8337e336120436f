// Case-insensitive comparison of setting values, file types and folder names: the text with
// every byte through std::tolower.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace vantrel::platform {

inline std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace vantrel::platform
