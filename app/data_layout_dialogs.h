// The dialogs of the data layout window: the property sheet of an entry (Source, Layout and,
// for an ISO image file, its Volume pages), "Volume Properties", the "Volume Options" pages
// (ISO 9660, Joliet, Rock Ridge, Booting, General), the image build dialog and the write
// dialog of "Write this CD".
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <array>

#include "devices/scsi_address.h"
#include "frame/cdr_job.h"
#include "layout/data_layout.h"

namespace vantrel::app {

class CCDRApp;

// The size texts of the data layout dialogs: "1 byte", "1.50 KB", with the full form adding
// "  (1,536 bytes)".
QString ShortSizeText(uint64_t bytes);
// A byte count as the "Volume Properties" figures show it: "1,536 bytes".
QString ByteCountText(uint64_t bytes);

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
    CVolumeOptionsSheet(layout::CDataLayout& layout, engine::COptionRecord& options, QWidget* parent);
    QTabWidget* Pages() const { return pages_; }
    void SetPage(int page) { pages_->setCurrentIndex(page); }
    void accept() override;

private:
    QWidget* IsoPage();
    QWidget* JolietPage();
    QWidget* RockRidgePage();
    QWidget* BootingPage();
    QWidget* GeneralPage();

    layout::CDataLayout& layout_;
    engine::COptionRecord& options_;
    QTabWidget* pages_;
    std::array<QLineEdit*, 9> iso_{};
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
    std::array<QRadioButton*, 3> discSizes_{};
    QComboBox* importing_ = nullptr;
};

class CBuildImageDialog : public QDialog {
public:
    CBuildImageDialog(CCDRApp& app, engine::COptionRecord& options, QWidget* parent);
    QLineEdit* FileName() const { return file_; }
    // The image file, ".iso" appended when its name has no extension.
    QString ImagePath() const;
    void accept() override;

private:
    CCDRApp& app_;
    engine::COptionRecord& options_;
    QLineEdit* file_;
    QCheckBox* writeAfter_;
};

// The recorder, speed, copies and method of "Write this CD" (data and track layouts).
class CWriteCdDialog : public QDialog {
public:
    CWriteCdDialog(CCDRApp& app, engine::COptionRecord& options, QWidget* parent);
    devices::CSCSIAddress Recorder() const;
    QString RecorderName() const { return recorders_->currentText(); }
    QComboBox* Speed() const { return speed_; }
    bool Simulate() const { return method_->currentIndex() != 0; }
    void accept() override;

private:
    CCDRApp& app_;
    engine::COptionRecord& options_;
    QComboBox* recorders_;
    QComboBox* speed_;
    QSpinBox* copies_;
    QComboBox* method_;
};

}  // namespace vantrel::app
