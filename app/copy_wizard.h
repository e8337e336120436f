// The copy wizard: the copy procedure (direct, buffered, from a CD image file, or into a CD
// image file), the temporary image, the source image file, the source and destination drives,
// the write options and the start page. Finish runs the copy operation on the job thread,
// saves a kept image, and may start the same copy again.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <array>

#include "app/wizard.h"
#include "app/wizard_pages.h"

namespace vantrel::app {

inline constexpr char kCopyWizardCaption[] = "Copy a CD Wizard";
inline constexpr char kCopyAgainQuestion[] = "Would you like to perform another copy\nprocedure using the same options?";
inline constexpr char kKeepImageQuestion[] = "Save the CD image file for future use?";

enum CopyProcedure : int { kCopyDirect = 0, kCopyBuffered = 1, kCopyFromImage = 2, kCopyToImage = 3 };

// The source drive and the destination recorder on one page; each is shown, and must be
// chosen, only for the procedures that use it.
class CCopyDrivesPage : public CBasePage {
public:
    explicit CCopyDrivesPage(CCDRApp& app);
    // Shows the choices `procedure` uses.
    void ShowFor(int procedure);
    bool isComplete() const override;
    CUnitChooser* Source() const { return source_; }
    CUnitChooser* Recorder() const { return recorder_; }

private:
    CUnitChooser* source_;    // role 1
    CUnitChooser* recorder_;  // role 2
    QLabel* source_label_;
    QLabel* recorder_label_;
    bool reads_ = true, writes_ = true;
};

class CCopyWizard : public CWizard {
public:
    explicit CCopyWizard(CCDRApp& app, QWidget* parent = nullptr);

    // Shows the wizard and runs its copies; the last copy's result, -1 when none ran.
    int Execute();

    int Procedure() const;
    QRadioButton* ProcedureButton(int procedure) const { return procedures_[procedure]; }
    QLineEdit* TemporaryImageEdit() const { return temporary_; }
    QCheckBox* KeepImageBox() const { return keep_; }
    QLineEdit* SourceImageEdit() const { return source_image_; }
    CCopyDrivesPage* DrivesPage() const { return drives_; }
    QRadioButton* CopyNowButton() const { return copy_now_; }
    QRadioButton* SimulateOnlyButton() const { return simulate_only_; }
    QRadioButton* SimulateThenCopyButton() const { return simulate_then_copy_; }

    int nextId() const override;
    void initializePage(int id) override;

private:
    // One copy with the pages' choices; false when the wizard is to end without asking again.
    bool CopyOnce(int& result);

    std::array<QRadioButton*, 4> procedures_{};
    QLineEdit* temporary_;
    QCheckBox* keep_;
    QLineEdit* author_;
    QLineEdit* description_;
    QLineEdit* source_image_;
    CCopyDrivesPage* drives_;
    CWriteOptionsPage* options_;
    QRadioButton* copy_now_;
    QRadioButton* simulate_then_copy_;
    QRadioButton* simulate_only_;
    QTreeWidget* review_;
    engine::COptionRecord record_;
    int image_page_ = -1, source_image_page_ = -1, drives_page_ = -1, options_page_ = -1, start_page_ = -1;
};

}  // namespace vantrel::app
