// The data CD wizard: the recorder, the files and folders, the label, the file system, what
// to do next, the write options, the start page and the review. "Create CD now" writes the
// CD with the data CD write of a data layout, quietly (the review page stands for its review),
// on a job thread; a failed write shows the wizard again on its last page.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/wizard.h"
#include "app/wizard_pages.h"
#include "devices/scsi_address.h"
#include "frame/cdr_job.h"
#include "iso/volume_node.h"
#include "layout/data_layout.h"
#include "ops/data_cd_write.h"

namespace vantrel::app {

inline constexpr char kDataCdWizardCaption[] = "Create a Data CD Wizard";
inline constexpr char kEnterDataLayoutManager[] = "&Enter the CD-ROM Layout Manager for additional options.";

class CDataFilesPage : public CBasePage {
public:
    CDataFilesPage();
    bool isComplete() const override { return list_->count() > 0; }
    // Adds a file or folder (as the Add buttons do after their dialogs).
    void AddPath(const QString& path);
    std::vector<std::string> Paths() const;

private:
    QListWidget* list_;
};

class CDataLayoutWindow;

class CDataCdWizard : public CWizard {
public:
    CDataCdWizard(CCDRApp& app, QWidget* parent = nullptr);

    // Shows the wizard until it is cancelled, writes its CD, or hands over to the layout window.
    WizardEnd Execute();

    CUnitPage* RecorderPage() const { return recorder_; }
    CDataFilesPage* FilesPage() const { return files_; }
    QLineEdit* LabelEdit() const { return label_; }
    QCheckBox* JolietBox() const { return joliet_; }
    CWriteOptionsPage* OptionsPage() const { return options_; }
    QRadioButton* CreateNowButton() const { return action_->CreateNowButton(); }
    CActionPage* ActionPage() const { return action_; }
    int Choice() const { return action_->Choice(); }

    // "Enter the CD-ROM Layout Manager": the layout window gets the chosen files as the write
    // would have put them on the disc, the label and options, the write options and the
    // recorder.
    void HandOver(CDataLayoutWindow& window);

    void initializePage(int id) override;
    bool validateCurrentPage() override;

private:
    // The pages' label, file system and write options into the option record and the job.
    void ApplyChoices();
    // The layout of the chosen files; entries it cannot take are left out and named in left_out_.
    layout::CDataLayout BuildLayout();
    // Tells which entries `what` went without.
    void ShowLeftOut(const QString& what);
    // Builds the volume of the chosen files and the writer that writes it, as the review shows.
    void PrepareWrite();
    // The write of "Create CD now"; true when the disc was written.
    bool WriteCd();

    CUnitPage* recorder_;
    CDataFilesPage* files_;
    QLineEdit* label_;
    QCheckBox* joliet_;
    QCheckBox* rock_ridge_;
    CActionPage* action_;
    CWriteOptionsPage* options_;
    QTreeWidget* review_;
    int review_page_ = -1;
    engine::COptionRecord record_;
    std::unique_ptr<iso::CVolumeTree> tree_;
    std::unique_ptr<layout::CDataCdWriter> writer_;
    std::vector<std::string> left_out_;  // entries the volume goes without, with the reason
};

}  // namespace vantrel::app
