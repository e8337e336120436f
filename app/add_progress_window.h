// The "Add Files and Folders" progress window of adding from disk and pasting: it names the
// entry that has just gone in, keeps the window system answering while a large add runs, and
// its Cancel stops the add after that entry. It appears only once an add has taken in enough
// entries to be worth watching.
#pragma once

#include <QDialog>
#include <QPointer>

#include "app/layout_questions.h"

class QLabel;
class QPushButton;

namespace vantrel::app {

class CAddProgressWindow : public QDialog {
public:
    explicit CAddProgressWindow(QWidget* parent);
    QLabel* Path() const { return path_; }
    QPushButton* Cancel() const { return cancel_; }
    bool CancelRequested() const { return cancelled_; }
    void reject() override { cancelled_ = true; }

private:
    QLabel* path_;
    QPushButton* cancel_;
    bool cancelled_ = false;
};

// The questions of one add or paste, with the progress window.
class CAddWithProgress : public CDialogQuestions {
public:
    // Entries taken in before the window appears: a few land at once, a folder tree is watched.
    static constexpr int kShowAfter = 64;

    explicit CAddWithProgress(QWidget* parent) : CDialogQuestions(parent), parent_(parent) {}
    ~CAddWithProgress() override;
    bool Added(const std::string& path) override;
    bool Cancelled() const { return window_ && window_->CancelRequested(); }

private:
    QWidget* parent_;
    QPointer<CAddProgressWindow> window_;
    int added_ = 0;
};

}  // namespace vantrel::app
