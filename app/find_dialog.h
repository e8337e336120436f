// The find sheet of the data layout window (CFindFiles): "Name && Location", "Date Modified"
// and "Advanced" pages, the result list shown once a search starts, and the buttons
// "&Find Now", "Sto&p" and "Ne&w Search". The search itself is the Qt-free CLayoutSearch; each
// folder is one posted step, so the window stays responsive.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>

#include "layout/layout_find.h"

namespace vantrel::app {

class CFindFiles : public QDialog {
public:
    CFindFiles(layout::CDataLayout& layout, QWidget* parent);

    // The moment "now" of the date ranges (tests fix it; by default the clock's).
    void SetNow(std::function<std::time_t()> now) { now_ = std::move(now); }

    QTabWidget* Pages() const { return pages_; }
    QLineEdit* Named() const { return named_; }
    QLineEdit* LookIn() const { return look_in_; }
    QCheckBox* Subfolders() const { return subfolders_; }
    // Opens "Browse folders", the chooser of the folder to look in.
    QPushButton* Browse() const { return browse_; }
    QRadioButton* AllFiles() const { return all_files_; }
    QRadioButton* Between() const { return between_; }
    QRadioButton* PreviousMonths() const { return months_; }
    QRadioButton* PreviousDays() const { return days_; }
    QSpinBox* MonthCount() const { return month_count_; }
    QSpinBox* DayCount() const { return day_count_; }
    QDateTimeEdit* From() const { return from_; }
    QDateTimeEdit* To() const { return to_; }
    QLineEdit* OfType() const { return type_; }
    QComboBox* SizeIs() const { return size_is_; }
    QSpinBox* SizeKb() const { return size_kb_; }
    QPushButton* FindNow() const { return find_now_; }
    QPushButton* Stop() const { return stop_; }
    QPushButton* NewSearch() const { return new_search_; }
    QTreeWidget* Results() const { return results_; }
    QLabel* Status() const { return status_; }
    bool Searching() const { return search_.Running(); }

private:
    QWidget* LocationPage();
    QWidget* DatePage();
    QWidget* AdvancedPage();
    layout::FindCriteria Criteria() const;
    void Start();
    void Step();
    void Finish();
    void ClearCriteria();

    layout::CDataLayout& layout_;
    layout::CLayoutSearch search_;
    std::function<std::time_t()> now_;
    size_t shown_ = 0;
    QTabWidget* pages_;
    QLineEdit* named_ = nullptr;
    QLineEdit* look_in_ = nullptr;
    QPushButton* browse_ = nullptr;
    QCheckBox* subfolders_ = nullptr;
    QRadioButton* all_files_ = nullptr;
    QRadioButton* dated_ = nullptr;
    QRadioButton* between_ = nullptr;
    QRadioButton* months_ = nullptr;
    QRadioButton* days_ = nullptr;
    QSpinBox* month_count_ = nullptr;
    QSpinBox* day_count_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QLineEdit* type_ = nullptr;
    QLineEdit* containing_ = nullptr;
    QComboBox* size_is_ = nullptr;
    QSpinBox* size_kb_ = nullptr;
    QPushButton* find_now_;
    QPushButton* stop_;
    QPushButton* new_search_;
    QTreeWidget* results_;
    QLabel* status_;
};

}  // namespace vantrel::app
