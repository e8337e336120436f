// Entry point of vantrel-cli: finds the subcommand and runs it.
#include "cli/command.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "drives/drive_factory.h"

namespace vantrel::cli {

namespace {
std::vector<Command>& Registry() {
    static std::vector<Command> commands;
    return commands;
}

void PrintUsage(std::FILE* to) {
    std::fprintf(to, "usage: vantrel-cli COMMAND [ARGS...]\n\ncommands:\n");
    auto commands = Commands();
    std::sort(commands.begin(), commands.end(),
              [](const Command& a, const Command& b) { return a.name < b.name; });
    for (const auto& c : commands) {
        std::fprintf(to, "  %-10.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                     static_cast<int>(c.summary.size()), c.summary.data());
        std::fprintf(to, "  %-10s   %.*s %.*s\n", "", static_cast<int>(c.name.size()),
                     c.name.data(), static_cast<int>(c.usage.size()), c.usage.data());
    }
}
}  // namespace

void RegisterCommand(const Command& command) { Registry().push_back(command); }

const std::vector<Command>& Commands() { return Registry(); }

int Fail(std::string_view message, int exit_code) {
    std::cerr << "vantrel-cli: " << message << '\n';
    return exit_code;
}

}  // namespace vantrel::cli

int main(int argc, char** argv) {
    using namespace vantrel::cli;
    vantrel::drives::RegisterDriveFamilies();
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    for (const auto& command : Commands()) {
        if (command.name == name) {
            CommandArgs args(argv + 2, argv + argc);
            return command.run(args);
        }
    }
    return Fail("unknown command '" + std::string(name) + "' (see vantrel-cli --help)", 2);
}
