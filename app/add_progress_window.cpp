// The progress window of adding and pasting.
#include "app/add_progress_window.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::app {

CAddProgressWindow::CAddProgressWindow(QWidget* parent)
    : QDialog(parent), path_(new QLabel), cancel_(new QPushButton("Cancel")) {
    setWindowTitle("Add Files and Folders");
    path_->setMinimumWidth(420);
    path_->setTextFormat(Qt::PlainText);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Adding:"));
    layout->addWidget(path_);
    layout->addWidget(buttons);
}

CAddWithProgress::~CAddWithProgress() { delete window_; }

bool CAddWithProgress::Added(const std::string& path) {
    if (++added_ < kShowAfter) return true;
    if (!window_) {
        window_ = new CAddProgressWindow(parent_);
        // The layout must not change under the add: the window holds the input while it runs.
        window_->setWindowModality(Qt::ApplicationModal);
    }
    // A long path is cut in its middle, so that its start and its name stay visible.
    const QString text = QString::fromStdString(path);
    window_->Path()->setText(window_->Path()->fontMetrics().elidedText(text, Qt::ElideMiddle, 420));
    if (!window_->isVisible()) window_->show();
    QApplication::processEvents();
    return !window_->CancelRequested();
}

}  // namespace vantrel::app
