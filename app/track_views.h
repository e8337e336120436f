// The views of the track layouts (audio CD and advanced CD): the track view, a list with one
// row per source for Track-At-Once layouts, and the disc view, a scalable picture with bands
// for the sources, tracks and indices of Disc-At-Once layouts, with zoom, track and index
// marks that the mouse and the keys move, and the zoom and track and index properties dialogs
// (those that add and show sources are in track_source_dialogs.h). The window holding them
// carries the menus and shows the view of the layout's write mode. Files dropped from the
// file manager are added by the layout's rules; sources travel between layouts through the
// clipboard ("Vantrel Track Object") and are reordered in the track view by dragging rows.
#pragma once

#include <QAbstractScrollArea>
#include <QDialog>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <optional>

#include "devices/scsi_address.h"
#include "frame/cdr_job.h"
#include "layout/ccdr_doc.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenuBar;
class QMimeData;

namespace vantrel::app {

class CCDRApp;
class CMessageBoxPrompts;
class CPlaybackController;

class CMsfCtrl;

// The clipboard block of sources (their records with their list positions), and the records
// of one; nothing when the data holds no block or a broken one.
QMimeData* TrackObjectData(const std::vector<layout::CTrack>& sources);
std::optional<std::vector<layout::CTrack>> TrackObjects(const QMimeData& data);

// The list of sources of a Track-At-Once layout: "Track", "Type", "Length", "Content" (no
// "Type" in an audio layout).
class CTrackView : public QTreeWidget {
public:
    explicit CTrackView(layout::CCDRDoc& doc);
    void Rebuild();
    std::vector<size_t> SelectedSources() const;
    // What a drag of the selected rows carries: their sources' records, marked as this view's.
    QMimeData* DragData() const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A drag of rows that this view started (files from the file manager are not rows).
    bool OwnDrag(const QMimeData& data) const;

    layout::CCDRDoc& doc_;
};

// What a point of the disc view's picture lies on.
enum class DiscSelection { kNone = 0, kSource = 1, kTrack = 2, kIndex = 3 };

class CDiscView : public QAbstractScrollArea {
public:
    static constexpr int kSourceBand = 200, kTrackBand = 180, kIndexBand = 180;
    static constexpr int kHeaderHeight = 18;
    static constexpr int kMarkGrab = 5;

    explicit CDiscView(layout::CCDRDoc& doc);

    double Zoom() const { return zoom_; }
    bool FitToWindow() const { return fit_; }
    void SetFit();
    void SetZoom(double zoom);
    void ZoomIn();
    void ZoomOut();
    int64_t ScrollSectors() const { return scroll_; }
    bool RelativeIndexTimes() const { return relative_; }
    void SetRelativeIndexTimes(bool on);

    DiscSelection Selection() const { return selection_; }
    size_t SelectedSource() const { return source_; }
    size_t SelectedTrack() const { return track_; }
    int SelectedIndex() const { return index_; }
    // Selects what lies at a point of the viewport (the hit test of a click).
    void SelectAt(const QPoint& point);
    void ClearSelection();

    // The viewport position of a disc sector, and the band rectangles.
    int XForSector(int64_t sector) const;
    QRect BandRect(DiscSelection band) const;
    // Recomputes the fit zoom and the scroll range after the layout or the window changed.
    void Recompute();

    // Marks and merging of the selection ("Add Track &Mark", "Add &Index Mark", "&Delete").
    void AddTrackMark();
    void AddIndexMark();
    void DeleteSelection();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Mark {
        bool index = false;
        size_t track = 0;
        size_t number = 0;  // index number for index marks
    };
    std::optional<Mark> MarkAt(const QPoint& point) const;
    int64_t SectorAt(int x) const;
    // Moves a mark to a disc sector with the layout's rules (the range message when refused).
    bool MoveMark(const Mark& mark, int64_t sector);
    int64_t MarkSector(const Mark& mark) const;

    layout::CCDRDoc& doc_;
    double zoom_ = 100;
    bool fit_ = true;
    bool relative_ = true;
    int64_t scroll_ = 0;
    DiscSelection selection_ = DiscSelection::kNone;
    size_t source_ = 0, track_ = 0;
    int index_ = -1;
    std::optional<Mark> dragging_;
    int64_t drag_sector_ = 0;
};

// "Zoom To": "Fit To Window" or a magnification between 10 % and 5000 %.
class CZoomDialog : public QDialog {
public:
    CZoomDialog(bool fit, double zoom, QWidget* parent);
    QComboBox* Magnification() const { return magnification_; }
    bool Fit() const { return fit_; }
    double Zoom() const { return zoom_; }
    void accept() override;

private:
    QComboBox* magnification_;
    bool fit_ = false;
    double zoom_ = 100;
};

// "Track and Index Properties": the disc tracks, the indices of the selected one, its ISRC and
// the four-channel and pre-emphasis flags; the starts and lengths of tracks and indices are
// edited with the M:S:F control, which moves their marks.
class CTrackPropertiesDialog : public QDialog {
public:
    CTrackPropertiesDialog(layout::CCDRDoc& doc, size_t track, QWidget* parent);
    QTreeWidget* Tracks() const { return tracks_; }
    QTreeWidget* Indices() const { return indices_; }
    QLineEdit* Isrc() const { return isrc_; }
    QCheckBox* FourChannels() const { return four_; }
    QCheckBox* PreEmphasis() const { return emphasis_; }
    void accept() override;

private:
    void FillTracks();
    void ShowTrack(size_t track);
    // An edited start (`start`) or length cell of the track list or the shown track's indices.
    void MoveTrackCell(int row, int32_t sectors, bool start);
    void MoveIndexCell(int row, int32_t sectors, bool start);
    // Stores the shown track's ISRC and flags; false (the old track stays) when the ISRC is invalid.
    bool StoreTrack();

    layout::CCDRDoc& doc_;
    size_t shown_ = 0;
    QTreeWidget* tracks_;
    QTreeWidget* indices_;
    QLineEdit* isrc_;
    QCheckBox* four_;
    QCheckBox* emphasis_;
    bool filling_ = false;
};

class CTrackLayoutWindow : public QWidget {
public:
    CTrackLayoutWindow(CCDRApp& app, layout::LayoutKind kind, layout::WriteMode mode, QWidget* parent = nullptr);
    ~CTrackLayoutWindow() override;

    layout::CCDRDoc& Doc() { return *doc_; }
    engine::COptionRecord& Options() { return options_; }
    CTrackView* TrackView() const { return track_view_; }
    CDiscView* DiscView() const { return disc_view_; }
    QMenuBar* Menus() const { return menus_; }

    // Adds files with the layout's rules (the add dialog and drops), sorted without regard to case.
    void AddFiles(const QStringList& paths);
    // The add-files dialog of audio files or (advanced layouts) of data files of a chosen
    // track type.
    void AddFilesWithDialog(bool data);
    void AddBlankSpace();
    void AddScsiImage();
    // "&Copy", "Cu&t" and "&Paste" of the view on show.
    void Copy();
    void Cut();
    void Paste();
    // Moves the sources of dragged records to just before source `before`.
    void MoveRecordsBefore(const std::vector<layout::CTrack>& records, size_t before);
    // "P&roperties...": the source sheet of the selected source, or in the disc view with a
    // track or index selected, the track and index properties.
    void ShowProperties();
    void ShowZoomDialog();
    void ShowTrackProperties();
    void RemoveAll();
    void MoveSelected(bool up);
    void SwitchMode(layout::WriteMode mode);
    void WriteThisCd();
    bool SaveProject(const QString& path);
    // Shows the view of the write mode and both views again from the layout.
    void Refresh();

    // Plays the audio source `source` of this layout (sources of other kinds do not play);
    // true when playback started.
    bool PlaySource(size_t source);
    CPlaybackController& Playback() { return *playback_; }

private:
    void CreateMenus();
    // The sources the copy commands take: the selected rows, or the disc view's selected source.
    std::vector<size_t> CopySelection() const;
    void DeleteSelection();
    void ShowSourceProperties(size_t source);

    CCDRApp& app_;
    std::unique_ptr<layout::CCDRDoc> doc_;
    // The hard drive unit that SCSI image sources are read from.
    devices::CSCSIAddress hard_drive_;
    std::unique_ptr<CMessageBoxPrompts> prompts_;
    engine::COptionRecord options_;
    QMenuBar* menus_;
    QStackedWidget* stack_;
    CTrackView* track_view_;
    CDiscView* disc_view_;
    CPlaybackController* playback_;
};

}  // namespace vantrel::app
