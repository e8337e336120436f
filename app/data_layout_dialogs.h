// The dialogs of the data layout window: the property sheet of an entry (Source, Layout and,
// for an ISO image file, its Volume pages), "Volume Properties", the "Volume Options" pages
// (ISO 9660, Joliet, Rock Ridge, Booting, General), the image build dialog and the write
// dialog of "Write this CD".
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <array>
#include <functional>

#include "app/speed_box.h"
#include "devices/scsi_address.h"
#include "frame/cdr_job.h"
#include "layout/data_layout.h"
#include "ops/write_layout.h"

namespace vantrel::app {

class CCDRApp;

// The size texts of the data layout dialogs: "1 byte", "1.50 KB", with the full form adding
// "  (1,536 bytes)".
QString ShortSizeText(uint64_t bytes);
// A byte count as the "Volume Properties" figures show it: "1,536 bytes".
QString ByteCountText(uint64_t bytes);

// The choices of the "General" page that the job holds for a build but the option record has
// no field for: the end padding and the target disc size (capacity classes of the builder: 0
// 74 min, 1 63 min, 2 21 min, 3 the custom size in MB).
struct CDiscTarget {
    int32_t endPadding = 32;
    uint8_t capacityClass = 0;
    int32_t customMB = 650;
    // Into the job's image and volume members.
    void CopyInto(engine::CCDRJob& job) const;
};

class CEntryPropertySheet : public QDialog {
public:
    CEntryPropertySheet(layout::CDataLayout& layout, layout::CFileTrack& entry, QWidget* parent);
    QTabWidget* Pages() const { return pages_; }
    bool Changed() const { return changed_; }
    void accept() override;

private:
    layout::CFileTrack& entry_;
    QTabWidget* pages_;
    std::array<QCheckBox*, 4> attributes_{};
    bool changed_ = false;
};

class CVolumePropertySheet : public QDialog {
public:
    CVolumePropertySheet(layout::CDataLayout& layout, engine::COptionRecord& options, QWidget* parent);
    QLineEdit* Label() const { return label_; }
    bool Changed() const { return changed_; }
    void accept() override;

private:
    engine::COptionRecord& options_;
    QLineEdit* label_;
    bool changed_ = false;
};

class CVolumeOptionsSheet : public QDialog {
public:
    CVolumeOptionsSheet(layout::CDataLayout& layout, engine::COptionRecord& options, CDiscTarget& target,
                        QWidget* parent);
    QTabWidget* Pages() const { return pages_; }
    void SetPage(int page) { pages_->setCurrentIndex(page); }
    // The text fields of the ISO 9660 and Joliet pages, in the order of the record's texts
    // (label, system, volume set, publisher, preparer, application, copyright, abstract and
    // bibliographic file); the ISO page's private use file.
    QLineEdit* IsoField(size_t i) const { return iso_[i]; }
    QLineEdit* PrivateFile() const { return privateFile_; }
    // The creation, modification, expiry and effective dates, then the one date of all files.
    QDateTimeEdit* IsoDate(size_t i) const { return dates_[i]; }
    QCheckBox* SameDate() const { return sameDate_; }
    QCheckBox* JolietSameDate() const { return jolietSameDate_; }
    QDateTimeEdit* JolietDate() const { return jolietDate_; }
    QSpinBox* EndPadding() const { return endPadding_; }
    QRadioButton* DiscSize(size_t i) const { return discSizes_[i]; }
    QSpinBox* CustomMB() const { return customMB_; }
    void accept() override;

private:
    QWidget* IsoPage();
    QWidget* JolietPage();
    QWidget* RockRidgePage();
    QWidget* BootingPage();
    QWidget* GeneralPage();

    QWidget* BrowseRow(QLineEdit* field, const std::function<void()>& browse);

    layout::CDataLayout& layout_;
    engine::COptionRecord& options_;
    CDiscTarget& target_;
    QTabWidget* pages_;
    std::array<QLineEdit*, 9> iso_{};
    QLineEdit* privateFile_ = nullptr;
    std::array<QDateTimeEdit*, 5> dates_{};
    QCheckBox* sameDate_ = nullptr;
    QCheckBox* jolietSameDate_ = nullptr;
    QDateTimeEdit* jolietDate_ = nullptr;
    QSpinBox* endPadding_ = nullptr;
    QSpinBox* customMB_ = nullptr;
    std::array<QLineEdit*, 9> joliet_{};
    QCheckBox* jolietOn_ = nullptr;
    QCheckBox* rockRidgeOn_ = nullptr;
    QCheckBox* relocate_ = nullptr;
    QCheckBox* tables_ = nullptr;
    QLineEdit* tableName_ = nullptr;
    QCheckBox* bootable_ = nullptr;
    QLineEdit* bootImage_ = nullptr;
    QComboBox* emulation_ = nullptr;
    QCheckBox* skipErrors_ = nullptr;
    std::array<QRadioButton*, 4> discSizes_{};
    QComboBox* importing_ = nullptr;
};

// The image file and, when a recorder is installed, the choice of writing the image to a CD
// in it right after the build (with the write speed of the write dialog).
class CBuildImageDialog : public QDialog {
public:
    CBuildImageDialog(CCDRApp& app, engine::COptionRecord& options, QWidget* parent);
    QLineEdit* FileName() const { return file_; }
    // The image file, ".iso" appended when its name has no extension.
    QString ImagePath() const;
    QCheckBox* WriteAfter() const { return writeAfter_; }
    QComboBox* Recorders() const { return recorders_; }
    CSpeedBox* Speed() const { return speed_; }
    bool WritesAfterBuild() const { return writeAfter_->isChecked(); }
    devices::CSCSIAddress Recorder() const;
    QString RecorderName() const { return recorders_->currentText(); }
    void accept() override;

private:
    CCDRApp& app_;
    engine::COptionRecord& options_;
    QLineEdit* file_;
    QCheckBox* writeAfter_;
    QComboBox* recorders_;
    CSpeedBox* speed_;
};

// The recorder, speed, copies and method of "Write this CD" (data and track layouts).
class CWriteCdDialog : public QDialog {
public:
    CWriteCdDialog(CCDRApp& app, engine::COptionRecord& options, QWidget* parent,
                   const QString& title = "Write this CD");
    devices::CSCSIAddress Recorder() const;
    QString RecorderName() const { return recorders_->currentText(); }
    QComboBox* Recorders() const { return recorders_; }
    CSpeedBox* Speed() const { return speed_; }
    bool Simulate() const { return method_->currentIndex() != 0; }
    void accept() override;

private:
    CCDRApp& app_;
    engine::COptionRecord& options_;
    QComboBox* recorders_;
    CSpeedBox* speed_;
    QSpinBox* copies_;
    QComboBox* method_;
};

// The review before a write: label and value rows, "&Start" or Cancel.
class CReviewDialog : public QDialog {
public:
    CReviewDialog(const QString& title, const std::vector<layout::ReviewRow>& rows, QWidget* parent);
};

}  // namespace vantrel::app
