// Drawing of the text progress bar: fill, frame, and the text twice with complementary clips.
#include "opwindow/brasket/text_progress_ctrl.h"

#include <QPainter>
#include <algorithm>

namespace brasket {

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTextProgressCtrl::SetPos(int pos) {
    pos = std::clamp(pos, kRangeLow, kRangeHigh);
    if (pos == pos_) return;
    pos_ = pos;
    ++changes_;
    update();
}

void CTextProgressCtrl::SetText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    ++changes_;
    update();
}

void CTextProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect whole = rect();
    const QRect inner = whole.adjusted(1, 1, -1, -1);
    painter.fillRect(whole, BackColor());
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(whole.adjusted(0, 0, -1, -1));

    // At the end of the range the bar is full: position 99 of 0..99 fills every pixel.
    const int span = kRangeHigh - kRangeLow;
    const int filled_width = span > 0 ? inner.width() * (pos_ - kRangeLow) / span : 0;
    const QRect filled(inner.left(), inner.top(), filled_width, inner.height());
    const QRect empty(inner.left() + filled_width, inner.top(), inner.width() - filled_width, inner.height());
    painter.fillRect(filled, BarColor());

    if (text_.isEmpty()) return;
    painter.setFont(font());
    painter.save();
    painter.setClipRect(filled);
    painter.setPen(BackColor());
    painter.drawText(whole, Qt::AlignCenter | Qt::TextSingleLine, text_);
    painter.restore();
    painter.setClipRect(empty);
    painter.setPen(BarColor());
    painter.drawText(whole, Qt::AlignCenter | Qt::TextSingleLine, text_);
}

}  // namespace brasket
