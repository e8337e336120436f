// The virtual SCSI bus: configuration, drive slots and the namespace backend.
#include "emu/virtual_bus.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <sys/stat.h>

namespace vantrel::emu {

namespace {

// Strips one pair of double quotes only when both ends carry one, so "abc" in quotes becomes abc,
// and a lone quote character is kept.
std::string Unquote(std::string value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

// Trims whitespace and takes decimal or 0x-prefixed hex, succeeding only when all the remaining
// text parses and the value lies in [low, high]; for example, " 0x0F " with the range 0-15 gives
// 15.
bool ParseInt(std::string_view text, long& value, long low, long high) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    // A bare "0x" leaves nothing to parse and fails here.
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && ptr == text.data() + text.size() && value >= low && value <= high;
}

// Collects hex digits and treats whitespace, colons and commas as mere separators, so digits pair
// from the start regardless of spacing: "1 234" gives 0x12 0x34, while "1 23" has three digits and
// fails.
std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits.push_back(c);
        } else if (!std::isspace(static_cast<unsigned char>(c)) && c != ':' && c != ',') {
            return std::nullopt;
        }
    }
    // Requires an even, non-zero digit count and at most 255 bytes; any other character has
    // already failed.
    if (digits.size() % 2 != 0 || digits.empty() || digits.size() > 2 * 255) return std::nullopt;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned v = 0;
        // The result of from_chars is not checked because both characters are known hex digits.
        std::from_chars(digits.data() + i, digits.data() + i + 2, v, 16);
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// Default identity of a recorder target: ANSI version 2 and peripheral device type 5, the SCSI
// type for a CD/DVD device.
VirtualDriveProfile RecorderProfile() {
    VirtualDriveProfile p;
    p.vendor = "VANTREL";
    p.product = "VIRTUAL CD-RW";
    p.revision = "1.00";
    p.ansi_version = 2;
    p.peripheral_type = 5;
    p.family = "mmc-cdrw";
    return p;
}

// Same as the recorder profile except for the product string and the family.
VirtualDriveProfile ReaderProfile() {
    VirtualDriveProfile p;
    p.vendor = "VANTREL";
    p.product = "VIRTUAL CD-ROM";
    p.revision = "1.00";
    p.ansi_version = 2;
    p.peripheral_type = 5;
    p.family = "mmc-cdrom";
    return p;
}

bool KnownFamily(std::string_view f) {
    // The recorder families come from IsRecorderFamily; the three other names are the non-recorder
    // families.
    return IsRecorderFamily(std::string(f)) || f == "mmc-cdrom" || f == "disk" || f == "scsi";
}

// Builds device names such as vcd0 for bus 0, target 0, LUN 0, and vcd3.1@b2 for bus 2, target 3,
// LUN 1; a zero LUN or bus adds no suffix.
std::string DeviceName(const VirtualBus::Slot& s) {
    std::string name = "vcd" + std::to_string(s.target);
    if (s.lun != 0) name += "." + std::to_string(s.lun);
    if (s.bus != 0) name += "@b" + std::to_string(s.bus);
    return name;
}

}  // namespace

// Used when no configuration file exists: a recorder at target 0 and a reader at target 1, with
// every other field left at its default.
VirtualBusConfig DefaultVirtualBusConfig() {
    VirtualBusConfig config;
    VirtualTargetConfig recorder;
    recorder.target = 0;
    recorder.profile = RecorderProfile();
    VirtualTargetConfig reader;
    reader.target = 1;
    reader.profile = ReaderProfile();
    config.targets = {recorder, reader};
    return config;
}

// Validates the whole file before building anything and stops at the first problem, putting its
// text in *error; targets come back sorted by address.
std::optional<VirtualBusConfig> ParseVirtualBusConfig(const platform::IniFile& ini, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<VirtualBusConfig> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    VirtualBusConfig config;
    if (const auto bound = ini.Get("bus", "answer_timeout_ms")) {
        long v = 0;
        // The bound runs from 1 ms to 86,400,000 ms, which is one day.
        if (!ParseInt(*bound, v, 1, 86'400'000)) return fail("[bus] answer_timeout_ms: expected 1-86400000");
        config.answer_bound = std::chrono::milliseconds(v);
    }
    // Where a key the user wrote is wrong: its line when the file was read line by line.
    auto at = [&](std::string_view section, const std::string& key) {
        const std::size_t line = ini.LineOf(section, key);
        // A LineOf result of 0 means the line is unknown, and the message then gets no prefix.
        return line == 0 ? std::string() : "line " + std::to_string(line) + ": ";
    };
    // Any key outside a section is an error; the loop returns on the first such key.
    for (const auto& key : ini.Keys(""))
        return fail(at("", key) + key + ": every key belongs in a [target N] or [bus] section");
    for (const auto& key : ini.Keys("bus"))
        if (!platform::NamesEqual(key, "answer_timeout_ms"))
            return fail(at("bus", key) + "[bus] " + key + ": unknown key (answer_timeout_ms)");
    for (const auto& section : ini.Sections()) {
        // The bus section is handled above, and keys in the unnamed section were already rejected.
        if (platform::NamesEqual(section, "bus") || section.empty()) continue;
        std::string_view name = section;
        if (name.size() < 7 || !platform::NamesEqual(name.substr(0, 7), "target ")) {
            return fail("[" + section + "]: unknown section (expected [target N] or [bus])");
        }
        // TargetOfSection also rejects a malformed @b suffix, so a section such as target 3@bx
        // fails here.
        const auto target = TargetOfSection(name);
        if (!target) return fail("[" + section + "]: target must be 0-15 (on bus B: [target N@bB], B 0-7)");
        VirtualTargetConfig t;
        t.target = static_cast<std::uint8_t>(*target);
        const std::string where = "[" + section + "] ";
        static constexpr std::string_view kKeys[] = {"vendor", "product", "revision", "ansi", "type",  "profile", "lun",
                                                     "luns",   "bus",     "disc",     "inquiry", "flush", "no_answer",
                                                     "blank_seconds_per_minute", "pace", "underrun_protection",
                                                     "toc_times"};
        // Every key is checked before any value is parsed; any key starting with the five letters
        // fault, such as fault1, counts as a fault rule.
        for (const auto& key : ini.Keys(section)) {
            const bool known = std::any_of(std::begin(kKeys), std::end(kKeys), [&](std::string_view k) { return platform::NamesEqual(k, key); }) ||
                               (key.size() >= 5 && platform::NamesEqual(std::string_view(key).substr(0, 5), "fault"));
            if (!known)
                return fail(at(section, key) + where + key + ": unknown key (vendor, product, revision, ansi, type, profile, lun, luns, bus, "
                                          "disc, inquiry, flush, no_answer, blank_seconds_per_minute, pace, underrun_protection, toc_times, "
                                          "fault...)");
        }
        auto get = [&](const char* key) -> std::optional<std::string> {
            auto v = ini.Get(section, key);
            if (v) return Unquote(*v);
            return std::nullopt;
        };
        // A recorder unless the section says otherwise.
        t.profile = RecorderProfile();
        // The profile key is applied first so that the vendor, product, revision, ansi and type
        // keys below override whatever identity it picked.
        if (auto v = get("profile")) {
            if (!KnownFamily(*v))
                return fail(where + "profile: unknown command-set family '" + *v +
                            "' (mmc-cdrw, mmc-cdr, mmc-raw-pq, mmc-vendor-write, mmc-track-list, mmc-dvdrw, philips, pioneer, "
                              "ricoh, yamaha, jvc, sony, mmc-cdrom, disk, scsi)");
            t.profile.family = *v;
            // ReaderProfile replaces the whole profile, family included, which is why the family
            // is assigned again at the end of this block.
            if (*v == "mmc-cdrom") t.profile = ReaderProfile();
            if (*v == "mmc-cdr") t.profile.product = "VIRTUAL CD-R";
            // The recorder families identify as a drive of the database bound to their class.
            struct Identity {
                std::string_view family, vendor, product;
                bool atapi;
            };
            // Rows are matched by the exact family string; an ATAPI row also sets ANSI version 0.
            static constexpr Identity kIdentities[] = {
                {kRawPqFamily, "HP", "CD-Writer+ 7200", true},         // class 2003
                {kVendorWriteFamily, "HP", "CD-Writer+ 8100", true},   // class 2007
                {"philips", "PHILIPS", "CDD2600", false},              // class 1001
                {"pioneer", "PIONEER", "CD-WO DW-S114X", false},       // class 1005
                {"ricoh", "RICOH", "RO-1420C", false},                 // class 1008
                {"yamaha", "YAMAHA", "CDR102", false},                 // class 1002
                {"jvc", "JVC", "XR-W2040", false},                     // class 2006, a CD-RW
                {"sony", "SONY", "CD-R   CDU926S", false},             // class 1006
                {kTrackListFamily, "RICOH", "MP6200S", false},         // class 2001
                {kModernRecorderFamily, "VANTREL", "VIRTUAL DVD-RW", true},  // no row: the generic class
            };
            for (const Identity& id : kIdentities) {
                if (*v != id.family) continue;
                t.profile.vendor = std::string(id.vendor);
                t.profile.product = std::string(id.product);
                if (id.atapi) t.profile.ansi_version = 0;
            }
            // A disk target reports peripheral device type 0.
            if (*v == "disk") {
                t.profile.product = "VIRTUAL DISK";
                t.profile.peripheral_type = 0;
            }
            t.profile.family = *v;
        }
        if (auto v = get("vendor")) {
            // These limits are the widths of the vendor, product and revision fields in standard
            // INQUIRY data: 8, 16 and 4 characters.
            if (v->size() > 8) return fail(where + "vendor: at most 8 characters");
            t.profile.vendor = *v;
        }
        if (auto v = get("product")) {
            if (v->size() > 16) return fail(where + "product: at most 16 characters");
            t.profile.product = *v;
        }
        if (auto v = get("revision")) {
            if (v->size() > 4) return fail(where + "revision: at most 4 characters");
            t.profile.revision = *v;
        }
        long n = 0;
        if (auto v = get("ansi")) {
            if (!ParseInt(*v, n, 0, 7)) return fail(where + "ansi: expected 0-7");
            t.profile.ansi_version = static_cast<int>(n);
        }
        if (auto v = get("type")) {
            if (!ParseInt(*v, n, 0, 31)) return fail(where + "type: expected a peripheral device type 0-31");
            t.profile.peripheral_type = static_cast<int>(n);
        }
        if (auto v = get("lun")) {
            if (!ParseInt(*v, n, 0, 7)) return fail(where + "lun: expected 0-7");
            t.lun = static_cast<std::uint8_t>(n);
        }
        if (auto v = get("luns")) {
            if (!ParseInt(*v, n, 1, 8)) return fail(where + "luns: expected 1-8");
            t.luns = static_cast<int>(n);
        }
        if (auto v = get("bus")) {
            if (!ParseInt(*v, n, 0, 7)) return fail(where + "bus: expected 0-7");
            t.bus = static_cast<std::uint8_t>(n);
        }
        // A bus in the section name wins; an explicit bus key must agree with it, and "target
        // 1@b2" with bus = 3 is refused.
        if (const auto bus = BusOfSection(name)) {
            if (get("bus") && t.bus != *bus) return fail(where + "bus: the section name says bus " + std::to_string(*bus));
            t.bus = static_cast<std::uint8_t>(*bus);
        }
        if (auto v = get("inquiry")) {
            auto bytes = ParseHexBytes(*v);
            // At least 36 bytes, the length of standard INQUIRY data; ParseHexBytes already caps
            // the value at 255.
            if (!bytes || bytes->size() < 36) return fail(where + "inquiry: expected at least 36 hex bytes");
            t.profile.inquiry = *bytes;
        }
        if (auto v = get("disc")) t.disc = *v;
        // Each flag accepts 1, true or yes, or 0, false or no; an absent key keeps the profile's
        // value.
        for (const auto& [key, field] : {std::pair<const char*, bool*>{"flush", &t.profile.flush_medium},
                                         {"pace", &t.profile.pace},
                                         {"underrun_protection", &t.profile.underrun_protection}}) {
            const auto v = get(key);
            if (!v) continue;
            const bool on = *v == "1" || platform::NamesEqual(*v, "true") || platform::NamesEqual(*v, "yes");
            const bool off = *v == "0" || platform::NamesEqual(*v, "false") || platform::NamesEqual(*v, "no");
            if (!on && !off) return fail(where + key + ": expected 1 or 0");
            *field = on;
        }
        if (auto v = get("blank_seconds_per_minute")) {
            double seconds = -1;
            const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), seconds);
            // The whole string must parse; the negated range test also rejects NaN.
            if (ec != std::errc() || end != v->data() + v->size() || !(seconds >= 0 && seconds <= 600))
                return fail(where + "blank_seconds_per_minute: expected a number of seconds 0-600");
            t.profile.blank_seconds_per_minute = seconds;
        }
        if (auto v = get("toc_times")) {
            if (platform::NamesEqual(*v, "bcd")) t.profile.toc_times_bcd = true;
            else if (platform::NamesEqual(*v, "binary")) t.profile.toc_times_bcd = false;
            else return fail(where + "toc_times: expected bcd or binary");
        }
        if (auto v = get("no_answer")) {
            // Only a true value adds a rule; any other value adds nothing.
            if (*v == "1" || platform::NamesEqual(*v, "true") || platform::NamesEqual(*v, "yes")) {
                FaultRule rule;
                rule.no_answer = true;
                t.faults.push_back(rule);
            }
        }
        // Fault keys become rules in the order the file lists them; a key without a value is
        // parsed as an empty string.
        for (const auto& key : ini.Keys(section)) {
            if (key.size() < 5 || !platform::NamesEqual(std::string_view(key).substr(0, 5), "fault")) continue;
            std::string why;
            auto rule = FaultRule::Parse(Unquote(ini.Get(section, key).value_or("")), &why);
            if (!rule) return fail(where + key + ": " + why);
            t.faults.push_back(*rule);
        }
        // The LUNs run from lun to lun + luns - 1, so lun 6 with luns 3 would reach LUN 8 and is
        // refused.
        if (t.lun + t.luns > 8) return fail(where + "lun + luns must not exceed 8");
        // One section per bus and target: a second section for the same address is refused even
        // when its LUNs differ.
        for (const auto& other : config.targets) {
            if (other.bus == t.bus && other.target == t.target) return fail(where + "target listed twice");
        }
        config.targets.push_back(std::move(t));
    }
    // Sorting by bus, target and LUN makes the slot order, and so the device list, independent of
    // the section order in the file.
    std::sort(config.targets.begin(), config.targets.end(), [](const auto& a, const auto& b) {
        return std::tie(a.bus, a.target, a.lun) < std::tie(b.bus, b.target, b.lun);
    });
    return config;
}

// The search order is VANTREL_VIRTUAL_BUS, then XDG_CONFIG_HOME/vantrel, then
// HOME/.config/vantrel, and finally the current directory when HOME is unset; empty variables are
// skipped.
std::filesystem::path VirtualBusConfigPath() {
    if (const char* env = std::getenv("VANTREL_VIRTUAL_BUS"); env != nullptr && *env != '\0') return env;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
        return std::filesystem::path(xdg) / "vantrel" / "virtual-bus.ini";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".config" / "vantrel" / "virtual-bus.ini";
}

// Reads the whole file in binary and parses it strictly; every error is prefixed with the path,
// and *text is filled only on success.
std::optional<platform::IniFile> LoadVirtualBusIni(const std::filesystem::path& path, std::string* text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<platform::IniFile> {
        if (error != nullptr) *error = path.string() + ": " + why;
        return std::nullopt;
    };
    std::error_code ec;
    // A failed status check reports the system error; an existing file that is not regular, such
    // as a directory, gets its own message.
    if (!std::filesystem::is_regular_file(path, ec)) return fail(ec ? ec.message() : "not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::string("cannot read: ") + std::strerror(errno));
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) return fail("cannot read");
    std::string why;
    auto ini = platform::IniFile::ParseChecked(all.str(), &why);
    if (!ini) return fail(why);
    if (text != nullptr) *text = all.str();
    return ini;
}

std::optional<VirtualBusConfig> LoadVirtualBusConfig(std::string* error) {
    const auto path = VirtualBusConfigPath();
    std::error_code ec;
    // Only the file found by default may be missing; a file the user names must be there.
    const char* named = std::getenv("VANTREL_VIRTUAL_BUS");
    const bool user_named = named != nullptr && *named != '\0';
    // A missing default file quietly gives the built-in two-target bus and leaves *error
    // untouched.
    if (!user_named && !std::filesystem::exists(path, ec)) return DefaultVirtualBusConfig();
    if (user_named && !std::filesystem::exists(path, ec)) {
        if (error != nullptr) *error = path.string() + " (VANTREL_VIRTUAL_BUS) does not exist";
        return std::nullopt;
    }
    // LoadVirtualBusIni already prefixes its errors with the path; parse errors get the prefix on
    // the line after the parse.
    const auto ini = LoadVirtualBusIni(path, nullptr, error);
    if (!ini) return std::nullopt;
    std::string why;
    auto config = ParseVirtualBusConfig(*ini, &why);
    if (!config && error != nullptr) *error = path.string() + ": " + why;
    // The recorded source lets VirtualBus watch this same file for disc changes.
    if (config) config->source = path;
    return config;
}

// Parses the target number of a section name: "target 3@b2" gives 3, while "target 16" and "target
// 3@bx" give nothing.
std::optional<int> TargetOfSection(std::string_view section) {
    if (section.size() < 7 || !platform::NamesEqual(section.substr(0, 7), "target ")) return std::nullopt;
    std::string_view number = section.substr(7);
    if (const auto at = number.find("@b"); at != std::string_view::npos) {
        if (!BusOfSection(section)) return std::nullopt;
        number = number.substr(0, at);
    }
    long target = 0;
    if (!ParseInt(number, target, 0, 15)) return std::nullopt;
    return static_cast<int>(target);
}

// Looks for "@b" anywhere in the name and parses what follows as a bus from 0 to 7, so "target
// 3@b2" gives 2.
std::optional<int> BusOfSection(std::string_view section) {
    const auto at = section.find("@b");
    if (at == std::string_view::npos) return std::nullopt;
    long bus = 0;
    if (!ParseInt(section.substr(at + 2), bus, 0, 7)) return std::nullopt;
    return static_cast<int>(bus);
}

namespace {

// When the bus file was last changed, as far as a rewrite can be told apart.
struct FileStamp {
    // Device and inode tell apart a file replaced by rename; size and the nanosecond modification
    // time catch edits in place.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// A failed stat gives no stamp, which the watcher treats as nothing new.
std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

}  // namespace

VirtualDrive::DiscSource WatchConfiguredDisc(const std::filesystem::path& bus_file, const VirtualTargetConfig& target) {
    // The stamp is shared by the copies of the function; the drive calls it under its own lock.
    auto seen = std::make_shared<std::optional<FileStamp>>(StampOf(bus_file));
    return [bus_file, bus = target.bus, id = target.target, lun = target.lun, seen]() -> std::optional<std::filesystem::path> {
        const auto stamp = StampOf(bus_file);
        // The new stamp is stored before the file is read, so a rewrite that fails to parse is not
        // read again until it changes once more.
        if (!stamp || stamp == *seen) return std::nullopt;
        *seen = stamp;
        const auto ini = LoadVirtualBusIni(bus_file, nullptr, nullptr);
        if (!ini) return std::nullopt;
        const auto config = ParseVirtualBusConfig(*ini, nullptr);
        if (!config) return std::nullopt;
        for (const auto& t : config->targets)
            if (t.bus == bus && t.target == id && t.lun == lun && !t.disc.empty()) return std::filesystem::path(t.disc);
        return std::nullopt;
    };
}

VirtualBus::VirtualBus(const VirtualBusConfig& config, const DriveFactory& factory)
    : answer_bound_(config.answer_bound) {
    for (const auto& t : config.targets) {
        // A changer's LUNs share one mechanism: one drive object answers on all of them.
        std::shared_ptr<VirtualDrive> drive = factory ? factory(t) : nullptr;
        if (!drive) drive = std::make_shared<VirtualDrive>(t.profile);
        if (!t.disc.empty()) drive->SetDiscPath(t.disc);
        // Only configurations loaded from a file have a source, so the built-in default bus
        // watches nothing.
        if (!config.source.empty()) drive->SetDiscSource(WatchConfiguredDisc(config.source, t));
        for (const auto& f : t.faults) drive->AddFault(f);
        // For example, lun 2 with luns 3 gives slots for LUNs 2, 3 and 4, all holding the same
        // drive object.
        for (int i = 0; i < t.luns; ++i) {
            Slot slot;
            slot.bus = t.bus;
            slot.target = t.target;
            slot.lun = static_cast<std::uint8_t>(t.lun + i);
            slot.drive = drive;
            slot.name = DeviceName(slot);
            slots_.push_back(std::move(slot));
        }
    }
}

// Linear search over the slots; returns null when no slot has that address.
std::shared_ptr<VirtualDrive> VirtualBus::Drive(std::uint8_t bus, std::uint8_t target, std::uint8_t lun) const {
    for (const auto& s : slots_) {
        if (s.bus == bus && s.target == target && s.lun == lun) return s.drive;
    }
    return nullptr;
}

// Looks up names built by DeviceName, such as vcd1 or vcd3.1@b2; returns null for any other name.
const VirtualBus::Slot* VirtualBus::FindByName(std::string_view name) const {
    for (const auto& s : slots_) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

namespace {

// A handle on the virtual adapter (port) or on one of its drives.
class VirtualHandle final : public platform::DeviceHandle {
public:
    // A null slot makes this the adapter handle. The slot points into the bus's slot vector, which
    // bus_ keeps alive.
    VirtualHandle(std::shared_ptr<VirtualBus> bus, const VirtualBus::Slot* slot) : bus_(std::move(bus)), slot_(slot) {}
    ~VirtualHandle() override {
        // The token is cancelled first so that a command still running returns before the worker
        // is joined.
        cancel_.Cancel();
        JoinWorker();
    }

    // Reports one unit per slot, with INQUIRY data cut to 36 bytes; the bus count is the highest
    // bus plus one, so slots on buses 0 and 2 report three buses.
    std::optional<std::vector<std::uint8_t>> GetInquiryData(std::size_t reply_size) override {
        if (slot_ != nullptr) return std::nullopt;  // only the adapter answers this
        std::vector<platform::AdapterUnitRecord> units;
        int buses = 1;
        for (const auto& s : bus_->Slots()) {
            platform::AdapterUnitRecord r;
            r.path = s.bus;
            r.target = s.target;
            r.lun = s.lun;
            r.claimed = true;
            r.inquiry = s.drive->Profile().InquiryBytes();
            if (r.inquiry.size() > 36) r.inquiry.resize(36);
            units.push_back(std::move(r));
            buses = std::max(buses, s.bus + 1);
        }
        return platform::BuildAdapterInquiryData(buses, units, reply_size);
    }

    bool IsEmulated() const override { return true; }

    std::optional<platform::ScsiAddressReply> GetAddress() override {
        // Only drive handles have a SCSI address.
        if (slot_ == nullptr) return std::nullopt;
        platform::ScsiAddressReply reply;
        reply.port = 0;
        reply.path = slot_->bus;
        reply.target = slot_->target;
        reply.lun = slot_->lun;
        return reply;
    }

    void PassThroughBlocking(platform::PassThroughBlock& block, std::uint8_t* data,
                             platform::PassThroughOutcome& outcome) override {
        outcome = platform::PassThroughOutcome();
        std::shared_ptr<VirtualDrive> drive;
        if (slot_ != nullptr) {
            // A drive handle serves only its own target and LUN; any other address, and every path
            // id, is treated as unselected.
            if (block.TargetId() == slot_->target && block.Lun() == slot_->lun) drive = slot_->drive;
        } else {
            drive = bus_->Drive(block.PathId(), block.TargetId(), block.Lun());
        }
        if (!drive) {
            // Nobody answers selection at this address.
            outcome.system_ok = true;
            outcome.host_status = 0x01;  // selection timeout
            return;
        }
        VirtualCommand command;
        command.cdb = block.Cdb();
        command.cdb_length = block.CdbLength();
        command.data = block.DataTransferLength() > 0 ? data : nullptr;
        command.length = block.DataTransferLength();
        command.data_out = block.DataIn() == platform::PassThroughBlock::kDataOut;
        // TimeOutValue is in seconds and is bounded by the bus; for example, 60 s against an
        // answer bound of 10,000 ms gives 10 s.
        const auto timeout = std::chrono::milliseconds(static_cast<std::int64_t>(block.TimeOutValue()) * 1000);
        const auto bound = std::min(timeout, bus_->AnswerBound());
        const VirtualResult result = drive->Execute(command, cancel_, bound);
        // Resetting the token keeps a cancel aimed at this command from cancelling the next one.
        cancel_.Reset();
        switch (result.kind) {
            case VirtualResult::Kind::kTimedOut:
                outcome.system_ok = true;
                outcome.timed_out = true;
                outcome.host_status = 0x03;  // command timed out
                return;
            case VirtualResult::Kind::kCancelled:
                outcome.system_ok = false;
                outcome.system_error = 125;  // cancelled
                return;
            case VirtualResult::Kind::kAnswered:
                break;
        }
        outcome.system_ok = true;
        block.SetScsiStatus(result.status);
        // Sense is copied only with a non-zero status, and never more than the caller's sense
        // buffer holds.
        if (result.status != 0) {
            const std::size_t n = std::min<std::size_t>(block.SenseInfoLength(), result.sense.size());
            std::memcpy(block.Sense(), result.sense.data(), n);
        }
        const std::uint32_t wanted = block.DataTransferLength();
        // The residual is what was asked for minus what was moved, never below zero; 2048 bytes
        // asked with 512 transferred leaves 1536.
        outcome.residual = static_cast<std::int32_t>(wanted - std::min(wanted, result.transferred));
    }

    // The drive answers on the caller's thread. It never keeps a request longer than the
    // bus's answer bound, and Cancel still reaches it from other threads; handing each
    // command to a request thread would cost more than a write command itself.
    bool PassThroughDirect(platform::PassThroughBlock& block, std::uint8_t* data, platform::PassThroughOutcome& outcome,
                           platform::CompletionEvent& done) override {
        PassThroughBlocking(block, data, outcome);
        done.Set();
        return true;
    }
    bool CompletesInline() const override { return true; }

    void Cancel() override { cancel_.Cancel(); }

private:
    std::shared_ptr<VirtualBus> bus_;
    const VirtualBus::Slot* slot_;
    CancelToken cancel_;
};

}  // namespace

VirtualBusBackend::VirtualBusBackend(std::shared_ptr<VirtualBus> bus) : bus_(std::move(bus)) {}

std::vector<std::string> VirtualBusBackend::ListDeviceNames() {
    std::vector<std::string> names;
    for (const auto& s : bus_->Slots()) names.push_back(s.name);
    return names;
}

std::unique_ptr<platform::DeviceHandle> VirtualBusBackend::OpenPort(int port) {
    // The virtual bus is host adapter 0, so every other port gets no handle.
    if (port != 0) return nullptr;
    return std::make_unique<VirtualHandle>(bus_, nullptr);
}

std::unique_ptr<platform::DeviceHandle> VirtualBusBackend::OpenDevice(std::string_view name, bool) {
    // An unknown name gives no handle; a found slot stays valid as long as the bus it belongs to.
    const auto* slot = bus_->FindByName(name);
    if (slot == nullptr) return nullptr;
    return std::make_unique<VirtualHandle>(bus_, slot);
}

}  // namespace vantrel::emu
