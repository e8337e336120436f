// Gives every test program its own configuration and state folders before anything runs, so
// that no test reads or changes the settings, virtual bus or log of the user or the machine,
// whether it is started by ctest or by hand. Child processes (vantrel-cli) inherit them.
#include <cstdlib>
#include <string>

namespace {

__attribute__((constructor(101))) void UseTestHome() {
    const std::string home = VANTREL_TEST_HOME;
    const struct {
        const char* name;
        std::string value;
    } variables[] = {
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_STATE_HOME", home + "/state"},
        // Exclusive-use marks of devices live here: tests of one name never meet another's.
        {"XDG_RUNTIME_DIR", home + "/run"},
        {"VANTREL_USER_INI", home + "/config/vantrel/user.ini"},
        {"VANTREL_MACHINE_INI", home + "/etc/machine.ini"},
        {"QT_QPA_PLATFORM", "offscreen"},
    };
    for (const auto& variable : variables) setenv(variable.name, variable.value.c_str(), 1);
    // The virtual bus file is then looked for under XDG_CONFIG_HOME, where a test that wants
    // the built-in bus leaves none; a file named by this variable must exist.
    unsetenv("VANTREL_VIRTUAL_BUS");
}

}  // namespace
