// The dialogs that add sources to a track layout and show them: the add-files dialog of audio
// and data files (an open-file dialog with a "Track type:" list and an "&Add" button), "Add
// Blank Space to the CD Layout" (a track type and a length), "Add SCSI Image" (a track type, a
// length and the hard drive that holds the image), and the
// properties sheet of one source (its number, file, format, length and sample layout, or its
// track type and length).
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <vector>

#include "devices/device_scanner.h"
#include "layout/track_source.h"

class QComboBox;
class QDialogButtonBox;
class QLineEdit;

namespace vantrel::app {

class CMsfCtrl;

// OK and Cancel, connected to the dialog's accept and reject.
QDialogButtonBox* OkCancelButtons(QDialog* dialog);

// "Add Audio Files to the CD Layout" (the list fixed at "Audio") or "Add Data Files to the CD
// Layout" (the list enabled, at "CD-ROM Mode 1").
class CAddTrackFilesDialog : public QFileDialog {
public:
    CAddTrackFilesDialog(bool data, const QString& folder, QWidget* parent);
    QComboBox* TrackType() const { return type_; }

private:
    QComboBox* type_;
};

// "Add Blank Space to the CD Layout": a track type and a length of at least 300 sectors.
class CBlankSpaceDialog : public QDialog {
public:
    CBlankSpaceDialog(bool advanced, QWidget* parent);
    QComboBox* TrackType() const { return type_; }
    CMsfCtrl* Length() const { return length_; }
    int32_t Sectors() const { return sectors_; }
    void accept() override;

private:
    QComboBox* type_;
    CMsfCtrl* length_;
    int32_t sectors_ = 0;
};

// "Add SCSI Image": a source of type 3 named "SCSI Image" read from a hard drive unit.
class CScsiImageDialog : public QDialog {
public:
    CScsiImageDialog(std::vector<devices::CDeviceRecord> hardDrives, QWidget* parent);
    QComboBox* TrackType() const { return type_; }
    CMsfCtrl* Length() const { return length_; }
    QLineEdit* HardDrive() const { return drive_; }
    // Chooses unit `index` of the hard drives (what "Browse..." does).
    void ChooseHardDrive(int index);
    devices::CSCSIAddress HardDriveAddress() const { return address_; }
    void accept() override;

private:
    std::vector<devices::CDeviceRecord> hard_drives_;
    QComboBox* type_;
    CMsfCtrl* length_;
    QLineEdit* drive_;
    devices::CSCSIAddress address_;
};

// The properties sheet of one source. `number` is its 1-based place; `discAtOnce` names it a
// source number rather than a track number; `recorderByteOrder` is the byte order the
// recorder takes audio in (0 least significant byte first), for data files of type Audio.
class CSourcePropertiesSheet : public QDialog {
public:
    CSourcePropertiesSheet(const layout::CTrack& source, int number, bool discAtOnce, int recorderByteOrder,
                           QWidget* parent);
    // The value shown beside a label ("Length:"), empty when the sheet has no such row.
    QString Value(const QString& label) const;
};

// The byte order in which the recorder at `address` takes audio in the write mode; 0 (least
// significant byte first) when no recorder answers.
int RecorderAudioByteOrder(const devices::CSCSIAddress& address, bool discAtOnce);

}  // namespace vantrel::app
