// The settings store: registry-like hives kept in INI files. The user hive is
// $VANTREL_USER_INI, else $XDG_CONFIG_HOME/vantrel/user.ini (~/.config when unset); the machine
// hive is $VANTREL_MACHINE_INI, else /etc/vantrel/machine.ini. A key is a section named by its
// registry path; a value is typed: DWORD ("name=dword:0000002a") or string ("name=\"text\"",
// with \\, \" and \n escaped). A bare hand-written value reads as a string. "Missing" is
// distinct from "empty", and values can be deleted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_file.h"

namespace vantrel::platform {

std::filesystem::path UserHivePath();
std::filesystem::path MachineHivePath();

class SettingsKey {
public:
    // Opens a key for reading: none when the hive file does not exist or cannot be read.
    static std::optional<SettingsKey> OpenRead(const std::filesystem::path& hive, std::string_view key_path);
    // Opens a key for writing, creating the hive at Save when it does not exist yet; none when
    // an existing hive cannot be read (it is never overwritten blindly).
    static std::optional<SettingsKey> Create(const std::filesystem::path& hive, std::string_view key_path);

    // None when the value is missing or of the other type.
    std::optional<uint32_t> GetDword(std::string_view name) const;
    std::optional<std::string> GetString(std::string_view name) const;
    bool Exists(std::string_view name) const;

    void SetDword(std::string_view name, uint32_t value);
    void SetString(std::string_view name, std::string_view value);
    // True when there was such a value.
    bool Delete(std::string_view name);
    // Writes the hive (atomically).
    bool Save(std::string* error = nullptr) const;

    static std::string EncodeString(std::string_view value);
    static std::optional<std::string> DecodeString(std::string_view stored);

private:
    SettingsKey(std::filesystem::path hive, std::string key_path, IniFile ini)
        : hive_(std::move(hive)), key_(std::move(key_path)), ini_(std::move(ini)) {}

    std::filesystem::path hive_;
    std::string key_;
    IniFile ini_;
};

}  // namespace vantrel::platform
