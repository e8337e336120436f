// Message boxes for the layout model's prompts.
#include "app/message_prompts.h"

#include <QApplication>
#include <QMessageBox>

namespace vantrel::app {

namespace {
// Maps layout icons to message box icons; any other value shows as Information.
QMessageBox::Icon BoxIcon(layout::MessageIcon icon) {
    switch (icon) {
        case layout::MessageIcon::Exclamation: return QMessageBox::Warning;
        case layout::MessageIcon::Stop: return QMessageBox::Critical;
        case layout::MessageIcon::Question: return QMessageBox::Question;
        default: return QMessageBox::Information;
    }
}
}  // namespace

void CMessageBoxPrompts::Show(const std::string& text, layout::MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), "Vantrel", QString::fromStdString(text), QMessageBox::Ok, parent_);
    box.exec();
}

bool CMessageBoxPrompts::AskYesNo(const std::string& text, layout::MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), "Vantrel", QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                    parent_);
    // Anything but Yes returns false.
    return box.exec() == QMessageBox::Yes;
}

// Only the platform's beep is sounded; no box is shown.
void CMessageBoxPrompts::Beep() { QApplication::beep(); }

}  // namespace vantrel::app
