// The choosers of the data layout window: the add dialog ("Add Files and Folders to the CD
// Layout"), in which files and folders of one folder on disk are chosen together; the chooser
// of a file of the layout ("Select %s File", for the copyright, abstract and bibliographic
// files of the volume options); and "Browse folders", the chooser of a folder of the layout
// where a search begins.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

#include "layout/data_layout.h"

class QLineEdit;
class QListWidget;
class QTreeWidget;

namespace vantrel::app {

// The icon of an entry: a file, a folder from disk, or a folder made in the layout.
QIcon LayoutEntryIcon(const layout::CFileTrack& entry);

// The folder path of a layout folder as the find sheet and "Go To Folder" read it: "\" for the
// root, "\Docs\Letters" below it.
QString LayoutFolderPath(layout::CDataLayout& layout, const layout::CFileTrack& folder);

class CAddFilesDialog : public QDialog {
public:
    CAddFilesDialog(const QString& folder, QWidget* parent);
    QLineEdit* LookIn() const { return look_in_; }
    QListWidget* Entries() const { return entries_; }
    // The folder shown, and the names chosen in it (files and folders).
    QString Folder() const { return folder_; }
    QStringList ChosenPaths() const;
    // Shows `folder`; false (the shown folder kept) when it cannot be listed.
    bool Open(const QString& folder);
    void accept() override;

private:
    QString folder_;
    QLineEdit* look_in_;
    QListWidget* entries_;
};

class CSelectLayoutFileDialog : public QDialog {
public:
    // `kind`: "Copyright", "Abstract" or "Bibliographic".
    CSelectLayoutFileDialog(layout::CDataLayout& layout, const QString& kind, QWidget* parent);
    QTreeWidget* Entries() const { return entries_; }
    QString Chosen() const { return chosen_; }
    void accept() override;

private:
    layout::CDataLayout& layout_;
    QTreeWidget* entries_;
    QString chosen_;
};

class CBrowseLayoutFolderDialog : public QDialog {
public:
    CBrowseLayoutFolderDialog(layout::CDataLayout& layout, QWidget* parent);
    QTreeWidget* Folders() const { return folders_; }
    // The chosen folder's path ("\" for the root).
    QString Chosen() const;

private:
    layout::CDataLayout& layout_;
    QTreeWidget* folders_;
};

}  // namespace vantrel::app
