// The pages the wizards share.
#include "app/wizard_pages.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include "app/cdr_app.h"

namespace vantrel::app {

// The unit's description, two spaces, then its address as text in parentheses; this is the text
// CUnitChooser puts in its list.
QString UnitText(const devices::CDeviceRecord& unit) {
    return QString("%1  (%2)").arg(QString::fromStdString(unit.description), QString::fromStdString(unit.address.ToText()));
}

// Items are added in the order of app.Units(role), so combo index k is unit k; both Unit() and the
// change handler look the address up by that index.
CUnitChooser::CUnitChooser(CCDRApp& app, int role) : app_(app), role_(role), units_(new QComboBox) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(units_);
    const auto& units = app.Units(role);
    for (const auto& unit : units) {
        units_->addItem(UnitText(unit));
        // Each unit matching the role's selection moves the current index, so with duplicates the
        // last match wins; with no match the combo stays on its first item.
        if (unit.address == app.Selection(role)) units_->setCurrentIndex(units_->count() - 1);
    }
    // With no units the combo stays empty and disabled, so currentIndex is -1, HasUnit is false
    // and a CUnitPage holding it never becomes complete.
    if (units.empty()) {
        static const char* const kNone[] = {"", "No CD-ROM drive was found.", "No CD recorder was found.",
                                            "No CD-RW recorder was found."};
        auto* none = new QLabel(QString(kNone[role]) + " Connect one, or set up a virtual drive (see vantrel-cli "
                                                       "scan), then start the wizard again.");
        none->setWordWrap(true);
        layout->addWidget(none);
        units_->setEnabled(false);
    }
    // Connected only after the list is filled, so the preselection above does not call Select;
    // index -1 (an emptied combo) is ignored.
    connect(units_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) app_.Select(role_, app_.Units(role_)[index].address);
    });
}

// An empty list gives a default-constructed address rather than indexing the unit list.
devices::CSCSIAddress CUnitChooser::Unit() const {
    const int index = units_->currentIndex();
    return index >= 0 ? app_.Units(role_)[index].address : devices::CSCSIAddress();
}

CUnitPage::CUnitPage(CCDRApp& app, int role, const QString& title, const QString& text, const QString& picture_file)
    : CBasePage(title, text, picture_file), chooser_(new CUnitChooser(app, role)) {
    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(chooser_);
    layout->addStretch();
    // Qt asks isComplete again on each change, so Next follows HasUnit.
    connect(chooser_->Units(), &QComboBox::currentIndexChanged, this, &QWizardPage::completeChanged);
}

CWriteOptionsPage::CWriteOptionsPage(const engine::COptionRecord& record,
                                     std::function<devices::CSCSIAddress()> recorder, bool with_disc_format)
    : CBasePage("Write Options", "Choose how the CD is written.", "Reading Map.bmp"),
      recorder_(std::move(recorder)),
      speed_(new CSpeedBox(record.writeSpeedChoice)),
      copies_(new QSpinBox),
      method_(new QComboBox),
      finalize_(new QComboBox),
      verify_(new QCheckBox("&Verify the disc after writing")) {
    speed_->setToolTip("The speeds above 8x are the ones the recorder reports.");
    copies_->setRange(1, 99);
    // The stored count is clamped into the spin box's range, e.g. 0 shows as 1 and 150 as 99.
    copies_->setValue(std::clamp(record.copies, 1, 99));
    method_->addItems({"Write", "Test only (simulate)", "Test, then write"});
    finalize_->addItems({"Close the disc", "Leave the disc open", "Close the session"});
    // Clamped to the three entries above: index 0 closes the disc, 1 leaves it open, 2 closes the
    // session.
    finalize_->setCurrentIndex(std::clamp(record.finalizeType, 0, 2));
    auto* form = new QFormLayout(Body());
    form->addRow("Write &speed:", speed_);
    form->addRow("Number of &copies:", copies_);
    form->addRow("Write &method:", method_);
    form->addRow("Disc &finalize type:", finalize_);
    verify_->setChecked(record.verifyAfterWriting != 0);
    verify_->setToolTip("Reads every track back after the write and compares it with what was sent.");
    form->addRow("", verify_);
    if (with_disc_format) {
        disc_format_ = new QComboBox;
        disc_format_->addItems({"Track-At-Once", "Disc-At-Once"});
        // The record's discFormat is not read here; every copy starts on Disc-At-Once.
        disc_format_->setCurrentIndex(1);  // a copy keeps the source's gaps and marks
        eject_ = new QCheckBox("&Eject the disc after writing");
        eject_->setChecked(record.optionFlags & engine::kOptEject);
        form->addRow("Disc f&ormat:", disc_format_);
        form->addRow("", eject_);
    }
}

// Qt calls this each time the page is entered with Next, so the offered speeds follow the recorder
// chosen on an earlier page even after going back and changing it.
void CWriteOptionsPage::initializePage() {
    if (recorder_) speed_->OfferSpeedsOf(recorder_());
}

void CWriteOptionsPage::Apply(engine::COptionRecord& record, engine::CCDRJob& job) const {
    record.writeSpeedChoice = speed_->Choice();
    record.copies = copies_->value();
    record.finalizeType = finalize_->currentIndex();
    // Disc format and eject exist only with with_disc_format; otherwise the record keeps its own
    // values.
    if (disc_format_) record.discFormat = disc_format_->currentIndex();
    // Only the kOptEject bit changes; the other option flags are kept.
    if (eject_)
        record.optionFlags = eject_->isChecked() ? record.optionFlags | engine::kOptEject
                                                 : record.optionFlags & ~engine::kOptEject;
    record.verifyAfterWriting = verify_->isChecked() ? 1 : 0;
    job.verifyAfterWriting = record.verifyAfterWriting != 0 ? 1 : 0;
    // Write gives simulate 0 and realAfterSimulation 0, Test only gives 1 and 0, and Test, then
    // write gives 1 and 1.
    job.simulate = Simulate() ? 1 : 0;
    job.realAfterSimulation = method_->currentIndex() == 2 ? 1 : 0;
}

CActionPage::CActionPage(const QString& text, const QString& layout_manager)
    : CBasePage("What Next?", text, "Fork.bmp"),
      create_now_(new QRadioButton(kCreateCdNow)),
      layout_manager_(new QRadioButton(layout_manager)) {
    // Create now starts checked, so Choice() is kChoiceCreateNow until the user picks the layout
    // window.
    create_now_->setChecked(true);
    auto* layout = new QVBoxLayout(Body());
    layout->addWidget(create_now_);
    layout->addWidget(layout_manager_);
    layout->addStretch();
}

CBasePage* NewInsertDiscPage() {
    return new CBasePage("Insert a Disc", "Insert a blank CD-R or CD-RW into the recorder, then click Next.",
                         "New CD 1.bmp");
}

QTreeWidget* NewReviewList() {
    auto* list = new QTreeWidget;
    list->setColumnCount(2);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    // Column 0 is sized to the longest label.
    list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    return list;
}

void ShowReviewRows(QTreeWidget* list, const std::vector<layout::ReviewRow>& rows) {
    // Cleared first, so a second call replaces the rows instead of appending.
    list->clear();
    for (const layout::ReviewRow& row : rows)
        list->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(row.label), QString::fromStdString(row.value)}));
}

}  // namespace vantrel::app
