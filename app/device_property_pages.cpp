// The device property pages: the readings of device_properties laid out as the pages show them.
#include "app/device_property_pages.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

#include "devices/drive_database.h"

namespace vantrel::app {

namespace {

// The field text also becomes the label's object name, so each value can be found by its caption.
// The value can be selected with the mouse for copying.
QLabel* AddRow(QFormLayout* form, const char* field, const std::string& value) {
    auto* label = new QLabel(QString::fromStdString(value));
    label->setObjectName(field);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(field, label);
    return label;
}

// A row whose label and value are greyed together when the mode is not supported.
void AddModeRows(QFormLayout* form, const CapabilitiesPageTexts::Mode& mode, const char* support_field,
                 const char* list_name, const char* order_name, const char* ecc_name) {
    AddRow(form, support_field, mode.support);
    auto* list = new QListWidget;
    list->setObjectName(list_name);
    for (const std::string& type : mode.unsupported) list->addItem(QString::fromStdString(type));
    list->setMaximumHeight(72);
    form->addRow("Types not supported:", list);
    QLabel* order = AddRow(form, "CDDA byte order:", mode.byteOrder);
    // The byte-order label's object name is replaced by order_name, so it is the one name that
    // differs from its caption.
    order->setObjectName(order_name);
    // labelForField gives the caption widget that the form made for each row, so captions grey out
    // together with their values.
    std::vector<QWidget*> greyed = {list, form->labelForField(list), order, form->labelForField(order)};
    // Only Disc-At-Once passes an ECC name; Track-At-Once has no ECC row.
    if (ecc_name != nullptr) {
        QLabel* ecc = AddRow(form, "ECC/EDC generation:", mode.ecc);
        ecc->setObjectName(ecc_name);
        greyed.push_back(ecc);
        greyed.push_back(form->labelForField(ecc));
    }
    // The support row itself stays enabled, so "Not supported by drive" remains readable while the
    // details are greyed.
    for (QWidget* widget : greyed) widget->setEnabled(mode.enabled);
}

bool IsRecorder(int kind) { return kind == devices::device_kind::kCdr || kind == devices::device_kind::kCdrw; }

// This relies on the numeric order of the kind constants: every kind from kCdrom to kCdrw
// inclusive counts as a CD drive.
bool IsCdDrive(int kind) { return kind >= devices::device_kind::kCdrom && kind <= devices::device_kind::kCdrw; }

}  // namespace

CSCSIDevPropertyPage::CSCSIDevPropertyPage(const devices::CDeviceRecord& unit) {
    setWindowTitle("Settings");
    const SettingsPageTexts texts = ReadSettingsPage(unit);
    auto* form = new QFormLayout(this);
    AddRow(form, "Device type:", texts.deviceType);
    AddRow(form, "Vendor:", texts.vendor);
    AddRow(form, "Product:", texts.product);
    AddRow(form, "Firmware revision:", texts.firmware);
    AddRow(form, "Adapter:", texts.adapter);
    AddRow(form, "Target ID:", texts.target);
    AddRow(form, "Logical unit number:", texts.lun);
    AddRow(form, "Current drive letter:", texts.driveLetter);
}

CCDROMContentPropertyPage::CCDROMContentPropertyPage(const devices::CDeviceRecord& unit) : tracks_(new QTreeWidget) {
    setWindowTitle("Content");
    // Reading the table of contents talks to the drive and can take a while; the wait cursor is
    // always restored right after the call returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ContentPageTexts texts = ReadContentPage(unit);
    QApplication::restoreOverrideCursor();
    auto* layout = new QVBoxLayout(this);
    tracks_->setHeaderLabels({"Track", "Type", "Start", "Length"});
    const int widths[] = {60, 100, 80, 80};
    for (int column = 0; column < 4; ++column) tracks_->setColumnWidth(column, widths[column]);
    tracks_->setRootIsDecorated(false);
    for (const auto& row : texts.rows)
        tracks_->addTopLevelItem(new QTreeWidgetItem({QString::fromStdString(row.track), QString::fromStdString(row.type),
                                                      QString::fromStdString(row.start),
                                                      QString::fromStdString(row.length)}));
    // A type name wider than its column is shown whole.
    tracks_->resizeColumnToContents(1);
    // The width only grows from 100; it never shrinks below the column's first width.
    tracks_->setColumnWidth(1, std::max(tracks_->columnWidth(1), widths[1]));
    layout->addWidget(tracks_, 1);
    auto* form = new QFormLayout;
    AddRow(form, "Number of tracks:", texts.trackCount);
    AddRow(form, "Number of sessions:", texts.sessionCount);
    AddRow(form, "Disc size:", texts.discSize);
    layout->addLayout(form);
    warning_ = QString::fromStdString(texts.warning);
}

void CCDROMContentPropertyPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (warning_.isEmpty()) return;
    // exchange empties the stored warning, so the box appears on the first show only and not each
    // time the tab is shown again.
    const QString text = std::exchange(warning_, QString());
    // The queued call opens the modal box after the show event has finished, so the page is
    // already visible behind it.
    QMetaObject::invokeMethod(this, [this, text] { QMessageBox::warning(this, "Vantrel", text); }, Qt::QueuedConnection);
}

CCDRCapabilitiesPropertyPage::CCDRCapabilitiesPropertyPage(const devices::CDeviceRecord& unit) {
    setWindowTitle("Capabilities");
    const CapabilitiesPageTexts texts = ReadCapabilitiesPage(unit);
    auto* layout = new QVBoxLayout(this);
    auto* tao = new QGroupBox("Track-At-Once");
    AddModeRows(new QFormLayout(tao), texts.trackAtOnce, "Track-At-Once mode:", "taoTypes", "taoByteOrder", nullptr);
    auto* dao = new QGroupBox("Disc-At-Once");
    AddModeRows(new QFormLayout(dao), texts.discAtOnce, "Disc-At-Once mode:", "daoTypes", "daoByteOrder",
                "ECC/EDC generation:");
    layout->addWidget(tao);
    layout->addWidget(dao);
    layout->addStretch();
}

void CSpaceChart::SetSpace(int64_t used_bytes, int64_t free_bytes) {
    used_ = used_bytes;
    free_ = free_bytes;
    update();
}

void CSpaceChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pie is the largest square that fits with a 4-pixel margin, centred in the widget.
    const int side = std::min(width(), height()) - 4;
    const QRectF pie((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const int64_t total = used_ + free_;
    p.setPen(palette().color(QPalette::Dark));
    p.setBrush(QColor(120, 200, 120));  // free
    // The whole circle is first painted as free space, and the used wedge is drawn over it.
    p.drawEllipse(pie);
    // With no total or nothing used, the chart stays all free-coloured; this also keeps the
    // division below from dividing by zero.
    if (total <= 0 || used_ <= 0) return;
    p.setBrush(QColor(70, 110, 200));  // used
    // Qt measures angles in sixteenths of a degree, so 5760 is a full turn. For example, 1 used
    // out of 4 gives 1440, a quarter.
    const int span = static_cast<int>(5760.0 * static_cast<double>(used_) / static_cast<double>(total));
    // The negative span draws clockwise from 90 degrees, which is twelve o'clock. A full span is
    // drawn as a circle instead.
    if (span >= 5760) p.drawEllipse(pie);
    else p.drawPie(pie, 90 * 16, -span);
}

CCDROMSpaceInfoPropertyPage::CCDROMSpaceInfoPropertyPage(const devices::CDeviceRecord& unit)
    : chart_(new CSpaceChart) {
    setWindowTitle("General");
    const SpacePageTexts texts = ReadSpacePage(unit);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    AddRow(form, "Label:", texts.label);
    AddRow(form, "Type:", texts.type);
    // The short form follows the full size after five spaces. The no-disc texts leave it empty, so
    // only the placeholder shows.
    const auto sized = [](const std::string& full, const std::string& brief) {
        return brief.empty() ? full : full + "     " + brief;
    };
    AddRow(form, "Used space:", sized(texts.used, texts.usedShort));
    AddRow(form, "Free space:", sized(texts.free, texts.freeShort));
    AddRow(form, "Capacity:", sized(texts.capacity, texts.capacityShort));
    layout->addLayout(form);
    auto* space = new QGroupBox("Space");
    auto* space_layout = new QHBoxLayout(space);
    space_layout->addWidget(chart_);
    auto* legend = new QLabel("<span style='color:#466ec8'>&#9632;</span> Used space<br>"
                              "<span style='color:#78c878'>&#9632;</span> Free space");
    space_layout->addWidget(legend);
    space_layout->addStretch();
    layout->addWidget(space);
    layout->addStretch();
    // The chart gets raw byte counts, not the formatted texts, so it stays right when a short form
    // is empty.
    chart_->SetSpace(texts.usedBytes, texts.freeBytes);
}

CDevicePropertiesDialog::CDevicePropertiesDialog(const std::vector<devices::CDeviceRecord>& units, QWidget* parent)
    : QDialog(parent), units_(units), list_(new QListWidget), pages_(new QTabWidget) {
    setWindowTitle("Device Properties");
    auto* layout = new QHBoxLayout(this);
    list_->setMaximumWidth(220);
    for (const auto& unit : units_)
        list_->addItem(QString("%1\n%2").arg(QString::fromStdString(unit.description),
                                             QString::fromStdString(unit.address.ToText())));
    layout->addWidget(list_);
    // With no units the list stays empty and the tab area is hidden, but it is still added to the
    // layout.
    if (units_.empty()) {
        auto* none = new QLabel("The device scan found no CD drives. Connect one, or set up a virtual drive "
                                "(see vantrel-cli scan), then start Vantrel again.");
        none->setWordWrap(true);
        layout->addWidget(none, 1);
        pages_->hide();
    }
    layout->addWidget(pages_, 1);
    // The connection is made before the first row is selected, so that selection builds the first
    // unit's pages.
    connect(list_, &QListWidget::currentRowChanged, this, &CDevicePropertiesDialog::ShowUnit);
    resize(680, 460);
    if (!units_.empty()) list_->setCurrentRow(0);
}

void CDevicePropertiesDialog::ShowUnit(int index) {
    // removeTab does not delete the page, so each old page is deleted here, and no pages of the
    // previous unit remain.
    while (pages_->count() > 0) {
        QWidget* page = pages_->widget(0);
        pages_->removeTab(0);
        delete page;
    }
    // An index of -1, as when the list has no current row, leaves the tab area empty.
    if (index < 0 || index >= static_cast<int>(units_.size())) return;
    const devices::CDeviceRecord& unit = units_[index];
    // Every unit gets Settings. CD drives also get Content and General, and only recorders also
    // get Capabilities, between those two.
    std::vector<QWidget*> pages = {new CSCSIDevPropertyPage(unit)};
    if (IsCdDrive(unit.device_kind)) pages.push_back(new CCDROMContentPropertyPage(unit));
    if (IsRecorder(unit.device_kind)) pages.push_back(new CCDRCapabilitiesPropertyPage(unit));
    if (IsCdDrive(unit.device_kind)) pages.push_back(new CCDROMSpaceInfoPropertyPage(unit));
    for (QWidget* page : pages) pages_->addTab(page, page->windowTitle());
}

std::vector<devices::CDeviceRecord> ScannedUnits(const std::vector<devices::CDeviceRecord>& cdrom,
                                                 const std::vector<devices::CDeviceRecord>& cdr,
                                                 const std::vector<devices::CDeviceRecord>& cdrw) {
    std::vector<devices::CDeviceRecord> units;
    // The three role lists are merged in order CD-ROM, CD-R, CD-RW. A device found in more than
    // one list is kept once, as its first record, and its later records are dropped.
    for (const auto* role : {&cdrom, &cdr, &cdrw})
        for (const auto& unit : *role) {
            bool listed = false;
            for (const auto& known : units) listed = listed || known.address == unit.address;
            if (!listed) units.push_back(unit);
        }
    return units;
}

}  // namespace vantrel::app
