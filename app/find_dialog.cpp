// The find sheet of the data layout window.
#include "app/find_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/data_layout_browse.h"
#include "app/data_layout_dialogs.h"

namespace vantrel::app {

// now_ defaults to the wall clock until SetNow replaces it; the criteria widgets start null and
// are created by the three page builders called below.
CFindFiles::CFindFiles(layout::CDataLayout& layout, QWidget* parent)
    : QDialog(parent), layout_(layout), search_(layout), now_([] { return std::time(nullptr); }),
      pages_(new QTabWidget), find_now_(new QPushButton("&Find Now")), stop_(new QPushButton("Sto&p")),
      new_search_(new QPushButton("Ne&w Search")), results_(new QTreeWidget), status_(new QLabel) {
    setWindowTitle("Find");
    // A doubled ampersand shows a literal & in the tab title.
    pages_->addTab(LocationPage(), "Name && Location");
    pages_->addTab(DatePage(), "Date Modified");
    pages_->addTab(AdvancedPage(), "Advanced");
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(find_now_);
    buttons->addWidget(stop_);
    buttons->addWidget(new_search_);
    buttons->addStretch();
    // Stop is enabled only while a search runs: Start enables it and Finish disables it.
    stop_->setEnabled(false);
    find_now_->setDefault(true);
    auto* top = new QHBoxLayout;
    top->addWidget(pages_, 1);
    top->addLayout(buttons);
    results_->setHeaderLabels({"Name", "In Folder", "Size", "Type", "Modified"});
    results_->setRootIsDecorated(false);
    results_->setColumnWidth(0, 140);
    results_->setColumnWidth(1, 220);
    results_->setColumnWidth(2, 70);
    pages_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // The result list stays hidden until the first Find Now, when Start shows it and enlarges the
    // dialog.
    results_->hide();
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(results_, 1);
    main->addWidget(status_);
    connect(find_now_, &QPushButton::clicked, this, &CFindFiles::Start);
    // Finish then restores the buttons and reports the rows already listed.
    connect(stop_, &QPushButton::clicked, this, [this] {
        search_.Stop();
        Finish();
    });
    // Resetting shown_ makes the next search list matches from the first again; the date range and
    // counts keep their values.
    connect(new_search_, &QPushButton::clicked, this, [this] {
        results_->clear();
        search_.Clear();
        shown_ = 0;
        ClearCriteria();
        status_->clear();
    });
    resize(560, 300);
}

QWidget* CFindFiles::LocationPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    named_ = new QLineEdit;
    // The same default that ClearCriteria restores.
    look_in_ = new QLineEdit("\\");
    subfolders_ = new QCheckBox("Include &subfolders");
    subfolders_->setChecked(true);
    browse_ = new QPushButton("Browse");
    connect(browse_, &QPushButton::clicked, this, [this] {
        CBrowseLayoutFolderDialog chooser(layout_, this);
        // Only an accepted chooser changes the folder.
        if (chooser.exec() == QDialog::Accepted) look_in_->setText(chooser.Chosen());
    });
    auto* lookIn = new QHBoxLayout;
    lookIn->addWidget(look_in_, 1);
    lookIn->addWidget(browse_);
    form->addRow("&Named:", named_);
    form->addRow("&Look in:", lookIn);
    form->addRow(subfolders_);
    return page;
}

QWidget* CFindFiles::DatePage() {
    auto* page = new QWidget;
    auto* grid = new QVBoxLayout(page);
    all_files_ = new QRadioButton("&All files");
    dated_ = new QRadioButton("Find all files created or &modified:");
    all_files_->setChecked(true);
    between_ = new QRadioButton("&between");
    months_ = new QRadioButton("during the previou&s");
    days_ = new QRadioButton("&during the previous");
    // Two button groups keep the outer and inner choices exclusive separately, so a range stays
    // chosen while All files is on.
    between_->setChecked(true);
    auto* outer = new QButtonGroup(page);
    outer->addButton(all_files_);
    outer->addButton(dated_);
    auto* inner = new QButtonGroup(page);
    inner->addButton(between_);
    inner->addButton(months_);
    inner->addButton(days_);
    // From starts one month before the dialog opened and To at opening; neither is updated later.
    from_ = new QDateTimeEdit(QDateTime::currentDateTime().addMonths(-1));
    to_ = new QDateTimeEdit(QDateTime::currentDateTime());
    for (QDateTimeEdit* edit : {from_, to_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat("yyyy-MM-dd HH:mm");
    }
    month_count_ = new QSpinBox;
    day_count_ = new QSpinBox;
    for (QSpinBox* count : {month_count_, day_count_}) {
        // Counts run 1 to 999, so a previous-period search never has zero length.
        count->setRange(1, 999);
        count->setValue(1);
    }
    // Builds one indented row: a 20-pixel indent, the widgets, an optional trailing label and a
    // stretch.
    const auto row = [](std::initializer_list<QWidget*> widgets, const QString& tail = {}) {
        auto* line = new QHBoxLayout;
        line->addSpacing(20);
        for (QWidget* w : widgets) line->addWidget(w);
        if (!tail.isEmpty()) line->addWidget(new QLabel(tail));
        line->addStretch();
        return line;
    };
    grid->addWidget(all_files_);
    grid->addWidget(dated_);
    grid->addLayout(row({between_, from_, new QLabel("and"), to_}));
    grid->addLayout(row({months_, month_count_}, "month(s)"));
    grid->addLayout(row({days_, day_count_}, "day(s)"));
    grid->addStretch();
    // Choosing a range chooses the dated search.
    for (QRadioButton* b : {between_, months_, days_})
        connect(b, &QRadioButton::clicked, this, [this] { dated_->setChecked(true); });
    return page;
}

QWidget* CFindFiles::AdvancedPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    type_ = new QLineEdit;
    type_->setPlaceholderText("all types, or an extension such as .txt");
    containing_ = new QLineEdit;
    size_is_ = new QComboBox;
    // Criteria casts the current index to FindSize, so the blank entry is 0 and the others follow
    // in this order.
    size_is_->addItems({"", "At least", "At most", "Approximately"});
    size_kb_ = new QSpinBox;
    // Up to 4,194,304 KB, i.e. 4 GiB.
    size_kb_->setRange(0, 4 * 1024 * 1024);
    size_kb_->setSuffix(" KB");
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(size_is_);
    sizeRow->addWidget(size_kb_, 1);
    form->addRow("Of &type:", type_);
    form->addRow("&Containing text:", containing_);
    form->addRow("&Size is:", sizeRow);
    return page;
}

layout::FindCriteria CFindFiles::Criteria() const {
    layout::FindCriteria c;
    c.named = named_->text().toStdString();
    c.lookIn = look_in_->text().toStdString();
    c.subfolders = subfolders_->isChecked();
    // Without the dated choice, c.date keeps FindCriteria's default.
    if (dated_->isChecked()) {
        if (between_->isChecked()) c.date = layout::FindDate::kBetween;
        else if (months_->isChecked()) c.date = layout::FindDate::kPreviousMonths;
        else c.date = layout::FindDate::kPreviousDays;
    }
    // From, To and the count are filled whatever kind of search is chosen.
    c.from = from_->dateTime().toSecsSinceEpoch();
    c.to = to_->dateTime().toSecsSinceEpoch();
    // The months spin is read only when the months choice is checked; in every other case,
    // including all files, the days spin is read.
    c.count = months_->isChecked() ? month_count_->value() : day_count_->value();
    c.type = type_->text().toStdString();
    c.containing = containing_->text().toStdString();
    c.size = static_cast<layout::FindSize>(size_is_->currentIndex());
    c.kilobytes = static_cast<uint64_t>(size_kb_->value());
    return c;
}

void CFindFiles::Start() {
    // The question appears only when results are listed; Cancel leaves the results and the search
    // untouched.
    if (results_->topLevelItemCount() > 0) {
        const auto answer = QMessageBox::question(this, "Find", "Continuing will clear the current search results.",
                                                  QMessageBox::Ok | QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) return;
        results_->clear();
    }
    shown_ = 0;
    // The list below the pages needs room for its rows.
    if (!results_->isVisible()) resize(std::max(width(), 680), std::max(height(), 460));
    results_->show();
    stop_->setEnabled(true);
    find_now_->setEnabled(false);
    new_search_->setEnabled(false);
    // now_ is read once per search, so relative ranges stay fixed for its whole run.
    search_.Start(Criteria(), now_());
    // The zero-delay timer runs the first step after control returns to the event loop, so the
    // dialog repaints before searching.
    QTimer::singleShot(0, this, &CFindFiles::Step);
}

void CFindFiles::Step() {
    // A search that is no longer running ends through Finish.
    if (!search_.Running()) return Finish();
    const bool more = search_.Step();
    status_->setText(QString("Searching '%1'.").arg(QString::fromStdString(search_.Current())));
    const auto& matches = search_.Matches();
    // shown_ counts matches already handled, so only those added by this step are appended and
    // each is listed once; a match whose id the layout no longer finds is skipped but still
    // counted.
    for (; shown_ < matches.size(); ++shown_) {
        const layout::CFileTrack* e = layout_.Find(matches[shown_].id);
        if (e == nullptr) continue;
        const QString name = QString::fromStdString(e->DisplayName());
        // The Type column reads "File Folder" for folders, "File" without a suffix, else e.g.
        // "notes.txt" gives "TXT File".
        const QString suffix = QFileInfo(name).suffix().toUpper();
        new QTreeWidgetItem(results_, {name, QString::fromStdString(matches[shown_].folder),
                                       e->IsFolder() ? QString() : ShortSizeText(e->size),
                                       e->IsFolder() ? "File Folder" : (suffix.isEmpty() ? "File" : suffix + " File"),
                                       QDateTime::fromSecsSinceEpoch(e->date).toString("yyyy-MM-dd HH:mm")});
    }
    // An error ends the search after this step's matches have been listed.
    if (!search_.Error().empty()) {
        QMessageBox::warning(this, "Find", QString::fromStdString(search_.Error()));
        return Finish();
    }
    // Each step posts the next, so input such as Stop is handled between folders.
    if (more) QTimer::singleShot(0, this, &CFindFiles::Step);
    else Finish();
}

void CFindFiles::Finish() {
    stop_->setEnabled(false);
    find_now_->setEnabled(true);
    new_search_->setEnabled(true);
    // Counts listed rows, which can be fewer than the matches when entries were skipped.
    status_->setText(QString("%1 found").arg(results_->topLevelItemCount()));
    QApplication::beep();
}

// Restores the constructor's defaults except the date range, the inner range choice and the
// counts, which keep their values.
void CFindFiles::ClearCriteria() {
    named_->clear();
    look_in_->setText("\\");
    subfolders_->setChecked(true);
    all_files_->setChecked(true);
    type_->clear();
    containing_->clear();
    size_is_->setCurrentIndex(0);
    size_kb_->setValue(0);
}

}  // namespace vantrel::app
