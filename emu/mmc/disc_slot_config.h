// Which disc file sits in a virtual drive's tray, kept in the virtual bus configuration so
// that it outlasts the process: inserting a disc names it for the drive's target, ejecting
// removes it. Without a configuration file the built-in bus is written out first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/ini_file.h"

namespace vantrel::emu {

// The built-in bus as configuration text, in the keys the bus reader takes.
platform::IniFile DefaultVirtualBusIni();

// Sets (disc given) or clears the disc of the target at bus/target in the configuration file.
// False with a reason when the file cannot be read or written or has no such target.
bool SetConfiguredDisc(std::uint8_t bus, std::uint8_t target, const std::optional<std::filesystem::path>& disc,
                       std::string* error);

}  // namespace vantrel::emu
