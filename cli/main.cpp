// Entry point of vantrel-cli: finds the subcommand and runs it.
#include "cli/command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/command_line.h"
#include "cli/signals.h"
#include "devices/kvr_library.h"
#include "devices/transport_settings.h"
#include "drives/drive_factory.h"
#include "platform/alsa/alsa_wave_sink.h"

namespace vantrel::cli {

namespace {
// A function-local static is built on its first use, so RegisterCommand works however early it is
// called, before main or during it.
std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

// Sorts a copy of the registry by name, so registration order does not matter. Each command takes
// two lines: its name padded to `width` with its summary, then the name again with its usage,
// indented to start under the summaries.
void PrintUsage(std::FILE* to) {
    std::fprintf(to, "usage: vantrel-cli COMMAND [ARGS...]\n\ncommands:\n");
    auto commands = Commands();
    std::sort(commands.begin(), commands.end(),
              [](const Command& a, const Command& b) { return a.syntax.command < b.syntax.command; });
    // The summaries line up after the longest command name.
    int width = 10;
    // The column is at least 10 wide and grows to the longest name: names "toc" and "write" keep
    // 10, a 12-letter name makes it 12.
    for (const auto& c : commands) width = std::max(width, static_cast<int>(c.syntax.command.size()));
    for (const auto& c : commands) {
        const CommandSyntax& s = c.syntax;
        // The names and summaries are string_views with no terminating zero, so a precision (%.*s)
        // bounds the bytes printf reads.
        std::fprintf(to, "  %-*.*s %.*s\n", width, static_cast<int>(s.command.size()), s.command.data(),
                     static_cast<int>(s.summary.size()), s.summary.data());
        std::fprintf(to, "  %-*s   %.*s %.*s\n", width, "", static_cast<int>(s.command.size()),
                     s.command.data(), static_cast<int>(s.usage.size()), s.usage.data());
    }
    std::fprintf(to, "\nvantrel-cli --transport aspi|passthrough COMMAND ... chooses how the command reaches the drives: through the pass-through (the\n"
                     "default, or the machine setting [Devices] Transport) or ASPI through libkvr.so.\n");
    std::fprintf(to, "\nvantrel-cli COMMAND --help shows a command's options; vantrel-cli --version its version.\n");
}
}  // namespace

void RegisterCommand(const Command& command) { Registry().push_back(command); }

const std::vector<Command>& Commands() { return Registry(); }

int Fail(std::string_view message, int exit_code) {
    std::cerr << "vantrel-cli: " << message << '\n';
    return exit_code;
}

}  // namespace vantrel::cli

// Drive families are registered before anything else. Leading --transport options are read one at
// a time, each parsed and applied in turn, until the first other argument, which names the
// command.
int main(int argc, char** argv) {
    using namespace vantrel::cli;
    vantrel::drives::RegisterDriveFamilies();
    int first = 1;
    // The transport is chosen before the command, for whatever the command does.
    while (first < argc) {
        const std::string_view arg = argv[first];
        std::string value;
        if (arg == "--transport") {
            // A trailing --transport with nothing after it ends the program with exit code 2
            // before any command runs.
            if (first + 1 >= argc) return Fail("--transport needs a value: aspi or passthrough", 2);
            value = argv[first + 1];
            first += 2;
        } else if (arg.starts_with("--transport=")) {
            // 12 is the length of "--transport=", so "--transport=aspi" yields "aspi".
            value = std::string(arg.substr(12));
            first += 1;
        } else {
            break;
        }
        const auto kind = vantrel::devices::ParseTransportKind(value);
        if (!kind) return Fail("unknown transport '" + value + "': use aspi or passthrough", 2);
        vantrel::devices::SetTransportKindOverride(*kind);
    }
    // The sink is set before the command is looked up, so every libkvr message a command causes
    // reaches stderr with the program's prefix.
    vantrel::devices::SetKvrMessageSink([](const std::string& message, const std::string& detail) {
        std::cerr << "vantrel-cli: " << message << " (" << detail << ")\n";
    });
    // Nothing left after the transport options: the usage goes to stderr and the exit code is 2.
    // An explicit help request prints it to stdout with 0.
    if (argc - first < 1) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string_view name = argv[first];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("%s\n", VersionLine().c_str());
        return 0;
    }
    // A linear search of the registry; with two commands of one name, the first registered runs.
    for (const auto& command : Commands()) {
        if (command.syntax.command == name) {
            CommandArgs args(argv + first + 1, argv + argc);
            // Handlers are installed only once a command is found, so usage, version and
            // unknown-command exits keep the default signal behaviour.
            InstallSignalHandlers();
            // Every command may play sound: play itself, and a write's closing sound.
            vantrel::platform::RegisterAlsaWaveSink();
            const int code = command.run(args);
            // With SIGPIPE ignored, output that never arrived is a failure like any other.
            if (std::fflush(stdout) != 0 || std::ferror(stdout))
                return Fail("cannot write the standard output: " + std::string(std::strerror(errno)), code == 0 ? 1 : code);
            return code;
        }
    }
    return Fail("unknown command '" + std::string(name) + "' (see vantrel-cli --help)", 2);
}
