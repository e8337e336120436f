// The virtual bus configuration: the built-in bus, the INI keys and their checks, where
// the file is looked for, device names and the adapter view of the bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/adapter_inquiry.h"
#include "emu/system_devices.h"
#include "emu/virtual_bus.h"
#include "platform/ini_file.h"

namespace vantrel::emu {
namespace {

namespace fs = std::filesystem;

// The file's text read as the bus reads it: strictly, then the bus's own checks.
std::optional<VirtualBusConfig> Parse(const std::string& text, std::string* error = nullptr) {
    // A syntax error stops here with error already set, so the bus checks only see text that
    // parsed; both steps report through the same string.
    const auto ini = platform::IniFile::ParseChecked(text, error);
    if (!ini) return std::nullopt;
    return ParseVirtualBusConfig(*ini, error);
}

// Sets environment variables for one test and puts them back afterwards.
class Env {
public:
    // Only the first Set of a name saves its value, so the destructor restores what was there
    // before the test, not an intermediate value. nullopt unsets the variable, while an empty
    // string sets it empty, and the path lookup treats those two cases differently.
    void Set(const char* name, const std::optional<std::string>& value) {
        if (saved_.count(name) == 0) {
            // getenv gives null for an unset variable; it is saved as nullopt, so the destructor
            // unsets it instead of setting it empty.
            const char* old = std::getenv(name);
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Puts back every variable any Set touched, even when an assertion ended the test early.
    ~Env() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(VirtualBusConfig, BuiltInBusHasARecorderAndAReader) {
    const auto config = DefaultVirtualBusConfig();
    // With no file, there are exactly two targets: the recorder at target 0 and the reader at
    // target 1.
    ASSERT_EQ(config.targets.size(), 2u);
    const auto& recorder = config.targets[0];
    EXPECT_EQ(recorder.target, 0);
    EXPECT_EQ(recorder.profile.vendor, "VANTREL");
    EXPECT_EQ(recorder.profile.product, "VIRTUAL CD-RW");
    EXPECT_EQ(recorder.profile.family, "mmc-cdrw");
    // 5 is the SCSI peripheral device type of a CD/DVD device.
    EXPECT_EQ(recorder.profile.peripheral_type, 5);
    const auto& reader = config.targets[1];
    EXPECT_EQ(reader.target, 1);
    EXPECT_EQ(reader.profile.product, "VIRTUAL CD-ROM");
    EXPECT_EQ(reader.profile.family, "mmc-cdrom");
}

TEST(VirtualBusConfig, Keys) {
    std::string error;
    // The sections are given out of order (6, 1, 0); target 0 supplies a whole INQUIRY as 36 hex
    // bytes, and target 6 uses every profile key and two fault lines.
    const auto config = Parse(
        "[bus]\nanswer_timeout_ms = 250\n"
        "[target 6]\nvendor = \"SONY    \"\nproduct = \"CD-R   CDU920S  \"\nrevision = 1.0a\nansi = 3\ntype = 5\n"
        "profile = mmc-cdr\nlun = 2\nluns = 3\ndisc = /tmp/some disc.vdisc\nflush = no\npace = 1\nunderrun_protection = yes\n"
        "fault = 28 03/11/00 lba=16\nfault2 = 00 hang times=1\n"
        "[target 1]\nprofile = disk\n"
        "[target 0]\nno_answer = yes\ninquiry = 05 80 02 02 1f 00 00 00 41 42 43 44 45 46 47 48 "
        "50 50 50 50 50 50 50 50 50 50 50 50 50 50 50 50 31 32 33 34\n",
        &error);
    ASSERT_TRUE(config.has_value()) << error;
    EXPECT_EQ(config->answer_bound, std::chrono::milliseconds(250));
    ASSERT_EQ(config->targets.size(), 3u);
    // Targets come out sorted by target number, whatever their order in the file.
    EXPECT_EQ(config->targets[0].target, 0) << "sorted by address";
    EXPECT_EQ(config->targets[0].profile.inquiry.size(), 36u);
    // Byte 8 is the first vendor byte of INQUIRY data, so the hex text is stored as given.
    EXPECT_EQ(config->targets[0].profile.InquiryBytes()[8], 'A');
    ASSERT_EQ(config->targets[0].faults.size(), 1u);
    // no_answer = yes becomes a fault entry with no_answer set, not a profile flag.
    EXPECT_TRUE(config->targets[0].faults[0].no_answer);
    // profile = disk with no type key gives peripheral type 0.
    EXPECT_EQ(config->targets[1].profile.peripheral_type, 0);
    EXPECT_EQ(config->targets[1].profile.family, "disk");
    const auto& t = config->targets[2];
    EXPECT_EQ(t.target, 6);
    EXPECT_EQ(t.profile.vendor, "SONY    ") << "quotes keep blanks";
    EXPECT_EQ(t.profile.product, "CD-R   CDU920S  ");
    EXPECT_EQ(t.profile.revision, "1.0a");
    EXPECT_EQ(t.profile.ansi_version, 3);
    EXPECT_EQ(t.profile.family, "mmc-cdr");
    EXPECT_EQ(t.lun, 2);
    EXPECT_EQ(t.luns, 3);
    EXPECT_EQ(t.disc, "/tmp/some disc.vdisc");
    EXPECT_TRUE(t.profile.pace);
    EXPECT_TRUE(t.profile.underrun_protection);
    EXPECT_FALSE(t.profile.flush_medium);
    // flush_medium defaults to true, and only flush = no turns it off.
    EXPECT_TRUE(config->targets[0].profile.flush_medium) << "flushed unless told otherwise";
    ASSERT_EQ(t.faults.size(), 2u);
    // A fault line's first token is the opcode in hex, so 28 is 0x28; lba=16 limits it to that
    // block, and "hang times=1" gives a no-answer fault that fires once.
    EXPECT_EQ(t.faults[0].opcode, 0x28);
    EXPECT_EQ(t.faults[0].lba, 16u);
    EXPECT_TRUE(t.faults[1].no_answer);
    EXPECT_EQ(t.faults[1].times, 1);

    // Empty text is a valid file and gives an empty bus, not the built-in one.
    const auto empty = Parse("");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->targets.empty()) << "a file that lists no target: an empty bus";
}

// A comment may follow a value, as INI readers allow; blanks inside a section name count as
// one; a quoted value keeps its ';' and '#'.
TEST(VirtualBusConfig, CommentsAfterValuesAndSpacedSectionNames) {
    std::string error;
    const auto config = Parse("; my drives\n[target  1]   ; the reader\nprofile = mmc-cdrom   # read only\n"
                              "disc = \"/p/a;b #c.vdisc\"   ; comment\n",
                              &error);
    ASSERT_TRUE(config.has_value()) << error;
    ASSERT_EQ(config->targets.size(), 1u);
    EXPECT_EQ(config->targets[0].target, 1);
    EXPECT_EQ(config->targets[0].profile.family, "mmc-cdrom");
    // Inside quotes, ';' and '#' are part of the value; after the closing quote they start a
    // comment.
    EXPECT_EQ(config->targets[0].disc, "/p/a;b #c.vdisc");
}

// "[target N@bB]" places a target on bus B, as the device name vcdN@bB names it; the same
// target number on two buses gives two targets.
TEST(VirtualBusConfig, SectionNamesCarryTheBus) {
    std::string error;
    // Target 3 three times: the plain section is bus 0, "@b1" is bus 1, and "@b7" with a matching
    // bus key is bus 7; no pair clashes.
    const auto config = Parse("[target 3]\n[target 3@b1]\nproduct = ONE\n[target 3@b7]\nbus = 7\n", &error);
    ASSERT_TRUE(config.has_value()) << error;
    ASSERT_EQ(config->targets.size(), 3u);
    std::map<int, std::string> products;
    for (const auto& t : config->targets) {
        EXPECT_EQ(t.target, 3);
        products[t.bus] = t.profile.product;
    }
    EXPECT_EQ(products.size(), 3u);
    EXPECT_EQ(products[1], "ONE");
    EXPECT_TRUE(products.count(0) == 1 && products.count(7) == 1);
}

// Each text must fail, and its error must contain the fragment as a substring. Limits seen here:
// nine vendor or seventeen product characters are too many; lun 6 with three LUNs runs past LUN 7;
// "01" and "1" are the same target; key names ignore case ("Disc" repeats "disc"); and a "@bB"
// suffix clashes with a different bus key.
TEST(VirtualBusConfig, MistakesAreNamed) {
    struct Case {
        const char* text;
        const char* mentions;
    };
    const Case cases[] = {
        {"[target 16]\n", "[target 16]"},
        {"[target x]\n", "[target x]"},
        {"[drive 1]\n", "unknown section"},
        {"[target 1]\nvendor = ABCDEFGHI\n", "vendor"},
        {"[target 1]\nproduct = 12345678901234567\n", "product"},
        {"[target 1]\nrevision = 12345\n", "revision"},
        {"[target 1]\nansi = 8\n", "ansi"},
        {"[target 1]\ntype = 32\n", "type"},
        {"[target 1]\nlun = 8\n", "lun"},
        {"[target 1]\nluns = 0\n", "luns"},
        {"[target 1]\nlun = 6\nluns = 3\n", "lun + luns"},
        {"[target 1]\nprofile = punched-tape\n", "profile"},
        {"[target 1]\ninquiry = 05 80 02\n", "inquiry"},
        {"[target 1]\ninquiry = 0g\n", "inquiry"},
        {"[target 1]\nfault = 28 03-11-00\n", "fault"},
        {"[target 1]\nflush = sometimes\n", "flush"},
        {"[target 1]\npace = fast\n", "pace: expected 1 or 0"},
        {"[target 1]\n[target 01]\n", "twice"},
        {"[bus]\nanswer_timeout_ms = 0\n", "answer_timeout_ms"},
        {"[target 0]\nprofile = mmc-cdrw\n\n[target 0]\n", "line 4: [target 0] is given twice (lines 1 and 4)"},
        {"[target 0]\n[target  0]\n", "line 2: [target 0] is given twice"},
        {"[target 0]\nprofile mmc-cdrw\n", "line 2: expected key = value"},
        {"[target 0\n", "line 1: a section header is [name]"},
        {"[target 0]\ndisc = a.vdisc\nDisc = b.vdisc\n", "line 3: Disc is given twice (lines 2 and 3)"},
        {"[target 0]\n; the disc\ndisk = a.vdisc\n", "line 3: [target 0] disk: unknown key"},
        {"[bus]\ntimeout = 5\n", "line 2: [bus] timeout: unknown key"},
        {"disc = a.vdisc\n", "line 1: disc: every key belongs in a [target N] or [bus] section"},
        {"[target 1@b8]\n", "[target 1@b8]"},
        {"[target 1@b]\n", "[target 1@b]"},
        {"[target 1@b2]\nbus = 3\n", "the section name says bus 2"},
        {"[target 1@b2]\n[target 1]\nbus = 2\n", "twice"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.text, &error).has_value()) << c.text;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << c.text << " -> " << error;
    }
}

// Lookup order: a non-empty VANTREL_VIRTUAL_BUS wins; an empty one falls through to
// XDG_CONFIG_HOME/vantrel; with both unset, HOME/.config/vantrel is used.
TEST(VirtualBusConfig, WhereTheFileIsLookedFor) {
    Env env;
    env.Set("VANTREL_VIRTUAL_BUS", "/some/bus.ini");
    env.Set("XDG_CONFIG_HOME", "/xdg");
    env.Set("HOME", "/home/u");
    EXPECT_EQ(VirtualBusConfigPath(), fs::path("/some/bus.ini"));
    env.Set("VANTREL_VIRTUAL_BUS", "");
    EXPECT_EQ(VirtualBusConfigPath(), fs::path("/xdg/vantrel/virtual-bus.ini"));
    env.Set("VANTREL_VIRTUAL_BUS", std::nullopt);
    env.Set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(VirtualBusConfigPath(), fs::path("/home/u/.config/vantrel/virtual-bus.ini"));
}

TEST(VirtualBusConfig, LoadingTheFile) {
    // The folder is under the build tree, and the file is removed so that the first load finds
    // nothing.
    const fs::path folder = fs::path(VANTREL_BINARY_DIR) / "test-home" / "bus-config";
    fs::create_directories(folder);
    const fs::path file = folder / "virtual-bus.ini";
    fs::remove(file);
    Env env;
    env.Set("VANTREL_VIRTUAL_BUS", std::nullopt);
    // XDG_CONFIG_HOME points at a folder with no config, so the default lookup finds no file.
    env.Set("XDG_CONFIG_HOME", (folder / "no-config").string());

    std::string error;
    // A missing file at the default place is not an error: the built-in bus with its two targets
    // is used.
    auto config = LoadVirtualBusConfig(&error);
    ASSERT_TRUE(config.has_value()) << "no file where it is looked for by default: the built-in bus";
    EXPECT_EQ(config->targets.size(), 2u);

    // A file the user names must be there: no silent fallback to the built-in bus.
    env.Set("VANTREL_VIRTUAL_BUS", file.string());
    config = LoadVirtualBusConfig(&error);
    EXPECT_FALSE(config.has_value());
    EXPECT_NE(error.find(file.string() + " (VANTREL_VIRTUAL_BUS) does not exist"), std::string::npos) << error;

    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is loaded.
    std::ofstream(file) << "[target 4]\nprofile = mmc-cdrom\n";
    config = LoadVirtualBusConfig(&error);
    ASSERT_TRUE(config.has_value()) << error;
    ASSERT_EQ(config->targets.size(), 1u);
    EXPECT_EQ(config->targets[0].target, 4);

    // Target 99 is out of range; the error starts with the file's path and ": ".
    std::ofstream(file) << "[target 99]\n";
    EXPECT_FALSE(LoadVirtualBusConfig(&error).has_value());
    EXPECT_EQ(error.rfind(file.string() + ": ", 0), 0u) << error;

    // Installed as the system namespace, a broken file leaves the bus out and says why.
    error.clear();
    // A broken file leaves the bus null and the error set; the namespace is still returned but has
    // no port.
    auto devices = InstallSystemDevices({true, false, std::nullopt}, &error);
    EXPECT_EQ(devices.bus, nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(devices.ns->OpenPort(0), nullptr);
    // With the file removed and the variable unset, the lookup falls back to the built-in bus, so
    // this install succeeds.
    fs::remove(file);
    env.Set("VANTREL_VIRTUAL_BUS", std::nullopt);

    error.clear();
    devices = InstallSystemDevices({true, false, std::nullopt}, &error);
    ASSERT_NE(devices.bus, nullptr) << error;
    // Installing sets the process-wide namespace; it is reset to null at the end so later tests do
    // not see it.
    EXPECT_EQ(platform::SystemDeviceNamespace(), devices.ns);
    EXPECT_NE(devices.ns->OpenPort(0), nullptr);
    platform::SetSystemDeviceNamespace(nullptr);
}

TEST(VirtualBus, NamesSlotsAndTheAdapterView) {
    // Target 2 with luns = 2 gives vcd2 and vcd2.1; target 1 on bus 1 is named vcd1@b1 and listed
    // after the bus 0 slots.
    const auto config = Parse(
        "[target 0]\n"
        "[target 2]\nvendor = NRC\nproduct = MJ-4.8S\nluns = 2\n"
        "[target 1]\nbus = 1\n");
    ASSERT_TRUE(config.has_value());
    auto bus = std::make_shared<VirtualBus>(*config);
    std::vector<std::string> names;
    for (const auto& s : bus->Slots()) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"vcd0", "vcd2", "vcd2.1", "vcd1@b1"}));
    // Drive takes bus, target and LUN; both LUNs of target 2 return the same drive object.
    EXPECT_EQ(bus->Drive(0, 2, 0), bus->Drive(0, 2, 1)) << "a changer's LUNs share one drive";
    // Target 1 exists only on bus 1.
    EXPECT_EQ(bus->Drive(0, 1, 0), nullptr);
    EXPECT_NE(bus->Drive(1, 1, 0), nullptr);

    VirtualBusBackend backend(bus);
    // Both buses are reached through one adapter port; port 1 and an unknown device name both give
    // null.
    EXPECT_EQ(backend.PortCount(), 1);
    EXPECT_EQ(backend.ListDeviceNames(), names);
    EXPECT_EQ(backend.OpenPort(1), nullptr);
    EXPECT_EQ(backend.OpenDevice("vcd7", true), nullptr);
    auto port = backend.OpenPort(0);
    ASSERT_NE(port, nullptr);
    // The port is the adapter itself, so it has no target address.
    EXPECT_FALSE(port->GetAddress().has_value());
    const auto data = port->GetInquiryData(2048);
    ASSERT_TRUE(data.has_value());
    // The adapter's INQUIRY data starts with the number of buses, and the units that follow are
    // listed with path (bus), target, LUN and claimed flag.
    EXPECT_EQ((*data)[0], 2) << "two buses";
    std::vector<std::tuple<int, int, int, bool>> units;
    for (const auto& u : platform::ParseAdapterInquiryData(*data)) units.emplace_back(u.path, u.target, u.lun, u.claimed);
    EXPECT_EQ(units, (std::vector<std::tuple<int, int, int, bool>>{
                         {0, 0, 0, true}, {0, 2, 0, true}, {0, 2, 1, true}, {1, 1, 0, true}}));

    auto device = backend.OpenDevice("vcd2.1", false);
    ASSERT_NE(device, nullptr);
    const auto address = device->GetAddress();
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->target, 2);
    EXPECT_EQ(address->lun, 1);
    // A device opened by name answers no adapter INQUIRY.
    EXPECT_FALSE(device->GetInquiryData(2048).has_value()) << "only the adapter answers that";
}

}  // namespace
}  // namespace vantrel::emu
