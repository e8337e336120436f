// Adapter from the engine's window side to the libbrasket stub.
#include "opwindow/qt_frame/brasket_op_window.h"

#include <string>

#include "opwindow/brasket/animation_ctrl.h"
#include "platform/thread.h"

namespace vantrel::opwindow {

// Runs only while the user-interface thread exists. The forced close makes that thread's create
// call return, so it can run its destroy call and end. A joinable std::thread that is destroyed
// without a join would terminate the process.
CBrasketOpWindow::~CBrasketOpWindow() {
    if (ui_thread_.joinable()) {
        stub_.OPD_ForceCloseDialog();
        ui_thread_.join();
    }
}

bool CBrasketOpWindow::Open(const engine::OpWindowDescription& d, engine::COpWindowOwner& owner) {
    // Only one dialog per object: a second Open while the thread of the first still exists is
    // refused.
    if (ui_thread_.joinable()) return false;
    // An absent optional text is passed as a null pointer. The pointers point into d, so they are
    // valid only while d lives.
    auto text = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
    stub_.OPD_SetTitles(brasket::LargeClipForKind(d.kind), brasket::SmallClipForKind(d.kind), d.title.c_str(),
                        text(d.bars[0]), text(d.bars[1]), text(d.bars[2]), text(d.lines[0]), text(d.lines[1]),
                        text(d.lines[2]), text(d.lines[3]));
    // The parent named by the description wins; otherwise the window given to the constructor is
    // used, and that one may be null.
    QWidget* parent = d.parent ? static_cast<QWidget*>(d.parent) : parent_;
    auto event = std::make_shared<BrasketEvent>();
    engine::COpWindowOwner* owner_ptr = &owner;
    // The thread runs create and then destroy in that order. The event is shared with the thread,
    // so it outlives this call. The owner is captured by address and must outlive the thread.
    std::optional<std::thread> ui = platform::StartThread([this, event, parent, owner_ptr] {
        stub_.OPD_CreateDialog(event, parent, *owner_ptr);
        stub_.OPD_DestroyDialog();
    });
    // An empty optional means no thread was started, so ui_thread_ stays unjoinable and a later
    // Open may try again.
    if (!ui) return false;
    ui_thread_ = std::move(*ui);
    QWidget* window = nullptr;
    // Blocks until the stub reports the dialog, or reports none by leaving window null.
    stub_.OPD_WaitTillCreated(event, window);
    if (!window) {
        // No dialog: the user-interface thread has ended its create call or will within its bound.
        stub_.OPD_ForceCloseDialog();
        ui_thread_.join();
        return false;
    }
    // Set only after a successful create. WaitClosed clears it again once the thread has ended.
    window_ = window;
    return true;
}

void CBrasketOpWindow::Text(std::string_view text, int line, bool path) {
    stub_.OPD_Text(std::string(text).c_str(), line, path ? 1 : 0);
}
void CBrasketOpWindow::GhostText(int line) { stub_.OPD_GhostText(line); }
void CBrasketOpWindow::UnGhostText(int line) { stub_.OPD_UnGhostText(line); }
void CBrasketOpWindow::Progress(int64_t done, int64_t total, int bar, const char* between, const char* text) {
    stub_.OPD_Progress(done, total, bar, between, text);
}
void CBrasketOpWindow::ProgressClear(int bar) { stub_.OPD_ProgressClear(bar); }
void CBrasketOpWindow::StatusMessage(std::string_view text) { stub_.OPD_StatusMessage(std::string(text).c_str()); }
void CBrasketOpWindow::DisableAbort(int flag) { stub_.OPD_DisableAbort(flag); }
void CBrasketOpWindow::DisplayHelp(int topic) { stub_.OPD_DisplayHelp(topic); }
void CBrasketOpWindow::UnGhostClose() { stub_.OPD_UnGhostClose(); }
void CBrasketOpWindow::ForceClose() { stub_.OPD_ForceCloseDialog(); }

// Joining waits for the dialog to be closed and destroyed on its own thread. Calling this again,
// or without an open dialog, only clears window_.
void CBrasketOpWindow::WaitClosed() {
    if (ui_thread_.joinable()) ui_thread_.join();
    window_ = nullptr;
}

void InstallBrasketOpWindow(QWidget* parent) {
    // Each operation gets a fresh window from the factory, and every window shares the captured
    // parent.
    engine::SetDefaultOpWindowFactory([parent] { return std::make_shared<CBrasketOpWindow>(parent); });
}

}  // namespace vantrel::opwindow
