// The Qt form of the engine's operation window: drives an OpWindowStub of libbrasket in the
// calling order the library expects (titles, create on a user-interface thread of its own,
// wait till created, display calls, close). InstallBrasketOpWindow makes it the window form of
// every operation of the process.
#pragma once

#include <memory>
#include <thread>

#include "frame/op_window_backend.h"
#include "opwindow/brasket/op_window_stub.h"

class QWidget;

namespace vantrel::opwindow {

class CBrasketOpWindow : public engine::COpWindowBackend {
public:
    // parent: the application's main window, when the description names none.
    explicit CBrasketOpWindow(QWidget* parent = nullptr) : parent_(parent) {}
    ~CBrasketOpWindow() override;

    bool Open(const engine::OpWindowDescription& description, engine::COpWindowOwner& owner) override;
    void Text(std::string_view text, int line, bool path) override;
    void GhostText(int line) override;
    void UnGhostText(int line) override;
    void Progress(int64_t done, int64_t total, int bar, const char* between, const char* text) override;
    void ProgressClear(int bar) override;
    void StatusMessage(std::string_view text) override;
    void DisableAbort(int flag) override;
    void DisplayHelp(int topic) override;
    void UnGhostClose() override;
    void ForceClose() override;
    void WaitClosed() override;

    // The dialog while it is open (for tests and the help owner), else null.
    QWidget* Window() const { return window_; }
    int Status() { return stub_.OPD_Status(); }

private:
    QWidget* parent_;
    OpWindowStub stub_;
    std::thread ui_thread_;
    QWidget* window_ = nullptr;
};

// Makes the Qt dialog the default operation window; parent is the application's main window.
void InstallBrasketOpWindow(QWidget* parent);

}  // namespace vantrel::opwindow
