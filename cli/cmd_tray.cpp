// vantrel-cli eject and load: open or close a drive's tray. For a drive of the virtual bus the
// change outlasts the process: an eject takes the disc file out of the bus configuration, so
// a later command finds the tray empty; a load with no disc file named inserts nothing.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/reader_drive.h"
#include "emu/disc/virtual_disc.h"
#include "emu/mmc/disc_slot_config.h"

namespace vantrel::cli {

namespace {

constexpr CommandSyntax kEjectSyntax{"eject", "DRIVE", "opens a drive's tray (a virtual drive forgets its disc file)",
                                     "DRIVE is a device name (vcd1) or an address H:B:T:L."};
constexpr CommandSyntax kLoadSyntax{"load", "DRIVE", "closes a drive's tray",
                                    "DRIVE is a device name (vcd1) or an address H:B:T:L."};

int RunTray(const CommandArgs& args, bool load) {
    const char* name = load ? "load" : "eject";
    std::vector<std::string> positional;
    if (const auto end = ParseCommandLine(load ? kLoadSyntax : kEjectSyntax, {}, args, positional)) return *end;
    if (positional.size() != 1) return Fail(std::string("usage: vantrel-cli ") + name + " DRIVE", 2);
    const std::string& drive_name = positional[0];
    std::string error;
    auto drive = OpenReaderDrive(drive_name, &error);
    if (!drive) return Fail(std::string(name) + ": " + error);
    if (drive->reader->LoadOrEject(load) != 0)
        return Fail(DriveFailureText(*drive->unit, std::string(name) + ": the drive refused to " +
                                                       (load ? "close its tray" : "eject the disc")));
    if (!load && drive->IsVirtual()) {
        const auto address = drive->unit->Address();
        if (!emu::SetConfiguredDisc(address.Bus(), address.Target(), std::nullopt, &error))
            return Fail(std::string(name) + ": the tray opened, but " + error);
    }
    std::printf("%s: %s\n", load ? "loaded" : "ejected", drive_name.c_str());
    return 0;
}

int RunEject(const CommandArgs& args) { return RunTray(args, false); }
int RunLoad(const CommandArgs& args) { return RunTray(args, true); }

CommandRegistration eject_reg{{kEjectSyntax, &RunEject}};
CommandRegistration load_reg{{kLoadSyntax, &RunLoad}};

constexpr CommandSyntax kInsertSyntax{"vdisc insert", "DRIVE FILE",
                                      "puts a disc file into a virtual drive's tray, kept in the virtual bus configuration"};

}  // namespace

int RunVdiscInsert(const CommandArgs& arguments) {
    CommandArgs args;
    if (const auto end = ParseCommandLine(kInsertSyntax, {}, arguments, args)) return *end;
    if (args.size() != 2) return Fail("usage: vantrel-cli vdisc insert DRIVE FILE", 2);
    // A disc file the drive could not open is refused here, with its reason.
    emu::DiscStatus status;
    if (!emu::VirtualDisc::Open(args[1], emu::VirtualDisc::OpenMode::kReadOnly, status))
        return Fail("vdisc insert: " + status.message);
    std::string error;
    // Inserting into a bus that has no file yet writes the built-in bus out first, so the
    // disc has a place to be kept (the drive is then found on that bus).
    const std::filesystem::path bus_file = emu::VirtualBusConfigPath();
    std::error_code ec;
    if (!std::filesystem::exists(bus_file, ec)) {
        if (!emu::DefaultVirtualBusIni().Save(bus_file, &error)) return Fail("vdisc insert: " + error);
        std::printf("wrote the built-in virtual bus to %s\n", bus_file.c_str());
    }
    auto drive = OpenReaderDrive(args[0], &error);
    if (!drive) return Fail("vdisc insert: " + error);
    if (!drive->IsVirtual()) return Fail("vdisc insert: '" + args[0] + "' is not a drive of the virtual bus");
    const auto address = drive->unit->Address();
    if (!emu::SetConfiguredDisc(address.Bus(), address.Target(), std::filesystem::path(args[1]), &error))
        return Fail("vdisc insert: " + error);
    std::printf("inserted %s into %s\n", args[1].c_str(), args[0].c_str());
    return 0;
}

}  // namespace vantrel::cli
