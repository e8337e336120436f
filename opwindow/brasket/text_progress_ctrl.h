// The text progress bar of the operation window: a dark blue bar on white with one line of
// text centred over the whole control. The part of the text over the filled portion is drawn
// in white, the rest in dark blue, so the text stays readable as the bar passes under it.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace brasket {

class CTextProgressCtrl : public QWidget {
public:
    static constexpr int kRangeLow = 0;
    static constexpr int kRangeHigh = 99;
    static QColor BarColor() { return QColor(0, 0, 128); }
    static QColor BackColor() { return QColor(255, 255, 255); }

    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    // Position within 0..99; values outside are held at the ends.
    void SetPos(int pos);
    int Pos() const { return pos_; }
    void SetText(const QString& text);
    QString Text() const { return text_; }
    // How many times the control was asked to repaint after a change (for the "repaint only
    // on change" rule of the dialog).
    int ChangeCount() const { return changes_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int pos_ = 0;
    QString text_;
    int changes_ = 0;
};

}  // namespace brasket
