// The welcome dialog's greeting and its check box.
#include "app/welcome_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel::app {

// Builds the greeting, the check box and a lone OK button; OK accepts, and the caller reads the
// box through DontShowAgain after exec returns.
CWelcomeDialog::CWelcomeDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(kWelcomeTitle);
    auto* layout = new QVBoxLayout(this);
    auto* greeting = new QLabel(
        "<b>Welcome to Vantrel!</b><p>Vantrel writes data CDs, audio CDs and copies of CDs, erases "
        "re-writable discs and checks that your system is fast enough to record.</p>"
        "<p>Choose a task on the next screen; the wizards lead you through it step by step. "
        "Press F1 at any time to open the help.</p>");
    greeting->setWordWrap(true);
    greeting->setMinimumWidth(380);
    layout->addWidget(greeting);
    // Unticked by default; its state is read only through DontShowAgain, the dialog itself stores
    // nothing.
    dont_show_ = new QCheckBox(kDontShowAgain);
    layout->addWidget(dont_show_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

}  // namespace vantrel::app
