// Subcommands of vantrel-cli. Each command file registers itself with a static
// CommandRegistration, so adding a command never touches the dispatcher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::cli {

using CommandArgs = std::vector<std::string>;  // arguments after the command name

struct Command {
    std::string_view name;
    std::string_view usage;    // one line: the arguments the command takes
    std::string_view summary;  // one line: what it does
    int (*run)(const CommandArgs& args);
};

void RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

struct CommandRegistration {
    explicit CommandRegistration(const Command& command) { RegisterCommand(command); }
};

// Reports a failure the way every command does: one line on stderr.
int Fail(std::string_view message, int exit_code = 1);

}  // namespace vantrel::cli
