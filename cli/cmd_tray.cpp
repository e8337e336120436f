// vantrel-cli eject and load: open or close a drive's tray. For a drive of the virtual bus the
// change outlasts the process: an eject takes the disc file out of the bus configuration, so
// a later command finds the tray empty; a load with no disc file named inserts nothing.
#include <cstdio>
#include <string>

#include "cli/command.h"
#include "cli/reader_drive.h"
#include "emu/mmc/disc_slot_config.h"

namespace vantrel::cli {

namespace {

int RunTray(const CommandArgs& args, bool load) {
    const char* name = load ? "load" : "eject";
    if (args.size() != 1) return Fail(std::string("usage: vantrel-cli ") + name + " DRIVE", 2);
    std::string error;
    auto drive = OpenReaderDrive(args[0], &error);
    if (!drive) return Fail(std::string(name) + ": " + error);
    if (drive->reader->LoadOrEject(load) != 0)
        return Fail(DriveFailureText(*drive->unit, std::string(name) + ": the drive refused to " +
                                                       (load ? "close its tray" : "eject the disc")));
    if (!load && drive->IsVirtual()) {
        const auto address = drive->unit->Address();
        if (!emu::SetConfiguredDisc(address.Bus(), address.Target(), std::nullopt, &error))
            return Fail(std::string(name) + ": the tray opened, but " + error);
    }
    std::printf("%s: %s\n", load ? "loaded" : "ejected", args[0].c_str());
    return 0;
}

int RunEject(const CommandArgs& args) { return RunTray(args, false); }
int RunLoad(const CommandArgs& args) { return RunTray(args, true); }

CommandRegistration eject_reg{{"eject", "DRIVE", "opens a drive's tray (a virtual drive forgets its disc file)", &RunEject}};
CommandRegistration load_reg{{"load", "DRIVE", "closes a drive's tray", &RunLoad}};

}  // namespace

}  // namespace vantrel::cli
