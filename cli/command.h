// Subcommands of vantrel-cli. Each command file registers itself with a static
// CommandRegistration, so adding a command never touches the dispatcher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel::cli {

using CommandArgs = std::vector<std::string>;  // arguments after the command name

// How a command (or one action of it) is called, for the command list and its --help.
struct CommandSyntax {
    std::string_view command;     // "write", or a command and its action: "vdisc create"
    std::string_view usage;       // the arguments after the command
    std::string_view summary;     // what it does, one line
    std::string_view notes = {};  // further lines of its --help after the options, if any
};

struct Command {
    CommandSyntax syntax;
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
