// The welcome dialog, shown before the first start screen of a run unless the user ticked
// "Do not show this dialog next time" once.
#pragma once

#include <QCheckBox>
#include <QDialog>

namespace vantrel::app {

inline constexpr char kWelcomeTitle[] = "Welcome to Vantrel";
inline constexpr char kDontShowAgain[] = "Do not show this dialog next time";

class CWelcomeDialog : public QDialog {
public:
    explicit CWelcomeDialog(QWidget* parent = nullptr);
    bool DontShowAgain() const { return dont_show_->isChecked(); }

private:
    QCheckBox* dont_show_;
};

}  // namespace vantrel::app
