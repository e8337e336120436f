// The command-line parser shared by every vantrel-cli command, and its --help and --version.
#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#ifndef VANTREL_VERSION
#error "VANTREL_VERSION must name the project's version"
#endif

namespace vantrel::cli {

namespace {

// Help and version are answered by every command without being in its option list; HasName lets
// either spelling of help match.
constexpr std::string_view kHelpNames = "-h, --help";
constexpr std::string_view kVersionName = "--version";

// The names of one option ("-o, --output") one by one.
std::vector<std::string_view> NamesOf(std::string_view names) {
    std::vector<std::string_view> out;
    while (!names.empty()) {
        const size_t comma = names.find(',');
        out.push_back(names.substr(0, comma));
        if (comma == std::string_view::npos) break;
        names.remove_prefix(comma + 1);
        while (!names.empty() && names.front() == ' ') names.remove_prefix(1);
    }
    return out;
}

// The match is exact against each name, so a shortened long option such as "--out" never matches
// "--output".
bool HasName(std::string_view names, std::string_view name) {
    const auto all = NamesOf(names);
    return std::find(all.begin(), all.end(), name) != all.end();
}

std::string FirstName(std::string_view names) { return std::string(NamesOf(names).front()); }

// A value the option can take only attached shows as "[=VALUE]", and one it requires shows as "
// VALUE" after the names.
void PrintHelp(const CommandSyntax& syntax, const std::vector<Option>& options) {
    struct Row {
        std::string left;
        std::string_view help;
    };
    std::vector<Row> rows;
    for (const Option& option : options) {
        std::string left(option.names);
        if (option.optionalValue) left += "[=" + std::string(option.value) + "]";
        else if (!option.value.empty()) left += " " + std::string(option.value);
        rows.push_back({std::move(left), option.help});
    }
    rows.push_back({std::string(kHelpNames), "shows this help"});
    rows.push_back({std::string(kVersionName), "shows the version of vantrel-cli"});
    // A long left column takes a line of its own rather than pushing every help line right.
    constexpr size_t kWidest = 32;
    // Only left columns of at most 32 characters set the width, so one long option does not push
    // every help line to the right.
    size_t width = 0;
    for (const Row& row : rows)
        if (row.left.size() <= kWidest) width = std::max(width, row.left.size());

    std::string text = "usage: vantrel-cli " + std::string(syntax.command) + " " + std::string(syntax.usage) + "\n" +
                       std::string(syntax.summary) + "\n\noptions:\n";
    for (const Row& row : rows) {
        std::string line = "  " + row.left;
        // A left column wider than the width ends its line, and its help is indented by width + 4
        // on the next line. A shorter one is padded to the width plus 2 spaces: with width 20, a
        // 10-character left column gets 12 spaces, so help starts at column 24.
        line += row.left.size() > width ? "\n" + std::string(width + 4, ' ') : std::string(width - row.left.size() + 2, ' ');
        text += line + std::string(row.help) + "\n";
    }
    if (!syntax.notes.empty()) text += "\n" + std::string(syntax.notes) + "\n";
    std::fputs(text.c_str(), stdout);
}

// Usage mistakes exit with 2, against 1 for a failed run, and point the user to the command's
// --help.
int Refuse(const CommandSyntax& syntax, const std::string& problem) {
    const std::string command(syntax.command);
    return Fail(command + ": " + problem + " (see vantrel-cli " + command + " --help)", 2);
}

}  // namespace

// Only ever sets the target to true, so repeating the flag changes nothing unless it is wrapped in
// Once.
Option Flag(std::string_view names, std::string_view help, bool& target) {
    return Flag(names, help, [&target] { target = true; });
}

Option Flag(std::string_view names, std::string_view help, std::function<void()> action) {
    // The empty value text makes the parser refuse "--flag=VALUE"; returning an empty string tells
    // the parser there is no problem.
    return Option{names, {}, help, false, [action = std::move(action)](const std::string&) {
                      action();
                      return std::string();
                  }};
}

Option Text(std::string_view names, std::string_view value, std::string_view help, std::string& target) {
    return Text(names, value, help, [&target](const std::string& text) {
        // The text is stored as given, so a repeated option keeps its last value unless it is
        // Once.
        target = text;
        return std::string();
    });
}

Option Text(std::string_view names, std::string_view value, std::string_view help,
            std::function<std::string(const std::string&)> take) {
    return Option{names, value, help, false, std::move(take)};
}

Option Number(std::string_view names, std::string_view value, std::string_view help,
              std::function<std::string(int64_t)> take, int64_t low, int64_t high) {
    const std::string name = FirstName(names);
    // The bounds are inclusive, and the message uses the option's first name. With low 1 and high
    // 99, "0" is refused as "takes a whole number from 1 to 99, not '0'".
    return Option{names, value, help, false,
                  [name, low, high, take = std::move(take)](const std::string& text) -> std::string {
                      const std::optional<int64_t> number = ParseWholeNumber(text);
                      if (!number) return name + " takes a whole number, not '" + text + "'";
                      if (*number < low || *number > high)
                          return name + " takes a whole number from " + std::to_string(low) + " to " +
                                 std::to_string(high) + ", not '" + text + "'";
                      return take(*number);
                  }};
}

Option OptionalText(std::string_view names, std::string_view value, std::string_view help,
                    std::function<std::string(const std::string&)> take) {
    Option option{names, value, help, false, std::move(take)};
    // The value comes only from --opt=VALUE; a bare --opt passes an empty string to take and never
    // consumes the next argument.
    option.optionalValue = true;
    return option;
}

Option Once(Option option) {
    option.once = true;
    return option;
}

std::optional<int64_t> ParseWholeNumber(std::string_view text) {
    // At most one leading minus is allowed, then digits only, so "+5", " 5", "-" and "" all give
    // nothing.
    const size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    if (text.size() == digits) return std::nullopt;
    for (size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    // from_chars reports values beyond int64_t as out of range, so an overflowing number also
    // gives nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Returns the exit code when the command should stop there (0 after help or version, 2 on a usage
// error), or nothing when it should go on.
std::optional<int> ParseCommandLine(const CommandSyntax& syntax, const std::vector<Option>& options,
                                    const CommandArgs& args, std::vector<std::string>& positional) {
    std::vector<int> given(options.size(), 0);
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and every word not starting with '-' are positional, and so is everything
        // after "--".
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> attached;  // the VALUE of --opt=VALUE
        // Only long options take an attached value, so "-o=x" is looked up whole and refused as
        // unknown.
        if (const size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            attached = arg.substr(equals + 1);
        }
        // Help and version end parsing as soon as they are reached, even though options before
        // them have already run their take functions.
        if (HasName(kHelpNames, name) || name == kVersionName) {
            if (attached) return Refuse(syntax, name + " takes no value");
            if (name == kVersionName) std::printf("%s\n", VersionLine().c_str());
            else PrintHelp(syntax, options);
            return 0;
        }
        const auto option = std::find_if(options.begin(), options.end(),
                                         [&](const Option& o) { return HasName(o.names, name); });
        if (option == options.end()) return Refuse(syntax, "unknown option '" + name + "'");
        // The count is checked before it is incremented, so the first use passes and the second is
        // refused.
        if (option->once && given[static_cast<size_t>(option - options.begin())]++ > 0)
            return Refuse(syntax, name + " given twice");
        std::string value;
        if (option->value.empty()) {
            if (attached) return Refuse(syntax, name + " takes no value");
        } else if (attached || option->optionalValue) {
            value = attached.value_or("");
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return Refuse(syntax, name + " needs a value");
        }
        // A non-empty string from take is the message of the refusal.
        if (const std::string problem = option->take(value); !problem.empty()) return Refuse(syntax, problem);
    }
    return std::nullopt;
}

std::optional<int> AnswerOptionBeforeAction(const CommandSyntax& syntax, const CommandArgs& args) {
    if (args.empty() || args[0].size() < 2 || args[0][0] != '-') return std::nullopt;
    std::vector<std::string> ignored;
    // With no options, only help and version are answered; any other leading option is refused as
    // unknown.
    return ParseCommandLine(syntax, {}, args, ignored);
}

std::string VersionLine() { return std::string("vantrel-cli ") + VANTREL_VERSION; }

}  // namespace vantrel::cli
