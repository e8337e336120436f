// The one command-line parser of vantrel-cli. A command declares its options in a table (each
// with its names, its value, a help line and what it does with the value) and hands the table
// its arguments. The parser takes flags, `--opt VALUE` and `--opt=VALUE`, one-letter options
// such as `-o FILE`, positional arguments (everything after `--` too), reads numbers one way,
// answers --help and --version, and refuses any option the table does not hold.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace vantrel::cli {

// One option of a command; made by Flag, Text and Number below.
struct Option {
    std::string_view names;  // "--speed", or several names of one option: "-o, --output"
    std::string_view value;  // the value's name in the help ("N", "FILE"); empty for a flag
    std::string_view help;   // one line
    bool once = false;       // given twice is refused
    // Takes the option's value (empty for a flag); a non-empty result refuses the command line.
    std::function<std::string(const std::string& value)> take;
    bool optionalValue = false;  // the value comes only attached (--opt=VALUE); --opt alone takes ""
};

Option Flag(std::string_view names, std::string_view help, bool& target);
Option Flag(std::string_view names, std::string_view help, std::function<void()> action);
Option Text(std::string_view names, std::string_view value, std::string_view help, std::string& target);
Option Text(std::string_view names, std::string_view value, std::string_view help,
            std::function<std::string(const std::string&)> take);
// A whole number (ParseWholeNumber) from low to high, handed to `take`, which may refuse it
// with a text of its own.
Option Number(std::string_view names, std::string_view value, std::string_view help,
              std::function<std::string(int64_t)> take, int64_t low = std::numeric_limits<int64_t>::min(),
              int64_t high = std::numeric_limits<int64_t>::max());
// An option whose value is optional: `--opt` hands "" to `take`, `--opt=VALUE` hands VALUE.
Option OptionalText(std::string_view names, std::string_view value, std::string_view help,
                    std::function<std::string(const std::string&)> take);
// The option refuses to be given twice.
Option Once(Option option);

// The one way vantrel-cli reads a number: an optional minus sign and decimal digits, nothing
// else, within the range of int64_t.
std::optional<int64_t> ParseWholeNumber(std::string_view text);

// Reads `args` against `options`: each option's take runs in the order the options are given;
// positional arguments go to *positional in order. Returns the exit code to end the command
// with when it must end now (0 after --help or --version, 2 after a refused command line, its
// one line already on stderr), or nothing when the command goes on.
std::optional<int> ParseCommandLine(const CommandSyntax& syntax, const std::vector<Option>& options,
                                    const CommandArgs& args, std::vector<std::string>& positional);

// For a command whose first argument names an action: when that argument is an option instead
// (--help, --version or one the command does not know), answers it as the parser does.
std::optional<int> AnswerOptionBeforeAction(const CommandSyntax& syntax, const CommandArgs& args);

// "vantrel-cli VERSION", the answer to --version.
std::string VersionLine();

}  // namespace vantrel::cli
