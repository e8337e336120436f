// The date sheet of the data layout window ("Date/Time Properties"): a calendar page (month,
// year, the day grid, the selected and the current date) and a clock page. The year must lie
// in 1978 to 2037, the years an ISO 9660 directory record and the layout's dates share.
#pragma once

#include <QDateTime>
#include <QDialog>

class QCalendarWidget;
class QComboBox;
class QLabel;
class QSpinBox;
class QTabWidget;
class QTimeEdit;

namespace vantrel::app {

inline constexpr int kFirstEntryYear = 1978;
inline constexpr int kLastEntryYear = 2037;

class CDateTimeSheet : public QDialog {
public:
    // `initial`: the moment shown first; `today`: the "Current date".
    CDateTimeSheet(const QDateTime& initial, const QDate& today, QWidget* parent);
    QTabWidget* Pages() const { return pages_; }
    QComboBox* Month() const { return month_; }
    QSpinBox* Year() const { return year_; }
    QCalendarWidget* Days() const { return days_; }
    QTimeEdit* Time() const { return time_; }
    // The chosen local moment.
    QDate ChosenDate() const;
    QTime ChosenTime() const;
    void accept() override;

private:
    void ShowMonth();
    void ShowSelected();

    QTabWidget* pages_;
    QComboBox* month_;
    QSpinBox* year_;
    QCalendarWidget* days_;
    QLabel* selected_;
    QTimeEdit* time_;
};

}  // namespace vantrel::app
