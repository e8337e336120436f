// The main window's MDI area: while no layout window is open it shows the program's disc and
// how to begin, instead of an empty grey field.
#pragma once

#include <QMdiArea>

namespace vantrel::app {

inline constexpr char kNoLayoutHint[] = "No layout is open.";
inline constexpr char kStartHint[] =
    "Choose File > New... (Ctrl+N) to pick a task on the start screen: a data or audio CD, a copy, an erase "
    "or a system check.";

class CMdiBackdrop : public QMdiArea {
public:
    explicit CMdiBackdrop(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vantrel::app
