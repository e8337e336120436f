// libbrasket: the operation window library. It exports OpWindowStub, through which the engine's
// window side shows the progress window of one running operation, and InitBrasket.
//
// Qt widgets live on the GUI thread only, so that thread is the library's "user-interface
// thread": InitBrasket (called on the GUI thread once a QApplication exists) records it, and
// every OPD_ call made on another thread is carried over to it. Display calls are queued and
// return at once; only OPD_CreateDialog (until the dialog has ended) and OPD_WaitTillCreated
// wait, and both have bounds where the GUI side may never answer.
//
// Calling order for one operation (the window side of the engine does this):
//     auto event = std::make_shared<BrasketEvent>();
//     std::thread ui([&] {                            // the "user-interface thread"
//         stub.OPD_SetTitles(large, small, title, bar1, bar2, bar3, line1, line2, line3, line4);
//         stub.OPD_CreateDialog(event, main_window, owner);   // returns when the dialog ended
//         stub.OPD_DestroyDialog();
//     });
//     QWidget* window = nullptr;
//     stub.OPD_WaitTillCreated(event, window);        // null: no dialog, the window failed
//     stub.OPD_Text(...); stub.OPD_Progress(...); ...
//     stub.OPD_UnGhostClose();  ui.join();            // or OPD_ForceCloseDialog(); ui.join();
#pragma once

#include <QEvent>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>

#include "frame/op_window_backend.h"

class QWidget;

// The caller's window-thread object; the library only reports a confirmed abort to it.
using CDStream_OpWindow = vantrel::engine::COpWindowOwner;
// A help topic number, passed through unchanged to the main window.
using HelpingHelp = int;

// The created event: auto-reset, signalled when the dialog has finished its initialisation.
class BrasketEvent {
public:
    void Set();
    // True when signalled within the bound; the event is then reset.
    bool WaitFor(std::chrono::milliseconds bound);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// The help request the dialog posts to the application's main window (message 0xA40):
// the topic, and the dialog that asks.
class OpdHelpEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 0x0A40);
    OpdHelpEvent(HelpingHelp topic, QWidget* window) : QEvent(kType), topic(topic), window(window) {}
    HelpingHelp topic;
    QWidget* window;
};

// Help context of a topic: 1, 2, 4, 5, 6, 8, 9, 10, 11, 12 → 208 .. 217; any other → 0 (the
// default topic).
int HelpContextForTopic(HelpingHelp topic);

// Registers the library with the application: records the GUI thread and the object through
// which calls from other threads reach it. Call once on the GUI thread after the QApplication
// is created. False when there is no QApplication or when called on another thread.
bool InitBrasket();
// True once InitBrasket has succeeded and the application still exists.
bool BrasketReady();

namespace brasket {
class COpDialog;
struct DialogSession;
}  // namespace brasket

class OpWindowStub {
public:
    static constexpr std::chrono::milliseconds kCreateBound{30000};
    static constexpr size_t kTextLimit = 100;

    OpWindowStub();
    ~OpWindowStub();
    // Copies the titles, animation numbers and status only: the dialog and its event belong
    // to the stub that created them, and two owners would both free them.
    OpWindowStub(const OpWindowStub& other);
    OpWindowStub& operator=(const OpWindowStub& other);

    // Null pointers leave a bar or line out; the texts are copied.
    void OPD_SetTitles(unsigned large_animation, unsigned small_animation, const char* title, const char* bar1,
                       const char* bar2, const char* bar3, const char* line1, const char* line2,
                       const char* line3, const char* line4);
    // Creates and runs the dialog; returns when it has ended (or, when the GUI thread never
    // takes up the request, after kCreateBound with no dialog).
    void OPD_CreateDialog(std::shared_ptr<BrasketEvent> event, QWidget* parent, CDStream_OpWindow& owner);
    // Waits for the created event; window is the dialog, or null when none was created.
    void OPD_WaitTillCreated(const std::shared_ptr<BrasketEvent>& event, QWidget*& window,
                             std::chrono::milliseconds bound = kCreateBound);
    void OPD_DestroyDialog();
    // 0 until the user confirms an abort, then 2.
    int OPD_Status();
    void OPD_Text(const char* text, int line, int path);
    void OPD_GhostText(int line);
    void OPD_UnGhostText(int line);
    // 64-bit counts: byte totals of a disc pass 32 bits.
    void OPD_Progress(int64_t done, int64_t total, int bar, const char* between, const char* text);
    void OPD_ProgressClear(int bar);
    void OPD_StatusMessage(const char* text);
    void OPD_DisableAbort(int flag);
    void OPD_UnGhostClose();
    void OPD_ForceCloseDialog();
    void OPD_DisplayHelp(HelpingHelp topic);

protected:
    void OPD_Status(int status) { status_ = status; }

private:
    template <typename F>
    void OnDialog(F&& action);

    std::shared_ptr<brasket::DialogSession> Session() const;

    std::atomic<int> status_{0};
    std::optional<QString> title_;
    std::optional<QString> lines_[4];
    std::optional<QString> bars_[3];  // bars 1..3
    unsigned large_animation_ = 0;
    unsigned small_animation_ = 0;
    mutable std::mutex mutex_;  // guards session_
    std::shared_ptr<brasket::DialogSession> session_;
};
