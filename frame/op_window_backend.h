// The window side of an operation window, as the engine's window thread drives it. Three forms
// exist: the Qt dialog of libbrasket (through the adapter in app/), the terminal window of
// vantrel-cli and the recording window of the tests. The window thread is the only caller of
// these methods, apart from Open's own creation work.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::engine {

// What the window side reports back: the user confirmed an abort.
class COpWindowOwner {
public:
    virtual ~COpWindowOwner() = default;
    virtual void ReportAbort() = 0;
};

// The window description built by COpWindowLink::Create.
struct OpWindowDescription {
    int kind = 0;                             // 0..15, chooses the animations
    std::string title;
    std::optional<std::string> bars[3];       // labels of bars 1..3; none: no such bar
    std::optional<std::string> lines[4];      // labels of lines 1..4; none: no such line
    int barModes[3] = {0, 0, 0};              // 1: the bar reads "done of total"
    std::string ofText = "of";
    void* parent = nullptr;                   // the application's main window, when there is one
};

class COpWindowBackend {
public:
    virtual ~COpWindowBackend() = default;
    // Shows the window; returns once it exists (false: it could not be created). Bounded.
    virtual bool Open(const OpWindowDescription& description, COpWindowOwner& owner) = 0;
    virtual void Text(std::string_view text, int line, bool path) = 0;
    virtual void GhostText(int line) = 0;
    virtual void UnGhostText(int line) = 0;
    // between: the word between the numbers, or null; text: the bar's text, or null.
    virtual void Progress(int64_t done, int64_t total, int bar, const char* between, const char* text) = 0;
    virtual void ProgressClear(int bar) = 0;
    virtual void StatusMessage(std::string_view text) = 0;
    virtual void DisableAbort(int flag) = 0;
    virtual void DisplayHelp(int topic) = 0;
    virtual void UnGhostClose() = 0;
    virtual void ForceClose() = 0;
    // Returns once the window has ended (closed by the user, forced, or its side went away).
    virtual void WaitClosed() = 0;
};

using OpWindowFactory = std::function<std::shared_ptr<COpWindowBackend>()>;

// The window form new links use when none is given: the GUI installs the Qt form, the command
// line the terminal form, tests the recording form. Without one, windows cannot be created.
void SetDefaultOpWindowFactory(OpWindowFactory factory);
OpWindowFactory DefaultOpWindowFactory();

// Percentage of done in total in 64-bit arithmetic (32 bits overflow past about 21 MB of bytes):
// 0 when nothing is done (so 0 of 0 is 0), 100 when done reaches the total, else
// done * 100 / total rounded toward zero and limited to 0..100.
int ProgressPercent(int64_t done, int64_t total);

}  // namespace vantrel::engine
