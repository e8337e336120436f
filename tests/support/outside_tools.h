// The outside programs that check what we write (sox, isoinfo, xorriso, cd-info, bchunk):
// finding them, and what a test does when one is missing. scripts/install-deps.sh installs
// every one of them, so under CI (the CI variable set) a missing tool fails the test instead
// of letting it pass as skipped; on a developer's machine the test is skipped with a message.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/run_shell.h"

namespace vantrel::test_process {

// CI=true, CI=1 and any other value but "", "0" and "false".
inline bool UnderCi() {
    const char* value = std::getenv("CI");
    if (value == nullptr) return false;
    const std::string_view ci(value);
    return !ci.empty() && ci != "0" && ci != "false";
}

inline bool HaveTool(const std::string& name) {
    return RunShell("command -v " + ShellQuote(name) + " >/dev/null 2>&1").exit_code == 0;
}

// True when the tool is on PATH. Otherwise the running test is marked failed (under CI) or
// skipped, and the caller returns at once: `if (!RequireTool("sox")) return;`. In a fixture's
// SetUp this keeps the test body from running.
[[nodiscard]] inline bool RequireTool(const std::string& name) {
    if (HaveTool(name)) return true;
    if (UnderCi()) {
        [&] { FAIL() << name << " is not installed; under CI every outside tool must be (scripts/install-deps.sh)"; }();
    } else {
        [&] { GTEST_SKIP() << name << " is not installed (scripts/install-deps.sh installs it)"; }();
    }
    return false;
}

// The same for a Python module of the system's Python (/usr/bin/python3), where Debian installs
// python3-* packages: `if (!RequirePythonModule("pycdlib")) return;`.
[[nodiscard]] inline bool RequirePythonModule(const std::string& module) {
    if (RunShell("/usr/bin/python3 -c " + ShellQuote("import " + module) + " >/dev/null 2>&1").exit_code == 0)
        return true;
    if (UnderCi()) {
        [&] { FAIL() << "the Python module " << module << " is not installed; under CI it must be (scripts/install-deps.sh)"; }();
    } else {
        [&] { GTEST_SKIP() << "the Python module " << module << " is not installed (scripts/install-deps.sh installs it)"; }();
    }
    return false;
}

}  // namespace vantrel::test_process
