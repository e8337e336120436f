// The wizard framework of the desktop program: CWizard (a QWizard with the program's captions,
// button rules and cancel question) and CBasePage (a page with its picture beside its
// contents). Back on the first page leaves the wizard as Cancel does, without the question.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWizard>
#include <QWizardPage>
#include <functional>

namespace vantrel::app {

class CCDRApp;
class CActionPage;

inline constexpr char kCancelQuestion[] = "Are you sure you would like to quit the Vantrel wizard?";
inline constexpr char kWizardGraphicsError[] = "Error loading wizard graphics.";

enum PagePosition { kFirstPage = 0, kMiddlePage = 1, kLastPage = 2 };

// The data and audio CD wizards' action page: write now, or go on in the layout window.
inline constexpr char kCreateCdNow[] = "&Create CD now";
inline constexpr int kChoiceCreateNow = 200;
inline constexpr int kChoiceLayoutManager = 201;

// What a wizard leaves the start screen loop to do.
enum class WizardEnd { kStartScreen, kLayoutWindow };

class CBasePage : public QWizardPage {
public:
    // picture_file: the page's picture in the wizard root folder, empty for none.
    CBasePage(const QString& title, const QString& text, const QString& picture_file);

    const QString& PictureFile() const { return picture_file_; }
    // The picture shown beside the page (null: none).
    void SetPicture(const QPixmap& picture);
    bool HasPicture() const { return !picture_->pixmap().isNull(); }
    // Where the page's controls go, right of the picture under the text.
    QWidget* Body() const { return body_; }

private:
    QString picture_file_;
    QLabel* picture_;
    QWidget* body_;
};

class CWizard : public QWizard {
public:
    // caption: the wizard's title without the "(Log)" that is added while logging is on.
    CWizard(CCDRApp& app, const QString& caption, QWidget* parent = nullptr);

    // Adds a page; pages are shown in the order they are added.
    void AddPage(CBasePage* page);
    // Loads each page's picture from the wizard root folder: a page whose picture cannot be
    // loaded goes without one, and kWizardGraphicsError is shown once per run of the program.
    void LoadPictures();
    // Shows the wizard; the wizard is the help parent window while it is open.
    int Run();

    // Cancel: asks kCancelQuestion and ends the wizard on Yes.
    void reject() override;
    // The last page for the layout window's choice (see EndLayoutManagerAt).
    int nextId() const override;

protected:
    // Runs an operation's body on the job thread while the wizard's window waits; false when
    // another operation was still running (the user has been told).
    bool RunOperation(const std::function<void()>& body);
    // The data and audio CD wizards: shown until cancelled, handed over to the layout window
    // (choice 201), or written by `write`; a failed write shows the wizard again on
    // `review_page` with the same settings.
    WizardEnd RunUntilWritten(int review_page, const std::function<int()>& choice, const std::function<bool()>& write);
    // With the layout window chosen on `action`, `last` (the write options, which the layout
    // window takes over) is the last page: the blank disc and the review belong to a write.
    void EndLayoutManagerAt(const CActionPage* action, const QWizardPage* last) {
        action_ = action;
        layout_manager_last_ = last;
    }

    CCDRApp& app_;

private:
    void PageChanged(int id);

    int first_page_ = -1;
    const CActionPage* action_ = nullptr;
    const QWizardPage* layout_manager_last_ = nullptr;
};

// The pictures drawn here for a wizard without a wizard root folder: the page's name on a disc.
QPixmap DrawWizardPicture(const QString& picture_file);

}  // namespace vantrel::app
