// The system test wizard's pages and its checks.
#include "app/system_test_wizard.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/cdr_app.h"
#include "ops/cdrom_check_operation.h"
#include "ops/drive_check_operation.h"
#include "ops/writer_check_operation.h"

namespace vantrel::app {

namespace {


// A folder page whose Next waits for a folder that exists.
class CFolderPage : public CBasePage {
public:
    // The page lays out the shared line edit beside a Browse button and watches it; the wizard
    // reads the same edit in Execute, so the page keeps no copy of the folder.
    CFolderPage(QLineEdit* folder) : CBasePage("Choose the Hard Drive",
                                               "The check writes about 60 MB of test files into a folder of the "
                                               "hard drive, reads them back and removes them again. Choose the folder:",
                                               "pick_harddrive.bmp"),
                                     folder_(folder) {
        auto* row = new QHBoxLayout;
        row->addWidget(folder_, 1);
        auto* browse = new QPushButton("&Browse...");
        row->addWidget(browse);
        auto* layout = new QVBoxLayout(Body());
        layout->addLayout(row);
        layout->addStretch();
        // Browse starts in the folder typed so far. Cancelling the dialog gives an empty string,
        // which leaves the text as it was.
        connect(browse, &QPushButton::clicked, this, [this] {
            const QString chosen = QFileDialog::getExistingDirectory(this, "Hard Drive Folder", folder_->text());
            if (!chosen.isEmpty()) folder_->setText(chosen);
        });
        // Each edit asks isComplete again, so Next turns on and off as the typed path comes to
        // exist or stops existing.
        connect(folder_, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    }
    // An empty text would make QDir name the current directory, which exists, so the emptiness
    // test is what keeps Next off for a blank field.
    bool isComplete() const override { return QDir(folder_->text()).exists() && !folder_->text().isEmpty(); }

private:
    QLineEdit* folder_;
};

}  // namespace

// The controls are made here without a parent and are taken over by the pages they are laid out
// on. The folder starts at the system's temporary directory.
CSystemTestWizard::CSystemTestWizard(CCDRApp& app, QWidget* parent)
    : CWizard(app, kSystemTestWizardCaption, parent),
      cdrom_choice_(new QRadioButton("&CD-ROM drive:")),
      writer_choice_(new QRadioButton("CD-R/&RW drive:")),
      disk_choice_(new QRadioButton("&Hard drive:")),
      speed_(new CSpeedBox(0, "Maximum")),
      folder_(new QLineEdit(QDir::tempPath())) {
    auto* choice_page = new CBasePage("Choose a Check",
                                      "The system check measures whether a part of your computer is fast enough for "
                                      "recording, and names the highest write speed it supports. Check a:",
                                      "System Check.bmp");
    auto* choice_layout = new QVBoxLayout(choice_page->Body());
    // Each radio button is followed by an indented label describing its check; the order here is
    // the order on the page.
    const std::pair<QRadioButton*, const char*> choices[] = {
        {cdrom_choice_, "reads a whole disc in the drive"},
        {writer_choice_, "writes a 15-minute blank track in test mode: the disc stays blank"},
        {disk_choice_, "writes, reads back and removes a set of test files"}};
    for (const auto& [button, meaning] : choices) {
        auto* label = new QLabel(meaning);
        label->setIndent(24);
        choice_layout->addWidget(button);
        choice_layout->addWidget(label);
    }
    choice_layout->addStretch();
    // CD-ROM starts checked, which matches what Choice reports when neither of the other two
    // buttons is set.
    cdrom_choice_->setChecked(true);
    AddPage(choice_page);

    cdrom_ = new CUnitPage(app, kRoleCdrom, "Choose the CD-ROM Drive",
                           "Insert a disc, as full as you have one, into the CD-ROM drive to check.", "Reading book.bmp");
    AddPage(cdrom_);
    // Each page id is read as the last entry of pageIds() right after its AddPage, and is kept for
    // nextId and initializePage.
    cdrom_page_ = pageIds().back();

    writer_ = new CUnitPage(app, kRoleCdr, "Choose the CD Recorder",
                            "Insert a blank CD-R or CD-RW into the recorder to check; the check does not write on it.",
                            "Writing.bmp");
    // The recorder's own speeds join the list once it is chosen.
    connect(writer_->Units(), &QComboBox::currentIndexChanged, this, [this] { speed_->OfferSpeedsOf(writer_->Unit()); });
    auto* speed_row = new QFormLayout;
    speed_row->addRow("Write &speed:", speed_);
    // The speed row goes in at position 1 of the unit page's body, after its first item; the cast
    // takes that body's layout to be a QVBoxLayout.
    static_cast<QVBoxLayout*>(writer_->Body()->layout())->insertLayout(1, speed_row);
    AddPage(writer_);
    writer_page_ = pageIds().back();

    AddPage(new CFolderPage(folder_));
    disk_page_ = pageIds().back();

    AddPage(new CBasePage("Ready to Check", "Click Finish to start the check. Its window shows the transfer rate it "
                                            "measures and the write speed it finds the part fast enough for.",
                          "Thumbs up.bmp"));
    start_page_ = pageIds().back();
}

// Writer is tested first, then hard drive; any other state, including none checked, is reported as
// the CD-ROM check.
int CSystemTestWizard::Choice() const {
    if (writer_choice_->isChecked()) return kCheckWriter;
    if (disk_choice_->isChecked()) return kCheckHardDrive;
    return kCheckCdrom;
}

// Any value other than kCheckWriter or kCheckHardDrive gives the CD-ROM button, so 999 gives
// cdrom_choice_.
QRadioButton* CSystemTestWizard::ChoiceButton(int check) const {
    return check == kCheckWriter ? writer_choice_ : check == kCheckHardDrive ? disk_choice_ : cdrom_choice_;
}

void CSystemTestWizard::initializePage(int id) {
    CWizard::initializePage(id);
    // The speeds are offered again each time the recorder page is shown, not only when the unit
    // list's index changes, so a recorder that is already selected still gets its speeds.
    if (id == writer_page_) speed_->OfferSpeedsOf(writer_->Unit());
}

// The first page branches on the chosen check; every other page except the start page leads to the
// start page, and the start page's -1 ends the wizard.
int CSystemTestWizard::nextId() const {
    const int id = currentId();
    if (id == pageIds().front()) {
        switch (Choice()) {
            case kCheckWriter: return writer_page_;
            case kCheckHardDrive: return disk_page_;
            default: return cdrom_page_;
        }
    }
    if (id == start_page_) return -1;
    return start_page_;
}

int CSystemTestWizard::Execute() {
    // Cancelling returns -1 before the shared job is touched; only the fields of the chosen check
    // are written afterwards.
    if (Run() != QDialog::Accepted) return -1;
    engine::CCDRJob& job = app_.GetJob();
    int result = -1;
    switch (Choice()) {
        case kCheckCdrom: {
            job.copyCdromUnit = cdrom_->Unit();
            engine::CCDROMCheck check;
            // The result stays -1 when RunOperation reports false; otherwise it is the check's own
            // Result.
            if (RunOperation([&] { check.Run(job); })) result = check.Result();
            break;
        }
        case kCheckWriter: {
            job.writerUnit = writer_->Unit();
            job.writeSpeed = engine::CCDRJob::WriteSpeedOfChoice(speed_->Choice());
            engine::CWriterCheck check;
            if (RunOperation([&] { check.Run(job); })) result = check.Result();
            break;
        }
        default: {
            // The folder goes to the job as an absolute path, so a relative entry is resolved
            // against the process's current directory when Finish is clicked.
            job.checkHardDrivePath = QDir(folder_->text()).absolutePath().toStdString();
            engine::CDriveCheck check;
            if (RunOperation([&] { check.Run(job); })) result = check.Result();
            break;
        }
    }
    return result;
}

}  // namespace vantrel::app
