// The dialogs of the data layout window.
#include "app/data_layout_dialogs.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/cdr_app.h"
#include "app/data_layout_browse.h"
#include "app/wizard_pages.h"
#include "iso/el_torito.h"
#include "iso/image_volume_info.h"
#include "ops/data_cd_write.h"

namespace vantrel::app {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Converts seconds since the epoch to local date and time and joins the locale's long date and
// long time with two spaces.
QString LongDateText(std::time_t date) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(date);
    const QLocale locale;
    return locale.toString(when.date(), QLocale::LongFormat) + "  " + locale.toString(when.time(), QLocale::LongFormat);
}

// The installed recorders, by name and address, and the one chosen among them.
void ListRecorders(CCDRApp& app, QComboBox* box) {
    // Items are added in the order of app.Units(kRoleCdr); ChosenRecorder relies on that same
    // order to map a combo index back to a unit.
    for (const devices::CDeviceRecord& unit : app.Units(kRoleCdr))
        box->addItem(QString("%1  (%2)").arg(Text(unit.description), Text(unit.address.ToText())));
}

devices::CSCSIAddress ChosenRecorder(CCDRApp& app, const QComboBox* box) {
    const auto& units = app.Units(kRoleCdr);
    const int at = box->currentIndex();
    // An index outside the list, such as -1 for an empty combo, gives a default-constructed
    // address rather than an element.
    return at >= 0 && at < static_cast<int>(units.size()) ? units[at].address : devices::CSCSIAddress{};
}

QDialogButtonBox* OkCancel(QDialog* dialog, const QString& okText = {}) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // An empty okText keeps the standard OK caption; both buttons are wired to the dialog's own
    // accept and reject, so any accept override runs.
    if (!okText.isEmpty()) buttons->button(QDialogButtonBox::Ok)->setText(okText);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QLabel* Selectable(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// A "Volume" page of an ISO image file entry.
QWidget* ImageVolumePage(const iso::ImageVolumeInfo& v) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    form->addRow("Volume type:", Selectable(Text(iso::VolumeTypeText(v))));
    form->addRow("Volume size:", Selectable(Text(layout::FullSizeText(v.volumeBytes))));
    form->addRow("Volume set:", Selectable(Text(v.volumeSet)));
    form->addRow("Publisher:", Selectable(Text(v.publisher)));
    form->addRow("Data preparer:", Selectable(Text(v.preparer)));
    form->addRow("System:", Selectable(Text(v.system)));
    form->addRow("Application:", Selectable(Text(v.application)));
    form->addRow("Volume label:", Selectable(Text(v.label)));
    auto* root = new QTreeWidget;
    root->setHeaderLabels({"File", "Size", "Modified"});
    root->setRootIsDecorated(false);
    for (const iso::ImageRootEntry& e : v.root) {
        const iso::CalendarTime c = e.date.ToCalendar();
        const QString date = e.date.IsSet() ? QString::asprintf("%04d-%02d-%02d %02d:%02d", c.year, c.month, c.day,
                                                                c.hour, c.minute)
                                            : QString();
        new QTreeWidgetItem(root, {Text(e.name), e.folder ? QString() : ShortSizeText(e.size), date});
    }
    root->header()->resizeSection(0, 180);
    form->addRow("Root directory:", root);
    return page;
}

}  // namespace

// Keeps the part of FullSizeText before the first two spaces followed by "(", or the whole text
// when that marker is absent.
QString ShortSizeText(uint64_t bytes) {
    const std::string full = layout::FullSizeText(bytes);
    const size_t cut = full.find("  (");
    return Text(cut == std::string::npos ? full : full.substr(0, cut));
}

QString ByteCountText(uint64_t bytes) {
    // The count is grouped by layout::GroupedNumber, and the unit is singular only for exactly 1,
    // so 0 and 2 read "bytes".
    return Text(layout::GroupedNumber(static_cast<int64_t>(bytes))) + (bytes == 1 ? " byte" : " bytes");
}

// Copies the padding, capacity class and custom size of the target into the job; customMB goes
// into the job's customCapacity field unchanged.
void CDiscTarget::CopyInto(engine::CCDRJob& job) const {
    job.endPadding = endPadding;
    job.capacityClass = capacityClass;
    job.customCapacity = customMB;
}

// ---- entry properties ----------------------------------------------------------------------

CEntryPropertySheet::CEntryPropertySheet(layout::CDataLayout& layout, layout::CFileTrack& entry, QWidget* parent)
    : QDialog(parent), entry_(entry), pages_(new QTabWidget) {
    // lstat examines the path itself, so a symbolic link is reported as the link and not as its
    // target. An empty full path counts as missing, and the Source tab then shows only the "does
    // not exist" line.
    setWindowTitle(entry.IsFolder() ? "Folder Properties" : "File Properties");
    const std::string fullPath = layout.FullPath(entry);
    struct stat st{};
    const bool exists = !fullPath.empty() && ::lstat(fullPath.c_str(), &st) == 0;

    auto* source = new QWidget;
    auto* sourceForm = new QFormLayout(source);
    if (!exists) {
        sourceForm->addRow(new QLabel("Source entry does not exist"));
    } else {
        sourceForm->addRow("Name:", Selectable(Text(entry.diskName)));
        // The source type of a file is its suffix in capitals: "photo.jpg" reads "JPG File".
        sourceForm->addRow("Type:", new QLabel(entry.IsFolder() ? (entry.IsVirtualFolder() ? "Virtual File Folder"
                                                                                              : "File Folder")
                                                               : QFileInfo(Text(fullPath)).suffix().toUpper() + " File"));
        if (!entry.IsFolder()) sourceForm->addRow("Size:", Selectable(Text(layout::FullSizeText(uint64_t(st.st_size)))));
        else sourceForm->addRow("Contains:", new QLabel(QString("%1 entries").arg(layout.Children(entry.id).size())));
        sourceForm->addRow("Location:", Selectable(Text(fullPath)));
        sourceForm->addRow("Modified:", new QLabel(LongDateText(st.st_mtime)));
        sourceForm->addRow("Accessed:", new QLabel(LongDateText(st.st_atime)));
    }
    pages_->addTab(source, "Source");

    auto* layoutPage = new QWidget;
    auto* form = new QFormLayout(layoutPage);
    form->addRow("Name:", Selectable(Text(entry.DisplayName())));
    form->addRow("Type:", new QLabel(entry.IsFolder() ? (entry.IsVirtualFolder() ? "Virtual File Folder" : "File Folder")
                                                     : "File"));
    if (!entry.IsFolder()) form->addRow("Size:", Selectable(Text(layout::FullSizeText(entry.size))));
    form->addRow("ISO short name:", Selectable(Text(entry.EffectiveIso())));
    form->addRow("Modified:", new QLabel(LongDateText(entry.date)));
    // Ordered Read-only, Hidden, Archive, System; accept uses its own bit table in the same order,
    // so both must stay aligned with attributes_.
    static constexpr struct {
        const char* text;
        uint32_t bit;
    } kAttributes[] = {{"&Read-only", layout::fattr::kReadOnly},
                       {"Hi&dden", layout::fattr::kHidden},
                       {"Ar&chive", layout::fattr::kArchive},
                       {"Syst&em", layout::fattr::kSystem}};
    auto* box = new QGroupBox("Attributes");
    auto* boxLayout = new QHBoxLayout(box);
    for (size_t i = 0; i < attributes_.size(); ++i) {
        // Folders stop before the fourth entry and get no System box, leaving that slot unset;
        // accept skips any null slot.
        if (i == 3 && entry.IsFolder()) break;
        attributes_[i] = new QCheckBox(kAttributes[i].text);
        attributes_[i]->setChecked((entry.attributes & kAttributes[i].bit) != 0);
        boxLayout->addWidget(attributes_[i]);
    }
    form->addRow(box);
    pages_->addTab(layoutPage, "Layout");

    // An ISO image file: its volumes, read with the hardened reader of disc imports.
    const QString name = Text(entry.DisplayName());
    // Only an existing file whose shown name ends in ".iso", in any letter case, gets volume tabs:
    // one tab per volume read, or a single placeholder tab when none could be read.
    if (!entry.IsFolder() && exists && name.endsWith(".iso", Qt::CaseInsensitive)) {
        const iso::ImageVolumes volumes = iso::ReadImageVolumes(fullPath);
        for (const iso::ImageVolumeInfo& v : volumes.volumes) pages_->addTab(ImageVolumePage(v), "Volume");
        if (volumes.volumes.empty()) {
            auto* none = new QLabel("This file holds no ISO 9660 volume that can be read.");
            none->setAlignment(Qt::AlignCenter);
            pages_->addTab(none, "Volume");
        }
    }

    auto* main = new QVBoxLayout(this);
    main->addWidget(pages_);
    main->addWidget(OkCancel(this));
    resize(460, 420);
}

void CEntryPropertySheet::accept() {
    static constexpr uint32_t kBits[] = {layout::fattr::kReadOnly, layout::fattr::kHidden, layout::fattr::kArchive,
                                         layout::fattr::kSystem};
    // Starts from the entry's current bits, so bits outside the four shown, and System for a
    // folder, are carried over unchanged.
    uint32_t attributes = entry_.attributes;
    for (size_t i = 0; i < attributes_.size(); ++i)
        if (attributes_[i] != nullptr)
            attributes = attributes_[i]->isChecked() ? attributes | kBits[i] : attributes & ~kBits[i];
    // changed_ is true only when the resulting bit set differs, so ticking a box and unticking it
    // again reports no change.
    changed_ = attributes != entry_.attributes;
    entry_.attributes = attributes;
    QDialog::accept();
}

// ---- volume properties ---------------------------------------------------------------------

CVolumePropertySheet::CVolumePropertySheet(layout::CDataLayout& layout, engine::COptionRecord& options,
                                           QWidget* parent)
    : QDialog(parent), options_(options), label_(new QLineEdit(Text(options.volumeTexts[0]))) {
    setWindowTitle("Volume Properties");
    // The label is held to 32 characters; accept stores whatever is typed and sets changed_ only
    // when the text differs from the stored label.
    label_->setMaxLength(32);
    auto* pages = new QTabWidget;
    auto* general = new QWidget;
    auto* form = new QFormLayout(general);
    form->addRow("Label:", label_);
    form->addRow("Type:", new QLabel(options.optionFlags & engine::kOptJoliet ? "ISO 9660 with Joliet" : "ISO 9660"));
    form->addRow("Contains:", new QLabel(QString("%1 files, %2 folders").arg(layout.FileCount()).arg(layout.FolderCount())));
    const auto figure = [&](const char* name, const QString& bytes, const QString& shortText) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(bytes), 1);
        row->addWidget(new QLabel(shortText));
        form->addRow(name, row);
    };
    // The layout holds no measured disc: the disc figures say so.
    figure("Used space:", "No disc present", "-------");
    figure("Unrecorded:", "No disc present", "-------");
    figure("New items:", ByteCountText(layout.TotalSize()), ShortSizeText(layout.TotalSize()));
    figure("Free space:", "No disc present", "-------");
    figure("Capacity:", "No disc present", "-------");
    pages->addTab(general, "General");
    auto* main = new QVBoxLayout(this);
    main->addWidget(pages);
    main->addWidget(OkCancel(this));
    resize(420, 320);
}

void CVolumePropertySheet::accept() {
    const std::string label = label_->text().toStdString();
    changed_ = label != options_.volumeTexts[0];
    options_.volumeTexts[0] = label;
    QDialog::accept();
}

// ---- volume options ------------------------------------------------------------------------

CVolumeOptionsSheet::CVolumeOptionsSheet(layout::CDataLayout& layout, engine::COptionRecord& options,
                                         CDiscTarget& target, QWidget* parent)
    : QDialog(parent), layout_(layout), options_(options), target_(target), pages_(new QTabWidget) {
    // Each page builder creates the member widgets it owns; accept reads widgets from every page,
    // so all five must be built before the dialog can be accepted.
    setWindowTitle("Volume Options");
    pages_->addTab(IsoPage(), "ISO 9660");
    pages_->addTab(JolietPage(), "Joliet");
    pages_->addTab(RockRidgePage(), "Rock Ridge");
    pages_->addTab(BootingPage(), "Booting");
    pages_->addTab(GeneralPage(), "General");
    auto* main = new QVBoxLayout(this);
    main->addWidget(pages_);
    main->addWidget(OkCancel(this));
    resize(560, 640);
}

namespace {
// The text fields of the ISO 9660 and Joliet pages: label, texts and the three file names.
struct VolumeField {
    // Caption shown in the form; index selects the slot in volumeTexts or jolietTexts.
    const char* label;
    int index;
};
constexpr struct {
    const char* text;
    uint64_t bytes;
} kDiscSizes[] = {{"&74 min (650 MB)", 681574400ull}, {"&63 min (554 MB)", 580911104ull},
                  {"&21 min (185 MB)", 193986560ull}, {"&Custom:", 0}};
constexpr size_t kCustomSize = 3;
constexpr const char* kSameDateText = "&Set all files and folders to the same date?";
constexpr const char* kDateFormat = "yyyy-MM-dd  hh:mm:ss";

// A date field of the option record: the record's unset date (3 January 1970) is its lowest
// value and reads "Unspecified" when `unsettable`.
QDateTimeEdit* DateField(int64_t seconds, bool unsettable) {
    auto* edit = new QDateTimeEdit;
    edit->setDisplayFormat(kDateFormat);
    edit->setCalendarPopup(true);
    // Every date field shares one range, from the unset date up to the end of 2037, so the lowest
    // value doubles as the unset marker shown by the special text.
    const QDateTime lowest = QDateTime::fromSecsSinceEpoch(engine::kUnsetDate);
    edit->setMinimumDateTime(lowest);
    edit->setMaximumDateTime(QDateTime(QDate(2037, 12, 31), QTime(23, 59, 59)));
    if (unsettable) edit->setSpecialValueText("Unspecified");
    // Any stored value at or below the unset date is shown as the lowest value.
    edit->setDateTime(seconds <= engine::kUnsetDate ? lowest : QDateTime::fromSecsSinceEpoch(seconds));
    // The shown starting value is kept on the widget so that DateValue can tell whether the user
    // changed it.
    edit->setProperty("initial", edit->dateTime());
    return edit;
}

// What a date field holds for the record: the record's own value when the user left it alone.
int64_t DateValue(const QDateTimeEdit* edit, int64_t stored) {
    // An untouched field returns the stored number as it is, so a stored value that the field
    // cannot show exactly, such as one below the unset date, is not rewritten.
    if (edit->dateTime() == edit->property("initial").toDateTime()) return stored;
    // An edited field set back to its lowest value stores the unset date; any other value stores
    // its seconds since the epoch.
    return edit->dateTime() <= edit->minimumDateTime() ? engine::kUnsetDate : edit->dateTime().toSecsSinceEpoch();
}

// Nine fields in this order: fields 0 to 5 are free texts, and 6 to 8 name root files that accept
// checks against the layout.
constexpr VolumeField kVolumeFields[] = {{"Volume label:", 0}, {"System:", 1},       {"Volume set:", 2},
                                         {"Publisher:", 3},    {"Data preparer:", 4}, {"Application:", 5},
                                         {"Copyright file:", 6}, {"Abstract file:", 7}, {"Bibliographic file:", 8}};
}  // namespace

QWidget* CVolumeOptionsSheet::BrowseRow(QLineEdit* field, const std::function<void()>& browse) {
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(field, 1);
    auto* button = new QPushButton("Browse...");
    // The browse callback runs in this dialog's context, so it is disconnected when the dialog is
    // destroyed.
    connect(button, &QPushButton::clicked, this, browse);
    rowLayout->addWidget(button);
    return row;
}

QWidget* CVolumeOptionsSheet::IsoPage() {
    // Length limits follow the order of kVolumeFields: 32 for the first three texts, 128 for the
    // next three, 12 for the file names.
    static constexpr int kLimits[] = {32, 32, 32, 128, 128, 128, 12, 12, 12};
    static constexpr const char* kFileKinds[] = {"Copyright", "Abstract", "Bibliographic"};
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    for (size_t i = 0; i < iso_.size(); ++i) {
        iso_[i] = new QLineEdit(Text(options_.volumeTexts[kVolumeFields[i].index]));
        iso_[i]->setMaxLength(kLimits[i]);
        if (i < 6) {
            form->addRow(kVolumeFields[i].label, iso_[i]);
            continue;
        }
        iso_[i]->setPlaceholderText("Unspecified");
        QLineEdit* field = iso_[i];
        const QString kind = kFileKinds[i - 6];
        // The lambda captures its own field and kind by value, so each of the three Browse buttons
        // fills its own row from the layout file chooser.
        form->addRow(kVolumeFields[i].label, BrowseRow(field, [this, field, kind] {
                         CSelectLayoutFileDialog chooser(layout_, kind, this);
                         if (chooser.exec() == QDialog::Accepted) field->setText(chooser.Chosen());
                     }));
    }
    privateFile_ = new QLineEdit(Text(options_.volumeTexts[9]));
    privateFile_->setPlaceholderText("Unspecified");
    // The private use file is picked from the disk, not from the layout, and accept checks only
    // that it is an existing file.
    form->addRow("Private use file:", BrowseRow(privateFile_, [this] {
                     const QString path = QFileDialog::getOpenFileName(this, "Select A Private Use File",
                                                                       privateFile_->text(), "All Files (*.*) (*)");
                     if (!path.isEmpty()) privateFile_->setText(path);
                 }));
    static constexpr const char* kDateLabels[] = {"Creation date:", "Modification date:", "Expiry date:",
                                                  "Effective date:"};
    for (size_t i = 0; i < 4; ++i) {
        // The four volume dates may be left unspecified; dates_[4] is the date for all files, so
        // it has no special text and is enabled only while sameDate_ is ticked.
        dates_[i] = DateField(options_.volumeDates[i], true);
        form->addRow(kDateLabels[i], dates_[i]);
    }
    sameDate_ = new QCheckBox(kSameDateText);
    sameDate_->setChecked(options_.optionFlags & engine::kOptSameDateAllFiles);
    dates_[4] = DateField(options_.volumeDates[4], false);
    dates_[4]->setEnabled(sameDate_->isChecked());
    connect(sameDate_, &QCheckBox::toggled, dates_[4], &QWidget::setEnabled);
    form->addRow(sameDate_, dates_[4]);
    return page;
}

QWidget* CVolumeOptionsSheet::JolietPage() {
    // Joliet limits are shorter than the ISO 9660 ones for the six text fields; the three file
    // names keep 12.
    static constexpr int kLimits[] = {16, 16, 64, 64, 64, 64, 12, 12, 12};
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    jolietOn_ = new QCheckBox("Add a &Joliet volume (long names for Windows)");
    jolietOn_->setChecked(options_.optionFlags & engine::kOptJoliet);
    form->addRow(jolietOn_);
    for (size_t i = 0; i < joliet_.size(); ++i) {
        joliet_[i] = new QLineEdit(Text(options_.jolietTexts[kVolumeFields[i].index]));
        joliet_[i]->setMaxLength(kLimits[i]);
        if (i >= 6) joliet_[i]->setPlaceholderText("Unspecified");
        form->addRow(kVolumeFields[i].label, joliet_[i]);
    }
    jolietSameDate_ = new QCheckBox(kSameDateText);
    jolietSameDate_->setChecked(options_.optionFlags & engine::kOptSameDateAllJoliet);
    jolietDate_ = DateField(options_.jolietAllFilesDate, false);
    jolietDate_->setEnabled(jolietSameDate_->isChecked());
    connect(jolietSameDate_, &QCheckBox::toggled, jolietDate_, &QWidget::setEnabled);
    form->addRow(jolietSameDate_, jolietDate_);
    auto* copy = new QPushButton("Set from ISO 9660 Page");
    connect(copy, &QPushButton::clicked, this, [this] {
        // Copies each ISO 9660 text cut to this page's limit: a 128-character publisher becomes
        // its first 64 characters.
        for (size_t i = 0; i < joliet_.size(); ++i) joliet_[i]->setText(iso_[i]->text().left(joliet_[i]->maxLength()));
    });
    form->addRow(copy);
    return page;
}

QWidget* CVolumeOptionsSheet::RockRidgePage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    rockRidgeOn_ = new QCheckBox("Add &Rock Ridge entries (long names and modes for Linux and Unix)");
    rockRidgeOn_->setChecked(options_.optionFlags & engine::kOptRockRidge);
    relocate_ = new QCheckBox("Automatically relocate any folders over 8 levels deep?");
    relocate_->setChecked(options_.optionFlags & engine::kOptRelocateDeepFolders);
    tables_ = new QCheckBox("Write &translation tables");
    tables_->setChecked(options_.optionFlags & engine::kOptTranslationTables);
    // An empty stored table name is shown as "TRANS.TBL", so accepting the dialog stores that
    // name.
    tableName_ = new QLineEdit(Text(options_.translationTableName.empty() ? "TRANS.TBL" : options_.translationTableName));
    tableName_->setMaxLength(31);
    form->addRow(rockRidgeOn_);
    form->addRow(relocate_);
    form->addRow(tables_);
    form->addRow("Translation table name:", tableName_);
    return page;
}

QWidget* CVolumeOptionsSheet::BootingPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    bootable_ = new QCheckBox("Make this CD &bootable (El Torito)");
    bootable_->setChecked(options_.elToritoOn != 0);
    // Only the first stored boot entry is shown; accept replaces the whole list with at most this
    // one entry.
    bootImage_ = new QLineEdit(options_.bootEntries.empty() ? QString() : Text(options_.bootEntries.front().path));
    emulation_ = new QComboBox;
    emulation_->addItem("No emulation", iso::kBootNoEmulation);
    emulation_->addItem("1.2 MB floppy", iso::kBootFloppy12);
    emulation_->addItem("1.44 MB floppy", iso::kBootFloppy144);
    emulation_->addItem("2.88 MB floppy", iso::kBootFloppy288);
    emulation_->addItem("Hard disk", iso::kBootHardDisk);
    if (!options_.bootEntries.empty()) {
        // The combo's item data holds the emulation value; a stored value with no matching item
        // leaves the first item, "No emulation", selected.
        const int at = emulation_->findData(options_.bootEntries.front().value);
        if (at >= 0) emulation_->setCurrentIndex(at);
    } else {
        // With no stored boot entry, index 2, "1.44 MB floppy", is preselected.
        emulation_->setCurrentIndex(2);
    }
    auto* browse = new QPushButton("Browse...");
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, "Select Boot Image File", bootImage_->text(),
                                                          "All Files (*.*)");
        if (!path.isEmpty()) bootImage_->setText(path);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(bootImage_, 1);
    row->addWidget(browse);
    form->addRow(bootable_);
    form->addRow("Boot image:", row);
    form->addRow("Emulation:", emulation_);
    return page;
}

QWidget* CVolumeOptionsSheet::GeneralPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    skipErrors_ = new QCheckBox("Skip over any errors encountered while reading the files and folders?");
    skipErrors_->setChecked(options_.optionFlags & engine::kOptContinueOnReadErrors);
    form->addRow(skipErrors_);
    endPadding_ = new QSpinBox;
    // The builder grows a short session to 300 sectors whatever the padding.
    endPadding_->setRange(0, 100000);
    endPadding_->setValue(target_.endPadding);
    form->addRow("End padding sectors:", endPadding_);
    auto* target = new QGroupBox("Target Disc Size");
    auto* targetLayout = new QVBoxLayout(target);
    customMB_ = new QSpinBox;
    customMB_->setRange(1, 999999);
    customMB_->setSuffix(" MB");
    // The custom size is at least 1 MB, matching the box's range, even when the target holds 0.
    customMB_->setValue(std::max(1, target_.customMB));
    for (size_t i = 0; i < discSizes_.size(); ++i) {
        discSizes_[i] = new QRadioButton(kDiscSizes[i].text);
        // The four buttons share the group box as parent, so they are exclusive even though the
        // custom one sits in a nested row.
        discSizes_[i]->setChecked(target_.capacityClass == i);
        if (i != kCustomSize) {
            targetLayout->addWidget(discSizes_[i]);
            continue;
        }
        auto* custom = new QHBoxLayout;
        custom->addWidget(discSizes_[i]);
        custom->addWidget(customMB_);
        custom->addStretch();
        targetLayout->addLayout(custom);
    }
    // A capacity class beyond the custom entry has no button, so the first size is checked
    // instead.
    if (target_.capacityClass > kCustomSize) discSizes_[0]->setChecked(true);
    customMB_->setEnabled(discSizes_[kCustomSize]->isChecked());
    connect(discSizes_[kCustomSize], &QRadioButton::toggled, customMB_, &QWidget::setEnabled);
    form->addRow(target);
    importing_ = new QComboBox;
    static const engine::ImageTexts kTexts;
    for (const char* mode : kTexts.multisessionModes) importing_->addItem(mode);
    // A stored mode outside 0 to 3 is clamped to the nearest end of that range.
    importing_->setCurrentIndex(std::clamp(options_.multisessionMode, 0, 3));
    auto* sessions = new QGroupBox("Session Importing");
    auto* sessionsLayout = new QVBoxLayout(sessions);
    sessionsLayout->addWidget(importing_);
    form->addRow(sessions);
    return page;
}

void CVolumeOptionsSheet::accept() {
    // A named file must be a file of the root.
    for (size_t i = 6; i < iso_.size(); ++i) {
        const std::string name = iso_[i]->text().toStdString();
        if (name.empty()) continue;
        bool found = false;
        for (const layout::CFileTrack* e : layout_.Children(layout_.Root().id))
            found = found || (!e->IsFolder() && e->DisplayName() == name);
        if (!found) {
            pages_->setCurrentIndex(0);
            QMessageBox::warning(this, "Volume Options",
                                 QString("The file '%1' does not exist in the root directory.").arg(iso_[i]->text()));
            return;
        }
    }
    if (!privateFile_->text().isEmpty() && !QFileInfo(privateFile_->text()).isFile()) {
        pages_->setCurrentIndex(0);
        QMessageBox::warning(this, "Volume Options",
                             QString("The file '%1' does not exist.").arg(privateFile_->text()));
        return;
    }
    // The boot image is checked only while booting is ticked; an empty path fails this check as
    // well.
    if (bootable_->isChecked() && !QFileInfo(bootImage_->text()).isFile()) {
        pages_->setCurrentIndex(3);
        QMessageBox::warning(this, "Volume Options",
                             QString("Cannot open the file '%1'.  Make sure that the file name is correct.")
                                 .arg(bootImage_->text()));
        return;
    }
    for (size_t i = 0; i < iso_.size(); ++i) {
        options_.volumeTexts[kVolumeFields[i].index] = iso_[i]->text().toStdString();
        options_.jolietTexts[kVolumeFields[i].index] = joliet_[i]->text().toStdString();
    }
    const auto flag = [this](uint32_t bit, bool on) {
        // Sets or clears one bit and leaves every other option bit as it was.
        options_.optionFlags = on ? options_.optionFlags | bit : options_.optionFlags & ~bit;
    };
    flag(engine::kOptJoliet, jolietOn_->isChecked());
    flag(engine::kOptRockRidge, rockRidgeOn_->isChecked());
    flag(engine::kOptRelocateDeepFolders, relocate_->isChecked());
    flag(engine::kOptTranslationTables, tables_->isChecked());
    flag(engine::kOptContinueOnReadErrors, skipErrors_->isChecked());
    options_.translationTableName = tableName_->text().toStdString();
    options_.volumeTexts[9] = privateFile_->text().toStdString();
    for (size_t i = 0; i < dates_.size(); ++i) options_.volumeDates[i] = DateValue(dates_[i], options_.volumeDates[i]);
    options_.jolietAllFilesDate = DateValue(jolietDate_, options_.jolietAllFilesDate);
    flag(engine::kOptSameDateAllFiles, sameDate_->isChecked());
    flag(engine::kOptSameDateAllJoliet, jolietSameDate_->isChecked());
    target_.endPadding = endPadding_->value();
    target_.customMB = customMB_->value();
    for (size_t i = 0; i < discSizes_.size(); ++i) {
        if (!discSizes_[i]->isChecked()) continue;
        target_.capacityClass = static_cast<uint8_t>(i);
        // The checked button sets both the class and the layout's capacity: a custom 700 MB gives
        // 700 × 1048576 = 734003200 bytes.
        layout_.SetCapacity(i == kCustomSize ? uint64_t(target_.customMB) * 1048576 : kDiscSizes[i].bytes);
    }
    options_.multisessionMode = importing_->currentIndex();
    options_.elToritoOn = bootable_->isChecked() ? 1 : 0;
    // The boot list is rebuilt from scratch: unticking booting empties it, and ticking it stores
    // the single entry from this page.
    options_.bootEntries.clear();
    if (bootable_->isChecked()) {
        engine::BootEntry entry;
        entry.value = emulation_->currentData().toInt();
        entry.path = bootImage_->text().toStdString();
        options_.bootEntries.push_back(entry);
    }
    QDialog::accept();
}

// ---- build and write -----------------------------------------------------------------------

CBuildImageDialog::CBuildImageDialog(CCDRApp& app, engine::COptionRecord& options, QWidget* parent)
    : QDialog(parent), app_(app), options_(options), file_(new QLineEdit(Text(options.imageFilePath))),
      writeAfter_(new QCheckBox("Write the image to a CD after it is built")), recorders_(new QComboBox),
      speed_(new CSpeedBox(options.writeSpeedChoice, "Maximum")) {
    setWindowTitle("Build ISO Image File");
    auto* browse = new QPushButton("Browse...");
    connect(browse, &QPushButton::clicked, this, [this] {
        QFileDialog dialog(this, "Image File", file_->text(), "CD-ROM Image Files(*.ISO) (*.iso);;All Files(*.*) (*)");
        dialog.setDefaultSuffix("iso");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (dialog.exec() == QDialog::Accepted) file_->setText(dialog.selectedFiles().value(0));
    });
    auto* row = new QHBoxLayout;
    row->addWidget(file_, 1);
    row->addWidget(browse);
    auto* destination = new QGroupBox("Destination image file:");
    destination->setLayout(row);
    // The write after the build needs a recorder; its choices show, and the recorder is asked
    // for its speeds, only while the write is asked for.
    ListRecorders(app, recorders_);
    // With no recorder, the write-after box stays disabled and a tooltip says why.
    writeAfter_->setEnabled(recorders_->count() > 0);
    if (recorders_->count() == 0) writeAfter_->setToolTip("No CD-R or CD-RW drive is installed.");
    connect(recorders_, &QComboBox::currentIndexChanged, this, [this] {
        if (WritesAfterBuild()) speed_->OfferSpeedsOf(Recorder());
    });
    auto* write = new QGroupBox;
    auto* form = new QFormLayout(write);
    form->addRow("Recorder:", recorders_);
    form->addRow("Write speed:", speed_);
    // The recorder and speed rows stay hidden until writing after the build is ticked, and the OK
    // caption then changes from "Write Image" to "Start".
    write->setVisible(false);
    auto* buttons = OkCancel(this, "Write Image");
    connect(writeAfter_, &QCheckBox::toggled, this, [this, write, buttons](bool on) {
        // Speeds are asked of the recorder only when writing is switched on or the recorder
        // changes while it is on.
        if (on) speed_->OfferSpeedsOf(Recorder());
        write->setVisible(on);
        buttons->button(QDialogButtonBox::Ok)->setText(on ? "Start" : "Write Image");
    });
    auto* main = new QVBoxLayout(this);
    main->addWidget(destination);
    main->addWidget(writeAfter_);
    main->addWidget(write);
    main->addStretch();
    main->addWidget(buttons);
    resize(480, 170);
}

devices::CSCSIAddress CBuildImageDialog::Recorder() const { return ChosenRecorder(app_, recorders_); }

QString CBuildImageDialog::ImagePath() const {
    QString path = file_->text().trimmed();
    // A bare name gets ".iso" appended: "backup" becomes "backup.iso", while "backup.img" and a
    // path ending in '/' are kept as typed; leading and trailing spaces are trimmed first.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty() && !path.endsWith('/')) path += ".iso";
    return path;
}

void CBuildImageDialog::accept() {
    if (file_->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, "Build ISO Image File", "You must specify an image file name.");
        return;
    }
    options_.imageFilePath = ImagePath().toStdString();
    // The speed choice is stored only when the image is also to be written.
    if (WritesAfterBuild()) options_.writeSpeedChoice = speed_->Choice();
    QDialog::accept();
}

CWriteCdDialog::CWriteCdDialog(CCDRApp& app, engine::COptionRecord& options, QWidget* parent, const QString& title)
    : QDialog(parent), app_(app), options_(options), recorders_(new QComboBox),
      speed_(new CSpeedBox(options.writeSpeedChoice, "Maximum")),
      copies_(new QSpinBox), method_(new QComboBox) {
    setWindowTitle(title);
    setObjectName("writeCdDialog");
    ListRecorders(app, recorders_);
    // The speeds on offer follow the chosen recorder, as on the wizards' options page.
    if (recorders_->count() > 0) speed_->OfferSpeedsOf(Recorder());
    connect(recorders_, &QComboBox::currentIndexChanged, this, [this] { speed_->OfferSpeedsOf(Recorder()); });
    copies_->setRange(1, 99);
    // A stored copy count below 1 is shown as 1, and the spin box keeps it within 1 to 99.
    copies_->setValue(std::max(1, options.copies));
    method_->addItems({"Write", "Simulate"});
    auto* form = new QFormLayout;
    form->addRow("Recorder:", recorders_);
    form->addRow("Write speed:", speed_);
    form->addRow("Number of copies:", copies_);
    form->addRow("Write method:", method_);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(OkCancel(this, "Start"));
}

devices::CSCSIAddress CWriteCdDialog::Recorder() const { return ChosenRecorder(app_, recorders_); }

void CWriteCdDialog::accept() {
    // With no recorder installed, accept refuses and leaves the options untouched.
    if (recorders_->count() == 0) {
        QMessageBox::warning(this, windowTitle(), "No CD-R or CD-RW drive was found. Connect one and start again.");
        return;
    }
    options_.writeSpeedChoice = speed_->Choice();
    options_.copies = copies_->value();
    QDialog::accept();
}

}  // namespace vantrel::app

namespace vantrel::app {

CReviewDialog::CReviewDialog(const QString& title, const std::vector<layout::ReviewRow>& rows, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    // The list widget is built and filled by the shared review helpers; the dialog only adds the
    // Start and Cancel buttons around it.
    QTreeWidget* list = NewReviewList();
    ShowReviewRows(list, rows);
    auto* main = new QVBoxLayout(this);
    main->addWidget(list);
    main->addWidget(OkCancel(this, "&Start"));
    resize(460, 300);
}

}  // namespace vantrel::app
