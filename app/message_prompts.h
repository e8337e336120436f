// The layout model's messages and questions as message boxes of the desktop program.
#pragma once

#include <QPointer>
#include <QWidget>

#include "layout/ccdr_doc.h"

namespace vantrel::app {

class CMessageBoxPrompts final : public layout::LayoutPrompts {
public:
    explicit CMessageBoxPrompts(QWidget* parent) : parent_(parent) {}
    void Show(const std::string& text, layout::MessageIcon icon) override;
    bool AskYesNo(const std::string& text, layout::MessageIcon icon) override;
    void Beep() override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace vantrel::app
