// The data layout window: panes, menus, drag and drop and the clipboard.
#include "app/data_layout_window.h"

#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "app/cdr_app.h"
#include "app/add_progress_window.h"
#include "app/data_layout_browse.h"
#include "app/data_layout_date_sheet.h"
#include "app/data_layout_dialogs.h"
#include "app/find_dialog.h"
#include "app/layout_questions.h"
#include "app/message_prompts.h"
#include "app/project_save.h"
#include "layout/layout_find.h"
#include "layout/project_file.h"
#include "ops/data_cd_write.h"
#include "ops/image_build_operation.h"

namespace vantrel::app {

namespace {

// Each item in both panes stores its layout entry id under this role in column 0. Every lookup of
// an item's entry reads the id back with toUInt.
constexpr int kIdRole = Qt::UserRole;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The "Size" column: whole units of 1024 bytes, rounded up, grouped.
QString ListSizeText(uint64_t bytes) {
    // The count is rounded up to whole kilobytes: 0 bytes gives "0 KB", 1 and 1024 bytes give "1
    // KB", and 1025 bytes gives "2 KB". The number is then grouped by layout::GroupedNumber.
    return QString::fromStdString(layout::GroupedNumber(static_cast<int64_t>((bytes + 1023) / 1024))) + " KB";
}

// Formats a date and a time in the user's locale short formats, joined by two spaces. FillList
// also uses this text as the sort key of the "Modified" column.
QString ListDateText(std::time_t date) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(date);
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + "  " + locale.toString(when.time(), QLocale::ShortFormat);
}

// The layout's records without the empty record that ends them.
std::vector<uint8_t> WithoutEnd(std::vector<uint8_t> records) {
    // Writes an empty record to learn how many bytes the end record takes. The cut below therefore
    // follows whatever WriteFileTrackRecord produces.
    engine::CArchiveWriter end;
    layout::WriteFileTrackRecord(end, layout::CFileTrack{});
    const size_t n = end.Take().size();
    // Cuts that many bytes from the tail. Input shorter than one end record comes back empty.
    records.resize(records.size() >= n ? records.size() - n : 0);
    return records;
}

// A drag is internal only when the data holds this format and starts with the address of this very
// window, as DragData writes it. The same format from another layout window counts as external,
// and without URLs it is refused.
bool HasInternalDrag(const QMimeData& data, const CDataLayoutWindow* window) {
    if (!data.hasFormat(kLayoutDragFormat)) return false;
    QDataStream in(data.data(kLayoutDragFormat));
    quint64 owner = 0;
    in >> owner;
    return owner == reinterpret_cast<quintptr>(window);
}

// Reads past the owner address to the id list that DragData wrote after it.
std::vector<uint32_t> DraggedIds(const QMimeData& data) {
    QDataStream in(data.data(kLayoutDragFormat));
    quint64 owner = 0;
    QList<quint32> ids;
    in >> owner >> ids;
    return {ids.begin(), ids.end()};
}

// Returns the id of the folder item under pos. For a file item or empty space it returns either
// the current folder or 0, which AcceptsDrop refuses.
uint32_t FolderIdAt(QTreeWidget& view, const QPoint& pos, CDataLayoutWindow& window, bool listFallsBackToCurrent) {
    if (QTreeWidgetItem* item = view.itemAt(pos)) {
        const uint32_t id = item->data(0, kIdRole).toUInt();
        const layout::CFileTrack* e = window.Layout().Find(id);
        if (e != nullptr && e->IsFolder()) return id;
        // The list passes true for outside drops, so files dropped on a file row or blank space
        // land in the folder shown. Internal moves pass false, because a move into the folder
        // already shown can only target a folder row.
        return listFallsBackToCurrent ? window.CurrentFolder().id : 0;
    }
    return listFallsBackToCurrent ? window.CurrentFolder().id : 0;
}

}  // namespace

// ---- panes ---------------------------------------------------------------------------------

CCDFileTreeView::CCDFileTreeView(CDataLayoutWindow& window) : window_(window) {
    // The tree takes drops but never starts a drag, since drag is not enabled on it. Renaming
    // starts only from the edit key or the Rename menu.
    setHeaderLabel("  All Folders");
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
}

void CCDFileTreeView::dragEnterEvent(QDragEnterEvent* event) {
    // Only URLs or this window's own drag are let in here; dragMoveEvent decides the target
    // folder.
    if (event->mimeData()->hasUrls() || HasInternalDrag(*event->mimeData(), &window_)) event->acceptProposedAction();
    else event->ignore();
}

void CCDFileTreeView::dragMoveEvent(QDragMoveEvent* event) {
    // false: in the tree, blank space below the items is no target.
    const uint32_t folder = FolderIdAt(*this, event->position().toPoint(), window_, false);
    if (window_.AcceptsDrop(*event->mimeData(), folder)) {
        // NoUpdate moves the current item to the hovered folder and leaves the selection alone.
        // Changing the current item emits currentItemChanged, so the list pane follows the folder
        // under the cursor.
        if (QTreeWidgetItem* item = itemAt(event->position().toPoint())) setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void CCDFileTreeView::dropEvent(QDropEvent* event) {
    const uint32_t folder = FolderIdAt(*this, event->position().toPoint(), window_, false);
    // Checks again, since the data may have changed since the last move event.
    if (!window_.AcceptsDrop(*event->mimeData(), folder)) return event->ignore();
    event->acceptProposedAction();
    window_.Drop(*event->mimeData(), folder);
}

// Unlike the tree, the list both starts drags and takes drops. Several rows can be selected, and
// the whole selection is dragged.
CCDFileListView::CCDFileListView(CDataLayoutWindow& window) : window_(window) {
    setHeaderLabels({"File", "Size", "Modified"});
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setEditTriggers(QAbstractItemView::EditKeyPressed);
    // Header clicks are handled by the sectionClicked handler in the window, not by Qt's built-in
    // sorting. FillList then sets the indicator.
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
}

// The formats the view's drag and drop machinery accepts: this window's own id list and plain file
// URLs.
QStringList CCDFileListView::mimeTypes() const { return {kLayoutDragFormat, "text/uri-list"}; }

// QTreeWidget calls this when a drag starts from the selected items. The window writes its address
// and the entry ids.
QMimeData* CCDFileListView::mimeData(const QList<QTreeWidgetItem*>& items) const { return window_.DragData(items); }

void CCDFileListView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() || HasInternalDrag(*event->mimeData(), &window_)) event->acceptProposedAction();
    else event->ignore();
}

void CCDFileListView::dragMoveEvent(QDragMoveEvent* event) {
    const bool internal = HasInternalDrag(*event->mimeData(), &window_);
    // An internal move needs a folder row under the cursor, while files dropped from outside fall
    // back to the folder shown.
    const uint32_t folder = FolderIdAt(*this, event->position().toPoint(), window_, !internal);
    if (window_.AcceptsDrop(*event->mimeData(), folder)) event->acceptProposedAction();
    else event->ignore();
}

void CCDFileListView::dropEvent(QDropEvent* event) {
    const bool internal = HasInternalDrag(*event->mimeData(), &window_);
    const uint32_t folder = FolderIdAt(*this, event->position().toPoint(), window_, !internal);
    if (!window_.AcceptsDrop(*event->mimeData(), folder)) return event->ignore();
    event->setDropAction(Qt::CopyAction);  // the move is done here; the view removes nothing
    event->accept();
    // Drop ends in Refresh (through MoveEntries or AddPaths), which rebuilds both panes from the
    // layout.
    window_.Drop(*event->mimeData(), folder);
}

// ---- window --------------------------------------------------------------------------------

CDataLayoutWindow::CDataLayoutWindow(CCDRApp& app, QWidget* parent)
    : QWidget(parent), app_(app), options_(engine::COptionRecord::New(app.Clock())), menus_(new QMenuBar(this)),
      splitter_(new QSplitter(this)), tree_(new CCDFileTreeView(*this)), list_(new CCDFileListView(*this)),
      contents_header_(new QLabel) {
    setWindowTitle("Data CD Layout");
    // Starts at the root. CurrentFolder falls back to the root whenever this id stops naming a
    // folder.
    current_ = layout_.Root().id;
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(2);
    rightLayout->addWidget(contents_header_);
    rightLayout->addWidget(list_);
    splitter_->addWidget(tree_);
    splitter_->addWidget(right);
    // Index 1 is the right pane (header and list), so it gets twice the tree's share of extra
    // width.
    splitter_->setStretchFactor(1, 2);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(2, 0, 2, 2);
    main->setMenuBar(menus_);
    main->addWidget(splitter_);
    CreateMenus();
    list_->setColumnWidth(0, 220);
    list_->setColumnWidth(1, 90);

    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // filling_ is set while the window itself sets the current item, as in FillTree and
        // SetCurrentFolder. This keeps the list from being refilled twice. clear() reports a null
        // item.
        if (filling_ || item == nullptr) return;
        current_ = item->data(0, kIdRole).toUInt();
        FillList();
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const layout::CFileTrack* e = layout_.Find(item->data(0, kIdRole).toUInt());
        // A double-click on a folder row opens that folder; a double-click on a file does nothing.
        if (e != nullptr && e->IsFolder()) SetCurrentFolder(e->id);
    });
    // itemChanged also fires while items are built. RenameFromItem drops those calls through
    // filling_.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { RenameFromItem(item, true); });
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { RenameFromItem(item, false); });
    connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // A click on the column already sorted flips the direction; a click on any other column
        // starts ascending.
        sort_ascending_ = column == sort_column_ ? !sort_ascending_ : true;
        sort_column_ = column;
        FillList();
    });
    Refresh();
}

void CDataLayoutWindow::CreateMenus() {
    // Adds an action to a menu. When it has keys, the action is also added to the window with
    // WidgetWithChildrenShortcut scope, so the shortcut works wherever focus is inside this window
    // and in no other window.
    const auto add = [this](QMenu* menu, const char* text, auto slot, const QKeySequence& keys = {}) {
        QAction* action = menu->addAction(text, this, slot);
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(action);
        }
        return action;
    };
    QMenu* file = menus_->addMenu("&File");
    add(file, "Save Project &As...", [this] {
        // Opens at the last saved path. Cancelling returns an empty path, and nothing is saved.
        const QString path = QFileDialog::getSaveFileName(this, "Save Project As", project_path_,
                                                          "Vantrel Projects (*.vtp *.VTP)");
        if (!path.isEmpty()) SaveProject(path);
    });
    QMenu* edit = menus_->addMenu("&Edit");
    add(edit, "Cu&t\tCtrl+X", &CDataLayoutWindow::Cut, QKeySequence("Ctrl+X"));
    add(edit, "&Copy\tCtrl+C", &CDataLayoutWindow::Copy, QKeySequence("Ctrl+C"));
    add(edit, "&Paste\tCtrl+V", &CDataLayoutWindow::Paste, QKeySequence("Ctrl+V"));
    edit->addSeparator();
    add(edit, "Select &All\tCtrl+A", [this] { list_->selectAll(); }, QKeySequence("Ctrl+A"));
    add(edit, "&Invert Selection", [this] {
        // Flips the selection of every list row. The tree is not touched.
        for (int i = 0; i < list_->topLevelItemCount(); ++i)
            list_->topLevelItem(i)->setSelected(!list_->topLevelItem(i)->isSelected());
    });
    edit->addSeparator();
    add(edit, "&Find...", &CDataLayoutWindow::ShowFind);
    add(edit, "&Go To...\tCtrl+G", &CDataLayoutWindow::GoTo, QKeySequence("Ctrl+G"));
    QMenu* view = menus_->addMenu("&View");
    QMenu* arrange = view->addMenu("Arrange &Icons");
    // The arrange commands always sort ascending, unlike a header click, which toggles.
    add(arrange, "By &Name", [this] { sort_ascending_ = true; SortBy(0); });
    add(arrange, "By &Size", [this] { sort_ascending_ = true; SortBy(1); });
    add(arrange, "By &Date", [this] { sort_ascending_ = true; SortBy(2); });
    view->addSeparator();
    add(view, "Volume P&roperties...", &CDataLayoutWindow::ShowVolumeProperties);
    // Opens the options sheet at its first tab.
    add(view, "Volume &Options...", [this] { ShowVolumeOptions(0); });
    QMenu* entries = menus_->addMenu("E&ntries");
    add(entries, "&Add Files and Folders...", &CDataLayoutWindow::AddFilesAndFolders);
    add(entries, "&New Folder", &CDataLayoutWindow::NewFolder);
    add(entries, "&Delete\tDel", &CDataLayoutWindow::DeleteSelection, QKeySequence(Qt::Key_Delete));
    add(entries, "&Clear", &CDataLayoutWindow::ClearLayout);
    entries->addSeparator();
    add(entries, "Rena&me", [this] {
        // Renames in whichever pane has focus. The edit ends in itemChanged and RenameFromItem.
        QTreeWidget* pane = tree_->hasFocus() ? static_cast<QTreeWidget*>(tree_) : list_;
        if (QTreeWidgetItem* item = pane->currentItem()) pane->editItem(item, 0);
    });
    add(entries, "Date && &Time...", &CDataLayoutWindow::SetDateAndTime);
    add(entries, "P&roperties...", &CDataLayoutWindow::ShowEntryProperties);
    QMenu* tools = menus_->addMenu("&Tools");
    add(tools, "&Write this CD...\tCtrl+W", &CDataLayoutWindow::WriteThisCd, QKeySequence("Ctrl+W"));
    add(tools, "&Build ISO Image File...", &CDataLayoutWindow::BuildImage);
    add(tools, "Write a CD from an &ISO Image File...", &CDataLayoutWindow::WriteImageFile);
}

layout::CFileTrack& CDataLayoutWindow::CurrentFolder() {
    // Returns a folder in all cases. When current_ names a removed entry or a file, the root is
    // used instead.
    layout::CFileTrack* e = layout_.Find(current_);
    return e != nullptr && e->IsFolder() ? *e : layout_.Root();
}

void CDataLayoutWindow::SetCurrentFolder(uint32_t id) {
    // current_ is stored even when the tree has no item for it; FillList then shows it through
    // CurrentFolder.
    current_ = id;
    if (QTreeWidgetItem* item = TreeItem(id)) {
        // Guards the currentItemChanged handler, so FillList runs once, below, not twice.
        filling_ = true;
        tree_->setCurrentItem(item);
        tree_->scrollToItem(item);
        filling_ = false;
    }
    FillList();
}

QTreeWidgetItem* CDataLayoutWindow::TreeItem(uint32_t id) const {
    // A linear walk over every tree item, so each call costs time in proportion to the number of
    // folders.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, kIdRole).toUInt() == id) return *it;
    return nullptr;
}

void CDataLayoutWindow::Refresh() {
    FillTree();
    FillList();
}

void CDataLayoutWindow::FillTree() {
    filling_ = true;
    tree_->clear();
    layout::CFileTrack& root = layout_.Root();
    // The root row shows the volume label, or "Root" when the label is empty. It gets no editable
    // flag, so only subfolders can be renamed here.
    auto* top = new QTreeWidgetItem(tree_, {options_.volumeTexts[0].empty() ? "Root" : Text(options_.volumeTexts[0])});
    top->setData(0, kIdRole, root.id);
    top->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon));
    // std::function lets the lambda call itself for each level. Files are skipped, so every tree
    // row is a folder.
    std::function<void(QTreeWidgetItem*, uint32_t)> below = [&](QTreeWidgetItem* item, uint32_t id) {
        for (layout::CFileTrack* child : layout_.Children(id)) {
            if (!child->IsFolder()) continue;
            auto* sub = new QTreeWidgetItem(item, {Text(child->DisplayName())});
            sub->setData(0, kIdRole, child->id);
            sub->setIcon(0, LayoutEntryIcon(*child));
            sub->setFlags(sub->flags() | Qt::ItemIsEditable);
            below(sub, child->id);
        }
    };
    below(top, root.id);
    tree_->expandAll();
    // After a removal the shown folder may be gone, so the view falls back to the root.
    if (layout_.Find(current_) == nullptr) current_ = root.id;
    // Done while filling_ is set, so the list is not refilled here; Refresh calls FillList next.
    if (QTreeWidgetItem* item = TreeItem(current_)) tree_->setCurrentItem(item);
    filling_ = false;
}

void CDataLayoutWindow::FillList() {
    filling_ = true;
    list_->clear();
    layout::CFileTrack& folder = CurrentFolder();
    const bool root = folder.id == layout_.Root().id;
    // The header says "Root" for the root folder whatever the volume label is, unlike the tree's
    // top row.
    contents_header_->setText(QString(" Contents of '%1'").arg(root ? "Root" : Text(folder.DisplayName())));
    std::vector<layout::CFileTrack*> entries = layout_.Children(folder.id);
    const auto key = [this](const layout::CFileTrack* e) {
        // On the date column the key is the locale text from ListDateText, so dates are compared
        // as strings. Any other column compares lowercased names; size is handled separately
        // below.
        return sort_column_ == 2 ? ListDateText(e->date) : Text(e->DisplayName()).toLower();
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const layout::CFileTrack* a, const layout::CFileTrack* b) {
        // The folder test comes before the direction, so folders come first both ascending and
        // descending. For example, sorting descending by size gives folders, then a 5 KB file,
        // then a 1 KB file.
        if (a->IsFolder() != b->IsFolder()) return a->IsFolder();
        bool less, greater;
        if (sort_column_ == 1) {
            less = a->size < b->size;
            greater = b->size < a->size;
        } else {
            less = key(a) < key(b);
            greater = key(b) < key(a);
        }
        // Descending uses greater rather than !less, so equal keys compare false both ways.
        // stable_sort then keeps them in Children order.
        return sort_ascending_ ? less : greater;
    });
    for (const layout::CFileTrack* e : entries) {
        // Folders leave the size cell empty.
        auto* item = new QTreeWidgetItem(list_, {Text(e->DisplayName()), e->IsFolder() ? QString() : ListSizeText(e->size),
                                                 ListDateText(e->date)});
        item->setData(0, kIdRole, e->id);
        item->setIcon(0, LayoutEntryIcon(*e));
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
    // The header's indicator shows the sort state this fill used.
    list_->header()->setSortIndicator(sort_column_, sort_ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    filling_ = false;
}

void CDataLayoutWindow::SortBy(int column) {
    // Keeps the current direction; the arrange commands set ascending before calling this.
    sort_column_ = column;
    FillList();
}

// Only SaveProject clears the flag.
void CDataLayoutWindow::SetModified() { modified_ = true; }

std::vector<uint32_t> CDataLayoutWindow::SelectedIds() const {
    // Reads selected list rows in display order; the tree's selection is never used.
    std::vector<uint32_t> ids;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->isSelected()) ids.push_back(list_->topLevelItem(i)->data(0, kIdRole).toUInt());
    return ids;
}

void CDataLayoutWindow::RenameFromItem(QTreeWidgetItem* item, bool inTree) {
    // Ignores itemChanged signals raised while the panes are being filled.
    if (filling_) return;
    layout::CFileTrack* e = layout_.Find(item->data(0, kIdRole).toUInt());
    if (e == nullptr) return;
    const std::string text = item->text(0).toStdString();
    // Rename may refuse the name; only a rename that succeeds marks the layout changed.
    if (text != e->DisplayName() && layout_.Rename(*e, text)) SetModified();
    const uint32_t keep = current_;
    // The rebuild runs whether the rename succeeded or not, so a refused name goes back to the
    // entry's real name. current_ is saved and restored around it.
    FillTree();
    current_ = keep;
    FillList();
    (void)inTree;
}

void CDataLayoutWindow::AddFilesAndFolders() {
    std::string remembered;
    app_.Settings().GetRememberedFolder(engine::kFolderDataFiles, remembered);
    CAddFilesDialog dialog(Text(remembered), this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The folder shown is remembered, whatever was chosen in it.
    app_.Settings().SetRememberedFolder(engine::kFolderDataFiles, (dialog.Folder() + "/.").toStdString());
    // New entries go into the folder the list shows.
    AddPaths(dialog.ChosenPaths(), CurrentFolder());
}

void CDataLayoutWindow::AddPaths(const QStringList& paths, layout::CFileTrack& folder) {
    // The questions object is handed to each add for any prompts the layout raises. Skipped names
    // are reported once, after the refresh.
    CAddWithProgress questions(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // All paths are added between one BeginBatch and its matching EndBatch.
    layout_.BeginBatch();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        layout_.AddNameFromDisk(folder, info.absolutePath().toStdString(), info.fileName().toStdString(), questions);
        // Stops at the first path after which the layout reports a cancel; later paths are not
        // tried.
        if (layout_.Cancelled()) break;
    }
    layout_.EndBatch();
    QApplication::restoreOverrideCursor();
    // Marked changed even if every path was skipped.
    SetModified();
    Refresh();
    questions.ReportSkipped();
}

QMimeData* CDataLayoutWindow::DragData(const QList<QTreeWidgetItem*>& items) const {
    auto* data = new QMimeData;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    QList<quint32> ids;
    for (const QTreeWidgetItem* item : items) ids.push_back(item->data(0, kIdRole).toUInt());
    // The window's address comes first, so HasInternalDrag can tell this window's drags from
    // another's. The id list follows.
    out << quint64(reinterpret_cast<quintptr>(this)) << ids;
    data->setData(kLayoutDragFormat, bytes);
    // QTreeWidget hands the returned object to the drag, which owns it.
    return data;
}

bool CDataLayoutWindow::AcceptsDrop(const QMimeData& data, uint32_t folderId) const {
    // 0 is what FolderIdAt gives when no folder is targeted.
    if (folderId == 0) return false;
    return data.hasUrls() || HasInternalDrag(data, this);
}

void CDataLayoutWindow::Drop(const QMimeData& data, uint32_t folderId) {
    layout::CFileTrack* folder = layout_.Find(folderId);
    // The folder may have gone since the drag began, or the id may name a file.
    if (folder == nullptr || !folder->IsFolder()) return;
    if (HasInternalDrag(data, this)) return MoveEntries(DraggedIds(data), *folder);
    QStringList paths;
    for (const QUrl& url : data.urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (!paths.isEmpty()) AddPaths(paths, *folder);
}

void CDataLayoutWindow::MoveEntries(const std::vector<uint32_t>& ids, layout::CFileTrack& target) {
    // Each id is moved on its own, and an entry that has vanished is skipped. The wait cursor is
    // lifted around each message box and set again after.
    CDialogQuestions questions(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    layout_.BeginBatch();
    bool moved = false;
    for (const uint32_t id : ids) {
        layout::CFileTrack* e = layout_.Find(id);
        if (e == nullptr) continue;
        const QString name = Text(e->DisplayName());
        const layout::MoveResult result = layout_.Move(*e, target, questions);
        QString problem;
        // A same-folder or into-subfolder refusal is only a warning; the loop goes on with the
        // next entry.
        if (result == layout::MoveResult::kSameFolder)
            problem = "Cannot move the folder '%1'.  The destination folder is the same as the source folder.";
        else if (result == layout::MoveResult::kIntoSubfolder)
            problem = "Cannot move the folder '%1'.  The destination folder is a subfolder of the source folder.";
        if (!problem.isEmpty()) {
            QApplication::restoreOverrideCursor();
            QMessageBox::warning(this, "Error Moving Folder", problem.arg(name));
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else if (result == layout::MoveResult::kFolderClash) {
            QApplication::restoreOverrideCursor();
            const auto answer = QMessageBox::warning(
                this, "Error Moving Folder",
                QString("Cannot move the folder '%1'.  This folder already contains a folder with the same name.\n\n"
                        "Rename either the source or the existing folder and retry this operation.")
                    .arg(name),
                QMessageBox::Ok | QMessageBox::Cancel);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // On a name clash, Cancel stops the remaining moves, while Ok goes on with the next
            // entry.
            if (answer == QMessageBox::Cancel) break;
        } else if (result == layout::MoveResult::kCancelled) {
            break;
        }
        // The layout is marked changed only if at least one entry actually moved. The panes are
        // refreshed in every case.
        moved = moved || result == layout::MoveResult::kMoved;
    }
    layout_.EndBatch();
    QApplication::restoreOverrideCursor();
    if (moved) SetModified();
    Refresh();
}

void CDataLayoutWindow::SetDateAndTime() {
    std::vector<uint32_t> ids = SelectedIds();
    if (ids.empty()) return;
    const layout::CFileTrack* first = layout_.Find(ids.front());
    if (first == nullptr) return;
    const auto now = app_.Clock().WallSeconds();
    // The sheet starts at the first selected entry's date. Its second date comes from the app
    // clock, or from the system date when the clock gives none.
    CDateTimeSheet sheet(QDateTime::fromSecsSinceEpoch(first->date),
                         now ? QDateTime::fromSecsSinceEpoch(*now).date() : QDate::currentDate(), this);
    if (sheet.exec() != QDialog::Accepted) return;
    const QDate day = sheet.ChosenDate();
    const QTime time = sheet.ChosenTime();
    // The chosen date and time are applied to every selected entry that still exists.
    for (const uint32_t id : ids)
        if (layout::CFileTrack* e = layout_.Find(id))
            layout::CDataLayout::SetDate(*e, day.year(), day.month(), day.day(), time.hour(), time.minute(),
                                         time.second());
    SetModified();
    // Only the list shows dates, so the tree is not rebuilt.
    FillList();
}

void CDataLayoutWindow::NewFolder() {
    CDialogQuestions questions(this);
    layout_.BeginBatch();
    // The folder is created in the folder shown. A null result means nothing was made, so nothing
    // is marked.
    layout::CFileTrack* folder = layout_.NewFolder(CurrentFolder(), questions);
    layout_.EndBatch();
    if (folder == nullptr) return;
    SetModified();
    Refresh();
    // After the refresh, the new folder's row is found and opened for editing. The name typed goes
    // through RenameFromItem.
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->data(0, kIdRole).toUInt() == folder->id) {
            list_->setCurrentItem(list_->topLevelItem(i));
            list_->editItem(list_->topLevelItem(i), 0);
        }
}

void CDataLayoutWindow::DeleteSelection() {
    // With focus in the tree, the folder shown is deleted; otherwise the list's selection is.
    // FillTree then moves a deleted current folder back to the root.
    const std::vector<uint32_t> ids = tree_->hasFocus() ? std::vector<uint32_t>{current_} : SelectedIds();
    bool removed = false;
    for (const uint32_t id : ids)
        if (layout::CFileTrack* e = layout_.Find(id)) removed = layout_.Remove(*e) || removed;
    if (!removed) return;
    SetModified();
    Refresh();
}

void CDataLayoutWindow::ClearLayout() {
    QMessageBox box(QMessageBox::Question, "Vantrel", "Would you like to remove all the entries from the layout?",
                    QMessageBox::Yes | QMessageBox::No, this);
    // No is the default button, so pressing Enter keeps the layout.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) return;
    // Reset first, because the current folder is about to be removed.
    current_ = layout_.Root().id;
    // Children returns the list before any removal starts, so removing entries does not disturb
    // this loop.
    for (layout::CFileTrack* e : layout_.Children(layout_.Root().id)) layout_.Remove(*e);
    SetModified();
    Refresh();
}

void CDataLayoutWindow::Copy() {
    std::vector<uint8_t> records;
    for (const uint32_t id : SelectedIds()) {
        // Each entry's records lose their own end record, so several entries join into one run of
        // records.
        const std::vector<uint8_t> one = WithoutEnd(layout_.CopyRecords(*layout_.Find(id)));
        records.insert(records.end(), one.begin(), one.end());
    }
    // With nothing selected, the clipboard keeps what it held.
    if (records.empty()) return;
    engine::CArchiveWriter end;
    layout::WriteFileTrackRecord(end, layout::CFileTrack{});
    const std::vector<uint8_t> tail = end.Take();
    // One end record closes the joined list.
    records.insert(records.end(), tail.begin(), tail.end());
    auto* data = new QMimeData;
    data->setData(kCdFileObjectFormat, QByteArray(reinterpret_cast<const char*>(records.data()),
                                                  static_cast<qsizetype>(records.size())));
    // The clipboard takes ownership of the mime data.
    QApplication::clipboard()->setMimeData(data);
}

void CDataLayoutWindow::Cut() {
    // Returns early so that nothing is deleted unless something was copied.
    if (SelectedIds().empty()) return;
    Copy();
    DeleteSelection();
}

void CDataLayoutWindow::Paste() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Only records that Copy put on the clipboard can be pasted; any other clipboard content is
    // ignored.
    if (data == nullptr || !data->hasFormat(kCdFileObjectFormat)) return;
    const QByteArray bytes = data->data(kCdFileObjectFormat);
    CAddWithProgress questions(this);
    layout_.BeginBatch();
    // The records are pasted into the folder shown, as raw bytes of the clipboard data.
    layout_.PasteRecords(CurrentFolder(),
                         std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())),
                         questions);
    layout_.EndBatch();
    SetModified();
    Refresh();
    questions.ReportSkipped();
}

void CDataLayoutWindow::GoTo() {
    bool ok = false;
    const QString path = QInputDialog::getText(this, "Go To Folder",
                                               "Type the name and path of the folder you want to view.",
                                               QLineEdit::Normal, QString(), &ok);
    if (!ok) return;
    // A relative path is resolved from the folder shown.
    layout::CFileTrack* folder = layout::FolderAtPath(layout_, path.toStdString(), CurrentFolder());
    if (folder == nullptr) {
        QMessageBox::warning(this, "Go To Folder",
                             QString("Cannot find '%1'.  Make sure that the path name is correct.").arg(path));
        return;
    }
    SetCurrentFolder(folder->id);
}

void CDataLayoutWindow::ShowFind() {
    CFindFiles find(layout_, this);
    find.exec();
}

void CDataLayoutWindow::ShowEntryProperties() {
    std::vector<uint32_t> ids = SelectedIds();
    // With nothing selected, the sheet shows the folder being viewed.
    if (ids.empty()) ids.push_back(current_);
    layout::CFileTrack* e = layout_.Find(ids.front());
    if (e == nullptr) return;
    CEntryPropertySheet sheet(layout_, *e, this);
    // Nothing is refreshed, and the layout is marked changed only when the sheet reports a change.
    if (sheet.exec() == QDialog::Accepted && sheet.Changed()) SetModified();
}

void CDataLayoutWindow::ShowVolumeProperties() {
    CVolumePropertySheet sheet(layout_, options_, this);
    if (sheet.exec() == QDialog::Accepted && sheet.Changed()) {
        SetModified();
        // Refresh is needed because the tree's top row shows the volume label.
        Refresh();
    }
}

void CDataLayoutWindow::ShowVolumeOptions(int page) {
    CVolumeOptionsSheet sheet(layout_, options_, disc_target_, this);
    sheet.SetPage(page);
    if (sheet.exec() == QDialog::Accepted) {
        // Accepting marks the layout changed even when no option was changed.
        SetModified();
        Refresh();
    }
}

std::unique_ptr<iso::CVolumeTree> CDataLayoutWindow::VolumeTree(engine::CCDRJob& job) const {
    auto tree = std::make_unique<iso::CVolumeTree>();
    // Reads job.joliet and job.rockRidge. Callers set the job's volume options first, as
    // BuildImage and WriteThisCd do with TransferVolumeOptions.
    layout_.ConvertToVolumeTree(*tree, layout::ConvertOptions{job.joliet != 0, job.rockRidge != 0, false});
    return tree;
}

void CDataLayoutWindow::BuildImage() {
    CBuildImageDialog dialog(app_, options_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The app's single job is filled in here before each build.
    engine::CCDRJob& job = app_.GetJob();
    job.TransferVolumeOptions(options_);
    disc_target_.CopyInto(job);
    job.writerUnit = {};
    job.multisessionMode = 3;
    job.imageToNamedFile = 1;
    // ImagePath appends ".iso" to a name that has no extension.
    job.imageFilePath = dialog.ImagePath().toStdString();
    // A plain build never writes; BuildAndWriteImage sets this to 1.
    job.writeAfterBuild = 0;
    job.capacityCheck = 1;
    job.askOnMultisessionError = 0;
    // Read errors stop the build unless the option flag allows going on.
    job.continueOnErrors = (options_.optionFlags & engine::kOptContinueOnReadErrors) ? 1 : 0;
    std::unique_ptr<iso::CVolumeTree> tree = VolumeTree(job);
    if (dialog.WritesAfterBuild()) {
        BuildAndWriteImage(job, *tree, dialog.Recorder(), dialog.RecorderName());
        return;
    }
    // Starts as failed, so a build whose body never ran is reported as failed. Both flags are read
    // right after RunOperationCommand returns.
    bool failed = true;
    bool filled = false;
    app_.RunOperationCommand([&] {
        app_.RunOnJobThread([&] {
            // The volume tree moves into the operation, so tree is empty after this.
            engine::CImageBuildOperation build(std::move(tree));
            build.Run(job);
            failed = build.Failed();
            filled = build.FilledFiles();
        });
    });
    if (failed)
        QMessageBox::warning(this, "Vantrel", "The image file was not built. The operation window said why.");
    else if (filled)
        QMessageBox::warning(this, "Vantrel",
                             "The image was built, but files that could not be read were written as zeros. "
                             "The operation window named them.");
}

// The image built, then written to a disc in `recorder` as vantrel-cli iso --then-write writes
// it; the image file stays.
void CDataLayoutWindow::BuildAndWriteImage(engine::CCDRJob& job, const iso::CVolumeTree& tree,
                                           const devices::CSCSIAddress& recorder, const QString& recorderName) {
    // The write after a build is always real, never a simulation.
    job.writeAfterBuild = 1;
    job.simulate = 0;
    job.realAfterSimulation = 0;
    layout::CDataCdWriter writer(tree, options_);
    writer.recorder = recorder;
    writer.recorderName = recorderName.toStdString();
    CMessageBoxPrompts prompts(this);
    writer.prompts = &prompts;
    // The writer runs its work through this hook, on the app's job thread.
    writer.jobThread = [this](const std::function<void()>& body) { app_.RunOnJobThread(body); };
    bool started = false;
    // false here and true in WriteThisCd are the only difference between the two WriteDataCd and
    // BuildImage calls shown.
    app_.RunOperationCommand([&] { started = writer.BuildImage(job, false); });
    if (!started) return;  // a disc that already holds a session: the prompt said so
    // The build and the write fail separately; a built image stays on disk even when the write
    // fails.
    if (writer.BuildFailed())
        QMessageBox::warning(this, "Vantrel", "The image file was not built. The operation window said why.");
    else if (writer.WriteResult() != engine::kOpSuccess)
        QMessageBox::warning(this, "Vantrel",
                             "The image file was built but not written to the CD. The operation window said why.");
}

void CDataLayoutWindow::WriteThisCd() {
    CWriteCdDialog dialog(app_, options_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    engine::CCDRJob& job = app_.GetJob();
    job.TransferVolumeOptions(options_);
    disc_target_.CopyInto(job);
    // Unlike BuildImage, the multisession mode comes from the options.
    job.multisessionMode = options_.multisessionMode;
    job.continueOnErrors = (options_.optionFlags & engine::kOptContinueOnReadErrors) ? 1 : 0;
    // Simulate is true for any method other than the first entry in the method list.
    job.simulate = dialog.Simulate() ? 1 : 0;
    job.realAfterSimulation = 0;
    std::unique_ptr<iso::CVolumeTree> tree = VolumeTree(job);
    layout::CDataCdWriter writer(*tree, options_);
    writer.recorder = dialog.Recorder();
    writer.recorderName = dialog.RecorderName().toStdString();
    // The text that names the write method is picked to match the simulate flag.
    writer.writeMethodText = job.simulate ? layout::write_texts::kSimulatedMethod : layout::write_texts::kRealMethod;
    CMessageBoxPrompts prompts(this);
    writer.prompts = &prompts;
    writer.jobThread = [this](const std::function<void()>& body) { app_.RunOnJobThread(body); };
    bool written = false;
    app_.RunOperationCommand([&] { written = writer.WriteDataCd(job, true); });
    // One message covers every failure; the operation window gave the details.
    if (!written) QMessageBox::warning(this, "Vantrel", "The CD was not written. The operation window said why.");
}

void CDataLayoutWindow::WriteImageFile() {
    // 1. The image file: one that cannot be read sends the user back to the chooser.
    std::string remembered;
    app_.Settings().GetRememberedFolder(engine::kFolderIsoImage, remembered);
    QString path;
    uint64_t bytes = 0;
    // Loops until a readable regular file is picked; cancelling leaves the command.
    while (true) {
        // Qt's own chooser: the same on every desktop, and one the window system cannot swap.
        QFileDialog chooser(this, "Select ISO Image File", Text(remembered),
                            "CD-ROM Image Files(*.ISO) (*.iso *.ISO);;All Files(*.*) (*)");
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setFileMode(QFileDialog::ExistingFile);
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return;
        path = chooser.selectedFiles().front();
        QFile file(path);
        // isFile rules out folders, and open checks that the file can be read. Its size is kept
        // for the review and the write.
        if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
            bytes = static_cast<uint64_t>(file.size());
            break;
        }
        QMessageBox::warning(this, "Vantrel",
                             QString("Cannot open the file '%1'.  Make sure that the file name is correct.").arg(path));
    }
    // The full file path is stored, unlike AddFilesAndFolders, which stores the folder followed by
    // "/.".
    app_.Settings().SetRememberedFolder(engine::kFolderIsoImage, path.toStdString());
    // 2. The recorder and the write options.
    CWriteCdDialog dialog(app_, options_, this, "Write a CD from an ISO Image File");
    if (dialog.exec() != QDialog::Accepted) return;
    engine::CCDRJob& job = app_.GetJob();
    job.simulate = dialog.Simulate() ? 1 : 0;
    job.realAfterSimulation = 0;
    // Writing an image needs no layout, so the writer is given an empty volume tree.
    const iso::CVolumeTree none;
    layout::CDataCdWriter writer(none, options_);
    writer.recorder = dialog.Recorder();
    writer.recorderName = dialog.RecorderName().toStdString();
    writer.writeMethodText = job.simulate ? layout::write_texts::kSimulatedMethod : layout::write_texts::kRealMethod;
    // 3. The review.
    CReviewDialog review("Create CD from an Image File", writer.ImageWriteRows(path.toStdString(), bytes), this);
    if (review.exec() != QDialog::Accepted) return;
    // 4. The write, as an image built with "write after build" is written.
    CMessageBoxPrompts prompts(this);
    writer.prompts = &prompts;
    writer.jobThread = [this](const std::function<void()>& body) { app_.RunOnJobThread(body); };
    bool written = false;
    // The image is written with the path and size checked in step 1.
    app_.RunOperationCommand([&] { written = writer.WriteImageFile(job, path.toStdString(), bytes); });
    if (!written && writer.WriteResult() != -1)
        QMessageBox::warning(this, "Vantrel", "The CD was not written. The operation window said why.");
}

bool CDataLayoutWindow::SaveProject(const QString& path) {
    // The options and the layout are saved together. A failed write leaves the path and the
    // modified flag as they were.
    if (!WriteProjectFile(this, path, layout::SaveDataProject(options_, layout_))) return false;
    project_path_ = path;
    // The path is remembered as the starting point of the next Save As.
    modified_ = false;
    return true;
}

}  // namespace vantrel::app
