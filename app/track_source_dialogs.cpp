// The add-files, "Add SCSI Image" and source properties dialogs of the track layouts.
#include "app/track_source_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/msf_ctrl.h"
#include "devices/cd_units.h"
#include "drives/track_types.h"
#include "drives/writers/cd_writer.h"

namespace vantrel::app {

namespace {

// TrackTypeName gives a view with no guaranteed terminator, so its size is passed explicitly.
QString TypeName(int32_t type) {
    const std::string_view name = drives::TrackTypeName(type);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QComboBox* TrackTypeList() {
    auto* list = new QComboBox;
    // Item k is track type k for k from 0 to 8, so a list's currentIndex is used directly as the
    // track type, as AddScsiImage, AddBlankSpace and AddFilesWithDialog do.
    for (int t = 0; t <= 8; ++t) list->addItem(TypeName(t));
    return list;
}

// The "Track type:" and "Length:" rows of the blank space and SCSI image dialogs.
QFormLayout* TypeAndLength(QComboBox* type, CMsfCtrl* length) {
    // The length control is followed by an "M:S:F" caption and a stretch, so it keeps its own
    // width rather than filling the row.
    auto* form = new QFormLayout;
    form->addRow("Track type:", type);
    auto* lengthRow = new QHBoxLayout;
    lengthRow->addWidget(length);
    lengthRow->addWidget(new QLabel("M:S:F"));
    lengthRow->addStretch();
    form->addRow("Length:", lengthRow);
    return form;
}

// At 75 sectors a second and 4500 a minute, 4576 sectors gives 4576/4500 = 1 minute, 4576/75 = 61
// and 61 % 60 = 1 second, and 4576 % 75 = 1 frame, shown as "1:01:01".
QString LengthText(int32_t sectors) {
    return QString::asprintf("%0d:%02d:%02d", sectors / 4500, sectors / 75 % 60, sectors % 75);
}

}  // namespace

CAddTrackFilesDialog::CAddTrackFilesDialog(bool data, const QString& folder, QWidget* parent)
    : QFileDialog(parent), type_(TrackTypeList()) {
    // Qt's own dialog: the "Track type:" list is added to its layout.
    setOption(QFileDialog::DontUseNativeDialog);
    // Several existing files can be picked at once; they come back together through selectedFiles.
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, "&Add");
    setDirectory(folder);
    // Data files may be of any track type, so the list stays enabled and starts at Mode 1; audio
    // files are fixed at the Audio type with the list disabled.
    if (data) {
        setWindowTitle("Add Data Files to the CD Layout");
        setNameFilter("All Files (*.*) (*)");
        type_->setCurrentIndex(drives::track_type::kMode1);
    } else {
        setWindowTitle("Add Audio Files to the CD Layout");
        setNameFilters({"Audio Files (*.wav *.8vx *.mau *.aif *.raw *.cda)", "Wave Files (*.wav)", "8SVX Files(*.8vx) (*.8vx)",
                        "MAUD Files(*.mau) (*.mau)", "AIFF Files(*.aif) (*.aif)", "CDDA Files(*.raw) (*.raw)",
                        "CD Audio Track Files(*.cda) (*.cda)", "All Files(*.*) (*)"});
        setDefaultSuffix("WAV");
        type_->setCurrentIndex(drives::track_type::kAudio);
        type_->setEnabled(false);
    }
    // The extra row goes below the existing rows only when the dialog's layout is a QGridLayout;
    // with any other layout the list is made but not shown.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        const int row = grid->rowCount();
        grid->addWidget(new QLabel("Track type:"), row, 0);
        grid->addWidget(type_, row, 1);
    }
}

// The button box has no parent until the caller adds it to a layout.
QDialogButtonBox* OkCancelButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

CBlankSpaceDialog::CBlankSpaceDialog(bool advanced, QWidget* parent)
    : QDialog(parent), type_(TrackTypeList()), length_(new CMsfCtrl) {
    setWindowTitle("Add Blank Space to the CD Layout");
    // The type can be changed only in an advanced layout; otherwise it stays at index 0 of the
    // list.
    type_->setEnabled(advanced);
    // The length starts at the minimum, so Ok is accepted at once unless the user shortens it.
    length_->SetSectors(layout::kMinimumTrackSectors);
    auto* main = new QVBoxLayout(this);
    main->addLayout(TypeAndLength(type_, length_));
    main->addWidget(OkCancelButtons(this));
}

void CBlankSpaceDialog::accept() {
    // A shorter length keeps the dialog open. sectors_ is written only here, so Sectors() stays 0
    // until the dialog has been accepted.
    if (length_->Sectors() < layout::kMinimumTrackSectors) {
        QMessageBox::warning(this, "Vantrel", "The blank space must be a minimum of 4 seconds, or 300 sectors, in length.");
        return;
    }
    sectors_ = length_->Sectors();
    QDialog::accept();
}

// The scanned units are kept so that a chosen name can be mapped back to its address.
CScsiImageDialog::CScsiImageDialog(std::vector<devices::CDeviceRecord> hardDrives, QWidget* parent)
    : QDialog(parent), hard_drives_(std::move(hardDrives)), type_(TrackTypeList()), length_(new CMsfCtrl),
      drive_(new QLineEdit) {
    setWindowTitle("Add SCSI Image");
    // The image starts as Mode 1 with a length of 300 sectors.
    type_->setCurrentIndex(drives::track_type::kMode1);
    length_->SetSectors(300);
    drive_->setReadOnly(true);
    auto* browse = new QPushButton("Browse...");
    // Browse lists each unit as "description  (address)" in scan order, and the chosen text is
    // looked up in that list to get the index, so two identical entries both resolve to the first.
    connect(browse, &QPushButton::clicked, this, [this] {
        if (hard_drives_.empty()) {
            QMessageBox::information(this, windowTitle(), "The device scan found no SCSI hard drive to read an image from.");
            return;
        }
        QStringList names;
        for (const auto& unit : hard_drives_)
            names << QString("%1  (%2)").arg(QString::fromStdString(unit.description),
                                             QString::fromStdString(unit.address.ToText()));
        // ok stays false when the picker is cancelled, which leaves the current choice as it was.
        bool ok = false;
        const QString chosen = QInputDialog::getItem(this, "Hard drive", "Hard drive:", names, 0, false, &ok);
        if (ok) ChooseHardDrive(static_cast<int>(names.indexOf(chosen)));
    });
    auto* driveRow = new QHBoxLayout;
    driveRow->addWidget(drive_, 1);
    driveRow->addWidget(browse);
    auto* main = new QVBoxLayout(this);
    main->addLayout(TypeAndLength(type_, length_));
    main->addWidget(new QLabel("Specify the hard drive to use as a source:"));
    main->addLayout(driveRow);
    main->addWidget(OkCancelButtons(this));
}

void CScsiImageDialog::ChooseHardDrive(int index) {
    // An index out of range, such as the -1 indexOf gives for a name not in the list, leaves the
    // choice unchanged.
    if (index < 0 || index >= static_cast<int>(hard_drives_.size())) return;
    address_ = hard_drives_[static_cast<size_t>(index)].address;
    drive_->setText(QString("%1  (%2)").arg(QString::fromStdString(hard_drives_[static_cast<size_t>(index)].description),
                                            QString::fromStdString(address_.ToText())));
}

void CScsiImageDialog::accept() {
    // Ok is refused until Browse or ChooseHardDrive has set an address.
    if (!address_.IsSelected()) {
        QMessageBox::warning(this, windowTitle(), "Choose the hard drive that holds the image with Browse.");
        return;
    }
    QDialog::accept();
}

CSourcePropertiesSheet::CSourcePropertiesSheet(const layout::CTrack& source, int number, bool discAtOnce,
                                               int recorderByteOrder, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Properties");
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    // Each value label is given its row's label as object name, which is how Value finds it later;
    // rows added without this lambda cannot be found.
    const auto row = [form](const QString& label, const QString& value) {
        auto* text = new QLabel(value);
        text->setObjectName(label);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(label, text);
    };
    row(discAtOnce ? "Source number:" : "Track number:", QString::asprintf("%d", number));
    // Only audio and data files whose mode is Audio get the sample rows; every other source, blank
    // space included, gets the type, length and file rows.
    const bool file = source.type == layout::kSourceAudioFile || source.type == layout::kSourceDataFile;
    const bool audio = file && source.mode == drives::track_type::kAudio;
    if (audio) {
        row("File:", QString::fromStdString(source.name));
        row("Format:", QString::fromStdString(source.format_name));
        row("Length:", LengthText(source.length));
        row("Rate:", QString::asprintf("%d Hz", source.sample_rate));
        row("Bits:", source.bytes_per_sample == 1 ? "8 bits" : "16 bits");
        row("Channels:", source.channels == 1 ? "1 channel -- Mono" : "2 channels -- Sterero");
        // An audio file is read by the audio layer, which knows its order; a data file of
        // type Audio goes to the recorder as it is, so it is in the recorder's order.
        QString order;
        // 8-bit samples have no byte order, so that row stays empty; for wider samples a value of
        // 1 means most significant byte first.
        if (source.bytes_per_sample != 1) {
            if (source.type == layout::kSourceDataFile)
                order = recorderByteOrder == 1 ? "Most significant byte (drive ordering)"
                                               : "Least significant byte (drive ordering)";
            else
                order = source.byte_order == 1 ? "Most significant byte" : "Least significant byte";
        }
        row("Byte order:", order);
    } else {
        row("Track type:", TypeName(source.mode));
        row("Length:", LengthText(source.length));
        // Blank space gets a caption row with no label, so Value finds no "File:" for it.
        if (source.type == layout::kSourceBlankSpace) form->addRow(new QLabel("Blank space"));
        else row("File:", QString::fromStdString(source.name));
    }
    auto* sheet = new QTabWidget;
    sheet->addTab(page, "General");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* main = new QVBoxLayout(this);
    main->addWidget(sheet);
    main->addWidget(buttons);
    // The width is fixed at 440 pixels and the height is what the layout asks for.
    resize(440, sizeHint().height());
}

// A row missing from this sheet, or a label spelled differently, gives an empty string.
QString CSourcePropertiesSheet::Value(const QString& label) const {
    const auto* value = findChild<QLabel*>(label);
    return value ? value->text() : QString();
}

int RecorderAudioByteOrder(const devices::CSCSIAddress& address, bool discAtOnce) {
    devices::CCDRUnit unit;
    // 0 is returned without opening anything when no address is selected, and also when the unit
    // will not open.
    if (!address.IsSelected() || !unit.OpenByAddress(address)) return 0;
    // A unit whose writer is not a CCDWriter also gives 0; the order asked for depends on whether
    // the layout writes disc-at-once or track-at-once.
    auto* writer = dynamic_cast<drives::CCDWriter*>(unit.Writer());
    const int order = writer ? writer->AudioByteOrder(discAtOnce ? drives::write_mode::kDiscAtOnce
                                                                 : drives::write_mode::kTrackAtOnce)
                             : 0;
    // The unit is open only for the length of this query.
    unit.Close();
    return order;
}

}  // namespace vantrel::app
