// Typed values of the settings hives over IniFile.
#include "platform/settings_store.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace vantrel::platform {
namespace {

// DWORD values are stored as this prefix followed by hexadecimal digits, and string values as
// quoted text.
constexpr std::string_view kDwordPrefix = "dword:";

std::filesystem::path FromEnv(const char* name) {
    const char* value = std::getenv(name);
    // An unset or empty variable counts as absent, so the next fallback is tried.
    return value && *value ? std::filesystem::path(value) : std::filesystem::path();
}

}  // namespace

std::filesystem::path UserHivePath() {
    // The search order is the explicit override, then XDG_CONFIG_HOME, then HOME/.config, then
    // user.ini in the working folder.
    if (auto p = FromEnv("VANTREL_USER_INI"); !p.empty()) return p;
    if (auto p = FromEnv("XDG_CONFIG_HOME"); !p.empty()) return p / "vantrel" / "user.ini";
    if (auto p = FromEnv("HOME"); !p.empty()) return p / ".config" / "vantrel" / "user.ini";
    return "user.ini";
}

std::filesystem::path MachineHivePath() {
    if (auto p = FromEnv("VANTREL_MACHINE_INI"); !p.empty()) return p;
    return "/etc/vantrel/machine.ini";
}

std::optional<SettingsKey> SettingsKey::OpenRead(const std::filesystem::path& hive, std::string_view key_path) {
    std::error_code ec;
    // OpenRead needs an existing regular file, unlike Create, which takes a missing hive as empty;
    // the reason a load failed is dropped.
    if (!std::filesystem::is_regular_file(hive, ec)) return std::nullopt;
    std::string error;
    std::optional<IniFile> ini = IniFile::Load(hive, &error);
    if (!ini) return std::nullopt;
    return SettingsKey(hive, std::string(key_path), std::move(*ini));
}

std::optional<SettingsKey> SettingsKey::Create(const std::filesystem::path& hive, std::string_view key_path) {
    std::string error;
    std::optional<IniFile> ini = IniFile::Load(hive, &error);  // a missing file loads as empty
    if (!ini) return std::nullopt;
    return SettingsKey(hive, std::string(key_path), std::move(*ini));
}

std::optional<uint32_t> SettingsKey::GetDword(std::string_view name) const {
    std::optional<std::string> stored = ini_.Get(key_, name);
    // The prefix matches case-insensitively and must be followed by at least one character;
    // "DWORD:0000001f" reads as 31.
    if (!stored || stored->size() <= kDwordPrefix.size() || !NamesEqual(std::string_view(*stored).substr(0, 6), kDwordPrefix))
        return std::nullopt;
    const std::string digits = stored->substr(kDwordPrefix.size());
    // At most eight hex digits keeps the value within 32 bits, and end must reach the string's end
    // so that trailing text is refused.
    if (digits.size() > 8) return std::nullopt;
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
    if (end == digits.c_str() || *end != '\0') return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::optional<std::string> SettingsKey::GetString(std::string_view name) const {
    std::optional<std::string> stored = ini_.Get(key_, name);
    if (!stored) return std::nullopt;
    // A value shaped like a DWORD is not returned as a string, so one stored value never reads as
    // both types.
    if (stored->size() > kDwordPrefix.size() && NamesEqual(std::string_view(*stored).substr(0, 6), kDwordPrefix))
        return std::nullopt;
    return DecodeString(*stored);
}

bool SettingsKey::Exists(std::string_view name) const { return ini_.Get(key_, name).has_value(); }

void SettingsKey::SetDword(std::string_view name, uint32_t value) {
    char text[16];
    // The value is written as eight zero-padded lower-case hex digits, so 31 becomes
    // "dword:0000001f", 14 characters plus the terminator.
    std::snprintf(text, sizeof text, "dword:%08x", value);
    ini_.Set(key_, name, text);
}

void SettingsKey::SetString(std::string_view name, std::string_view value) { ini_.Set(key_, name, EncodeString(value)); }

bool SettingsKey::Delete(std::string_view name) { return ini_.Remove(key_, name); }

bool SettingsKey::Save(std::string* error) const {
    std::string ignored;
    return ini_.Save(hive_, error ? error : &ignored);
}

// Only backslash, double quote, CR and LF are escaped, and DecodeString reverses each one.
std::string SettingsKey::EncodeString(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
    out += '"';
    return out;
}

std::optional<std::string> SettingsKey::DecodeString(std::string_view stored) {
    // A value that does not start with a quote is returned as it stands, so unquoted hand-written
    // text reads unchanged.
    if (stored.empty() || stored.front() != '"') return std::string(stored);  // written by hand
    if (stored.size() < 2 || stored.back() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < stored.size(); ++i) {
        char c = stored[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Checking i + 2 makes sure the escaped character is not the closing quote, so the four
        // characters "a\" (quote, a, backslash, quote) are refused.
        if (i + 2 >= stored.size()) return std::nullopt;  // a lone backslash before the quote
        char e = stored[++i];
        // Any other escaped character stands for itself, which is how an escaped backslash and an
        // escaped quote decode.
        out += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    }
    return out;
}

}  // namespace vantrel::platform
