// The data CD wizard's pages and its write.
#include "app/data_cd_wizard.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/cdr_app.h"
#include "app/data_layout_window.h"
#include "layout/data_layout.h"
#include "app/message_prompts.h"

namespace vantrel::app {

namespace {

// The edit's setMaxLength counts characters, but validateCurrentPage compares the UTF-8 byte count
// against this same limit: a label of 20 two-byte characters passes the edit yet measures 40 bytes
// and is refused.
constexpr int kVolumeLabelLimit = 32;  // bytes of the ISO 9660 volume identifier

// Adding answered without asking: an entry that cannot go on the disc is left out and named.
class CLeftOutQuestions : public layout::CQuietQuestions {
public:
    // Holds a reference to the caller's vector, which must outlive this object; BuildLayout passes
    // the wizard's own left_out_.
    explicit CLeftOutQuestions(std::vector<std::string>& left_out) : left_out_(left_out) {}
    bool FolderExists(const std::string& name) override {
        // Each answer appends one line of the form "name: reason", so ShowLeftOut and the review
        // list every entry in the order the layout reported it.
        left_out_.push_back(name + ": a folder of this name is already on the disc");
        return true;
    }
    layout::NotFoundAnswer NotFound(const std::string& path) override {
        left_out_.push_back(path + ": cannot be found");
        // A missing path is recorded and ignored, so the remaining paths are still added.
        return layout::NotFoundAnswer::kIgnore;
    }
    void Skipped(const std::string& path, const std::string& reason) override {
        left_out_.push_back(path + ": " + reason);
    }
    // A clash is always renamed and never recorded, so renamed entries do not appear among the
    // left-out lines.
    layout::ClashAnswer Clash(const std::string&, bool, bool) override { return layout::ClashAnswer::kRename; }

private:
    std::vector<std::string>& left_out_;
};

}  // namespace

CDataFilesPage::CDataFilesPage()
    : CBasePage("Add Files and Folders", "Add the files and folders to write on the CD.", "AddingFiles.bmp"),
      list_(new QListWidget) {
    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    auto* add_files = new QPushButton("Add &Files...");
    auto* add_folder = new QPushButton("Add F&older...");
    auto* remove = new QPushButton("&Remove");
    buttons->addWidget(add_files);
    buttons->addWidget(add_folder);
    buttons->addWidget(remove);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(add_files, &QPushButton::clicked, this, [this] {
        // A cancelled dialog returns an empty list, so nothing is added.
        for (const QString& file : QFileDialog::getOpenFileNames(this, "Add Files")) AddPath(file);
    });
    connect(add_folder, &QPushButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(this, "Add Folder");
        if (!folder.isEmpty()) AddPath(folder);
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // Deleting the item removes it from the list. Deleting a null current item does nothing.
        // completeChanged makes the wizard ask isComplete again, so Next turns off once the list
        // is empty.
        delete list_->currentItem();
        emit completeChanged();
    });
}

void CDataFilesPage::AddPath(const QString& path) {
    // The path is stored absolute and cleaned, and Paths later hands this text to the layout
    // unchanged.
    list_->addItem(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    emit completeChanged();
}

std::vector<std::string> CDataFilesPage::Paths() const {
    std::vector<std::string> paths;
    for (int i = 0; i < list_->count(); ++i) paths.push_back(list_->item(i)->text().toStdString());
    return paths;
}

CDataCdWizard::CDataCdWizard(CCDRApp& app, QWidget* parent)
    : CWizard(app, kDataCdWizardCaption, parent), record_(engine::COptionRecord::New(app.Clock())) {
    // The texts of a new layout: the default label of today; Joliet carries the same texts.
    record_.jolietTexts = record_.volumeTexts;

    recorder_ = new CUnitPage(app, kRoleCdr, "Select a Recorder", "Choose the CD recorder that writes your CD.",
                              "pick_harddrive.bmp");
    AddPage(recorder_);
    files_ = new CDataFilesPage;
    AddPage(files_);

    auto* label_page = new CBasePage("Name the CD", "Type the name the CD shows when it is inserted (at most 32 "
                                     "characters).", "Post-It.bmp");
    // The edit starts with the record's default label, so skipping the page keeps that label.
    label_ = new QLineEdit(QString::fromStdString(record_.volumeTexts[0]));
    label_->setMaxLength(kVolumeLabelLimit);
    auto* label_layout = new QFormLayout(label_page->Body());
    label_layout->addRow("&Volume label:", label_);
    AddPage(label_page);

    auto* system_page = new CBasePage("File System", "Choose which names the CD carries besides the ISO 9660 names.",
                                      "File_Billboard.bmp");
    joliet_ = new QCheckBox("&Joliet names (long names for Windows systems)");
    joliet_->setChecked(record_.optionFlags & engine::kOptJoliet);
    rock_ridge_ = new QCheckBox("&Rock Ridge entries (long names, modes and links for Unix systems)");
    rock_ridge_->setChecked(record_.optionFlags & engine::kOptRockRidge);
    auto* system_layout = new QVBoxLayout(system_page->Body());
    system_layout->addWidget(joliet_);
    system_layout->addWidget(rock_ridge_);
    system_layout->addStretch();
    AddPage(system_page);

    action_ = new CActionPage("The layout of your CD is ready.", kEnterDataLayoutManager);
    AddPage(action_);

    options_ = new CWriteOptionsPage(record_, [this] { return recorder_->Unit(); });
    AddPage(options_);
    // Page order follows the AddPage calls.
    EndLayoutManagerAt(action_, options_);

    AddPage(NewInsertDiscPage());

    auto* review_page = new CBasePage("Ready to Create the CD", "Click Finish to write the CD.", "Thumbs up.bmp");
    review_page->setButtonText(QWizard::FinishButton, "&Finish");
    review_ = NewReviewList();
    (new QVBoxLayout(review_page->Body()))->addWidget(review_);
    AddPage(review_page);
    // This is read right after the review page is added, so the newest id is the one that
    // initializePage compares against.
    review_page_ = pageIds().back();
}

void CDataCdWizard::initializePage(int id) {
    CWizard::initializePage(id);
    // The volume and writer are rebuilt each time the review page is entered, so the review
    // reflects any choices changed on earlier pages.
    if (id == review_page_) PrepareWrite();
}

bool CDataCdWizard::validateCurrentPage() {
    // The page is recognised by its title, so renaming the title would skip this check.
    if (currentPage()->title() == "Name the CD" && label_->text().toUtf8().size() > kVolumeLabelLimit) {
        QMessageBox::warning(this, "Vantrel", "The volume label is longer than 32 bytes. Shorten it.");
        return false;
    }
    return CWizard::validateCurrentPage();
}

void CDataCdWizard::ApplyChoices() {
    record_.volumeTexts[0] = label_->text().toStdString();
    // Copying after the label is set keeps the Joliet texts equal to the volume texts.
    record_.jolietTexts = record_.volumeTexts;
    auto flag = [this](uint32_t bit, bool on) {
        // Sets `bit` when `on` and clears it otherwise, leaving the other flags untouched.
        record_.optionFlags = on ? record_.optionFlags | bit : record_.optionFlags & ~bit;
    };
    flag(engine::kOptJoliet, joliet_->isChecked());
    flag(engine::kOptRockRidge, rock_ridge_->isChecked());
    engine::CCDRJob& job = app_.GetJob();
    options_->Apply(record_, job);
    // This runs after options_->Apply, so whatever Apply left in discFormat, the record holds 0
    // from here on.
    record_.discFormat = 0;
    job.TransferVolumeOptions(record_);
    job.multisessionMode = 3;  // a first session for a blank disc
    job.continueOnErrors = (record_.optionFlags & engine::kOptContinueOnReadErrors) ? 1 : 0;
}

layout::CDataLayout CDataCdWizard::BuildLayout() {
    // Cleared first, so building again, on another review visit or a handover, does not repeat
    // earlier entries.
    left_out_.clear();
    CLeftOutQuestions questions(left_out_);
    layout::CDataLayout data;
    // Without a wall-clock time, entries are stamped with 0.
    const std::time_t created = app_.Clock().WallSeconds().value_or(0);
    data.BeginBatch();
    for (const std::string& path : files_->Paths()) {
        layout::GraftPoint graft;
        graft.source = path;
        // Only the source is set on each graft point.
        data.AddCommandLinePath(graft, created, questions);
    }
    data.EndBatch();
    return data;
}

void CDataCdWizard::ShowLeftOut(const QString& what) {
    if (left_out_.empty()) return;
    QString names;
    for (const std::string& entry : left_out_) names += "\n" + QString::fromStdString(entry);
    // With two entries this reads, for example, "The CD was written without 2 entries:" followed
    // by one line per entry.
    QMessageBox::warning(this, "Vantrel", QString("%1 without %2 entries:%3").arg(what).arg(left_out_.size()).arg(names));
}

void CDataCdWizard::HandOver(CDataLayoutWindow& window) {
    // ApplyChoices runs first so the record copied into the window already holds the label and
    // file system flags.
    ApplyChoices();
    app_.Select(kRoleCdr, recorder_->Unit());
    window.Layout() = BuildLayout();
    window.Options() = record_;
    // This runs after the new layout is assigned, so the root id belongs to that layout.
    window.SetCurrentFolder(window.Layout().Root().id);
    window.Refresh();
    ShowLeftOut("The layout window was opened");
}

void CDataCdWizard::PrepareWrite() {
    ApplyChoices();
    engine::CCDRJob& job = app_.GetJob();
    // The old writer was built on the old tree, so it is destroyed before tree_ replaces that
    // tree.
    writer_.reset();
    tree_ = std::make_unique<iso::CVolumeTree>();
    // The file system flags come from the job that ApplyChoices has just filled.
    BuildLayout().MoveToVolumeTree(*tree_, {job.joliet != 0, job.rockRidge != 0, false});
    writer_ = std::make_unique<layout::CDataCdWriter>(*tree_, record_);
    writer_->recorder = recorder_->Unit();
    writer_->recorderName = recorder_->UnitName().toStdString();
    writer_->writeMethodText = job.simulate ? layout::write_texts::kSimulatedMethod : layout::write_texts::kRealMethod;

    std::vector<layout::ReviewRow> rows = writer_->DataCdRows(job);
    // Left-out entries join the review as extra rows after the writer's own rows.
    for (const std::string& entry : left_out_) rows.push_back({"Left out:", entry});
    ShowReviewRows(review_, rows);
}

bool CDataCdWizard::WriteCd() {
    CMessageBoxPrompts prompts(this);
    // prompts lives on this stack frame; the pointer is cleared again once the operation returns.
    writer_->prompts = &prompts;
    writer_->jobThread = [this](const std::function<void()>& body) { app_.RunOnJobThread(body); };
    bool written = false;
    app_.RunOperationCommand([&] { written = writer_->WriteDataCd(app_.GetJob(), true); });
    writer_->prompts = nullptr;
    // Only a successful write reports the left-out entries.
    if (written) ShowLeftOut("The CD was written");
    return written;
}

WizardEnd CDataCdWizard::Execute() {
    // Choice and WriteCd are passed as callbacks, so each round reads the action page's current
    // choice.
    return RunUntilWritten(review_page_, [this] { return Choice(); }, [this] { return WriteCd(); });
}

}  // namespace vantrel::app
