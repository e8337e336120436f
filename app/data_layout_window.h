// The data layout window: the folder tree ("  All Folders") and the contents of the current
// folder over the Qt-free data layout, the Edit, View, Entries and Tools menus, drag and drop
// (files from the file manager are added, entries dragged inside the window are moved), the
// clipboard format "Vantrel CD File Object", and the commands that open the dialogs, the find
// sheet, the image build and "Write this CD".
#pragma once

#include <QMimeData>
#include <QSplitter>
#include <QTreeWidget>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "app/data_layout_dialogs.h"
#include "frame/cdr_job.h"
#include "layout/data_layout.h"

class QLabel;
class QMenuBar;

namespace vantrel::app {

class CCDRApp;
class CDataLayoutWindow;

inline constexpr char kCdFileObjectFormat[] = "Vantrel CD File Object";
// Entries dragged inside one window: the window's address and the entries' identifiers.
inline constexpr char kLayoutDragFormat[] = "application/x-vantrel-layout-entries";

// Both panes accept drops; the window decides what a drop onto a folder does.
class CCDFileTreeView : public QTreeWidget {
public:
    explicit CCDFileTreeView(CDataLayoutWindow& window);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CDataLayoutWindow& window_;
};

class CCDFileListView : public QTreeWidget {
public:
    explicit CCDFileListView(CDataLayoutWindow& window);

protected:
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CDataLayoutWindow& window_;
};

class CDataLayoutWindow : public QWidget {
public:
    CDataLayoutWindow(CCDRApp& app, QWidget* parent = nullptr);

    layout::CDataLayout& Layout() { return layout_; }
    engine::COptionRecord& Options() { return options_; }
    CDiscTarget& DiscTarget() { return disc_target_; }
    CCDFileTreeView* TreeView() const { return tree_; }
    CCDFileListView* ListView() const { return list_; }
    QMenuBar* Menus() const { return menus_; }
    layout::CFileTrack& CurrentFolder();
    void SetCurrentFolder(uint32_t id);

    // Adds files and folders from disk into `folder` (the add dialog, shell drops).
    void AddPaths(const QStringList& paths, layout::CFileTrack& folder);
    // The drag and drop of both panes: what `data` would do dropped onto the folder `folderId`
    // (0: no folder under the pointer), and doing it.
    bool AcceptsDrop(const QMimeData& data, uint32_t folderId) const;
    void Drop(const QMimeData& data, uint32_t folderId);
    // The data a drag of the selected contents rows carries.
    QMimeData* DragData(const QList<QTreeWidgetItem*>& items) const;
    // Moves entries onto a folder with the rules and dialogs of a drop.
    void MoveEntries(const std::vector<uint32_t>& ids, layout::CFileTrack& target);

    // Commands of the menus.
    void AddFilesAndFolders();
    void SetDateAndTime();
    void NewFolder();
    void DeleteSelection();
    void ClearLayout();
    void Copy();
    void Cut();
    void Paste();
    void GoTo();
    void SortBy(int column);
    void ShowFind();
    void ShowEntryProperties();
    void ShowVolumeProperties();
    void ShowVolumeOptions(int page = 0);
    void BuildImage();
    void WriteThisCd();
    // "Write a CD from an ISO Image File...".
    void WriteImageFile();

    // The project file of this layout (File > Save As).
    bool SaveProject(const QString& path);
    QString ProjectPath() const { return project_path_; }
    bool Modified() const { return modified_; }

    // Both panes again from the layout.
    void Refresh();

private:
    void CreateMenus();
    void FillTree();
    void FillList();
    void SetModified();
    std::vector<uint32_t> SelectedIds() const;
    QTreeWidgetItem* TreeItem(uint32_t id) const;
    void RenameFromItem(QTreeWidgetItem* item, bool inTree);
    // The volume tree of the layout for a build or write.
    std::unique_ptr<iso::CVolumeTree> VolumeTree(engine::CCDRJob& job) const;
    void BuildAndWriteImage(engine::CCDRJob& job, const iso::CVolumeTree& tree, const devices::CSCSIAddress& recorder,
                            const QString& recorderName);

    CCDRApp& app_;
    layout::CDataLayout layout_;
    engine::COptionRecord options_;
    CDiscTarget disc_target_;
    QMenuBar* menus_;
    QSplitter* splitter_;
    CCDFileTreeView* tree_;
    CCDFileListView* list_;
    QLabel* contents_header_;
    uint32_t current_ = 0;
    int sort_column_ = 0;
    bool sort_ascending_ = true;
    bool filling_ = false;
    bool modified_ = false;
    QString project_path_;
};

}  // namespace vantrel::app
