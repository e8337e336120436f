// The wizard frame: pictures, captions, Back on the first page, the cancel question.
#include "app/wizard.h"

#include <QAbstractButton>
#include <QDir>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

#include "app/cdr_app.h"
#include "app/disc_picture.h"
#include "app/wizard_pages.h"
#include "frame/event_log.h"

namespace vantrel::app {

namespace {
// Both drawn and loaded pictures show at this size; loaded files are stretched to it by
// setScaledContents.
constexpr QSize kPictureSize(150, 260);
}

// The picture label stays hidden until SetPicture gets a non-null pixmap, the text label is added
// only when text is given, and body_ takes the spare height.
CBasePage::CBasePage(const QString& title, const QString& text, const QString& picture_file)
    : picture_file_(picture_file), picture_(new QLabel), body_(new QWidget) {
    setTitle(title);
    auto* row = new QHBoxLayout(this);
    picture_->setFixedSize(kPictureSize);
    picture_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    picture_->setScaledContents(true);
    picture_->setVisible(false);
    row->addWidget(picture_, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    if (!text.isEmpty()) {
        auto* label = new QLabel(text);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    column->addWidget(body_, 1);
    row->addLayout(column, 1);
}

void CBasePage::SetPicture(const QPixmap& picture) {
    picture_->setPixmap(picture);
    // A null pixmap, such as a file that failed to load, hides the label instead of leaving an
    // empty frame.
    picture_->setVisible(!picture.isNull());
}

// Used when no wizard root is set: a gradient and a disc in the name's hue, captioned with the
// name, e.g. write_data.bmp becomes "write data".
QPixmap DrawWizardPicture(const QString& picture_file) {
    QPixmap picture(kPictureSize);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The hue comes from the name, so each page's picture has a colour of its own.
    const int hue = static_cast<int>(qHash(picture_file) % 360);
    QLinearGradient back(0, 0, 0, kPictureSize.height());
    back.setColorAt(0, QColor::fromHsv(hue, 120, 120));
    back.setColorAt(1, QColor::fromHsv(hue, 60, 230));
    p.fillRect(picture.rect(), back);
    DrawDisc(p, QRectF(25, 60, 100, 100), hue, QColor::fromHsv(hue, 120, 120));
    QFont f = p.font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(6, 190, kPictureSize.width() - 12, 60), Qt::AlignCenter | Qt::TextWordWrap,
               QString(picture_file).remove(".bmp").replace('_', ' '));
    return picture;
}

CWizard::CWizard(CCDRApp& app, const QString& caption, QWidget* parent) : QWizard(parent), app_(app) {
    setWindowTitle(engine::CEventLog::IsOn() ? caption + " (Log)" : caption);
    setWizardStyle(QWizard::ClassicStyle);
    // Back is kept on the start page; PageChanged swaps in custom button 1 there, which carries
    // Back's own text.
    setOption(QWizard::NoBackButtonOnStartPage, false);
    setOption(QWizard::HaveCustomButton1, true);
    setButtonText(QWizard::CustomButton1, buttonText(QWizard::BackButton));
    // done(Rejected) bypasses reject, so this Back closes the wizard without the cancel question.
    connect(this, &QWizard::customButtonClicked, this, [this](int which) {
        if (which == QWizard::CustomButton1) done(QDialog::Rejected);  // no question: nothing is lost
    });
    connect(this, &QWizard::currentIdChanged, this, &CWizard::PageChanged);
    resize(620, 420);
}

void CWizard::AddPage(CBasePage* page) {
    const int id = addPage(page);
    // Only the first page added is recorded, the page on which PageChanged shows the leaving Back.
    if (first_page_ < 0) first_page_ = id;
}

void CWizard::LoadPictures() {
    const QString root = QString::fromStdString(app_.Settings().wizardRoot);
    for (int id : pageIds()) {
        auto* page = static_cast<CBasePage*>(this->page(id));
        if (page->PictureFile().isEmpty()) continue;
        // With no wizard root set, every picture is drawn instead of loaded.
        if (root.isEmpty()) {
            page->SetPicture(DrawWizardPicture(page->PictureFile()));
            continue;
        }
        QPixmap picture(QDir(root).filePath(page->PictureFile()));
        // A missing file warns only once per application run, through the app's flag; the page
        // still gets the null pixmap and so shows no picture.
        if (picture.isNull() && !app_.WizardGraphicsErrorShown()) {
            app_.SetWizardGraphicsErrorShown();
            QMessageBox::warning(parentWidget(), "Vantrel", kWizardGraphicsError);
        }
        page->SetPicture(picture);
    }
}

// Pictures are loaded on every run, restarts included, and help follows the wizard while it is
// open; the earlier help parent is restored afterwards so nested windows get theirs back.
int CWizard::Run() {
    LoadPictures();
    QWidget* previous = app_.Help().HelpParent();
    app_.Help().SetHelpParent(this);
    const int result = exec();
    app_.Help().SetHelpParent(previous);
    return result;
}

void CWizard::PageChanged(int id) {
    // On the first page Back leaves the wizard; QWizard has no Back there, so a button of
    // ours stands in its place.
    QList<QWizard::WizardButton> buttons = {QWizard::Stretch};
    buttons << (id == first_page_ ? QWizard::CustomButton1 : QWizard::BackButton);
    buttons << QWizard::NextButton << QWizard::FinishButton << QWizard::CancelButton;
    setButtonLayout(buttons);
}

bool CWizard::RunOperation(const std::function<void()>& body) {
    return app_.RunOperationCommand([&] { app_.RunOnJobThread(body); });
}

// Loops until a definite end: cancelling returns to the start screen, choosing the layout manager
// opens the layout window, and a write that succeeds returns to the start screen; a failed write
// reopens the wizard at the review page.
WizardEnd CWizard::RunUntilWritten(int review_page, const std::function<int()>& choice,
                                   const std::function<bool()>& write) {
    for (;;) {
        if (Run() != QDialog::Accepted) return WizardEnd::kStartScreen;
        if (choice() == kChoiceLayoutManager) return WizardEnd::kLayoutWindow;
        if (write()) return WizardEnd::kStartScreen;
        setStartId(review_page);
        restart();
    }
}

int CWizard::nextId() const {
    // With the layout-manager choice, layout_manager_last_ has no next page, so QWizard offers
    // Finish there and the wizard ends early; without action_ the normal page order holds.
    if (action_ && currentPage() == layout_manager_last_ && action_->Choice() == kChoiceLayoutManager) return -1;
    return QWizard::nextId();
}

void CWizard::reject() {
    // Cancel and Escape both come here; answering No keeps the wizard open on the same page.
    const auto answer = QMessageBox::question(this, "Vantrel", kCancelQuestion, QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) QWizard::reject();
}

}  // namespace vantrel::app
