// The disc slot of the virtual drives in the bus configuration file.
#include "emu/mmc/disc_slot_config.h"

#include <charconv>
#include <system_error>

#include "emu/virtual_bus.h"

namespace vantrel::emu {

namespace {

// The section of a target, matched the way the bus reader matches it.
std::optional<std::string> TargetSection(const platform::IniFile& ini, std::uint8_t bus, std::uint8_t target) {
    for (const auto& section : ini.Sections()) {
        if (section.size() < 7 || !platform::NamesEqual(std::string_view(section).substr(0, 7), "target ")) continue;
        int number = -1;
        const char* begin = section.data() + 7;
        const char* end = section.data() + section.size();
        auto [ptr, ec] = std::from_chars(begin, end, number);
        if (ec != std::errc() || ptr != end || number != target) continue;
        int section_bus = 0;
        if (const auto value = ini.Get(section, "bus")) {
            auto [p, e] = std::from_chars(value->data(), value->data() + value->size(), section_bus);
            if (e != std::errc() || p != value->data() + value->size()) continue;
        }
        if (section_bus == bus) return section;
    }
    return std::nullopt;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

platform::IniFile DefaultVirtualBusIni() {
    platform::IniFile ini;
    for (const auto& t : DefaultVirtualBusConfig().targets) {
        const std::string section = "target " + std::to_string(t.target);
        ini.Set(section, "profile", t.profile.family);
        ini.Set(section, "vendor", Quoted(t.profile.vendor));
        ini.Set(section, "product", Quoted(t.profile.product));
        ini.Set(section, "revision", Quoted(t.profile.revision));
        ini.Set(section, "ansi", std::to_string(t.profile.ansi_version));
        ini.Set(section, "type", std::to_string(t.profile.peripheral_type));
    }
    return ini;
}

bool SetConfiguredDisc(std::uint8_t bus, std::uint8_t target, const std::optional<std::filesystem::path>& disc,
                       std::string* error) {
    const std::filesystem::path path = VirtualBusConfigPath();
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    std::error_code ec;
    platform::IniFile ini;
    if (std::filesystem::exists(path, ec)) {
        std::string why;
        auto loaded = platform::IniFile::Load(path, &why);
        if (!loaded) return fail(path.string() + ": " + why);
        ini = std::move(*loaded);
    } else {
        // Nothing to take out of a bus that has never been configured.
        if (!disc) return true;
        ini = DefaultVirtualBusIni();
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    const auto section = TargetSection(ini, bus, target);
    if (!section) return fail(path.string() + ": no virtual drive at bus " + std::to_string(bus) + ", target " +
                              std::to_string(target));
    if (disc && disc->string().find_first_of("\r\n") != std::string::npos)
        return fail("a disc file name cannot contain a line break");
    if (disc) {
        ini.Set(*section, "disc", Quoted(std::filesystem::absolute(*disc, ec).string()));
    } else if (!ini.Remove(*section, "disc")) {
        return true;  // no disc named: nothing to save
    }
    std::string why;
    if (!ini.Save(path, &why)) return fail(path.string() + ": " + why);
    return true;
}

}  // namespace vantrel::emu
