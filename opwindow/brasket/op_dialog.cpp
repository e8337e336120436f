// The operation dialog: template layout, display operations, and the user's Abort, Close and
// close box. Metrics follow the templates in dialog units, converted with the dialog's font.
#include "opwindow/brasket/op_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <climits>

#include "opwindow/brasket/animation_ctrl.h"
#include "opwindow/brasket/text_progress_ctrl.h"

namespace brasket {
namespace {

// Roles in the order of the rows of the seven-label template.
enum Role { kBar3, kBar2, kBar1, kLine1, kLine2, kLine3, kLine4, kRoles };

// One template row: role indices from the Role enum. `second` is shown on the same row only in the
// template; Build splits it off when both roles are present.
struct TemplateRow {
    int first;
    int second;  // -1: the row has one role
};

// Only the first rowCount entries of rows are used.
struct Template {
    int id;
    int rowCount;
    TemplateRow rows[7];
};

// One template per label count; templates with fewer labels drop kBar3 and kBar2 first, then pair
// bars with lines.
constexpr Template kTemplates[] = {
    {20103, 7, {{kBar3, -1}, {kBar2, -1}, {kBar1, -1}, {kLine1, -1}, {kLine2, -1}, {kLine3, -1}, {kLine4, -1}}},
    {20104, 6, {{kBar3, -1}, {kBar2, -1}, {kBar1, kLine1}, {kLine2, -1}, {kLine3, -1}, {kLine4, -1}}},
    {20105, 5, {{kBar3, -1}, {kBar2, kLine1}, {kBar1, kLine2}, {kLine3, -1}, {kLine4, -1}}},
    {20109, 4, {{kBar3, -1}, {kBar2, kLine1}, {kBar1, kLine2}, {kLine3, -1}}},
    {20107, 3, {{kBar2, -1}, {kBar1, kLine1}, {kLine2, -1}}},
    {20108, 2, {{kBar1, kLine1}, {kLine2, -1}}},
};

const Template& TemplateById(int id) {
    for (const Template& t : kTemplates)
        if (t.id == id) return t;
    // An unknown id falls back to the seven-row template.
    return kTemplates[0];
}

// Row n's field sits 40 + 14n dialog units from the top; row 2 is at 68.
constexpr int kRowTop = 40;       // dialog units
constexpr int kRowStep = 14;

const char kAbortQuestion[] = "Are you sure you would like to abort the procedure?";

// Clamped to 0..100. When done > INT64_MAX / 100, done × 100 would overflow, so it divides by
// total / 100 instead. Here total > done, so total / 100 is not zero.
int64_t Percent(int64_t done, int64_t total) {
    if (done <= 0) return 0;
    if (done >= total) return 100;
    if (done > INT64_MAX / 100) return done / (total / 100);
    return done * 100 / total;
}

// Limits by character count, not by pixel width.
QString CutTo(const QString& text, qsizetype limit) { return text.size() > limit ? text.left(limit) : text; }

}  // namespace

// Counts outside 2..7, including 0 and 1, take the seven-row template.
int TemplateForLabelCount(int labels) {
    switch (labels) {
        case 7: return 20103;
        case 6: return 20104;
        case 5: return 20105;
        case 4: return 20109;
        case 3: return 20107;
        case 2: return 20108;
        default: return 20103;
    }
}

// There is no maximise button; the close box stays and is routed to closeEvent.
COpDialog::COpDialog(const DialogSetup& setup, std::shared_ptr<DialogSession> session, CDStream_OpWindow* owner,
                     QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      session_(std::move(session)),
      owner_(owner) {
    Build(setup);
}

COpDialog::~COpDialog() {
    // Under the session mutex, the dialog clears the session's pointer only if it still names this
    // dialog, marks the session dead and ended, and wakes every waiter.
    std::lock_guard lock(session_->mutex);
    if (session_->dialog == this) session_->dialog = nullptr;
    session_->alive = false;
    session_->ended = true;
    session_->cv.notify_all();
}

void COpDialog::Build(const DialogSetup& setup) {
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    const QFontMetrics metrics(font());
    // Dialog units: a quarter of the average letter width, an eighth of the font height.
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters' advance divided by 26 is twice the average width; +1 then /2 rounds it. A
    // 312-pixel advance gives 312 / 26 = 12, then (12 + 1) / 2 = 6, so px_x(130) = 195.
    const int base_x = std::max(4, (metrics.horizontalAdvance(letters) / 26 + 1) / 2);
    const int base_y = std::max(8, metrics.height());
    auto px_x = [&](int dlu) { return dlu * base_x / 4; };
    auto px_y = [&](int dlu) { return dlu * base_y / 8; };
    auto place = [&](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(px_x(x), px_y(y), px_x(width), px_y(height));
    };

    // A null or empty title keeps the dialog's existing title.
    if (setup.title && !setup.title->isEmpty()) setWindowTitle(*setup.title);

    // Which roles are there: a null label leaves the role out of the count.
    bool present[kRoles];
    // The order must match the Role enum, so the bars are taken in reverse, bar 3 first.
    const std::optional<QString>* labels[kRoles] = {&setup.bars[2], &setup.bars[1], &setup.bars[0], &setup.lines[0],
                                                   &setup.lines[1], &setup.lines[2], &setup.lines[3]};
    int count = 0;
    for (int r = 0; r < kRoles; ++r) {
        present[r] = labels[r]->has_value();
        count += present[r] ? 1 : 0;
    }
    template_id_ = TemplateForLabelCount(count);
    const Template& layout = TemplateById(template_id_);

    // Rows of the template; where a row would have to show two present roles, or a present role
    // has no row in the template, the role gets a row of its own below, so nothing is lost.
    int row_of[kRoles];
    std::fill(std::begin(row_of), std::end(row_of), -1);
    int rows = 0;
    // Every template row advances `rows`, even an empty one. With kBar1 and kLine1 both present in
    // 20108, kBar1 gets row 0, kLine1 is pushed to row 1, and kLine2's row becomes 2. That gives
    // rows = 3.
    for (int i = 0; i < layout.rowCount; ++i) {
        const TemplateRow& row = layout.rows[i];
        const bool first = present[row.first];
        const bool second = row.second >= 0 && present[row.second];
        if (first) row_of[row.first] = rows;
        if (second) row_of[row.second] = first ? ++rows : rows;
        ++rows;
    }
    // Present roles that the template lacks, for example kBar3 when two labels chose 20108, are
    // appended after all of the template's rows.
    for (int r = 0; r < kRoles; ++r)
        if (present[r] && row_of[r] < 0) row_of[r] = rows++;

    animation_ = new CAnimationCtrl(this);
    animation_->setObjectName(QString::number(kIdAnimation));
    place(animation_, 5, 4, 200, 32);

    const int bar_ids[3] = {kIdBar1, kIdBar2, kIdBar3};
    const int line_ids[4] = {kIdLine1, kIdLine2, kIdLine3, kIdLine4};
    for (int r = 0; r < kRoles; ++r) {
        // Absent roles keep row -1, are placed on row 0 and are hidden below.
        const int y = kRowTop + kRowStep * std::max(row_of[r], 0);
        auto* label = new QLabel(this);
        label->setObjectName(QString::number(kLabelIds[r]));
        place(label, 5, y + 2, 70, 8);
        QWidget* field = nullptr;
        // A role with an empty label still counts for the template, but it is hidden and never
        // stored, so Text or Progress calls aimed at it are ignored.
        const bool shown = present[r] && !labels[r]->value().isEmpty();
        if (r <= kBar1) {
            // Roles 0..2 are bars 3..1, so kBar3 maps to bars_[2].
            const int bar = kBar1 - r;  // 0 for bar 1
            auto* ctrl = new CTextProgressCtrl(this);
            ctrl->setObjectName(QString::number(bar_ids[bar]));
            ctrl->setFont(font());
            place(ctrl, 75, y, 130, 11);
            if (shown) bars_[bar] = ctrl;
            field = ctrl;
        } else {
            const int line = r - kLine1;
            auto* value = new QLabel(this);
            value->setObjectName(QString::number(line_ids[line]));
            value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            value->setTextFormat(Qt::PlainText);
            place(value, 75, y, 130, 11);
            if (shown) lines_[line] = value;
            field = value;
        }
        if (shown) {
            label->setText(labels[r]->value());
        } else {
            label->hide();
            field->hide();
        }
    }

    // The Information group starts 2 units below the last counted row, so extra rows push it and
    // the buttons down.
    const int group_top = kRowTop + kRowStep * rows + 2;
    auto* group = new QGroupBox(QStringLiteral("Information"), this);
    group->setObjectName(QString::number(kIdGroup));
    place(group, 5, group_top, 200, 57);
    list_ = new QListWidget(this);
    list_->setObjectName(QString::number(kIdList));
    place(list_, 10, group_top + 10, 189, 42);

    const int button_top = group_top + 57 + 4;
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setObjectName(QString::number(kIdClose));
    abort_ = new QPushButton(QStringLiteral("Abort"), this);
    abort_->setObjectName(QString::number(kIdAbort));
    place(close_, 100, button_top, 50, 14);
    place(abort_, 155, button_top, 50, 14);
    // Enter must never end the dialog or abort: neither button takes it.
    for (QPushButton* b : {close_, abort_}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // Close goes through the overridden done, which marks the session ended before the dialog
    // closes.
    QObject::connect(close_, &QPushButton::clicked, this, [this] { done(kEndCode); });
    QObject::connect(abort_, &QPushButton::clicked, this, [this] { OnAbort(); });
    // Fixed size: 210 units wide, down to 9 units below the buttons.
    setFixedSize(px_x(210), px_y(button_top + 14 + 9));

    // The large clip needs room: it plays only when the control is at least 59 pixels high.
    animation_->Open(animation_->height() >= CAnimationCtrl::kLargeClipMinHeight ? setup.largeAnimation
                                                                               : setup.smallAnimation);

    for (int b = 0; b < 3; ++b)
        if (bars_[b]) bars_[b]->SetPos(0);
    // Close stays disabled until UnGhostClose, so the close box at first can only offer abort.
    close_->setEnabled(false);
    // Centres the dialog on the parent's top-level window.
    if (QWidget* p = parentWidget()) move(p->window()->geometry().center() - rect().center());
    line1_width_ = px_x(130) - 6;
}

// 0 once DisableAbort or a confirmed abort has stopped the animation.
unsigned COpDialog::PlayingClip() const { return animation_->IsPlaying() ? animation_->Clip() : 0; }

QString COpDialog::CompactPath(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    // Only '/' counts as a separator.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString ellipsis = QStringLiteral("...");
    if (slash >= 0) {
        const QString name = path.mid(slash);  // with its leading separator
        // Drop characters from the end of the folder part until the rest fits.
        for (qsizetype keep = slash; keep >= 0; --keep) {
            const QString candidate = path.left(keep) + ellipsis + name;
            if (metrics.horizontalAdvance(candidate) <= width) return candidate;
        }
    }
    // When even ".../name" is too wide, or there is no separator, the text is cut at the right
    // with Qt's elision.
    return metrics.elidedText(path, Qt::ElideRight, width);
}

void COpDialog::Text(const QString& text, int line, bool path) {
    if (line < 1 || line > 4 || !lines_[line - 1]) return;
    // The text is cut before compacting and again after, because compacting may add "...".
    QString shown = CutTo(text, OpWindowStub::kTextLimit);
    if (path) shown = CompactPath(shown, QFontMetrics(lines_[line - 1]->font()), line1_width_);
    line_buffers_[line - 1] = CutTo(shown, OpWindowStub::kTextLimit);
    lines_[line - 1]->setText(line_buffers_[line - 1]);
}

void COpDialog::SetGhost(int line, bool ghost) {
    if (line < 1 || line > 4 || !lines_[line - 1]) return;
    lines_[line - 1]->setEnabled(!ghost);
}

void COpDialog::Progress(int64_t done, int64_t total, int bar, const std::optional<QString>& between,
                         const std::optional<QString>& text) {
    // Only bars whose label was shown have a control; any other bar number is ignored.
    if (bar < 1 || bar > 3 || !bars_[bar - 1]) return;
    const int64_t percent = Percent(done, total);
    QString shown;
    // An explicit text wins. Otherwise `between` gives "done between total", for example 50, "of",
    // 200 → "50 of 200" at position 25; without it the bar shows "25%".
    if (text) shown = *text;
    else if (!between) shown = QStringLiteral("%1%").arg(percent);
    else shown = QStringLiteral("%1 %2 %3").arg(done).arg(*between).arg(total);
    shown = CutTo(shown, OpWindowStub::kTextLimit);
    const int pos = static_cast<int>(std::min<int64_t>(percent, CTextProgressCtrl::kRangeHigh));
    // Nothing is redrawn when both the position and the text are unchanged.
    if (pos == bar_positions_[bar - 1] && shown == bar_buffers_[bar - 1]) return;
    bar_positions_[bar - 1] = pos;
    bar_buffers_[bar - 1] = shown;
    bars_[bar - 1]->SetText(shown);
    bars_[bar - 1]->SetPos(pos);
}

void COpDialog::ProgressClear(int bar) {
    if (bar < 1 || bar > 3 || !bars_[bar - 1]) return;
    bar_buffers_[bar - 1].clear();
    bar_positions_[bar - 1] = 0;
    bars_[bar - 1]->SetText(QString());
    bars_[bar - 1]->SetPos(0);
}

void COpDialog::StatusMessage(const QString& text) {
    list_->addItem(text);
    list_->scrollToBottom();
}

void COpDialog::DisableAbort(int flag) {
    // Only 0 enables Abort. Any call stops the animation, even one that re-enables Abort.
    abort_->setEnabled(flag == 0);
    animation_->Stop();
}

void COpDialog::UnGhostClose() { close_->setEnabled(true); }

void COpDialog::ForceClose() {
    // Rejecting the open question first lets OnAbort's exec return. done then sets ended_ before
    // OnAbort resumes, so a closed dialog reports no abort.
    if (confirm_) confirm_->reject();
    done(kEndCode);
}

void COpDialog::DisplayHelp(HelpingHelp topic) {
    // The help event is posted, not sent, so the main window handles it later in its own event
    // loop.
    QObject* target = parentWidget() ? static_cast<QObject*>(parentWidget()->window()) : QCoreApplication::instance();
    if (target) QCoreApplication::postEvent(target, new OpdHelpEvent(topic, this));
}

void COpDialog::done(int code) {
    // ended_ makes the session update happen once, however many times done runs.
    if (!ended_) {
        ended_ = true;
        std::lock_guard lock(session_->mutex);
        session_->ended = true;
        session_->cv.notify_all();
    }
    QDialog::done(code);
}

void COpDialog::OnAbort() {
    // Guards against re-entry: an ended dialog, a question already open, or Abort already
    // disabled.
    if (ended_ || confirm_ || !abort_->isEnabled()) return;
    QMessageBox box(QMessageBox::Warning, windowTitle(), QString::fromLatin1(kAbortQuestion),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    // Cancel is both the default and the escape button, so Enter or Escape on the question never
    // aborts.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    // confirm_ points at a local box and must be cleared as soon as exec returns.
    confirm_ = &box;
    // The library keeps the dialog alive while the question is open (see OPD_DestroyDialog).
    const int answer = box.exec();
    confirm_ = nullptr;
    // The dialog may have been ended while the question was open, and an answer then counts for
    // nothing.
    if (ended_ || answer != QMessageBox::Ok) return;
    session_->abortConfirmed = true;
    if (owner_) owner_->ReportAbort();
    list_->setFocus();
    // Disabling Abort after a confirmed abort makes a second click, or the close box, do nothing
    // more.
    abort_->setEnabled(false);
    animation_->Stop();
}

void COpDialog::OnCloseBox() {
    // While the operation runs the close box asks to abort; once Close is enabled it closes the
    // dialog.
    if (abort_->isEnabled()) OnAbort();
    else if (close_->isEnabled()) done(kEndCode);
    // With both disabled the close box does nothing.
}

// QDialog calls reject on Escape, so Escape behaves exactly like the close box.
void COpDialog::reject() { OnCloseBox(); }

void COpDialog::closeEvent(QCloseEvent* event) {
    // The event is always ignored; OnCloseBox decides whether the dialog really ends.
    event->ignore();
    OnCloseBox();
}

void COpDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();  // Enter does nothing
        return;
    }
    QDialog::keyPressEvent(event);
}

void COpDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !parentWidget()) return;
    QWidget* main = parentWidget()->window();
    // Minimising the dialog minimises the main window too. On restore, the main window is brought
    // back only if this dialog was the one that minimised it.
    if (isMinimized()) {
        main->showMinimized();
        parent_minimised_by_us_ = true;
    } else if (parent_minimised_by_us_) {
        main->showNormal();
        parent_minimised_by_us_ = false;
    }
}

}  // namespace brasket
