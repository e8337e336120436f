// The utilities window: a drive's table of contents, track copies and finalizing.
#include "app/utilities_window.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/cdr_app.h"
#include "app/playback_controller.h"
#include "app/device_property_pages.h"
#include "devices/cd_units.h"
#include "drives/track_types.h"
#include "layout/track_copy_names.h"
#include "ops/finalize_operation.h"
#include "ops/track_player.h"
#include "ops/track_copy_operation.h"

namespace vantrel::app {

namespace {

// Each row keeps its position in toc_ under this role; SelectedTracks, though, pairs rows with
// toc_ by row number.
constexpr int kEntryRole = Qt::UserRole;

// Turns a sector count into minutes:seconds:frames at 75 sectors a second and 4500 a minute; for
// example 4650 gives 01:02:00 (4650 / 4500 = 1 minute, 4650 / 75 = 62, 62 % 60 = 2 seconds, 4650 %
// 75 = 0 frames).
QString MsfText(int64_t sectors) {
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(sectors / 4500), static_cast<int>(sectors / 75 % 60),
                             static_cast<int>(sectors % 75));
}

}  // namespace

// Builds the base-name row with its Browse button, the read-speed list and the Copy and Cancel
// buttons; Copy goes through accept below, so a blank name keeps the dialog open.
CCopyTracksDialog::CCopyTracksDialog(QWidget* parent) : QDialog(parent), base_(new QLineEdit), speed_(new QComboBox) {
    setWindowTitle("Copy selected tracks from CD-ROM drive");
    auto* browse = new QPushButton("Browse...");
    connect(browse, &QPushButton::clicked, this, [this] {
        // A cancelled file dialog returns an empty path, which leaves the typed name as it was.
        const QString path = QFileDialog::getSaveFileName(this, "File base-name", base_->text());
        if (!path.isEmpty()) base_->setText(path);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(base_, 1);
    row->addWidget(browse);
    // The caller passes the chosen row index on as the read-speed choice, so the order of these
    // entries matters: index 0 is the drive's maximum.
    speed_->addItems({"Maximum speed supported by drive", "1x, 150KB/second", "2x, 300KB/second", "4x, 600KB/second"});
    auto* buttons = new QDialogButtonBox;
    buttons->addButton("Copy", QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout;
    form->addRow("File base-name:", row);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(new QLabel("Specify the speed at which the data will be read from the CD-ROM drive:"));
    main->addWidget(speed_);
    main->addWidget(buttons);
    resize(460, 160);
}

void CCopyTracksDialog::accept() {
    // A name of only spaces counts as empty; the warning is shown and the dialog stays open for
    // another try.
    if (base_->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, windowTitle(), "Type the start of the file names, or choose it with Browse.");
        return;
    }
    QDialog::accept();
}

// The playback controller writes its texts into status_, the same label UpdateStatus fills, so
// whichever ran last is what shows.
CUtilityWindow::CUtilityWindow(CCDRApp& app, QWidget* parent)
    : QWidget(parent), app_(app), menus_(new QMenuBar(this)), drives_(new QComboBox), tracks_(new QTreeWidget),
      status_(new QLabel), playback_(new CPlaybackController(this, [this](const QString& text) { status_->setText(text); })) {
    setWindowTitle("Utilities");
    // Every CD drive the scan found, recorders included; each address once.
    units_ = ScannedUnits(app.Units(kRoleCdrom), app.Units(kRoleCdr), app.Units(kRoleCdrw));
    // Rows of drives_ follow units_ index for index, which Drive and DevicePropertiesSheet rely on
    // when they map the current row back to a unit.
    for (const devices::CDeviceRecord& unit : units_)
        drives_->addItem(QString("%1  (%2)").arg(QString::fromStdString(unit.description),
                                                 QString::fromStdString(unit.address.ToText())));
    tracks_->setHeaderLabels({"Track", "Type", "Start", "Length"});
    tracks_->setRootIsDecorated(false);
    tracks_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tracks_->setColumnWidth(1, 160);
    auto* driveRow = new QHBoxLayout;
    driveRow->addWidget(new QLabel("Drive:"));
    driveRow->addWidget(drives_, 1);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(4, 0, 4, 4);
    main->setMenuBar(menus_);
    main->addLayout(driveRow);
    main->addWidget(tracks_, 1);
    main->addWidget(status_);
    CreateMenus();
    // The drive list is filled before these connections, so construction reads no disc: the list
    // stays empty and the status says no drive is selected until the drive choice changes or Read
    // Contents runs.
    connect(tracks_, &QTreeWidget::itemSelectionChanged, this, &CUtilityWindow::UpdateStatus);
    connect(drives_, &QComboBox::currentIndexChanged, this, [this] { ReadContents(); });
    UpdateStatus();
}

void CUtilityWindow::CreateMenus() {
    QMenu* edit = menus_->addMenu("&Edit");
    edit->addAction("Select &All", this, [this] { tracks_->selectAll(); });
    edit->addAction("&Invert Selection", this, [this] {
        for (int i = 0; i < tracks_->topLevelItemCount(); ++i)
            tracks_->topLevelItem(i)->setSelected(!tracks_->topLevelItem(i)->isSelected());
    });
    QMenu* tracks = menus_->addMenu("&Tracks");
    tracks->addAction("&Copy...", this, &CUtilityWindow::Copy);
    // While paused, Play resumes whatever the selection; otherwise it starts only with exactly one
    // audio track selected and does nothing in any other case.
    tracks->addAction("P&lay", this, [this] {
        const std::vector<devices::CTrackEntry> selected = SelectedTracks();
        if (playback_->GetState() == CPlaybackController::kPaused) return playback_->Resume();
        if (selected.size() == 1 && selected.front().track_type == drives::track_type::kAudio) PlayTrack(selected.front());
    });
    QAction* stop = tracks->addAction("&Stop", playback_, &CPlaybackController::Stop);
    // Pause toggles: a second press while paused resumes play.
    QAction* pause = tracks->addAction("Paus&e", playback_, [this] {
        if (playback_->GetState() == CPlaybackController::kPaused) playback_->Resume();
        else playback_->Pause();
    });
    playback_->SetActions(stop, pause);
    QMenu* tools = menus_->addMenu("T&ools");
    tools->addAction("&Read Contents...", this, &CUtilityWindow::ReadContents);
    tools->addAction("&Finalize...", this, &CUtilityWindow::Finalize);
    tools->addAction("&Eject Disc", this, &CUtilityWindow::Eject);
    tools->addSeparator();
    tools->addAction("Device &Properties...", this, &CUtilityWindow::ShowDeviceProperties);
}

devices::CSCSIAddress CUtilityWindow::Drive() const {
    // An index of -1 (an empty list) or one past units_ yields a default address, which callers
    // test with IsSelected before opening a unit.
    const int at = drives_->currentIndex();
    return at >= 0 && at < static_cast<int>(units_.size()) ? units_[static_cast<size_t>(at)].address
                                                            : devices::CSCSIAddress{};
}

CDevicePropertiesDialog* CUtilityWindow::DevicePropertiesSheet() {
    // The sheet gets the current unit alone, or no units when none is chosen; the unit list is
    // shown only in that empty case. The caller owns the returned sheet.
    const int at = drives_->currentIndex();
    std::vector<devices::CDeviceRecord> chosen;
    if (at >= 0 && at < static_cast<int>(units_.size())) chosen.push_back(units_[static_cast<size_t>(at)]);
    auto* sheet = new CDevicePropertiesDialog(chosen, this);
    // One drive: its pages alone, without the list of units.
    sheet->UnitList()->setVisible(chosen.empty());
    sheet->resize(480, 460);
    return sheet;
}

void CUtilityWindow::ShowDeviceProperties() {
    // The unique_ptr deletes the sheet once exec returns, so each showing builds a fresh sheet.
    std::unique_ptr<CDevicePropertiesDialog> sheet(DevicePropertiesSheet());
    sheet->exec();
}

void CUtilityWindow::UpdateStatus() {
    // Before a successful read the status says no drive is selected; otherwise it counts tracks
    // and selected rows, e.g. one track reads "1 track" and three tracks with two selected read "3
    // tracks, 2 selected".
    if (!opened_) {
        status_->setText(kNoDriveSelected);
        return;
    }
    QString text = QString("%1 %2").arg(toc_.size()).arg(toc_.size() == 1 ? "track" : "tracks");
    const int selected = static_cast<int>(tracks_->selectedItems().size());
    if (selected > 0) text += QString(", %1 selected").arg(selected);
    status_->setText(text);
}

bool CUtilityWindow::ReadContents() {
    // Everything from the last read is cleared first, so any early return below leaves an empty
    // list, disc type 0 and the no-drive status, and Finalize then refuses.
    playback_->Stop();
    opened_ = false;
    toc_.clear();
    tracks_->clear();
    disc_type_ = 0;
    UpdateStatus();
    if (!Drive().IsSelected()) return false;
    devices::CCDROMUnit unit;
    if (!unit.OpenByAddress(Drive()) || unit.Reader() == nullptr) {
        QMessageBox::warning(this, "Vantrel", kCannotOpenDrive);
        return false;
    }
    // A second test passes the unit attention of a disc just inserted.
    while (unit.DriveTestUnitReady(1) != 0 && unit.DriveTestUnitReady(1) != 0) {
        const auto answer = QMessageBox::information(
            this, "Insert disc", QString("Insert a CD-ROM disc into drive %1").arg(drives_->currentText()),
            QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) return false;
    }
    devices::CReaderObject::TrackList list;
    int first = 0, last = 0;
    const int status = unit.DriveReadTableOfContents(list, first, last, disc_type_);
    // On a failed read the entries already allocated are freed before the warning; status 1005
    // gets a message of its own, every other failure the cannot-open text.
    if (status != 0) {
        unit.DriveFreeTrackList(list);
        QMessageBox::warning(this, "Vantrel",
                             status == 1005 ? "This CD-ROM drive has reported back an unexpected table-of-contents "
                                              "value.\n\nContact Kestrane for assistance."
                                            : kCannotOpenDrive);
        return false;
    }
    // Entries are copied by value before the list is freed, so toc_ keeps nothing that points into
    // it.
    for (const auto& t : list) toc_.push_back(*t);
    unit.DriveFreeTrackList(list);
    unit.Close();
    opened_ = true;
    for (size_t i = 0; i < toc_.size(); ++i) {
        const devices::CTrackEntry& t = toc_[i];
        const std::string_view type = drives::TrackTypeName(t.track_type);
        auto* item = new QTreeWidgetItem(tracks_, {QString::asprintf("#%ld", static_cast<long>(t.track_number)),
                                                   QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())),
                                                   MsfText(t.start_lba + 150), MsfText(t.length)});
        item->setData(0, kEntryRole, static_cast<qulonglong>(i));
    }
    UpdateStatus();
    return true;
}

std::vector<devices::CTrackEntry> CUtilityWindow::SelectedTracks() const {
    // Rows are added in toc_ order, so row i stands for toc_[i]; the result follows list order,
    // not the order in which rows were selected.
    std::vector<devices::CTrackEntry> selected;
    for (int i = 0; i < tracks_->topLevelItemCount(); ++i)
        if (tracks_->topLevelItem(i)->isSelected()) selected.push_back(toc_.at(i));
    return selected;
}

void CUtilityWindow::Copy() {
    // Without a selected track nothing happens, not even the dialog.
    if (SelectedTracks().empty()) return;
    CCopyTracksDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    CopySelected(dialog.BaseName()->text(), dialog.Speed()->currentIndex());
}

bool CUtilityWindow::CopySelected(const QString& base, int speedChoice) {
    // Playback is stopped before the drive is read for copying.
    const std::vector<devices::CTrackEntry> selected = SelectedTracks();
    if (selected.empty()) return false;
    playback_->Stop();
    // The trimmed base passes through layout::WithoutExtension, and each track's file name is
    // built from that stem, its track number and whether it is audio.
    const std::string stem = layout::WithoutExtension(base.trimmed().toStdString());
    engine::CCDRJob& job = app_.GetJob();
    // The shared job is emptied of earlier entries, filled here, and emptied again after the run,
    // so no entries outlive this copy.
    job.trackCopyEntries.clear();
    for (const devices::CTrackEntry& t : selected) {
        auto entry = std::make_shared<engine::CTrackCopyEntry>();
        entry->track = t;
        const bool audio = t.track_type == drives::track_type::kAudio;
        entry->outputPath = layout::TrackCopyFileName(stem, t.track_number, audio);
        // Audio tracks become WAVE files, every other track type a raw copy.
        entry->outputFormat = audio ? engine::kTrackCopyWave : engine::kTrackCopyRaw;
        job.trackCopyEntries.push_back(std::move(entry));
    }
    job.trackCopyCdromUnit = Drive();
    job.trackCopyReadSpeed = speedChoice;
    engine::CTrackCopyOperation operation;
    const int result = RunOperation(operation);
    job.trackCopyEntries.clear();
    // Reading again refreshes the list and clears the selection, whatever the result.
    ReadContents();
    return result == engine::kOpSuccess;
}

int CUtilityWindow::RunOperation(engine::COperation& operation) {
    // The operation runs through the app's command wrapper on the job thread against the app's
    // job; its result is read once RunOperationCommand returns.
    app_.RunOperationCommand([&] { app_.RunOnJobThread([&] { operation.Run(app_.GetJob()); }); });
    return operation.Result();
}

bool CUtilityWindow::Finalize() {
    // disc_type_ comes from the last ReadContents and is 0 after a failed or reset read, so only a
    // disc read with type 2 or 3 is finalized.
    if (disc_type_ != 2 && disc_type_ != 3) {
        QMessageBox::information(this, "Vantrel", "The disc in this drive is not a recordable disc; there is nothing to finalize.");
        return false;
    }
    playback_->Stop();
    engine::CCDRJob& job = app_.GetJob();
    // The shared job is set for the chosen drive, with finalize type 0 and simulation off, before
    // the operation reads it.
    job.writerUnit = Drive();
    job.finalizeType = 0;
    job.simulate = 0;
    engine::CFinalizeOperation operation;
    const int result = RunOperation(operation);
    ReadContents();
    return result == engine::kOpSuccess;
}

void CUtilityWindow::Eject() {
    playback_->Stop();
    devices::CCDROMUnit unit;
    // An unselected drive gets the same warning as one that fails to open.
    if (!Drive().IsSelected() || !unit.OpenByAddress(Drive())) {
        QMessageBox::warning(this, "Vantrel", "Error opening the selected CD-R/RW drive!");
        return;
    }
    unit.DriveLoadOrEject(false);
    unit.Close();
    // Reading again empties the list; if the drive then reports not ready, the insert-disc prompt
    // appears.
    ReadContents();
}

bool CUtilityWindow::PlayTrack(const devices::CTrackEntry& entry) {
    // Both a track that cannot be opened and a controller that refuses to play it end in the same
    // warning; UpdateStatus then puts the track count back in the status line.
    std::string error;
    auto source = engine::OpenDiscTrackToPlay(Drive(), entry, &error);
    if (!source || !playback_->Play(entry.track_number, std::move(source), &error)) {
        QMessageBox::warning(this, "Vantrel", "An error occurred while beginning play operation.");
        UpdateStatus();
        return false;
    }
    return true;
}

}  // namespace vantrel::app
