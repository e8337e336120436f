// The utilities window: the table of contents of the disc in a chosen CD drive as a list of
// tracks ("Track", "Type", "Start", "Length"), copying the selected tracks to WAVE or raw files
// through the track copy operation (the same as vantrel-cli rip), finalizing a recordable
// disc, reading the contents again and ejecting, the "Device Properties" sheet of the drive,
// and playing an audio track through the track player (the running time in the window's
// status line).
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QWidget>
#include <vector>

#include "devices/device_scanner.h"
#include "devices/scsi_address.h"
#include "devices/track_entry.h"

class QMenuBar;

namespace vantrel::engine {
class COperation;
}

namespace vantrel::app {

class CCDRApp;
class CPlaybackController;
class CDevicePropertiesDialog;

inline constexpr char kCannotOpenDrive[] = "Cannot open the specified CD-ROM drive!";
inline constexpr char kNoDriveSelected[] = "No drive selected!";

// "Copy selected tracks from CD-ROM drive": the file base name and the read speed.
class CCopyTracksDialog : public QDialog {
public:
    explicit CCopyTracksDialog(QWidget* parent);
    QLineEdit* BaseName() const { return base_; }
    QComboBox* Speed() const { return speed_; }
    void accept() override;

private:
    QLineEdit* base_;
    QComboBox* speed_;
};

class CUtilityWindow : public QWidget {
public:
    explicit CUtilityWindow(CCDRApp& app, QWidget* parent = nullptr);

    QComboBox* Drives() const { return drives_; }
    QTreeWidget* Tracks() const { return tracks_; }
    QMenuBar* Menus() const { return menus_; }
    QString StatusText() const { return status_->text(); }
    devices::CSCSIAddress Drive() const;
    int DiscType() const { return disc_type_; }

    // "&Read Contents...": the disc's tracks into the list; false when none could be read.
    bool ReadContents();
    // "&Copy...": the copy dialog, then the copy of the selected tracks.
    void Copy();
    // The copy itself: the selected tracks to "%s_%02d.%s" files of `base` (its extension
    // dropped), read at the dialog's speed choice. True when every track was copied.
    bool CopySelected(const QString& base, int speedChoice);
    // "&Finalize...": closes the disc in the drive.
    bool Finalize();
    void Eject();
    // "Device &Properties...": the property pages of the chosen drive.
    void ShowDeviceProperties();
    // The "Device Properties" sheet of the chosen drive (a child of this window).
    CDevicePropertiesDialog* DevicePropertiesSheet();

    // Plays track `entry` of the disc in the chosen drive; true when playback started.
    bool PlayTrack(const devices::CTrackEntry& entry);
    CPlaybackController& Playback() { return *playback_; }

private:
    void CreateMenus();
    void UpdateStatus();
    // Runs an operation on the job thread with its window; its result.
    int RunOperation(engine::COperation& operation);
    std::vector<devices::CTrackEntry> SelectedTracks() const;

    CCDRApp& app_;
    QMenuBar* menus_;
    QComboBox* drives_;
    QTreeWidget* tracks_;
    QLabel* status_;
    std::vector<devices::CTrackEntry> toc_;
    std::vector<devices::CDeviceRecord> units_;
    int disc_type_ = 0;
    bool opened_ = false;
    CPlaybackController* playback_;
};

}  // namespace vantrel::app
