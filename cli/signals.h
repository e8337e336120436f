// How vantrel-cli ends on a signal. SIGINT, SIGTERM, SIGHUP and SIGXFSZ all end the work the
// way Ctrl+C does: while an operation window watches Ctrl+C, the others end its operation
// through the abort path at once (no abort question, a question on the terminal gets its safe
// answer), which leaves the disc in a state a recorder would. With no operation running, the partial output files the command registered
// are removed and the program says why it stopped. SIGPIPE is ignored: a closed output pipe
// shows up as a write error instead of a silent end.
#pragma once

namespace vantrel::cli {

// Installs the handlers; called once by main before a command runs.
void InstallSignalHandlers();

// A file or an empty folder removed if a signal ends the program before it is forgotten.
// Paths beyond the few places kept are not tracked. Returns a slot for ForgetOnSignal, or -1.
int RemoveOnSignal(const char* path);
void ForgetOnSignal(int slot);

}  // namespace vantrel::cli
