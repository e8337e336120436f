// Runs a shell command line for the tests that drive vantrel-cli or an outside tool as a real
// process. Callers redirect standard error (and input) in the line itself as they need.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace vantrel::test_process {

struct ShellRun {
    int exit_code = -1;  // -1 when the process did not exit normally or could not start
    std::string output;  // its standard output
};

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

}  // namespace vantrel::test_process
