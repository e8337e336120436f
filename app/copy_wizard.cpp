// The copy wizard's pages, its copy and the question to copy again.
#include "app/copy_wizard.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/cdr_app.h"
#include "layout/cd_image_file.h"
#include "ops/copy_operation.h"

namespace vantrel::app {

namespace {

// Both arrays are indexed by procedure number, the same index as procedures_. The texts, the notes
// and the buttons must therefore stay in one order.
constexpr const char* kProcedures[] = {"Directly from CD to CD-R/RW drive (fast):",
                                       "Buffered copy from CD to CD-R/RW drive (safe):",
                                       "From a CD image file to a CD-R/RW drive:", "Create a CD image file from a CD"};
constexpr const char* kProcedureNotes[] = {
    "The source drive must read as fast as the recorder writes.",
    "The disc is read into temporary files on the hard drive first, then written.",
    "Writes a CD image file saved earlier.",
    "Keeps the disc as a CD image file on the hard drive, to be written later."};

// A file name with its Browse button.
QLineEdit* FileRow(QFormLayout* form, const char* label, const QString& start, bool save) {
    // The edit starts with the given text, and Browse opens a save or open dialog seeded with the
    // edit's current text. A cancelled dialog returns an empty name and leaves the edit unchanged.
    auto* edit = new QLineEdit(start);
    auto* browse = new QPushButton("&Browse...");
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(browse);
    auto* name = new QLabel(label);
    name->setBuddy(edit);
    form->addRow(name, row);
    // Using the edit as context object ends the connection when the edit is destroyed.
    QObject::connect(browse, &QPushButton::clicked, edit, [edit, save] {
        const QString filter = "CD Image Files (*.cdi);;All Files (*)";
        const QString chosen = save ? QFileDialog::getSaveFileName(edit, "CD Image File", edit->text(), filter)
                                    : QFileDialog::getOpenFileName(edit, "CD Image File", edit->text(), filter);
        if (!chosen.isEmpty()) edit->setText(chosen);
    });
    return edit;
}

// A page whose Next waits until its file name is filled in.
class CFilePage : public CBasePage {
public:
    using CBasePage::CBasePage;
    // Until Watch is called the page can never complete. A name of only spaces counts as empty.
    void Watch(QLineEdit* edit) {
        edit_ = edit;
        connect(edit, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
    }
    bool isComplete() const override { return edit_ && !edit_->text().trimmed().isEmpty(); }

private:
    QLineEdit* edit_ = nullptr;
};

}  // namespace

// The source chooser lists CD-ROM-role units and the recorder chooser lists CD-R-role units. Each
// label is the buddy of its combo box, so its & key focuses that box.
CCopyDrivesPage::CCopyDrivesPage(CCDRApp& app)
    : CBasePage("Source and Destination", "Choose the drive that holds the disc to copy and the CD recorder that "
                                          "writes the copy:", "Reading book.bmp"),
      source_(new CUnitChooser(app, kRoleCdrom)),
      recorder_(new CUnitChooser(app, kRoleCdr)),
      source_label_(new QLabel("&Source drive:")),
      recorder_label_(new QLabel("&Destination recorder:")) {
    auto* layout = new QVBoxLayout(Body());
    source_label_->setBuddy(source_->Units());
    recorder_label_->setBuddy(recorder_->Units());
    for (QWidget* widget : std::initializer_list<QWidget*>{source_label_, source_, recorder_label_, recorder_})
        layout->addWidget(widget);
    layout->addStretch();
    // Picking another unit in either chooser makes the wizard re-check isComplete.
    for (CUnitChooser* chooser : {source_, recorder_})
        connect(chooser->Units(), &QComboBox::currentIndexChanged, this, &QWizardPage::completeChanged);
    // A copy needs two drives: the source starts on another unit than the recorder when there is one.
    if (source_->Unit() == recorder_->Unit()) {
        // With sources [A, B] and the recorder on A, a source also on A moves to B. If every
        // listed source is the recorder's unit, the source stays where it is.
        const auto& sources = app.Units(kRoleCdrom);
        for (size_t i = 0; i < sources.size(); ++i)
            if (!(sources[i].address == recorder_->Unit())) {
                source_->Units()->setCurrentIndex(static_cast<int>(i));
                break;
            }
    }
}

// Copying from an image reads no drive, and copying to an image writes none. The unused chooser
// and its label are hidden.
void CCopyDrivesPage::ShowFor(int procedure) {
    reads_ = procedure != kCopyFromImage;
    writes_ = procedure != kCopyToImage;
    source_label_->setVisible(reads_);
    source_->setVisible(reads_);
    recorder_label_->setVisible(writes_);
    recorder_->setVisible(writes_);
    emit completeChanged();
}

// A hidden chooser is ignored, so a to-image copy needs only a source unit.
bool CCopyDrivesPage::isComplete() const {
    return (!reads_ || source_->HasUnit()) && (!writes_ || recorder_->HasUnit());
}

// Every page is added once, and its id is kept. nextId then walks only the pages that the chosen
// procedure needs.
CCopyWizard::CCopyWizard(CCDRApp& app, QWidget* parent)
    : CWizard(app, kCopyWizardCaption, parent), record_(engine::COptionRecord::New(app.Clock())) {
    auto* procedure_page = new CBasePage("Copy Procedure", "How would you like to copy the CD?", "Fork.bmp");
    auto* procedure_layout = new QVBoxLayout(procedure_page->Body());
    for (size_t i = 0; i < procedures_.size(); ++i) {
        procedures_[i] = new QRadioButton(kProcedures[i]);
        auto* note = new QLabel(kProcedureNotes[i]);
        note->setWordWrap(true);
        note->setIndent(24);
        procedure_layout->addWidget(procedures_[i]);
        procedure_layout->addWidget(note);
    }
    // The buffered copy is the preselected procedure.
    procedures_[kCopyBuffered]->setChecked(true);
    procedure_layout->addStretch();
    AddPage(procedure_page);

    auto* image_page = new CFilePage("CD Image File", "Where the tracks of the disc are kept while it is copied:",
                                     "Creating Image.bmp");
    auto* image_form = new QFormLayout(image_page->Body());
    // The default working image is Vantrel_Copy.cdi in the system temporary folder.
    temporary_ = FileRow(image_form, "&File name:", QDir(QDir::tempPath()).filePath("Vantrel_Copy.cdi"), true);
    keep_ = new QCheckBox(kKeepImageQuestion);
    image_form->addRow("", keep_);
    author_ = new QLineEdit;
    description_ = new QLineEdit;
    image_form->addRow("&Author:", author_);
    image_form->addRow("&Description:", description_);
    // Author and description apply only to an image that is kept. The lambda runs once by hand to
    // set their starting state.
    const auto keep_changed = [this] {
        author_->setEnabled(keep_->isChecked());
        description_->setEnabled(keep_->isChecked());
    };
    connect(keep_, &QCheckBox::toggled, this, keep_changed);
    keep_changed();
    image_page->Watch(temporary_);
    AddPage(image_page);
    image_page_ = pageIds().back();

    auto* source_image_page = new CFilePage("Source Image File", "Choose the CD image file to write:",
                                            "Filing Image.bmp");
    source_image_ = FileRow(new QFormLayout(source_image_page->Body()), "&File name:", "", false);
    source_image_page->Watch(source_image_);
    AddPage(source_image_page);
    source_image_page_ = pageIds().back();

    drives_ = new CCopyDrivesPage(app);
    AddPage(drives_);
    drives_page_ = pageIds().back();

    options_ = new CWriteOptionsPage(record_, [this] { return drives_->Recorder()->Unit(); }, true);
    options_->Method()->setEnabled(false);  // the start page chooses test or real writing
    options_->Method()->setToolTip("Chosen on the last page");
    AddPage(options_);
    options_page_ = pageIds().back();

    auto* start_page = new CBasePage("Ready to Copy", "Insert the disc to copy and a blank disc, then click Finish.",
                                     "Thumbs up.bmp");
    auto* start_layout = new QVBoxLayout(start_page->Body());
    copy_now_ = new QRadioButton("&Copy now");
    simulate_then_copy_ = new QRadioButton("&Simulate the copy first, then copy");
    simulate_only_ = new QRadioButton("Si&mulate the copy only");
    copy_now_->setChecked(true);
    review_ = NewReviewList();
    for (QWidget* widget : std::initializer_list<QWidget*>{copy_now_, simulate_then_copy_, simulate_only_, review_})
        start_layout->addWidget(widget);
    AddPage(start_page);
    start_page_ = pageIds().back();
}

// Gives the index of the first checked button, or the direct copy when none is checked.
int CCopyWizard::Procedure() const {
    for (size_t i = 0; i < procedures_.size(); ++i)
        if (procedures_[i]->isChecked()) return static_cast<int>(i);
    return kCopyDirect;
}

// The route is rebuilt on every call, so changing the procedure on the first page changes the
// path. To-image goes first page, image, drives, start, skipping the options. -1 after the last
// page of the route ends the wizard.
int CCopyWizard::nextId() const {
    const int procedure = Procedure();
    const std::vector<int> order = [&] {
        switch (procedure) {
            case kCopyBuffered: return std::vector{image_page_, drives_page_, options_page_, start_page_};
            case kCopyFromImage: return std::vector{source_image_page_, drives_page_, options_page_, start_page_};
            case kCopyToImage: return std::vector{image_page_, drives_page_, start_page_};
            default: return std::vector{drives_page_, options_page_, start_page_};
        }
    }();
    const int id = currentId();
    if (id == pageIds().front()) return order.front();
    for (size_t i = 0; i + 1 < order.size(); ++i)
        if (order[i] == id) return order[i + 1];
    return -1;
}

// The drives page is fitted to the procedure each time it is entered. For to-image, keeping is
// forced on and locked.
void CCopyWizard::initializePage(int id) {
    CWizard::initializePage(id);
    if (id == drives_page_) drives_->ShowFor(Procedure());
    if (id == image_page_) {
        // An image that is not kept is no image at all.
        const bool to_image = Procedure() == kCopyToImage;
        if (to_image) keep_->setChecked(true);
        keep_->setEnabled(!to_image);
    }
    if (id != start_page_) return;
    const int procedure = Procedure();
    const bool writes = procedure != kCopyToImage;
    // Test or real writing means nothing when no disc is written, so these choices are hidden.
    for (QRadioButton* button : {copy_now_, simulate_then_copy_, simulate_only_}) button->setVisible(writes);
    // A buffered copy shows Procedure, Source drive, Recorder and Image file. From-image shows its
    // source image in place of the source drive.
    std::vector<layout::ReviewRow> rows = {{"Procedure:", kProcedures[procedure]}};
    if (procedure == kCopyFromImage) rows.push_back({"Image file:", source_image_->text().toStdString()});
    else rows.push_back({"Source drive:", drives_->Source()->UnitName().toStdString()});
    if (writes) rows.push_back({"Recorder:", drives_->Recorder()->UnitName().toStdString()});
    if (procedure == kCopyBuffered || procedure == kCopyToImage)
        rows.push_back({"Image file:", temporary_->text().toStdString()});
    ShowReviewRows(review_, rows);
}

// Runs one copy and returns true only when another is wanted. The options go into the record and
// the job before the copy flags are set over them.
bool CCopyWizard::CopyOnce(int& result) {
    const int procedure = Procedure();
    engine::CCDRJob& job = app_.GetJob();
    options_->Apply(record_, job);
    job.TransferWriteOptions(record_);
    job.copies = 1;  // copies are counted per source
    // Parsed as (to-image or copy now) ? 0 : 1, so both simulate choices set simulate to 1. Only
    // "simulate then copy" also asks for the real write.
    job.simulate = procedure == kCopyToImage || copy_now_->isChecked() ? 0 : 1;
    job.realAfterSimulation = simulate_then_copy_->isChecked() ? 1 : 0;

    engine::CCopySource source;
    // The record's copy count is clamped to 1 to 255, so 0 becomes 1 and 300 becomes 255. A
    // to-image run makes exactly one copy.
    source.copies = procedure == kCopyToImage ? 1 : std::clamp(record_.copies, 1, 255);
    if (procedure != kCopyFromImage) source.sourceUnit = drives_->Source()->Unit();
    if (procedure != kCopyToImage) job.writerUnit = drives_->Recorder()->Unit();
    if (procedure == kCopyBuffered || procedure == kCopyToImage) {
        source.buffer = true;
        source.imagePath = temporary_->text().toStdString();
        source.keepImage = keep_->isChecked();
        source.author = author_->text().toStdString();
        source.description = description_->text().toStdString();
    }
    // The image file is loaded before anything runs. On failure its message and any detail are
    // shown, and false ends the loop. A non-zero write mode in the image selects disc-at-once.
    if (procedure == kCopyFromImage) {
        layout::CCDImageFile file;
        file.SetPath(source_image_->text().toStdString());
        if (file.Load() != 0) {
            QString text = QString::fromStdString(file.Message());
            if (!file.Detail().empty()) text += "\n" + QString::fromStdString(file.Detail());
            QMessageBox::warning(this, "Vantrel", text);
            return false;
        }
        source.sourceKind = engine::kCopySourceImage;
        source.imagePath = source_image_->text().toStdString();
        source.image = std::make_shared<layout::CDiscImage>(*file.Description());
        job.discAtOnce = source.image->writeMode != 0 ? 1 : 0;
    }

    // To-image uses the image-creating operation; every other procedure uses the plain copy.
    std::unique_ptr<engine::CCopyOperation> operation =
        procedure == kCopyToImage ? std::make_unique<engine::CImageCreateOperation>()
                                  : std::make_unique<engine::CCopyOperation>();
    operation->AddSource(source);
    // When the operation could not run, false ends the loop and the previous result is kept.
    if (!RunOperation([&] { operation->Run(job); })) return false;
    result = operation->Result();
    std::string error;
    // A failure to save the first source's image is only reported; the copy's result stands.
    if (!engine::CCopyOperation::SaveImage(operation->Sources().front(), error))
        QMessageBox::warning(this, "Vantrel", QString::fromStdString(error));
    layout::ClearTrackLists(job);
    // A kept image ends the loop without asking. Since to-image always keeps its image, it never
    // offers another copy.
    const bool kept = (procedure == kCopyBuffered || procedure == kCopyToImage) && keep_->isChecked();
    if (kept) return false;
    return QMessageBox::question(this, "Vantrel", kCopyAgainQuestion, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

// Gives -1 when the wizard is not finished. The pages are shown once, and further copies repeat
// with the same choices while the answer is Yes. The result is that of the last copy that ran.
int CCopyWizard::Execute() {
    if (Run() != QDialog::Accepted) return -1;
    int result = -1;
    while (CopyOnce(result)) {
    }
    return result;
}

}  // namespace vantrel::app
