// Runs a shell command line for the tests that drive vantrel-cli or an outside tool as a real
// process, and quotes the paths and words such a line is built from.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace vantrel::test_process {

struct ShellRun {
    int exit_code = -1;  // -1 when the process did not exit normally or could not start
    std::string output;  // its standard output (and standard error with RunShellMerged)
};

// Callers redirect standard error (and input) in the line itself as they need.
inline ShellRun RunShell(const std::string& command_line) {
    ShellRun run;
    FILE* pipe = ::popen(command_line.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Standard output and standard error together, as a user at a terminal reads them.
inline ShellRun RunShellMerged(const std::string& command_line) { return RunShell(command_line + " 2>&1"); }

// vantrel-cli (at `cli`, the VANTREL_CLI of the test) with `args`, its standard error merged
// into the output and nothing on its standard input.
inline ShellRun RunCli(const std::string& cli, const std::string& args) {
    return RunShellMerged("'" + cli + "' " + args + " </dev/null");
}

// One word for the shell, whatever the text holds (blanks, quotes, non-ASCII names).
inline std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

inline std::string ShellQuote(const std::filesystem::path& path) { return ShellQuote(path.string()); }
inline std::string ShellQuote(const char* text) { return ShellQuote(std::string(text)); }

}  // namespace vantrel::test_process
