// vantrel-cli with-drives: runs another program with the device shim preloaded, so that the
// virtual bus's drives appear to it as /dev/sgN and /dev/srN. The program's own options follow
// `--` (or its name, the first word that is not an option of ours).
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/command_line.h"
#include "emu/system_devices.h"
#include "emu/virtual_bus.h"

namespace vantrel::cli {

namespace {

namespace fs = std::filesystem;

constexpr CommandSyntax kSyntax{
    "with-drives", "[--bus FILE] -- COMMAND [ARGS...]",
    "runs a program that sees the virtual drives as /dev/sgN and /dev/srN",
    "Target N of the virtual bus is /dev/sgN (and /dev/srN for a CD drive). Without --bus the bus\n"
    "is the one vantrel-cli itself uses. Set VANTREL_DEVSHIM_LOG=FILE to log the commands and\n"
    "requests the drives do not know."};

constexpr const char* kShimName = "libvantrel-devshim.so";

// The shim beside this program (the build tree), or in the library folder of an installation.
std::optional<fs::path> FindShim() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    for (const fs::path& candidate : {self.parent_path() / kShimName, self.parent_path().parent_path() / "lib" / "vantrel" / kShimName})
        if (fs::is_regular_file(candidate, ec)) return candidate;
    return std::nullopt;
}

int RunWithDrives(const CommandArgs& args) {
    // Our options end at `--` or at the program's name; everything after belongs to the program.
    CommandArgs ours;
    std::vector<std::string> program;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            program.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        }
        if (args[i].empty() || args[i][0] != '-') {
            program.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        ours.push_back(args[i]);
        if (args[i] == "--bus" && i + 1 < args.size()) ours.push_back(args[++i]);
    }
    std::string bus;
    std::vector<std::string> positional;
    const std::vector<Option> options = {Once(Text("--bus", "FILE", "the virtual bus configuration to use", bus))};
    if (const auto end = ParseCommandLine(kSyntax, options, ours, positional)) return *end;
    if (program.empty()) return Fail("with-drives: name the program to run after --, e.g. with-drives -- sg_inq /dev/sg0", 2);

    if (!bus.empty()) {
        std::error_code ec;
        const fs::path file = fs::absolute(bus, ec);
        if (ec || !fs::is_regular_file(file, ec)) return Fail("with-drives: bus file '" + bus + "' does not exist", 2);
        ::setenv("VANTREL_VIRTUAL_BUS", file.c_str(), 1);
    }
    // A bus the drives cannot be made from is reported here, not as missing nodes later.
    std::string error;
    if (!emu::LoadVirtualBusConfig(&error)) return Fail("with-drives: virtual bus: " + error);
    const auto shim = FindShim();
    if (!shim) return Fail(std::string("with-drives: ") + kShimName + " is not installed beside vantrel-cli");
    std::string preload = shim->string();
    if (const char* before = std::getenv("LD_PRELOAD"); before != nullptr && *before != '\0') preload += std::string(":") + before;
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::setenv(emu::kWithDrivesVariable, "1", 1);

    std::vector<char*> argv;
    for (auto& word : program) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    ::execvp(argv[0], argv.data());
    const int error_number = errno;
    return Fail("with-drives: cannot run '" + program[0] + "': " + std::strerror(error_number),
                error_number == ENOENT ? 127 : 126);
}

const CommandRegistration kRegistration({kSyntax, RunWithDrives});

}  // namespace

}  // namespace vantrel::cli
