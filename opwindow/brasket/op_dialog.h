// The operation dialog that OpWindowStub runs: title, animation, up to three text progress bars
// and four labelled lines laid out by one of six templates (chosen by the number of labels), the
// "Information" message list, and the Close and Abort buttons. Lives on the GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "opwindow/brasket/op_window_stub.h"

class QLabel;
class QListWidget;
class QMessageBox;
class QPushButton;

namespace brasket {

class CAnimationCtrl;
class CTextProgressCtrl;

// Control identifiers, the same in every template; each control's objectName is its number.
enum ControlId : int {
    kIdClose = 21000,
    kIdAbort = 21001,
    kIdAnimation = 21002,
    kIdBar3 = 21003,
    kIdBar2 = 21004,
    kIdBar1 = 21006,
    kIdList = 21007,
    kIdGroup = 21008,
    kIdLine1 = 21021,
    kIdLine2 = 21022,
    kIdLine3 = 21023,
    kIdLine4 = 21024,
};
// Labels of bar 3, bar 2, bar 1, line 1 .. line 4.
inline constexpr int kLabelIds[7] = {21009, 21010, 21011, 21013, 21014, 21016, 21018};

// Template of a label count: 7 → 20103, 6 → 20104, 5 → 20105, 4 → 20109, 3 → 20107,
// 2 → 20108, 0 or 1 → 20103.
int TemplateForLabelCount(int labels);

// What the dialog shows, copied from the stub. A missing label leaves its bar or line out
// of the template count; an empty one counts but hides its row.
struct DialogSetup {
    std::optional<QString> title;
    std::optional<QString> bars[3];   // bars 1..3
    std::optional<QString> lines[4];  // lines 1..4
    unsigned largeAnimation = 0;
    unsigned smallAnimation = 0;
};

// State shared by the stub (any thread) and the dialog (GUI thread), under its mutex.
struct DialogSession {
    std::mutex mutex;
    std::condition_variable cv;
    std::shared_ptr<BrasketEvent> event;
    COpDialog* dialog = nullptr;  // cleared by OPD_DestroyDialog and by the dialog's destructor
    bool alive = false;           // the dialog object exists
    bool created = false;
    bool ended = false;
    bool cancelled = false;       // the create request came too late; it must do nothing
    std::atomic<bool> abortConfirmed{false};
};

class COpDialog : public QDialog {
public:
    static constexpr int kEndCode = kIdClose;

    COpDialog(const DialogSetup& setup, std::shared_ptr<DialogSession> session, CDStream_OpWindow* owner,
              QWidget* parent);
    ~COpDialog() override;

    int TemplateId() const { return template_id_; }
    bool AbortConfirmed() const { return session_->abortConfirmed.load(); }
    unsigned PlayingClip() const;
    // True while the abort question is open; the dialog must not be deleted then.
    bool Busy() const { return confirm_ != nullptr; }

    // The display operations (GUI thread).
    void Text(const QString& text, int line, bool path);
    void SetGhost(int line, bool ghost);
    void Progress(int64_t done, int64_t total, int bar, const std::optional<QString>& between,
                  const std::optional<QString>& text);
    void ProgressClear(int bar);
    void StatusMessage(const QString& text);
    void DisableAbort(int flag);
    void UnGhostClose();
    void ForceClose();
    void DisplayHelp(HelpingHelp topic);

    // Shortens a file path to fit `width` pixels, keeping its last component.
    static QString CompactPath(const QString& path, const QFontMetrics& metrics, int width);

    void done(int code) override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Build(const DialogSetup& setup);
    void OnAbort();
    void OnCloseBox();

    std::shared_ptr<DialogSession> session_;
    CDStream_OpWindow* owner_;
    int template_id_ = 20103;
    bool ended_ = false;
    bool parent_minimised_by_us_ = false;
    CAnimationCtrl* animation_ = nullptr;
    CTextProgressCtrl* bars_[3] = {};
    QLabel* lines_[4] = {};
    QString line_buffers_[4];
    QString bar_buffers_[3];
    int bar_positions_[3] = {-1, -1, -1};
    int line1_width_ = 0;
    QListWidget* list_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* abort_ = nullptr;
    QMessageBox* confirm_ = nullptr;
};

}  // namespace brasket
