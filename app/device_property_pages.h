// The device property pages and the window that holds them: every unit the device scan
// listed on the left, the pages of the chosen one on the right ("Settings", "Content",
// "Capabilities" for a recorder, "General"). Each page reads its unit once, when it is made;
// nothing stays open while it is shown. A value label is named after its field ("Vendor:"),
// so the value of each row can be found by its label.
#pragma once

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <vector>

#include "app/device_properties.h"

namespace vantrel::app {

class CSCSIDevPropertyPage : public QWidget {
public:
    explicit CSCSIDevPropertyPage(const devices::CDeviceRecord& unit);
};

class CCDROMContentPropertyPage : public QWidget {
public:
    explicit CCDROMContentPropertyPage(const devices::CDeviceRecord& unit);
    QTreeWidget* TrackList() const { return tracks_; }
    const QString& Warning() const { return warning_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTreeWidget* tracks_;
    QString warning_;
};

class CCDRCapabilitiesPropertyPage : public QWidget {
public:
    explicit CCDRCapabilitiesPropertyPage(const devices::CDeviceRecord& unit);
};

// The "Space" chart: the used and the free part of the disc.
class CSpaceChart : public QWidget {
public:
    void SetSpace(int64_t used_bytes, int64_t free_bytes);
    QSize sizeHint() const override { return {120, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int64_t used_ = 0;
    int64_t free_ = 0;
};

class CCDROMSpaceInfoPropertyPage : public QWidget {
public:
    explicit CCDROMSpaceInfoPropertyPage(const devices::CDeviceRecord& unit);
    const CSpaceChart* Chart() const { return chart_; }

private:
    CSpaceChart* chart_;
};

class CDevicePropertiesDialog : public QDialog {
public:
    CDevicePropertiesDialog(const std::vector<devices::CDeviceRecord>& units, QWidget* parent = nullptr);
    QListWidget* UnitList() const { return list_; }
    QTabWidget* Pages() const { return pages_; }
    // Shows the pages of unit `index` of the list.
    void ShowUnit(int index);

private:
    std::vector<devices::CDeviceRecord> units_;
    QListWidget* list_;
    QTabWidget* pages_;
};

// The units of the three roles, each once, in the order the scan found them.
std::vector<devices::CDeviceRecord> ScannedUnits(const std::vector<devices::CDeviceRecord>& cdrom,
                                                 const std::vector<devices::CDeviceRecord>& cdr,
                                                 const std::vector<devices::CDeviceRecord>& cdrw);

}  // namespace vantrel::app
