// The erase wizard: the CD-RW drive, the erase type and the review with its warnings. Finish
// runs the erase operation on the chosen drive, on the job thread.
#pragma once

#include <QRadioButton>
#include <array>

#include "app/wizard.h"
#include "app/wizard_pages.h"

namespace vantrel::app {

inline constexpr char kEraseWizardCaption[] = "Erase a CD-RW Disc Wizard";
inline constexpr char kEraseDrivePrompt[] = "Specify the CD-RW drive to erase:";
inline constexpr char kEraseQuestion[] = "Are you sure you would like to erase the current disc in the CD-RW drive?";
inline constexpr char kEraseNoAbort[] = "The erase operation cannot be aborted once it has started and cannot be undone.";
inline constexpr char kErasePermanent[] = "This will permanently erase any information contained on the disc.";

class CEraseWizard : public CWizard {
public:
    explicit CEraseWizard(CCDRApp& app, QWidget* parent = nullptr);

    // Shows the wizard; on Finish erases the disc. The operation's result, or -1 when the
    // wizard was cancelled.
    int Execute();

    CUnitPage* DrivePage() const { return drive_; }
    QRadioButton* TypeButton(int type) const { return types_[type]; }
    int EraseType() const;

    void initializePage(int id) override;

private:
    CUnitPage* drive_;
    std::array<QRadioButton*, 4> types_{};
    QTreeWidget* review_;
    int review_page_ = -1;
};

}  // namespace vantrel::app
