// Pages more than one wizard shows: the unit of a role (the recorder, the source drive, the
// CD-RW drive), the write options, and the review list of label and value rows.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "app/speed_box.h"
#include "app/wizard.h"
#include "devices/device_scanner.h"
#include "devices/scsi_address.h"
#include "frame/cdr_job.h"
#include "ops/write_layout.h"

namespace vantrel::app {

// The units the scan found for a role, the role's chosen unit preselected; choosing one makes
// it the role's selection. Without units it says what to do instead.
class CUnitChooser : public QWidget {
public:
    CUnitChooser(CCDRApp& app, int role);
    bool HasUnit() const { return units_->currentIndex() >= 0; }
    devices::CSCSIAddress Unit() const;
    QString UnitName() const { return units_->currentText(); }
    QComboBox* Units() const { return units_; }

private:
    CCDRApp& app_;
    int role_;
    QComboBox* units_;
};

// A page that chooses the unit of one role.
class CUnitPage : public CBasePage {
public:
    CUnitPage(CCDRApp& app, int role, const QString& title, const QString& text, const QString& picture_file);
    bool isComplete() const override { return chooser_->HasUnit(); }
    devices::CSCSIAddress Unit() const { return chooser_->Unit(); }
    QString UnitName() const { return chooser_->UnitName(); }
    QComboBox* Units() const { return chooser_->Units(); }

private:
    CUnitChooser* chooser_;
};

// How a disc is written: speed, copies, test or real write, what becomes of the disc.
class CWriteOptionsPage : public CBasePage {
public:
    // recorder: the recorder chosen on an earlier page, whose speeds the speed box offers.
    // with_disc_format: the copy wizard's Track-At-Once / Disc-At-Once choice and eject box.
    CWriteOptionsPage(const engine::COptionRecord& record, std::function<devices::CSCSIAddress()> recorder,
                      bool with_disc_format = false);
    // The page's choices into the record, and test or real write into the job.
    void Apply(engine::COptionRecord& record, engine::CCDRJob& job) const;
    bool Simulate() const { return method_->currentIndex() != 0; }
    CSpeedBox* Speed() const { return speed_; }
    void initializePage() override;
    QComboBox* Method() const { return method_; }
    QComboBox* DiscFormat() const { return disc_format_; }

private:
    std::function<devices::CSCSIAddress()> recorder_;
    CSpeedBox* speed_;
    QSpinBox* copies_;
    QComboBox* method_;
    QComboBox* finalize_;
    QComboBox* disc_format_ = nullptr;
    QCheckBox* eject_ = nullptr;
    QCheckBox* verify_;
};

// The data and audio CD wizards' action page: "Create CD now" (the default, choice 200) or on
// to the layout window (201).
class CActionPage : public CBasePage {
public:
    CActionPage(const QString& text, const QString& layout_manager);
    int Choice() const { return create_now_->isChecked() ? kChoiceCreateNow : kChoiceLayoutManager; }
    QRadioButton* CreateNowButton() const { return create_now_; }
    QRadioButton* LayoutManagerButton() const { return layout_manager_; }

private:
    QRadioButton* create_now_;
    QRadioButton* layout_manager_;
};

// The page that asks for a blank disc before the review.
CBasePage* NewInsertDiscPage();

// A two-column list of review rows (label, value).
QTreeWidget* NewReviewList();
void ShowReviewRows(QTreeWidget* list, const std::vector<layout::ReviewRow>& rows);

// "Vendor Product  (address)" of a unit of the scan.
QString UnitText(const devices::CDeviceRecord& unit);

}  // namespace vantrel::app
