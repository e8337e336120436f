// The disc slot of the virtual drives in the bus configuration file.
#include "emu/mmc/disc_slot_config.h"

#include <charconv>
#include <system_error>

#include "emu/virtual_bus.h"

namespace vantrel::emu {

namespace {

// The section of a target, matched the way the bus reader matches it.
std::optional<std::string> TargetSection(const platform::IniFile& ini, std::uint8_t bus, std::uint8_t target) {
    // Each section is tried in turn, and only a section whose target matches goes on. The bus
    // comes from the section name when the name carries one, otherwise from a "bus" key, otherwise
    // it is 0.
    for (const auto& section : ini.Sections()) {
        if (TargetOfSection(section) != std::optional<int>(target)) continue;
        int section_bus = BusOfSection(section).value_or(0);
        // A "bus" key is read only when the section name gives no bus, so a bus in the name wins
        // over the key.
        if (const auto value = ini.Get(section, "bus"); value && !BusOfSection(section)) {
            auto [p, e] = std::from_chars(value->data(), value->data() + value->size(), section_bus);
            // A bus value that is not wholly a decimal int, such as "1x" or one out of int range,
            // skips the section instead of counting it as bus 0.
            if (e != std::errc() || p != value->data() + value->size()) continue;
        }
        // The first matching section wins; any later section for the same bus and target is not
        // looked at.
        if (section_bus == bus) return section;
    }
    return std::nullopt;
}

// The text is not escaped; the disc path is checked for double quotes and line breaks before it is
// quoted.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

platform::IniFile DefaultVirtualBusIni() {
    platform::IniFile ini;
    // There is one "target N" section per built-in target. The text fields are quoted and the
    // numbers are written in decimal.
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
    std::string text;
    platform::IniFile ini;
    // An existing file is loaded along with its raw text, and that text is what gets edited.
    // Without a file, the built-in bus is serialized and used as the starting text.
    if (std::filesystem::exists(path, ec)) {
        std::string why;
        auto loaded = LoadVirtualBusIni(path, &text, &why);
        if (!loaded) return fail(why);
        ini = std::move(*loaded);
    } else {
        // Nothing to take out of a bus that has never been configured.
        if (!disc) return true;
        ini = DefaultVirtualBusIni();
        text = ini.Serialize();
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    // The target is looked up with the same matching the bus reader uses, so an edit lands in the
    // section the reader will use.
    const auto section = TargetSection(ini, bus, target);
    if (!section) return fail(path.string() + ": no virtual drive at bus " + std::to_string(bus) + ", target " +
                              std::to_string(target));
    if (disc && disc->string().find_first_of("\r\n\"") != std::string::npos)
        return fail("a disc file name cannot contain a line break or a double quote");
    if (!disc && !ini.Get(*section, "disc")) return true;  // no disc named: nothing to save
    // Only the disc line changes: the user's comments, spacing and other keys stay.
    const std::optional<std::string> value =
        disc ? std::optional<std::string>(Quoted(std::filesystem::absolute(*disc, ec).string())) : std::nullopt;
    std::string why;
    // The edit works on the raw text. With no value, the disc key is taken out, which is how an
    // eject clears the slot.
    if (!platform::IniFile::SaveText(path, platform::IniFile::EditValue(text, *section, "disc", value), &why))
        return fail(path.string() + ": " + why);
    return true;
}

}  // namespace vantrel::emu
