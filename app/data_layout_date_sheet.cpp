// The date sheet of the data layout window.
#include "app/data_layout_date_sheet.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace vantrel::app {

namespace {
// Month names in calendar order, so combo index i stands for month i + 1; ShowMonth and ChosenDate
// convert back by adding 1.
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
}

// `initial` sets the grid's day, the month and year fields and the clock; `today` only fills the
// "Current date" label and is not used for any check.
CDateTimeSheet::CDateTimeSheet(const QDateTime& initial, const QDate& today, QWidget* parent)
    : QDialog(parent), pages_(new QTabWidget), month_(new QComboBox), year_(new QSpinBox), days_(new QCalendarWidget),
      selected_(new QLabel), time_(new QTimeEdit) {
    setWindowTitle("Date/Time Properties");
    for (const char* month : kMonths) month_->addItem(month);
    // Wider than the valid years, so that a mistyped year reaches the range message.
    year_->setRange(1601, 9999);
    // The grid is plain: its navigation bar is hidden because the month and year fields pick the
    // page, through ShowMonth.
    days_->setFirstDayOfWeek(Qt::Sunday);
    days_->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    days_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    days_->setNavigationBarVisible(false);
    days_->setSelectedDate(initial.date());
    month_->setCurrentIndex(initial.date().month() - 1);
    year_->setValue(initial.date().year());

    auto* datePage = new QWidget;
    auto* dateLayout = new QVBoxLayout(datePage);
    auto* monthYear = new QHBoxLayout;
    monthYear->addWidget(month_, 1);
    monthYear->addWidget(year_);
    dateLayout->addLayout(monthYear);
    dateLayout->addWidget(days_, 1);
    auto* facts = new QFormLayout;
    facts->addRow("Selected date:", selected_);
    facts->addRow("Current date", new QLabel(QLocale().toString(today, QLocale::LongFormat)));
    dateLayout->addLayout(facts);
    pages_->addTab(datePage, "Date");

    auto* timePage = new QWidget;
    auto* timeLayout = new QFormLayout(timePage);
    time_->setDisplayFormat("h:mm:ss AP");
    time_->setTime(initial.time());
    timeLayout->addRow("Time:", time_);
    pages_->addTab(timePage, "Time");

    // Either field change moves the grid and reselects a day there, so the fields and the grid
    // show the same month.
    connect(month_, &QComboBox::currentIndexChanged, this, [this] { ShowMonth(); });
    connect(year_, &QSpinBox::valueChanged, this, [this] { ShowMonth(); });
    connect(days_, &QCalendarWidget::selectionChanged, this, [this] {
        // A day of the next or last month clicked in the grid moves the fields with it.
        const QDate day = days_->selectedDate();
        // The blockers keep ShowMonth from running between the two field updates. Without them,
        // clicking 1 January 2025 on the December 2024 page would first set the month to January
        // while the year still reads 2024, and ShowMonth would select 1 January 2024.
        const QSignalBlocker monthBlock(month_), yearBlock(year_);
        month_->setCurrentIndex(day.month() - 1);
        year_->setValue(day.year());
        ShowSelected();
    });
    // Fills the "Selected date" label once, before any signal has fired.
    ShowSelected();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* main = new QVBoxLayout(this);
    main->addWidget(pages_);
    main->addWidget(buttons);
    resize(360, 380);
}

// The grid follows the month and year fields; the day stays, or becomes the month's last.
void CDateTimeSheet::ShowMonth() {
    const int year = year_->value();
    const int month = month_->currentIndex() + 1;
    days_->setCurrentPage(year, month);
    // Keeps the chosen day number but limits it to the new month's length: 31 January moved to
    // February 2024 gives min(31, 29) = 29, so 29 February 2024 is selected.
    const int day = std::min(days_->selectedDate().day(), QDate(year, month, 1).daysInMonth());
    days_->setSelectedDate(QDate(year, month, day));
    ShowSelected();
}

void CDateTimeSheet::ShowSelected() { selected_->setText(QLocale().toString(ChosenDate(), QLocale::LongFormat)); }

QDate CDateTimeSheet::ChosenDate() const {
    const QDate day = days_->selectedDate();
    // Month and year come from the fields and only the day number comes from the grid; with no
    // valid selection the day falls back to 1.
    return QDate(year_->value(), month_->currentIndex() + 1, day.isValid() ? day.day() : 1);
}

QTime CDateTimeSheet::ChosenTime() const { return time_->time(); }

void CDateTimeSheet::accept() {
    // The year box accepts 1601 to 9999, so the real limit is enforced here: out of range, the
    // Date tab is brought forward, a warning names the valid years, and the dialog stays open with
    // nothing accepted.
    if (year_->value() < kFirstEntryYear || year_->value() > kLastEntryYear) {
        pages_->setCurrentIndex(0);
        QMessageBox::warning(this, windowTitle(),
                             QString("An invalid year has been entered.\n\nThe valid range is %1 to %2.")
                                 .arg(kFirstEntryYear)
                                 .arg(kLastEntryYear));
        return;
    }
    QDialog::accept();
}

}  // namespace vantrel::app
