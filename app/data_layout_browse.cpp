// The choosers of the data layout window.
#include "app/data_layout_browse.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

namespace vantrel::app {

namespace {

// Every tree item stores its layout entry's id under this role, and the dialogs read it back
// through Find.
constexpr int kIdRole = Qt::UserRole;

// fromStdString reads the layout's names as UTF-8.
QString Text(const std::string& text) { return QString::fromStdString(text); }

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // accept is virtual, so the Ok button runs each dialog's overriding accept and its checks.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The layout as a tree under its root item ("Root"); files too when `files`.
QTreeWidgetItem* FillLayoutTree(layout::CDataLayout& layout, QTreeWidget* view, bool files) {
    auto* top = new QTreeWidgetItem(view, {"Root"});
    top->setData(0, kIdRole, layout.Root().id);
    top->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DriveCDIcon));
    // The recursion needs a std::function; it captures locals by reference and is used only within
    // this call.
    std::function<void(QTreeWidgetItem*, uint32_t)> below = [&](QTreeWidgetItem* item, uint32_t id) {
        for (layout::CFileTrack* child : layout.Children(id)) {
            // In folders-only mode, files are skipped while folders are still descended into.
            if (!files && !child->IsFolder()) continue;
            auto* sub = new QTreeWidgetItem(item, {Text(child->DisplayName())});
            sub->setData(0, kIdRole, child->id);
            sub->setIcon(0, LayoutEntryIcon(*child));
            if (child->IsFolder()) below(sub, child->id);
        }
    };
    below(top, layout.Root().id);
    top->setExpanded(true);
    return top;
}

}  // namespace

QIcon LayoutEntryIcon(const layout::CFileTrack& e) {
    QStyle* style = QApplication::style();
    if (!e.IsFolder()) return style->standardIcon(QStyle::SP_FileIcon);
    return style->standardIcon(e.IsVirtualFolder() ? QStyle::SP_FileDialogNewFolder : QStyle::SP_DirIcon);
}

QString LayoutFolderPath(layout::CDataLayout& layout, const layout::CFileTrack& folder) {
    QStringList parts;
    const uint32_t root = layout.Root().id;
    // The walk climbs the parent ids until it reaches the root or an id that Find cannot resolve.
    // Docs/Letters gives parts [Docs, Letters] and the path "\Docs\Letters"; the root itself gives
    // no parts and the path "\".
    for (const layout::CFileTrack* e = &folder; e != nullptr && e->id != root; e = layout.Find(e->parentId))
        parts.prepend(Text(e->DisplayName()));
    return "\\" + parts.join('\\');
}

// ---- add dialog ----------------------------------------------------------------------------

CAddFilesDialog::CAddFilesDialog(const QString& folder, QWidget* parent)
    : QDialog(parent), look_in_(new QLineEdit), entries_(new QListWidget) {
    setWindowTitle("Add Files and Folders to the CD Layout");
    entries_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* up = new QPushButton(QApplication::style()->standardIcon(QStyle::SP_FileDialogToParent), QString());
    up->setToolTip("Up one level");
    connect(up, &QPushButton::clicked, this, [this] {
        QDir dir(folder_);
        // cdUp fails at the top of the file system, and then the listing stays as it is.
        if (dir.cdUp()) Open(dir.absolutePath());
    });
    connect(look_in_, &QLineEdit::returnPressed, this, [this] {
        // When the typed folder cannot be opened, the field goes back to the shown folder.
        if (!Open(look_in_->text())) look_in_->setText(folder_);
    });
    connect(entries_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        const QString path = QDir(folder_).filePath(item->text());
        if (QFileInfo(path).isDir()) Open(path);
        else accept();
    });
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Look in:"));
    top->addWidget(look_in_, 1);
    top->addWidget(up);
    auto* type = new QHBoxLayout;
    type->addWidget(new QLabel("Files of type:"));
    type->addWidget(new QLabel("All Files (*.*)"), 1);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(entries_, 1);
    main->addLayout(type);
    main->addWidget(OkCancel(this));
    resize(520, 380);
    // An empty or unlistable folder falls back to the home folder.
    if (folder.isEmpty() || !Open(folder)) Open(QDir::homePath());
}

bool CAddFilesDialog::Open(const QString& folder) {
    QDir dir(folder);
    // It returns before changing anything, so a failed Open leaves the shown folder and list
    // intact.
    if (!dir.exists() || !dir.isReadable()) return false;
    folder_ = dir.absolutePath();
    look_in_->setText(folder_);
    entries_->clear();
    // Folders first, then files, each by name, as a file manager lists them.
    QStyle* style = QApplication::style();
    // Hidden and system entries are listed too.
    const QDir::Filters shown = QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | shown, QDir::Name | QDir::IgnoreCase))
        new QListWidgetItem(style->standardIcon(QStyle::SP_DirIcon), info.fileName(), entries_);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | shown, QDir::Name | QDir::IgnoreCase))
        new QListWidgetItem(style->standardIcon(QStyle::SP_FileIcon), info.fileName(), entries_);
    return true;
}

QStringList CAddFilesDialog::ChosenPaths() const {
    QStringList paths;
    const QDir dir(folder_);
    for (int i = 0; i < entries_->count(); ++i)
        if (entries_->item(i)->isSelected()) paths << dir.filePath(entries_->item(i)->text());
    return paths;
}

void CAddFilesDialog::accept() {
    // Returning without QDialog::accept keeps the dialog open.
    if (ChosenPaths().isEmpty()) {
        QMessageBox::warning(this, windowTitle(), "No files were selected!");
        return;
    }
    QDialog::accept();
}

// ---- a file of the layout ------------------------------------------------------------------

CSelectLayoutFileDialog::CSelectLayoutFileDialog(layout::CDataLayout& layout, const QString& kind, QWidget* parent)
    : QDialog(parent), layout_(layout), entries_(new QTreeWidget) {
    setWindowTitle(QString("Select %1 File").arg(kind));
    entries_->setHeaderHidden(true);
    // Files are included, since a file is what this dialog chooses.
    FillLayoutTree(layout, entries_, true);
    entries_->expandAll();
    connect(entries_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const layout::CFileTrack* e = layout_.Find(item->data(0, kIdRole).toUInt());
        // Folders ignore double-clicks; for a file, accept still applies the root-folder check.
        if (e != nullptr && !e->IsFolder()) accept();
    });
    auto* main = new QVBoxLayout(this);
    main->addWidget(new QLabel("Look in:"));
    main->addWidget(entries_, 1);
    main->addWidget(OkCancel(this));
    resize(380, 360);
}

void CSelectLayoutFileDialog::accept() {
    QTreeWidgetItem* item = entries_->currentItem();
    // With no current item there is no entry, and the warning below is shown.
    const layout::CFileTrack* e = item ? layout_.Find(item->data(0, kIdRole).toUInt()) : nullptr;
    if (e == nullptr || e->IsFolder()) {
        QMessageBox::warning(this, windowTitle(), "Choose a file of the layout's root folder.");
        return;
    }
    // The descriptor names a file of the root directory only.
    if (e->parentId != layout_.Root().id) {
        QMessageBox::warning(this, windowTitle(),
                             QString("The file '%1' does not exist in the root directory.").arg(Text(e->DisplayName())));
        return;
    }
    // Only the display name is kept, because the file has to be in the root folder.
    chosen_ = Text(e->DisplayName());
    QDialog::accept();
}

// ---- a folder of the layout ----------------------------------------------------------------

CBrowseLayoutFolderDialog::CBrowseLayoutFolderDialog(layout::CDataLayout& layout, QWidget* parent)
    : QDialog(parent), layout_(layout), folders_(new QTreeWidget) {
    setWindowTitle("Browse folders");
    folders_->setHeaderHidden(true);
    // The root item starts out current, so accepting without a click yields "\".
    folders_->setCurrentItem(FillLayoutTree(layout, folders_, false));
    folders_->expandAll();
    auto* main = new QVBoxLayout(this);
    main->addWidget(new QLabel("Select the folder where you want to begin the search:"));
    main->addWidget(folders_, 1);
    main->addWidget(OkCancel(this));
    resize(360, 340);
}

QString CBrowseLayoutFolderDialog::Chosen() const {
    QTreeWidgetItem* item = folders_->currentItem();
    const layout::CFileTrack* e = item ? layout_.Find(item->data(0, kIdRole).toUInt()) : nullptr;
    // With no current item, or an id that Find cannot resolve, the root path "\" is returned.
    return e != nullptr ? LayoutFolderPath(layout_, *e) : QString("\\");
}

}  // namespace vantrel::app
