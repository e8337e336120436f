// The track view, the disc view, their dialogs and the track layout window.
#include "app/track_views.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/cdr_app.h"
#include "app/data_layout_dialogs.h"
#include "app/main_frame.h"
#include "app/message_prompts.h"
#include "app/playback_controller.h"
#include "app/msf_ctrl.h"
#include "app/project_save.h"
#include "app/track_source_dialogs.h"
#include "devices/device_scanner.h"
#include "drives/track_types.h"
#include "layout/audio_file_probe.h"
#include "layout/disc_view_scale.h"
#include "layout/project_file.h"
#include "ops/track_player.h"
#include "layout/track_clipboard.h"
#include "ops/write_layout.h"

namespace vantrel::app {

namespace {

// A sector count is turned into the layout's time text.
QString TimeText(int64_t sectors) { return QString::fromStdString(layout::SectorTimeText(sectors)); }

// TrackTypeName is called twice, once for the characters and once for the length of the same name.
QString TypeName(int32_t type) { return QString::fromUtf8(drives::TrackTypeName(type).data(),
                                                          static_cast<qsizetype>(drives::TrackTypeName(type).size())); }

// Only local-file URLs become paths; any others in the drop are dropped without a message.
QStringList LocalFiles(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

// A source as the views name it: the file's name, or "Blank space".
QString SourceName(const layout::CTrack& source) {
    // Files show only their file name, without the folders; blank space keeps its display name
    // whole, since it is not a path.
    const QString name = QString::fromStdString(source.GetDisplayName());
    return source.type == layout::kSourceBlankSpace ? name : QFileInfo(name).fileName();
}

// Both views take files from the file manager; the track view also its own rows.
void AcceptFiles(QDropEvent* event) {
    // Any drag carrying URLs is accepted with its proposed action; the files are added only on
    // drop.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    else event->ignore();
}

// Marks a drag with the view that started it, so that a view takes only its own rows.
constexpr char kDragOriginFormat[] = "application/x-vantrel-track-view";

// The view's address as a decimal string, so a drag tagged by one view does not match the tag of
// another view.
QByteArray ViewId(const void* view) { return QByteArray::number(reinterpret_cast<quintptr>(view)); }

// Walks up the parent chain to the nearest layout window; null when there is none, in which case
// drops are accepted but added nowhere.
CTrackLayoutWindow* WindowOf(QWidget* view) {
    for (QWidget* w = view; w != nullptr; w = w->parentWidget())
        if (auto* window = dynamic_cast<CTrackLayoutWindow*>(w)) return window;
    return nullptr;
}

// kSectorsRole holds the cell's value in sectors as an int: the editor starts from it and
// setModelData compares against it.
constexpr int kSectorsRole = Qt::UserRole + 1;
constexpr int kMarkRole = Qt::UserRole + 2;  // true where a start or length cell moves a mark

// Start and length cells of the track and index lists, edited with the M:S:F control. The
// change is applied once the editor has closed, since it refills the list.
class CMsfDelegate : public QStyledItemDelegate {
public:
    using Apply = std::function<void(int row, int column, int32_t sectors)>;
    // apply_ receives the row, the column and the new sector count once the editor has closed.
    CMsfDelegate(Apply apply, QObject* parent) : QStyledItemDelegate(parent), apply_(std::move(apply)) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        // Only cells flagged with kMarkRole get an editor; the others return none, so
        // double-clicking them does nothing.
        return index.data(kMarkRole).toBool() ? new CMsfCtrl(parent) : nullptr;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<CMsfCtrl*>(editor)->SetSectors(index.data(kSectorsRole).toInt());
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        const int32_t sectors = static_cast<CMsfCtrl*>(editor)->Sectors();
        // An unchanged value closes the editor with no call at all.
        if (sectors == index.data(kSectorsRole).toInt()) return;
        // Row, column and sectors are copied into the queued call, since the model index is no
        // longer valid once the list has been refilled.
        QMetaObject::invokeMethod(
            parent(), [apply = apply_, row = index.row(), column = index.column(), sectors] { apply(row, column, sectors); },
            Qt::QueuedConnection);
    }

private:
    Apply apply_;
};

// The other cells of those lists are not edited.
class CNoEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Returning no editor keeps these cells read-only even though SetTimeCell marks whole items
    // editable.
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override { return nullptr; }
};

// A start or length cell: its text and the sectors its editor starts from; edited only where
// a mark can move.
void SetTimeCell(QTreeWidgetItem* item, int column, int64_t sectors, bool mark) {
    item->setText(column, TimeText(sectors));
    item->setData(column, kSectorsRole, static_cast<int>(sectors));
    item->setData(column, kMarkRole, mark);
    // ItemIsEditable is set on the whole item; the delegates decide per column, and per mark,
    // whether an editor actually opens.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

}  // namespace

// The caller owns the new object until it hands it to a QDrag or to the clipboard, which take it
// over.
QMimeData* TrackObjectData(const std::vector<layout::CTrack>& sources) {
    const std::vector<uint8_t> block = layout::EncodeTrackObjects(sources);
    auto* data = new QMimeData;
    data->setData(layout::kTrackObjectFormat,
                  QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
    return data;
}

std::optional<std::vector<layout::CTrack>> TrackObjects(const QMimeData& data) {
    // nullopt when the data carries no track objects; otherwise whatever the decoder returns for
    // the block.
    if (!data.hasFormat(layout::kTrackObjectFormat)) return std::nullopt;
    const QByteArray block = data.data(layout::kTrackObjectFormat);
    return layout::DecodeTrackObjects(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(block.constData()), static_cast<size_t>(block.size())));
}

// ---- track view ----------------------------------------------------------------------------

CTrackView::CTrackView(layout::CCDRDoc& doc) : doc_(doc) {
    setHeaderLabels({"Track", "Type", "Length", "Content"});
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    // The Type column is hidden in audio CD layouts.
    setColumnHidden(1, doc.Kind() == layout::kLayoutAudioCD);
    setColumnWidth(0, 60);
    setColumnWidth(1, 130);
    setColumnWidth(2, 80);
}

void CTrackView::Rebuild() {
    // The selection is kept by row number across the rebuild, so after a removal the same row
    // numbers stay selected rather than the same sources.
    const std::vector<size_t> selected = SelectedSources();
    clear();
    const auto& sources = doc_.Sources();
    for (size_t k = 0; k < sources.size(); ++k) {
        // The first column is the 1-based number padded to three places, such as "  7".
        auto* item = new QTreeWidgetItem(this, {QString::asprintf("%3d", static_cast<int>(k + 1)), TypeName(sources[k].mode),
                                                TimeText(sources[k].length),
                                                SourceName(sources[k])});
        // Column 0 also keeps the source's index under Qt::UserRole.
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(k));
        item->setSelected(std::find(selected.begin(), selected.end(), k) != selected.end());
    }
}

// Rows come out in ascending list order, which DeleteSelection relies on when it reverses them.
std::vector<size_t> CTrackView::SelectedSources() const {
    std::vector<size_t> rows;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) rows.push_back(static_cast<size_t>(i));
    return rows;
}

// The payload is a copy of the selected sources, tagged with this view's id so that OwnDrag can
// tell a reorder from any other drop.
QMimeData* CTrackView::DragData() const {
    std::vector<layout::CTrack> sources;
    for (size_t row : SelectedSources()) sources.push_back(doc_.Sources()[row]);
    QMimeData* data = TrackObjectData(sources);
    data->setData(kDragOriginFormat, ViewId(this));
    return data;
}

bool CTrackView::OwnDrag(const QMimeData& data) const {
    // Both the track objects and a matching origin tag are needed; track objects from anywhere
    // else are handled like any other drop and ignored unless they also carry URLs.
    return data.hasFormat(layout::kTrackObjectFormat) && data.data(kDragOriginFormat) == ViewId(this);
}

void CTrackView::startDrag(Qt::DropActions) {
    // With nothing selected no drag starts.
    if (SelectedSources().empty()) return;
    // The drag image: the selected rows as they are drawn.
    QRect rows;
    // The union of the selected rows' rectangles in viewport coordinates; an empty union leaves
    // the drag without a picture.
    for (QTreeWidgetItem* item : selectedItems()) rows |= visualItemRect(item);
    auto* drag = new QDrag(this);
    drag->setMimeData(DragData());
    if (!rows.isEmpty()) {
        drag->setPixmap(viewport()->grab(rows));
        // The hot spot keeps the picture at the same offset under the cursor as when the drag
        // began.
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rows.topLeft());
    }
    // The rows are moved by the drop; nothing is removed here when the drag ends.
    drag->exec(Qt::MoveAction);
}

void CTrackView::dragEnterEvent(QDragEnterEvent* event) {
    // A reorder within this view is always a move.
    if (OwnDrag(*event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        return event->accept();
    }
    AcceptFiles(event);
}

void CTrackView::dragMoveEvent(QDragMoveEvent* event) {
    if (OwnDrag(*event->mimeData())) {
        // The row under the pointer is the one the sources will go before.
        QTreeWidgetItem* row = itemAt(event->position().toPoint());
        // The current item follows the pointer as a drop marker without changing the selection.
        setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        event->setDropAction(Qt::MoveAction);
        // Over empty space below the last row the move is refused, so sources can only go before
        // an existing row.
        return row ? event->accept() : event->ignore();
    }
    AcceptFiles(event);
}

void CTrackView::dropEvent(QDropEvent* event) {
    CTrackLayoutWindow* window = WindowOf(this);
    if (OwnDrag(*event->mimeData())) {
        QTreeWidgetItem* row = itemAt(event->position().toPoint());
        const auto records = TrackObjects(*event->mimeData());
        // A drop with no row under it, undecodable data or no window around the view is ignored.
        if (row == nullptr || !records || window == nullptr) return event->ignore();
        event->setDropAction(Qt::MoveAction);
        event->accept();
        // The row's index becomes the insertion point; the window finds the dragged sources by the
        // list positions recorded in them.
        window->MoveRecordsBefore(*records, static_cast<size_t>(indexOfTopLevelItem(row)));
        return;
    }
    if (!event->mimeData()->hasUrls()) return event->ignore();
    event->acceptProposedAction();
    // Files from outside are handed to the window, which sorts and adds them.
    if (window) window->AddFiles(LocalFiles(*event->mimeData()));
}

// ---- disc view -----------------------------------------------------------------------------

CDiscView::CDiscView(layout::CCDRDoc& doc) : doc_(doc) {
    setAcceptDrops(true);
    // Mouse tracking lets mouseMoveEvent change the cursor over marks without a button held.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    // Only horizontal scrolling exists; the bands fix the height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumHeight(kHeaderHeight * 3 + kSourceBand + kTrackBand + kIndexBand + 20);
}

void CDiscView::SetFit() {
    // Fit mode lasts until SetZoom is called; Recompute then derives the zoom from the width on
    // every resize.
    fit_ = true;
    Recompute();
}

void CDiscView::SetZoom(double zoom) {
    fit_ = false;
    // The zoom is clamped to the layout's minimum and maximum, so values from ZoomIn, ZoomOut or
    // the dialog never go beyond them.
    zoom_ = std::clamp(zoom, layout::kMinimumZoom, layout::kMaximumZoom);
    Recompute();
}

void CDiscView::ZoomIn() { SetZoom(layout::ZoomIn(zoom_)); }
void CDiscView::ZoomOut() { SetZoom(layout::ZoomOut(zoom_)); }

void CDiscView::SetRelativeIndexTimes(bool on) {
    // Relative times change only the labels, not the positions, so a repaint is enough.
    relative_ = on;
    viewport()->update();
}

void CDiscView::Recompute() {
    const int width = viewport()->width();
    // In fit mode the whole used space is squeezed into the viewport width, so there is nothing to
    // scroll and the offset goes back to 0.
    if (fit_) {
        zoom_ = layout::FitZoom(width, doc_.SpaceUsed());
        scroll_ = 0;
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        horizontalScrollBar()->setRange(0, 0);
    } else {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        const int64_t picture = layout::UnitsForSectors(doc_.SpaceUsed(), zoom_);
        // A 1500-unit picture in a 600-pixel viewport gives a range of 900, a page step of 600 and
        // a single step of 60; a picture narrower than the viewport gives 0 and disables the bar.
        const int64_t range = std::max<int64_t>(0, picture - width);
        QScrollBar* bar = horizontalScrollBar();
        // The range is limited to what the scroll bar's int can hold.
        bar->setRange(0, static_cast<int>(std::min<int64_t>(range, INT32_MAX)));
        bar->setPageStep(width);
        bar->setSingleStep(std::max(1, width / 10));
        bar->setEnabled(range > 0);
        if (range == 0) bar->setValue(0);
        // scroll_ is kept in sectors, so painting and hit tests go by sectors rather than by the
        // bar's pixel value.
        scroll_ = layout::SectorsForUnits(bar->value(), zoom_);
    }
    viewport()->update();
}

// Both deltas are ignored: the bar's value is converted back to sectors and everything is redrawn.
void CDiscView::scrollContentsBy(int, int) {
    scroll_ = layout::SectorsForUnits(horizontalScrollBar()->value(), zoom_);
    viewport()->update();
}

void CDiscView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A resize recomputes the zoom in fit mode and the scroll range otherwise.
    Recompute();
}

// Both positions are converted at the current zoom and subtracted, so the viewport's left edge is
// at scroll_ sectors.
int CDiscView::XForSector(int64_t sector) const {
    return static_cast<int>(layout::UnitsForSectors(sector, zoom_) - layout::UnitsForSectors(scroll_, zoom_));
}

// The inverse of XForSector: pixel x is scroll_ plus x's worth of sectors at the current zoom.
int64_t CDiscView::SectorAt(int x) const { return layout::SectorsForUnits(x, zoom_) + scroll_; }

// Each band begins with a header strip of kHeaderHeight pixels; the rectangle returned is the part
// below it, where boxes are drawn and clicks are tested.
QRect CDiscView::BandRect(DiscSelection band) const {
    const int w = viewport()->width();
    switch (band) {
        case DiscSelection::kSource: return {0, kHeaderHeight, w, kSourceBand - kHeaderHeight};
        case DiscSelection::kTrack: return {0, kSourceBand + kHeaderHeight, w, kTrackBand - kHeaderHeight};
        case DiscSelection::kIndex: return {0, kSourceBand + kTrackBand + kHeaderHeight, w, kIndexBand - kHeaderHeight};
        default: return {};
    }
}

void CDiscView::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QPalette pal = palette();
    const int w = viewport()->width();
    const struct {
        const char* title;
        int top;
    } headers[] = {{"Source", 0}, {"Track (Start  Length)", kSourceBand}, {"Index (Start  Length)", kSourceBand + kTrackBand}};
    for (const auto& h : headers) {
        p.fillRect(QRect(0, h.top, w, kHeaderHeight), pal.color(QPalette::Button));
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(QRect(6, h.top, w - 6, kHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft, h.title);
    }
    const auto box = [&](const QRect& band, int64_t start, int64_t length, const QString& label, bool selected,
                         const QColor& fill) {
        // The box is inset 6 pixels top and bottom and at least 1 pixel wide, so a very short item
        // at a low zoom still shows.
        QRect r(XForSector(start), band.top() + 6, std::max(1, XForSector(start + length) - XForSector(start)),
                band.height() - 12);
        p.fillRect(r, selected ? pal.color(QPalette::Highlight) : fill);
        p.setPen(pal.color(QPalette::Dark));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
        p.drawText(r.adjusted(4, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label);
    };
    const auto& sources = doc_.Sources();
    // Each source is drawn from its start in the document; it is highlighted only when the
    // selection is that source.
    for (size_t s = 0; s < sources.size(); ++s)
        box(BandRect(DiscSelection::kSource), doc_.SourceStart(s), sources[s].length,
            SourceName(sources[s]), selection_ == DiscSelection::kSource && source_ == s,
            QColor(214, 228, 246));
    const auto& tracks = doc_.DiscTracks();
    for (size_t t = 0; t < tracks.size(); ++t) {
        const int64_t start = doc_.DiscTrackStart(t);
        box(BandRect(DiscSelection::kTrack), start, tracks[t].length,
            QString("#%1   %2  %3").arg(t + 1).arg(TimeText(start), TimeText(tracks[t].length)),
            selection_ == DiscSelection::kTrack && track_ == t, QColor(222, 240, 222));
        // Index boxes are drawn in the index band under their track, offset from the track's
        // start; their labels count from 0.
        for (size_t i = 0; i < tracks[t].IndexCount(); ++i) {
            const int64_t indexStart = start + tracks[t].GetIndexStart(i);
            // With relative_ the index start is shown from its track's start rather than from the
            // start of the disc.
            box(BandRect(DiscSelection::kIndex), indexStart, tracks[t].GetIndexLength(i),
                QString("#%1   %2  %3")
                    .arg(i)
                    .arg(TimeText(relative_ ? tracks[t].GetIndexStart(i) : indexStart),
                         TimeText(tracks[t].GetIndexLength(i))),
                selection_ == DiscSelection::kIndex && track_ == t && index_ == static_cast<int>(i),
                QColor(246, 236, 214));
        }
    }
}

void CDiscView::ClearSelection() {
    // index_ goes back to -1; source_ and track_ keep their values, but they count only together
    // with a matching selection kind.
    selection_ = DiscSelection::kNone;
    index_ = -1;
    viewport()->update();
}

void CDiscView::SelectAt(const QPoint& point) {
    // A click in the source band selects the source under it; in the track or index band it
    // selects the track, with the index set to the last one starting at or before the click.
    const int64_t sector = SectorAt(point.x());
    DiscSelection kind = DiscSelection::kNone;
    size_t source = 0, track = 0;
    int index = -1;
    if (BandRect(DiscSelection::kSource).contains(point)) {
        if (const auto s = doc_.SourceAtPosition(sector)) {
            kind = DiscSelection::kSource;
            source = *s;
        }
    } else if (BandRect(DiscSelection::kTrack).contains(point) || BandRect(DiscSelection::kIndex).contains(point)) {
        if (const auto t = doc_.DiscTrackAtPosition(sector)) {
            track = *t;
            const layout::CDiscTrack& disc = doc_.DiscTracks()[*t];
            const int64_t within = sector - doc_.DiscTrackStart(*t);
            for (size_t i = 0; i < disc.IndexCount(); ++i)
                if (disc.GetIndexStart(i) <= within) index = static_cast<int>(i);
            // Both bands resolve the same track and index; only the selection kind differs.
            kind = BandRect(DiscSelection::kTrack).contains(point) ? DiscSelection::kTrack : DiscSelection::kIndex;
        }
    }
    // The view repaints only when something changed; a click where no item lies clears the
    // selection to kNone.
    if (kind != selection_ || source != source_ || track != track_ || index != index_) {
        selection_ = kind;
        source_ = source;
        track_ = track;
        index_ = index;
        viewport()->repaint();
    }
}

int64_t CDiscView::MarkSector(const Mark& mark) const {
    const int64_t start = doc_.DiscTrackStart(mark.track);
    // A track mark sits at its track's start, an index mark at the track's start plus the index's
    // offset.
    return mark.index ? start + doc_.DiscTracks()[mark.track].GetIndexStart(mark.number) : start;
}

// Gives the first mark within kMarkGrab pixels of the point, searching tracks in order; the first
// track's start and each index 0 are skipped, since they cannot move.
std::optional<CDiscView::Mark> CDiscView::MarkAt(const QPoint& point) const {
    const bool inTrack = BandRect(DiscSelection::kTrack).contains(point);
    const bool inIndex = BandRect(DiscSelection::kIndex).contains(point);
    if (!inTrack && !inIndex) return std::nullopt;
    const auto& tracks = doc_.DiscTracks();
    for (size_t t = 0; t < tracks.size(); ++t) {
        if (inTrack && t > 0 && std::abs(point.x() - XForSector(doc_.DiscTrackStart(t))) <= kMarkGrab)
            return Mark{false, t, 0};
        if (inIndex)
            for (size_t i = 1; i < tracks[t].IndexCount(); ++i) {
                const Mark m{true, t, i};
                if (std::abs(point.x() - XForSector(MarkSector(m))) <= kMarkGrab) return m;
            }
    }
    return std::nullopt;
}

// The document decides whether the move is allowed; the view recomputes either way.
bool CDiscView::MoveMark(const Mark& mark, int64_t sector) {
    const bool moved = mark.index ? doc_.MoveIndexMark(mark.track, mark.number, sector)
                                  : doc_.MoveTrackMark(mark.track, sector);
    Recompute();
    return moved;
}

void CDiscView::mousePressEvent(QMouseEvent* event) {
    setFocus();
    const QPoint at = event->position().toPoint();
    // A left press on a mark starts dragging it and leaves the selection alone; any other press
    // selects.
    if (event->button() == Qt::LeftButton) {
        if (const auto mark = MarkAt(at)) {
            dragging_ = mark;
            drag_sector_ = MarkSector(*mark);
            return;
        }
    }
    SelectAt(at);
}

void CDiscView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // While dragging, only the target sector is tracked, clamped at 0; nothing moves until
    // release.
    if (dragging_) {
        drag_sector_ = std::max<int64_t>(0, SectorAt(at.x()));
        return;
    }
    // Without a drag, the cursor becomes a split cursor over a movable mark.
    viewport()->setCursor(MarkAt(at) ? Qt::SplitHCursor : Qt::ArrowCursor);
}

void CDiscView::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const Mark mark = *dragging_;
    dragging_.reset();
    drag_sector_ = std::max<int64_t>(0, SectorAt(event->position().toPoint().x()));
    // Releasing at the mark's own sector does nothing; otherwise the mark moves to the release
    // sector.
    if (drag_sector_ != MarkSector(mark)) MoveMark(mark, drag_sector_);
}

void CDiscView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) return DeleteSelection();
    // Left and Right move the selected track's or index's start mark by a frame (a second
    // with Shift); index 0 and the first track have no movable start mark.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        std::optional<Mark> mark;
        if (selection_ == DiscSelection::kTrack && track_ > 0) mark = Mark{false, track_, 0};
        if (selection_ == DiscSelection::kIndex && index_ >= 1) mark = Mark{true, track_, static_cast<size_t>(index_)};
        if (mark) {
            // A frame is one sector; Shift steps by kSectorsPerSecond.
            const int64_t step = (event->modifiers() & Qt::ShiftModifier) ? layout::kSectorsPerSecond : 1;
            MoveMark(*mark, MarkSector(*mark) + (event->key() == Qt::Key_Left ? -step : step));
            return;
        }
    }
    // Other keys, and arrows with no movable mark selected, go to the base class.
    QAbstractScrollArea::keyPressEvent(event);
}

bool CDiscView::viewportEvent(QEvent* event) {
    // Tooltips name the track, or in the index band the index, under the pointer; outside these
    // bands any tip is hidden.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPoint at = help->pos();
        const int64_t sector = SectorAt(at.x());
        if (const auto t = doc_.DiscTrackAtPosition(sector);
            t && (BandRect(DiscSelection::kTrack).contains(at) || BandRect(DiscSelection::kIndex).contains(at))) {
            const layout::CDiscTrack& disc = doc_.DiscTracks()[*t];
            const int64_t start = doc_.DiscTrackStart(*t);
            QString tip = QString("Track %1, start %2,  length %3").arg(*t + 1).arg(TimeText(start), TimeText(disc.length));
            if (BandRect(DiscSelection::kIndex).contains(at)) {
                size_t index = 0;
                for (size_t i = 0; i < disc.IndexCount(); ++i)
                    if (start + disc.GetIndexStart(i) <= sector) index = i;
                tip = QString("Index %1, start %2,  length %3")
                          .arg(index)
                          .arg(TimeText(relative_ ? disc.GetIndexStart(index) : start + disc.GetIndexStart(index)),
                               TimeText(disc.GetIndexLength(index)));
            }
            QToolTip::showText(help->globalPos(), tip, viewport());
        } else {
            QToolTip::hideText();
        }
        // Every tooltip event is consumed here, so the base class shows no tip of its own.
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CDiscView::AddTrackMark() {
    bool changed = false;
    // A track or index selection splits that track and a source selection splits at that source;
    // nothing is redrawn when the document refuses.
    if (selection_ == DiscSelection::kTrack || selection_ == DiscSelection::kIndex) changed = doc_.SplitTrack(track_);
    else if (selection_ == DiscSelection::kSource) changed = doc_.SplitTrackAtSource(source_);
    if (changed) Recompute();
}

void CDiscView::AddIndexMark() {
    bool changed = false;
    // A selected index is split and a selected track gets a new index; any other selection does
    // nothing.
    if (selection_ == DiscSelection::kIndex && index_ >= 0) changed = doc_.SplitIndex(track_, static_cast<size_t>(index_));
    else if (selection_ == DiscSelection::kTrack) changed = doc_.AddIndex(track_);
    if (changed) Recompute();
}

void CDiscView::DeleteSelection() {
    switch (selection_) {
        // A source is removed, a track merged, an index merged into the one before it.
        case DiscSelection::kSource: doc_.RemoveSource(source_); break;
        case DiscSelection::kTrack: doc_.MergeTrack(track_); break;
        case DiscSelection::kIndex:
            // Only index 2 and above are merged here; the change goes through DiscTrackAt, so the
            // modified flag is set by hand.
            if (index_ < 2 || !doc_.DiscTrackAt(track_).MergeIndexIntoPrevious(static_cast<size_t>(index_))) return;
            doc_.SetModified(true);
            break;
        default: return;
    }
    ClearSelection();
    Recompute();
    // The window's Refresh also rebuilds the track view, so both views agree.
    if (CTrackLayoutWindow* window = WindowOf(this)) window->Refresh();
}

// The disc view takes only files; it does not take rows dragged from the track view.
void CDiscView::dragEnterEvent(QDragEnterEvent* event) { AcceptFiles(event); }

void CDiscView::dragMoveEvent(QDragMoveEvent* event) { AcceptFiles(event); }

void CDiscView::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) return event->ignore();
    event->acceptProposedAction();
    if (CTrackLayoutWindow* window = WindowOf(this)) window->AddFiles(LocalFiles(*event->mimeData()));
}

// ---- dialogs -------------------------------------------------------------------------------

CZoomDialog::CZoomDialog(bool fit, double zoom, QWidget* parent) : QDialog(parent), magnification_(new QComboBox) {
    setWindowTitle("Zoom To");
    magnification_->setEditable(true);
    // "Fit To Window" and fixed percentages are offered; the box is editable so other numbers can
    // be typed.
    magnification_->addItems({"Fit To Window", "10", "50", "75", "100", "150", "200", "400", "600", "800", "1000", "5000"});
    // A zoom that is not fit is shown truncated to a whole percent.
    magnification_->setCurrentText(fit ? QString("Fit To Window") : QString::asprintf("%d", static_cast<int>(zoom)));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Magnification:"));
    row->addWidget(magnification_, 1);
    row->addWidget(new QLabel("%"));
    auto* main = new QVBoxLayout(this);
    main->addWidget(new QLabel("Specify the desired zoom magnification factor:"));
    main->addLayout(row);
    main->addWidget(OkCancelButtons(this));
}

void CZoomDialog::accept() {
    const QString text = magnification_->currentText().trimmed();
    if (text == "Fit To Window") {
        fit_ = true;
        return QDialog::accept();
    }
    // Any text other than the fit entry is parsed as a number; a value ParseZoom rejects shows the
    // 10 to 5000 range message and keeps the dialog open.
    const auto zoom = layout::ParseZoom(text.toStdString());
    if (!zoom) {
        QMessageBox::warning(this, "Zoom To",
                             QString::fromStdString(layout::FormatText(layout::kZoomRangeMessage, 10, 5000)));
        return;
    }
    fit_ = false;
    zoom_ = *zoom;
    QDialog::accept();
}

CTrackPropertiesDialog::CTrackPropertiesDialog(layout::CCDRDoc& doc, size_t track, QWidget* parent)
    : QDialog(parent), doc_(doc), tracks_(new QTreeWidget), indices_(new QTreeWidget), isrc_(new QLineEdit),
      four_(new QCheckBox("&Audio stored as four-channels?")), emphasis_(new QCheckBox("&Pre-Emphasis set for audio track?")) {
    setWindowTitle("Track and Index Properties");
    // tracks_ lists every disc track; indices_ lists the indices of the track shown below.
    tracks_->setHeaderLabels({"Track", "Type", "Start", "Length", "ISRC", "4-Channel", "Pre-Emphasis"});
    tracks_->setRootIsDecorated(false);
    indices_->setHeaderLabels({"Index", "Start", "Length"});
    indices_->setRootIsDecorated(false);
    // An ISRC is at most 12 characters.
    isrc_->setMaxLength(12);
    auto* trackBox = new QGroupBox;
    auto* trackForm = new QFormLayout(trackBox);
    trackForm->addRow(four_);
    trackForm->addRow(emphasis_);
    trackForm->addRow("ISRC number:", isrc_);
    auto* indexBox = new QGroupBox;
    auto* indexLayout = new QVBoxLayout(indexBox);
    indexLayout->addWidget(indices_);
    auto* lower = new QHBoxLayout;
    lower->addWidget(trackBox, 1);
    lower->addWidget(indexBox, 1);
    auto* main = new QVBoxLayout(this);
    main->addWidget(tracks_, 1);
    main->addLayout(lower, 1);
    main->addWidget(OkCancelButtons(this));
    // A start moves the item's own mark, a length the next one (the range message when the
    // layout refuses it).
    tracks_->setItemDelegate(new CNoEditDelegate(this));
    // These default delegates block editing; the column delegates below allow it where a mark can
    // move.
    indices_->setItemDelegate(new CNoEditDelegate(this));
    tracks_->setItemDelegateForColumn(2, new CMsfDelegate([this](int row, int, int32_t sectors) { MoveTrackCell(row, sectors, true); }, this));
    tracks_->setItemDelegateForColumn(3, new CMsfDelegate([this](int row, int, int32_t sectors) { MoveTrackCell(row, sectors, false); }, this));
    indices_->setItemDelegateForColumn(1, new CMsfDelegate([this](int row, int, int32_t sectors) { MoveIndexCell(row, sectors, true); }, this));
    indices_->setItemDelegateForColumn(2, new CMsfDelegate([this](int row, int, int32_t sectors) { MoveIndexCell(row, sectors, false); }, this));
    // FillTracks fills the list and selects the current row; ShowTrack is given the requested
    // track clamped to the last one, or 0 when there are none.
    FillTracks();
    ShowTrack(std::min(track, doc.DiscTracks().empty() ? 0 : doc.DiscTracks().size() - 1));
    connect(tracks_, &QTreeWidget::currentItemChanged, this, [this, trackBox, indexBox](QTreeWidgetItem* item) {
        // filling_ is set while the dialog itself changes the current item, so only the user's
        // choices reach the rest of this handler.
        if (filling_ || item == nullptr) return;
        const size_t wanted = static_cast<size_t>(tracks_->indexOfTopLevelItem(item));
        if (wanted == shown_) return;
        // When the shown track's edits cannot be stored, such as an ISRC SetIsrc refuses, the
        // selection goes back to the shown track and nothing else changes.
        if (!StoreTrack()) {
            filling_ = true;
            tracks_->setCurrentItem(tracks_->topLevelItem(static_cast<int>(shown_)));
            filling_ = false;
            return;
        }
        // The list is refilled after storing, since the stored edits change columns such as ISRC
        // and the flags.
        FillTracks();
        ShowTrack(wanted);
        trackBox->setTitle(QString("Properties for Track %1").arg(shown_ + 1));
        indexBox->setTitle(QString("Indices for Track %1").arg(shown_ + 1));
    });
    trackBox->setTitle(QString("Properties for Track %1").arg(shown_ + 1));
    indexBox->setTitle(QString("Indices for Track %1").arg(shown_ + 1));
    resize(740, 460);
}

void CTrackPropertiesDialog::MoveTrackCell(int row, int32_t sectors, bool start) {
    const auto track = static_cast<size_t>(row);
    // A start is the track's sector on the disc; a length moves the next track's mark to this
    // track's start plus the length, so start 9000 and length 4500 put the next track at 13500.
    if (start) doc_.MoveTrackMark(track, sectors);
    else doc_.MoveTrackMark(track + 1, doc_.DiscTrackStart(track) + sectors);
    // Both lists are refilled whether or not the document took the move, so a refused value
    // springs back.
    FillTracks();
    ShowTrack(shown_);
}

void CTrackPropertiesDialog::MoveIndexCell(int row, int32_t sectors, bool start) {
    // Nothing happens when no track is shown.
    if (shown_ >= doc_.DiscTracks().size()) return;
    const auto index = static_cast<size_t>(row);
    const int64_t trackStart = doc_.DiscTrackStart(shown_);
    // Index starts are shown relative to the track, so its start is added; a length moves the next
    // index to this index's start plus the length.
    if (start) doc_.MoveIndexMark(shown_, index, trackStart + sectors);
    else doc_.MoveIndexMark(shown_, index + 1, trackStart + doc_.DiscTracks()[shown_].GetIndexStart(index) + sectors);
    FillTracks();
    ShowTrack(shown_);
}

void CTrackPropertiesDialog::FillTracks() {
    // filling_ keeps the currentItemChanged handler out while clearing and refilling move the
    // current item.
    filling_ = true;
    tracks_->clear();
    const auto& tracks = doc_.DiscTracks();
    for (size_t t = 0; t < tracks.size(); ++t) {
        const auto& d = tracks[t];
        // The type shown is that of the source at the same position, or of the last source when
        // there are more tracks than sources; 0 when there are no sources.
        const int32_t mode = doc_.Sources().empty() ? 0 : doc_.Sources()[std::min<size_t>(t, doc_.Sources().size() - 1)].mode;
        auto* item = new QTreeWidgetItem(tracks_, {QString::number(t + 1), TypeName(mode), QString(), QString(),
                                                   QString::fromStdString(d.isrc),
                                                   (d.flags & layout::CDiscTrack::kFlagFourChannels) ? "Yes" : "No",
                                                   (d.flags & layout::CDiscTrack::kFlagPreEmphasis) ? "Yes" : "No"});
        // The first track's start and the last track's end are not marks.
        SetTimeCell(item, 2, doc_.DiscTrackStart(t), t > 0);
        SetTimeCell(item, 3, d.length, t + 1 < tracks.size());
    }
    // The current row goes back to shown_, clamped to the last track.
    if (!tracks.empty()) tracks_->setCurrentItem(tracks_->topLevelItem(static_cast<int>(std::min(shown_, tracks.size() - 1))));
    filling_ = false;
}

void CTrackPropertiesDialog::ShowTrack(size_t track) {
    // shown_ is set even for a track out of range, which leaves the index list empty.
    shown_ = track;
    indices_->clear();
    if (track >= doc_.DiscTracks().size()) return;
    const layout::CDiscTrack& d = doc_.DiscTracks()[track];
    for (size_t i = 0; i < d.IndexCount(); ++i) {
        auto* item = new QTreeWidgetItem(indices_, {QString::number(i)});
        // Index 0 starts with its track; the last index ends with it.
        SetTimeCell(item, 1, d.GetIndexStart(i), i > 0);
        SetTimeCell(item, 2, d.GetIndexLength(i), i + 1 < d.IndexCount());
    }
    isrc_->setText(QString::fromStdString(d.isrc));
    four_->setChecked(d.flags & layout::CDiscTrack::kFlagFourChannels);
    emphasis_->setChecked(d.flags & layout::CDiscTrack::kFlagPreEmphasis);
    // filling_ keeps this change of the current item from reaching the handler.
    filling_ = true;
    tracks_->setCurrentItem(tracks_->topLevelItem(static_cast<int>(track)));
    filling_ = false;
}

bool CTrackPropertiesDialog::StoreTrack() {
    // With no track shown there is nothing to store.
    if (shown_ >= doc_.DiscTracks().size()) return true;
    // SetIsrc may refuse the text; then no flag is stored and false tells the caller to stay on
    // this track.
    if (!doc_.SetIsrc(shown_, isrc_->text().toStdString())) return false;
    layout::CDiscTrack& d = doc_.DiscTrackAt(shown_);
    const uint32_t before = d.flags;
    d.flags = four_->isChecked() ? d.flags | layout::CDiscTrack::kFlagFourChannels
                                 : d.flags & ~layout::CDiscTrack::kFlagFourChannels;
    d.flags = emphasis_->isChecked() ? d.flags | layout::CDiscTrack::kFlagPreEmphasis
                                     : d.flags & ~layout::CDiscTrack::kFlagPreEmphasis;
    // The layout counts as modified only when a flag actually changed.
    if (d.flags != before) doc_.SetModified(true);
    return true;
}

void CTrackPropertiesDialog::accept() {
    // Ok closes only once the shown track's edits are stored.
    if (StoreTrack()) QDialog::accept();
}

// ---- window --------------------------------------------------------------------------------

CTrackLayoutWindow::CTrackLayoutWindow(CCDRApp& app, layout::LayoutKind kind, layout::WriteMode mode, QWidget* parent)
    : QWidget(parent), app_(app), doc_(std::make_unique<layout::CCDRDoc>(kind, mode)),
      prompts_(std::make_unique<CMessageBoxPrompts>(this)), options_(engine::COptionRecord::New(app.Clock())),
      menus_(new QMenuBar(this)), stack_(new QStackedWidget), track_view_(new CTrackView(*doc_)),
      disc_view_(new CDiscView(*doc_)),
      playback_(new CPlaybackController(this, [&app](const QString& text) {
          // Status text goes to the main frame only when there is one; app is captured by
          // reference, so it has to outlive the controller.
          if (app.MainFrame() != nullptr) app.MainFrame()->SetStatusText(text);
      })) {
    setWindowTitle(kind == layout::kLayoutAudioCD ? "Audio CD Layout" : "Advanced CD Layout");
    // The document gets a plain pointer to the prompts that the window owns.
    doc_->SetPrompts(prompts_.get());
    doc_->SetAudioProber(layout::AudioFileProber());
    // A new layout writes as the command line's new layouts do: the recorder's fastest speed,
    // one copy, the disc closed.
    options_.writeSpeedChoice = 0;
    options_.copies = 1;
    options_.finalizeType = 2;
    // discFormat is 1 for disc-at-once and 0 for track-at-once; SwitchMode keeps it in step with
    // the layout.
    options_.discFormat = mode == layout::kDiscAtOnce ? 1 : 0;
    // The stack holds both views; Refresh picks the one shown.
    stack_->addWidget(track_view_);
    stack_->addWidget(disc_view_);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(2, 0, 2, 2);
    main->setMenuBar(menus_);
    main->addWidget(stack_);
    CreateMenus();
    Refresh();
}

CTrackLayoutWindow::~CTrackLayoutWindow() = default;

void CTrackLayoutWindow::CreateMenus() {
    const bool advanced = doc_->Kind() == layout::kLayoutAdvancedCD;
    QMenu* file = menus_->addMenu("&File");
    file->addAction("Save Project &As...", this, [this] {
        // A cancelled dialog gives an empty path, and nothing is saved.
        const QString path = QFileDialog::getSaveFileName(this, "Save Project As", QString(), "Vantrel Projects (*.vtp *.VTP)");
        if (!path.isEmpty()) SaveProject(path);
    });
    QMenu* edit = menus_->addMenu("&Edit");
    QAction* cut = edit->addAction("Cu&t\tCtrl+X", this, &CTrackLayoutWindow::Cut);
    QAction* copy = edit->addAction("&Copy\tCtrl+C", this, &CTrackLayoutWindow::Copy);
    QAction* paste = edit->addAction("&Paste\tCtrl+V", this, &CTrackLayoutWindow::Paste);
    for (auto [action, key] : {std::pair{cut, QKeySequence::Cut}, {copy, QKeySequence::Copy}, {paste, QKeySequence::Paste}}) {
        action->setShortcut(key);
        // The shortcut context covers the window and its children, and each action is added to the
        // window, so the keys work while the menu is closed.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    connect(edit, &QMenu::aboutToShow, this, [this, cut, copy, paste] {
        // The enabled states are worked out only when the menu opens: paste needs track objects on
        // the clipboard and a count below kMaximumTracks, counting disc tracks in disc-at-once and
        // sources otherwise.
        const bool dao = doc_->Mode() == layout::kDiscAtOnce;
        const bool selected = !CopySelection().empty();
        // Cut belongs to the track view; the disc view copies one source at a time.
        cut->setEnabled(!dao && selected);
        copy->setEnabled(selected);
        const size_t count = dao ? doc_->DiscTracks().size() : doc_->Sources().size();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        paste->setEnabled(count < static_cast<size_t>(layout::kMaximumTracks) && data != nullptr &&
                          data->hasFormat(layout::kTrackObjectFormat));
    });
    // The shortcuts stay live once the menu has closed: each command checks for itself.
    connect(edit, &QMenu::aboutToHide, this, [cut, copy, paste] {
        for (QAction* action : {cut, copy, paste}) action->setEnabled(true);
    });
    QMenu* tracks = menus_->addMenu("&Tracks");
    tracks->addAction("Add &Audio Files...", this, [this] { AddFilesWithDialog(false); });
    // Data files and SCSI images are offered only in advanced layouts.
    if (advanced) tracks->addAction("Add Data &Files...", this, [this] { AddFilesWithDialog(true); });
    tracks->addAction("Add &Blank Space...", this, &CTrackLayoutWindow::AddBlankSpace);
    if (advanced) tracks->addAction("Add SCSI &Image...", this, &CTrackLayoutWindow::AddScsiImage);
    QAction* remove = tracks->addAction("&Delete\tDel", this, &CTrackLayoutWindow::DeleteSelection);
    remove->setShortcut(QKeySequence(Qt::Key_Delete));
    remove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(remove);
    tracks->addAction("&Clear", this, &CTrackLayoutWindow::RemoveAll);
    tracks->addSeparator();
    tracks->addAction("Move &Up", this, [this] { MoveSelected(true); });
    tracks->addAction("Move Do&wn", this, [this] { MoveSelected(false); });
    tracks->addSeparator();
    tracks->addAction("P&lay", this, [this] {
        // When paused, Play resumes; otherwise it plays the one selected source: in disc-at-once
        // the disc view's source, in track-at-once only when exactly one row is selected.
        if (playback_->GetState() == CPlaybackController::kPaused) return playback_->Resume();
        const std::vector<size_t> rows = doc_->Mode() == layout::kDiscAtOnce
                                             ? std::vector<size_t>{disc_view_->SelectedSource()}
                                             : track_view_->SelectedSources();
        if (rows.size() == 1) PlaySource(rows.front());
    });
    QAction* stop = tracks->addAction("&Stop", playback_, &CPlaybackController::Stop);
    QAction* pause = tracks->addAction("Paus&e", playback_, [this] {
        if (playback_->GetState() == CPlaybackController::kPaused) playback_->Resume();
        else playback_->Pause();
    });
    // The controller gets the Stop and Pause actions so that it can manage their states.
    playback_->SetActions(stop, pause);
    tracks->addSeparator();
    tracks->addAction("P&roperties...", this, &CTrackLayoutWindow::ShowProperties);
    QMenu* view = menus_->addMenu("&View");
    view->addAction("Zoom &In", this, [this] { disc_view_->ZoomIn(); });
    view->addAction("Zoom &Out", this, [this] { disc_view_->ZoomOut(); });
    view->addAction("&Fit To Window", this, [this] { disc_view_->SetFit(); });
    view->addAction("&Zoom To...", this, &CTrackLayoutWindow::ShowZoomDialog);
    QAction* relative = view->addAction("Relati&ve Index Times");
    relative->setCheckable(true);
    relative->setChecked(true);
    connect(relative, &QAction::toggled, this, [this](bool on) { disc_view_->SetRelativeIndexTimes(on); });
    view->addSeparator();
    view->addAction("&Track-At-Once", this, [this] { SwitchMode(layout::kTrackAtOnce); });
    view->addAction("&Disc-At-Once", this, [this] { SwitchMode(layout::kDiscAtOnce); });
    QMenu* marks = menus_->addMenu("&Marks");
    marks->addAction("Add Track &Mark", this, [this] {
        // Mark actions are followed by Refresh, so the track view matches the changed layout.
        disc_view_->AddTrackMark();
        Refresh();
    });
    marks->addAction("Add &Index Mark", this, [this] {
        disc_view_->AddIndexMark();
        Refresh();
    });
    QMenu* tools = menus_->addMenu("T&ools");
    tools->addAction("&Write this CD...\tCtrl+W", this, &CTrackLayoutWindow::WriteThisCd);
}

void CTrackLayoutWindow::DeleteSelection() {
    // In disc-at-once the disc view deletes its own selection.
    if (doc_->Mode() == layout::kDiscAtOnce) return disc_view_->DeleteSelection();
    std::vector<size_t> rows = track_view_->SelectedSources();
    // Removing from the highest row down keeps the remaining row numbers valid: rows 1 and 3
    // remove 3, then 1.
    std::sort(rows.rbegin(), rows.rend());
    for (size_t row : rows) doc_->RemoveSource(row);
    Refresh();
}

std::vector<size_t> CTrackLayoutWindow::CopySelection() const {
    // In disc-at-once only a selected source can be copied, one at a time.
    if (doc_->Mode() != layout::kDiscAtOnce) return track_view_->SelectedSources();
    if (disc_view_->Selection() != DiscSelection::kSource) return {};
    return {disc_view_->SelectedSource()};
}

void CTrackLayoutWindow::Copy() {
    const std::vector<size_t> rows = CopySelection();
    if (rows.empty()) return;
    std::vector<layout::CTrack> sources;
    for (size_t row : rows) sources.push_back(doc_->Sources()[row]);
    // The clipboard gets copies of the sources.
    QApplication::clipboard()->setMimeData(TrackObjectData(sources));
}

void CTrackLayoutWindow::Cut() {
    // Cut works only in track-at-once, and the copy is made before the rows are removed.
    if (doc_->Mode() == layout::kDiscAtOnce || CopySelection().empty()) return;
    Copy();
    DeleteSelection();
}

void CTrackLayoutWindow::Paste() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    const auto records = data ? TrackObjects(*data) : std::nullopt;
    if (!records) return;
    // Each pasted source gets its disc track, as every other way of adding one does, so the
    // sources and the disc tracks keep agreeing in both modes; the first refusal (size, room,
    // 99 tracks) stops the rest.
    for (layout::CTrack source : *records)
        if (!doc_->AddSourceWithTrack(std::move(source))) break;
    // The disc selection is dropped, since its stored positions may no longer match the layout.
    disc_view_->ClearSelection();
    Refresh();
}

void CTrackLayoutWindow::MoveRecordsBefore(const std::vector<layout::CTrack>& records, size_t before) {
    // A record names its source by the list position the source had when the drag began.
    std::vector<size_t> moved;
    // Each record is matched with every source having the same list position; records with no
    // match add nothing.
    for (const layout::CTrack& record : records)
        for (size_t row = 0; row < doc_->Sources().size(); ++row)
            if (doc_->Sources()[row].list_position == record.list_position) moved.push_back(row);
    std::vector<size_t> places;
    // places receives the new rows; a refused move changes nothing and keeps the old selection.
    if (!doc_->MoveSourcesBefore(moved, before, &places)) return;
    Refresh();
    // The moved rows stay selected.
    track_view_->clearSelection();
    for (size_t row : places) track_view_->topLevelItem(static_cast<int>(row))->setSelected(true);
}

void CTrackLayoutWindow::ShowProperties() {
    // In disc-at-once a selected source opens its sheet, and any other selection opens the track
    // and index dialog.
    if (doc_->Mode() == layout::kDiscAtOnce) {
        if (disc_view_->Selection() == DiscSelection::kSource) return ShowSourceProperties(disc_view_->SelectedSource());
        return ShowTrackProperties();
    }
    const std::vector<size_t> rows = track_view_->SelectedSources();
    // In track-at-once exactly one selected row is needed.
    if (rows.size() == 1) ShowSourceProperties(rows.front());
}

void CTrackLayoutWindow::ShowSourceProperties(size_t source) {
    if (source >= doc_->Sources().size()) return;
    const bool dao = doc_->Mode() == layout::kDiscAtOnce;
    const layout::CTrack& track = doc_->Sources()[source];
    // Only a data file of type Audio needs the recorder's byte order.
    int order = 0;
    if (track.type == layout::kSourceDataFile && track.mode == 0) {
        const devices::CSCSIAddress cdr = app_.Selection(kRoleCdr);
        // The CD-R selection is used when set, otherwise the CD-RW one.
        order = RecorderAudioByteOrder(cdr.IsSelected() ? cdr : app_.Selection(kRoleCdrw), dao);
    }
    CSourcePropertiesSheet sheet(track, static_cast<int>(source + 1), dao, order, this);
    sheet.exec();
}

void CTrackLayoutWindow::Refresh() {
    // Disc-at-once shows the disc view and track-at-once the track view, but both are rebuilt
    // every time.
    stack_->setCurrentWidget(doc_->Mode() == layout::kDiscAtOnce ? static_cast<QWidget*>(disc_view_) : track_view_);
    track_view_->Rebuild();
    disc_view_->Recompute();
}

void CTrackLayoutWindow::AddFiles(const QStringList& paths) {
    QStringList sorted = paths;
    // The order ignores case, so "b.wav" and "A.wav" are added as A, then b.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    std::vector<std::string> files;
    for (const QString& p : sorted) files.push_back(p.toStdString());
    doc_->DropFiles(files);
    Refresh();
}

void CTrackLayoutWindow::AddFilesWithDialog(bool data) {
    engine::CAppSettings& settings = app_.Settings();
    std::string folder;
    // The audio-files folder is used for audio and data files alike.
    settings.GetRememberedFolder(engine::kFolderAudioFiles, folder);
    CAddTrackFilesDialog dialog(data && doc_->Kind() == layout::kLayoutAdvancedCD, QString::fromStdString(folder), this);
    if (dialog.exec() != QDialog::Accepted) return;
    QStringList paths = dialog.selectedFiles();
    if (paths.isEmpty()) return;
    // The first selected path is remembered for the next dialog.
    settings.SetRememberedFolder(engine::kFolderAudioFiles, paths.front().toStdString());
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    // Files are added as data only from an advanced layout's data command; otherwise they are
    // audio files of type 0.
    const bool asData = data && doc_->Kind() == layout::kLayoutAdvancedCD;
    const int type = dialog.TrackType()->currentIndex();
    for (const QString& path : paths) {
        const bool added = asData ? doc_->AddAudioFile(path.toStdString(), layout::kSourceDataFile, type, 0)
                                  : doc_->AddAudioFile(path.toStdString(), layout::kSourceAudioFile, 0, 0);
        // The first refused file stops the rest; the files already added stay.
        if (!added) break;
    }
    Refresh();
}

void CTrackLayoutWindow::AddScsiImage() {
    std::vector<devices::CDeviceRecord> hardDrives;
    // The hard disk units are scanned before the dialog opens.
    devices::CreateScanner(devices::ScannerKind::kHardDisk)->Scan(hardDrives);
    CScsiImageDialog dialog(std::move(hardDrives), this);
    if (dialog.exec() != QDialog::Accepted) return;
    layout::CTrack source = layout::CTrack::Blank(dialog.TrackType()->currentIndex(), dialog.Length()->Sectors());
    source.type = layout::kSourceScsiImage;
    source.name = "SCSI Image";
    // The address is kept only when the source was added; the window holds a single hard drive
    // address, so a later image replaces it.
    if (doc_->AddSourceWithTrack(std::move(source))) hard_drive_ = dialog.HardDriveAddress();
    Refresh();
}

void CTrackLayoutWindow::AddBlankSpace() {
    CBlankSpaceDialog dialog(doc_->Kind() == layout::kLayoutAdvancedCD, this);
    if (dialog.exec() != QDialog::Accepted) return;
    doc_->AddSourceWithTrack(layout::CTrack::Blank(dialog.TrackType()->currentIndex(), dialog.Sectors()));
    Refresh();
}

void CTrackLayoutWindow::ShowZoomDialog() {
    CZoomDialog dialog(disc_view_->FitToWindow(), disc_view_->Zoom(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    if (dialog.Fit()) disc_view_->SetFit();
    else disc_view_->SetZoom(dialog.Zoom());
}

void CTrackLayoutWindow::ShowTrackProperties() {
    if (doc_->DiscTracks().empty()) return;
    // The dialog edits the document directly, so Refresh follows even a cancel: cell edits are
    // applied as soon as they are made.
    CTrackPropertiesDialog dialog(*doc_, disc_view_->SelectedTrack(), this);
    dialog.exec();
    Refresh();
}

void CTrackLayoutWindow::RemoveAll() {
    QMessageBox box(QMessageBox::Critical, "Vantrel",
                    doc_->Mode() == layout::kDiscAtOnce ? layout::texts::kRemoveAllDao : layout::texts::kRemoveAllTao,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return;
    doc_->RemoveAllSources();
    disc_view_->ClearSelection();
    Refresh();
}

void CTrackLayoutWindow::MoveSelected(bool up) {
    const std::vector<size_t> rows = track_view_->SelectedSources();
    // Moving needs exactly one selected row, at least two sources, and a row not already at that
    // end.
    if (rows.size() != 1 || doc_->Sources().size() < 2) return;
    const size_t row = rows.front();
    if ((up && row == 0) || (!up && row + 1 >= doc_->Sources().size())) return;
    // Up: the selected source goes before the one above it. Down: the source below it comes
    // before it. Either way the selected source is then at `other`.
    const size_t other = up ? row - 1 : row + 1;
    // Moving row 2 up puts it before row 1; moving it down puts row 3 before row 2; either way row
    // 2's source ends at `other`.
    if (!(up ? doc_->MoveSourcesBefore({row}, row - 1) : doc_->MoveSourcesBefore({row + 1}, row))) return;
    Refresh();
    track_view_->clearSelection();
    track_view_->topLevelItem(static_cast<int>(other))->setSelected(true);
    track_view_->scrollToItem(track_view_->topLevelItem(static_cast<int>(other)));
}

void CTrackLayoutWindow::SwitchMode(layout::WriteMode mode) {
    // discFormat follows only a mode change the document accepted.
    if (doc_->SetWriteMode(mode)) options_.discFormat = mode == layout::kDiscAtOnce ? 1 : 0;
    disc_view_->ClearSelection();
    Refresh();
}

bool CTrackLayoutWindow::PlaySource(size_t source) {
    if (source >= doc_->Sources().size()) return false;
    const layout::CTrack& track = doc_->Sources()[source];
    // Only audio files whose mode is Audio are played; data files of type Audio are not.
    if (track.type != layout::kSourceAudioFile || track.mode != drives::track_type::kAudio) return false;
    std::string error;
    auto audio = engine::OpenAudioFileToPlay(track.name, &error, track.RawParameters());
    // The controller gets the 1-based source number; the error text is not shown, only a general
    // message.
    if (!audio || !playback_->Play(static_cast<int>(source) + 1, std::move(audio), &error)) {
        QMessageBox::warning(this, "Vantrel", "The selected audio file cannot be played.");
        return false;
    }
    return true;
}

void CTrackLayoutWindow::WriteThisCd() {
    if (doc_->Sources().empty()) {
        QMessageBox::warning(this, "Vantrel", "You must add one or more tracks to the layout!");
        return;
    }
    // The dialog edits options_ in place, so the writer below sees its choices.
    CWriteCdDialog dialog(app_, options_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    engine::CCDRJob& job = app_.GetJob();
    layout::CLayoutWriter writer(*doc_, options_);
    writer.recorder = dialog.Recorder();
    writer.recorderName = dialog.RecorderName().toStdString();
    writer.hardDrive = hard_drive_;
    writer.prompts = prompts_.get();
    writer.SetWriteMethod(job, dialog.Simulate(), false, false);
    // The writer's work meant for the job thread is passed to the app's job thread.
    writer.jobThread = [this](const std::function<void()>& body) { app_.RunOnJobThread(body); };
    bool written = false;
    // WriteLayout runs inside the app's operation command, and written is read after that returns.
    app_.RunOperationCommand([&] { written = writer.WriteLayout(job, true); });
    if (!written) QMessageBox::warning(this, "Vantrel", "The CD was not written. The operation window said why.");
}

bool CTrackLayoutWindow::SaveProject(const QString& path) {
    // The modified flag is cleared only after the file was written.
    if (!WriteProjectFile(this, path, layout::SaveTrackProject(options_, *doc_))) return false;
    doc_->SetModified(false);
    return true;
}

}  // namespace vantrel::app
