// The minutes:seconds:frames edit control.
#include "app/msf_ctrl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <algorithm>

namespace vantrel::app {

namespace {

// Where each field's two digits begin in "MM:SS:FF".
constexpr int kFieldStart[3] = {0, 3, 6};

// There are 75 frames a second and 60 seconds a minute, so 1:02:03 gives (1*60+2)*75+3 = 4653
// sectors.
int32_t Compose(int m, int s, int f) { return (m * 60 + s) * 75 + f; }

}  // namespace

CMsfCtrl::CMsfCtrl(QWidget* parent) : QAbstractSpinBox(parent) {
    // The mask keeps two digits in each field and keeps the colons fixed.
    lineEdit()->setInputMask("99:99:99");
    // A value still unacceptable when editing ends goes back to the last accepted one.
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    Show();
    // A typed digit: the whole text is offered; a refused value puts the shown one back.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        const QStringList parts = text.split(':');
        // Text that does not split into three fields is left alone.
        if (parts.size() != 3) return;
        const int pos = lineEdit()->cursorPosition();
        // The caret is read first because Show rewrites the text, and it is put back afterwards.
        if (!Offer(Compose(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()))) Show();
        lineEdit()->setCursorPosition(pos);
    });
}

void CMsfCtrl::SetSectors(int32_t sectors) {
    // Clamped to 0 through 99:59:74 (449999 sectors), the most the text can show. The range and
    // validator are not consulted here.
    sectors_ = std::clamp<int32_t>(sectors, 0, Compose(99, 59, 74));
    Show();
}

void CMsfCtrl::SetRange(int32_t lowest, int32_t highest) {
    lowest_ = lowest;
    // The current value is kept even if it falls outside the new range; only later offers are
    // checked.
    highest_ = highest;
}

CMsfCtrl::Field CMsfCtrl::CurrentField() const {
    const int pos = lineEdit()->cursorPosition();
    // Positions 0-2 are minutes, 3-5 seconds and 6-8 frames, so a caret just after a field's
    // digits still counts as that field.
    return pos <= 2 ? kMinutes : pos <= 5 ? kSeconds : kFrames;
}

void CMsfCtrl::SetCurrentField(Field field) { lineEdit()->setCursorPosition(kFieldStart[field]); }

int CMsfCtrl::FieldValue(Field field) const {
    switch (field) {
        // There are 4500 sectors a minute; for example, 4653 gives 1 minute, 2 seconds and 3
        // frames.
        case kMinutes: return sectors_ / 4500;
        case kSeconds: return sectors_ / 75 % 60;
        default: return sectors_ % 75;
    }
}

void CMsfCtrl::Show() {
    // The caret is kept where it was, so rewriting the text does not move the user out of the
    // field.
    const int pos = lineEdit()->cursorPosition();
    lineEdit()->setText(QString::asprintf("%02d:%02d:%02d", FieldValue(kMinutes), FieldValue(kSeconds), FieldValue(kFrames)));
    lineEdit()->setCursorPosition(pos);
    update();
}

bool CMsfCtrl::Offer(int32_t sectors) {
    // Both bounds are inclusive. A refused value leaves sectors_ unchanged and returns false.
    if (sectors < lowest_ || sectors > highest_) return false;
    if (validator_ && !validator_(sectors)) return false;
    sectors_ = sectors;
    Show();
    return true;
}

bool CMsfCtrl::Offer(Field field, int value) {
    int parts[3] = {FieldValue(kMinutes), FieldValue(kSeconds), FieldValue(kFrames)};
    // The other two fields keep their values. For example, seconds 59 on 1:02:03 offers 1:59:03.
    parts[field] = value;
    return Offer(Compose(parts[0], parts[1], parts[2]));
}

void CMsfCtrl::stepBy(int steps) {
    const Field field = CurrentField();
    const int maximum = kFieldMaximum[field];
    // One step at a time wraps from the maximum to 0 and from 0 to the maximum.
    int value = FieldValue(field);
    const int step = steps > 0 ? 1 : -1;
    // Each step wraps on its own: at the maximum, +1 gives 0, and at 0, -1 gives the maximum. The
    // result is still offered and may be refused.
    for (int i = 0; i != steps; i += step) value = value + step > maximum ? 0 : value + step < 0 ? maximum : value + step;
    Offer(field, value);
}

void CMsfCtrl::keyPressEvent(QKeyEvent* event) {
    const Field field = CurrentField();
    const int maximum = kFieldMaximum[field];
    const int value = FieldValue(field);
    switch (event->key()) {
        // Up and down here rather than in the spin box, which would select the whole text and
        // so move the caret out of its field.
        case Qt::Key_Up: stepBy(1); return;
        case Qt::Key_Down: stepBy(-1); return;
        case Qt::Key_Home: Offer(field, 0); return;
        case Qt::Key_End: Offer(field, maximum); return;
        // The page keys move two and stop at the field's ends rather than wrap.
        case Qt::Key_PageUp: Offer(field, std::min(maximum, value + 2)); return;
        case Qt::Key_PageDown: Offer(field, std::max(0, value - 2)); return;
        default: QAbstractSpinBox::keyPressEvent(event);
    }
}

QValidator::State CMsfCtrl::validate(QString& input, int&) const {
    const QStringList parts = input.split(':');
    if (parts.size() != 3) return QValidator::Invalid;
    for (int f = 0; f < 3; ++f) {
        const QString digits = parts[f].trimmed();
        // An emptied field counts as Intermediate, so typing can go on.
        if (digits.isEmpty()) return QValidator::Intermediate;
        bool ok = false;
        const int v = digits.toInt(&ok);
        if (!ok || v > kFieldMaximum[f]) return QValidator::Invalid;  // larger than the field allows: refused
    }
    return QValidator::Acceptable;
}

QSize CMsfCtrl::sizeHint() const {
    // Room for "00:00:00" beside the spin buttons.
    ensurePolished();
    const QFontMetrics metrics(font());
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QSize text(metrics.horizontalAdvance("00:00:00") + 8, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, this);
}

void CMsfCtrl::fixup(QString& input) const {
    // Whatever was typed is replaced by the current accepted value.
    input = QString::asprintf("%02d:%02d:%02d", FieldValue(kMinutes), FieldValue(kSeconds), FieldValue(kFrames));
}

}  // namespace vantrel::app
