// The system test wizard: which part to check (a CD-ROM drive, a CD-R/RW drive at a write
// speed, or the hard drive that holds a folder), then the part itself. Finish runs the check's
// operation on the job thread.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "app/speed_box.h"
#include "app/wizard.h"
#include "app/wizard_pages.h"

namespace vantrel::app {

inline constexpr char kSystemTestWizardCaption[] = "Perform a System Test Wizard";

// The choices of the first page, by their values.
enum SystemCheck : int { kCheckCdrom = 300, kCheckWriter = 301, kCheckHardDrive = 302 };

class CSystemTestWizard : public CWizard {
public:
    explicit CSystemTestWizard(CCDRApp& app, QWidget* parent = nullptr);

    // Shows the wizard; on Finish runs the chosen check. Its result, or -1 when cancelled.
    int Execute();

    int Choice() const;
    QRadioButton* ChoiceButton(int check) const;
    CUnitPage* CdromPage() const { return cdrom_; }
    CUnitPage* WriterPage() const { return writer_; }
    CSpeedBox* SpeedBox() const { return speed_; }
    QLineEdit* FolderEdit() const { return folder_; }

    int nextId() const override;
    void initializePage(int id) override;

private:
    QRadioButton* cdrom_choice_;
    QRadioButton* writer_choice_;
    QRadioButton* disk_choice_;
    CUnitPage* cdrom_;
    CUnitPage* writer_;
    CSpeedBox* speed_;
    QLineEdit* folder_;
    int cdrom_page_ = -1, writer_page_ = -1, disk_page_ = -1, start_page_ = -1;
};

}  // namespace vantrel::app
