// vantrel-cli scan: lists the drives the device scanners find.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "cli/command.h"
#include "cli/command_line.h"
#include "devices/device_scanner.h"
#include "devices/drive_database.h"
#include "devices/kvr_library.h"
#include "emu/system_devices.h"

namespace {

using vantrel::devices::CDeviceRecord;
using vantrel::devices::ScannerKind;

constexpr vantrel::cli::CommandSyntax kSyntax{"scan", "[--cdrom|--cdr|--cdrw|--disk]", "lists drives",
                                               "Without a choice every scan runs."};

// Ties a command-line flag to a scanner kind and to the label shown in the SCANS column.
struct ScanChoice {
    const char* flag;
    ScannerKind kind;
    const char* label;
    const char* help;
};

constexpr ScanChoice kScans[] = {
    {"--cdrom", ScannerKind::kCdrom, "cdrom", "the scan for CD drives of any kind"},
    {"--cdr", ScannerKind::kCdr, "cdr", "the scan for CD recorders"},
    {"--cdrw", ScannerKind::kCdrw, "cdrw", "the scan for CD-RW recorders"},
    {"--disk", ScannerKind::kHardDisk, "disk", "the scan for hard drives"},
};

// Each address part is padded to three digits so that string order matches numeric order. For
// example, 1:0:3:0 gives "001000003000": twelve characters, which fit the buffer with its
// terminator.
std::string Key(const CDeviceRecord& r) {
    char key[16];
    std::snprintf(key, sizeof key, "%03u%03u%03u%03u", r.address.HostAdapter(), r.address.Bus(), r.address.Target(),
                  r.address.Lun());
    return key;
}

int RunScan(const vantrel::cli::CommandArgs& args) {
    std::vector<const ScanChoice*> chosen;  // in the order first given
    std::vector<vantrel::cli::Option> options;
    for (const auto& scan : kScans) {
        // The lambda keeps a pointer into kScans, which lives for the whole program. A flag given
        // twice is kept once, at its first position.
        options.push_back(vantrel::cli::Flag(scan.flag, scan.help, [&chosen, &scan] {
            if (std::find(chosen.begin(), chosen.end(), &scan) == chosen.end()) chosen.push_back(&scan);
        }));
    }
    std::vector<std::string> positional;
    if (const auto end = vantrel::cli::ParseCommandLine(kSyntax, options, args, positional)) return *end;
    if (!positional.empty()) return vantrel::cli::Fail("scan: unexpected argument '" + positional[0] + "'", 2);
    // With no flag, every scan in kScans runs, in table order.
    if (chosen.empty()) {
        for (const auto& c : kScans) chosen.push_back(&c);
    }
    std::string error;
    // Installed before any scanner runs, so drives of the virtual bus can be found. Any error text
    // makes the command fail.
    vantrel::emu::InstallSystemDevices({}, &error);
    if (!error.empty()) return vantrel::cli::Fail("virtual bus: " + error);

    struct Found {
        CDeviceRecord record;
        std::string scans;
    };
    std::map<std::string, Found> found;  // one line per address, in address order
    for (const auto* choice : chosen) {
        auto scanner = vantrel::devices::CreateScanner(choice->kind);
        std::vector<CDeviceRecord> records;
        scanner->Scan(records);
        for (const auto& r : records) {
            // A drive found by several scans gets one line. The first scan's record is kept and
            // the labels are joined, e.g. "cdrom,cdr".
            auto& entry = found[Key(r)];
            if (entry.scans.empty()) entry.record = r;
            entry.scans += entry.scans.empty() ? choice->label : std::string(",") + choice->label;
        }
    }
    // An empty result counts as failure only when the library is missing. Otherwise finding no
    // drives is reported on stderr with exit code 0.
    if (found.empty() && vantrel::devices::KvrLibraryMissing())
        return vantrel::cli::Fail("scan: no drives could be looked for: the ASPI transport needs libkvr.so in the program's folder");
    if (found.empty()) {
        std::fprintf(stderr, "vantrel-cli: no drives found\n");
        return 0;
    }
    std::printf("%-9s %-10s %-32s %-4s %-5s %-7s %-12s %s\n", "ADDRESS", "KIND", "DESCRIPTION", "REV", "CLASS",
                "VARIANT", "DEVICE", "SCANS");
    // The map is ordered by Key, so rows come out in address order.
    for (const auto& [_, f] : found) {
        const auto& r = f.record;
        const std::string kind(vantrel::devices::DeviceKindName(r.device_kind));
        std::printf("%-9s %-10s %-32s %-4s %-5d %-7d %-12s %s\n", r.address.ToText().c_str(), kind.c_str(),
                    r.description.c_str(), r.revision.c_str(), r.drive_class, r.model_variant,
                    r.drive_letter.empty() ? "-" : r.drive_letter.c_str(), f.scans.c_str());
    }
    return 0;
}

vantrel::cli::CommandRegistration reg{{kSyntax, &RunScan}};

}  // namespace
