// The erase wizard's pages and its erase.
#include "app/erase_wizard.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/cdr_app.h"
#include "ops/erase_operation.h"

namespace vantrel::app {

namespace {

// One row per erase type: the radio button text with its shortcut, the wording on the review page,
// and the explanation shown below the button.
struct EraseType {
    const char* button;
    const char* review;
    const char* meaning;
};

// A row's index is the erase type: it indexes types_, is what EraseType returns and is what
// Execute stores in job.eraseType, so reordering rows changes the value sent to the job.
constexpr EraseType kTypes[] = {
    {"Entire Disc - &Blanked", "Entire Disc - Blank", "Completely blank the entire disc and overwrite with zero data."},
    {"Entire Disc - &Quick", "Entire Disc - Quick", "Quickly erase the track pointers on the disc resulting in a blank disc."},
    {"Last &Session", "Last Session", "Erase the last session of the disc only."},
    {"Last &Track", "Last Track", "Erase the last track of the disc only."},
};

}  // namespace

CEraseWizard::CEraseWizard(CCDRApp& app, QWidget* parent) : CWizard(app, kEraseWizardCaption, parent) {
    drive_ = new CUnitPage(app, kRoleCdrw, "Select the CD-RW Drive", kEraseDrivePrompt, "pick_harddrive.bmp");
    AddPage(drive_);

    auto* type_page = new CBasePage("Erase Type", "Choose how much of the disc to erase.", "Erasing.bmp");
    auto* type_layout = new QVBoxLayout(type_page->Body());
    // types_ has four slots, the same as kTypes has rows; the loop bound comes from types_, so
    // both must keep the same count.
    for (size_t i = 0; i < types_.size(); ++i) {
        types_[i] = new QRadioButton(kTypes[i].button);
        auto* meaning = new QLabel(kTypes[i].meaning);
        meaning->setWordWrap(true);
        meaning->setIndent(24);
        type_layout->addWidget(types_[i]);
        type_layout->addWidget(meaning);
    }
    // Quick erase, row 1, is the starting choice.
    types_[1]->setChecked(true);
    type_layout->addStretch();
    AddPage(type_page);

    auto* review_page = new CBasePage("Ready to Erase", kEraseQuestion, "Thinking.bmp");
    auto* review_layout = new QVBoxLayout(review_page->Body());
    review_ = NewReviewList();
    review_layout->addWidget(review_, 1);
    for (const char* line : {kEraseNoAbort, kErasePermanent}) {
        auto* label = new QLabel(line);
        label->setWordWrap(true);
        review_layout->addWidget(label);
    }
    AddPage(review_page);
    // The id of the page just added; initializePage compares against it to rebuild the review list
    // whenever that page is entered.
    review_page_ = pageIds().back();
}

int CEraseWizard::EraseType() const {
    for (size_t i = 0; i < types_.size(); ++i)
        if (types_[i]->isChecked()) return static_cast<int>(i);
    // Reached only when no button is checked; type 0 is then used.
    return 0;
}

void CEraseWizard::initializePage(int id) {
    CWizard::initializePage(id);
    // Rebuilt from the current drive and type each time, so going back and changing the type
    // updates the review.
    if (id == review_page_)
        ShowReviewRows(review_, {{"CD-RW drive:", drive_->UnitName().toStdString()},
                                 {"Erase type:", kTypes[EraseType()].review}});
}

int CEraseWizard::Execute() {
    // Cancel and finishing without a selected drive both give -1.
    if (Run() != QDialog::Accepted || !drive_->Unit().IsSelected()) return -1;
    engine::CCDRJob& job = app_.GetJob();
    job.writerUnit = drive_->Unit();
    job.eraseType = EraseType();
    engine::CEraseOperation operation;
    // A false RunOperation also gives -1; otherwise the operation's own result is returned.
    if (!RunOperation([&] { operation.Run(job); })) return -1;
    return operation.Result();
}

}  // namespace vantrel::app
