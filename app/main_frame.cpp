// The main window: menus, toolbar, status bar panes and the help requests of operation windows.
#include "app/main_frame.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QStatusBar>
#include <QUrl>

#include "app/about_dialog.h"
#include "app/cdr_app.h"
#include "app/audio_cd_wizard.h"
#include "app/copy_wizard.h"
#include "app/data_cd_wizard.h"
#include "app/data_layout_window.h"
#include "app/track_views.h"
#include "app/utilities_window.h"
#include "app/device_property_pages.h"
#include "app/erase_wizard.h"
#include "app/mdi_backdrop.h"
#include "app/system_test_wizard.h"
#include "app/welcome_dialog.h"
#include "opwindow/brasket/op_window_stub.h"

namespace vantrel::app {

CCapacityPane::CCapacityPane(QWidget* parent) : QWidget(parent) { setMinimumWidth(160); }

void CCapacityPane::SetCapacity(int64_t used, int64_t total, bool audio) {
    used_ = used;
    total_ = total;
    audio_ = audio;
    // update() only schedules a repaint; paintEvent then draws from these three fields.
    update();
}

void CCapacityPane::paintEvent(QPaintEvent*) {
    // A total of 0 or less draws nothing, which is how SetCapacity(0, 0) clears the pane.
    if (total_ <= 0) return;
    QPainter painter(this);
    const QRect frame = rect().adjusted(1, 2, -2, -3);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    // The fill is capped at the full width. For example, 700 used of 350 fills it all, and the red
    // colour below marks the excess.
    const double share = std::min(1.0, static_cast<double>(used_) / static_cast<double>(total_));
    QRect filled = frame.adjusted(1, 1, 0, 0);
    // The fill starts inside the border, so its width is a share of the inner width: share 0.5 of
    // a 201-pixel frame gives 100 pixels.
    filled.setWidth(static_cast<int>(share * (frame.width() - 1)));
    painter.fillRect(filled, used_ > total_ ? QColor(200, 40, 40) : palette().color(QPalette::Highlight));
    painter.setPen(palette().color(QPalette::WindowText));
    const auto minutes = [](int64_t sectors) {
        // Sectors run at 75 per second. For example, 333000 sectors are 4440 seconds, shown as
        // "74:00" with the seconds padded to two digits.
        return QString("%1:%2").arg(sectors / 75 / 60).arg(sectors / 75 % 60, 2, 10, QChar('0'));
    };
    // Data sizes count 2048 bytes a sector in decimal megabytes. For example, 333000 sectors are
    // 681984000 bytes, shown as 681 MB.
    painter.drawText(frame, Qt::AlignCenter,
                     audio_ ? QString("%1 of %2 min").arg(minutes(used_), minutes(total_))
                            : QString("%1 of %2 MB").arg(used_ * 2048 / 1000000).arg(total_ * 2048 / 1000000));
}

CMainFrame::CMainFrame(CCDRApp& app) : app_(app), mdi_(new CMdiBackdrop(this)) {
    setCentralWidget(mdi_);
    resize(800, 600);
    // CreateMenus creates main_toolbar_, so it must run before CDocumentBars is handed that
    // toolbar below.
    CreateMenus();
    // The panes: message text, then three indicator panes; the fourth draws the capacity.
    status_text_ = new QLabel("Ready");
    // Stretch 1 lets the message text take whatever room the permanent panes leave.
    statusBar()->addWidget(status_text_, 1);
    // These two labels stay empty; they hold the places in front of the capacity pane.
    statusBar()->addPermanentWidget(new QLabel);
    statusBar()->addPermanentWidget(new QLabel);
    capacity_ = new CCapacityPane;
    statusBar()->addPermanentWidget(capacity_);
    document_bars_ = new CDocumentBars(*this, *mdi_, *capacity_, *main_toolbar_);
    // Set once here; ShowInMdi sets the title again whenever a layout opens.
    UpdateTitle();
}

void CMainFrame::UpdateTitle() {
    QMdiSubWindow* active = mdi_->activeSubWindow();
    // Without a document the prefix alone names the program ("Vantrel", "Vantrel - (Log)").
    const QString prefix = app_.TitlePrefix();
    // With an active sub-window, its title follows the prefix. Without one, chopped(3) drops the
    // prefix's last three characters.
    setWindowTitle(active ? prefix + active->windowTitle() : prefix.chopped(3));
}

void CMainFrame::SetStatusText(const QString& text) { status_text_->setText(text); }

void CMainFrame::CreateMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    // The same action goes on the toolbar at the end of this method, so its shortcut and status
    // tip serve both places.
    QAction* start = file->addAction("&New...", this, &CMainFrame::RunStartScreenLoop);
    start->setShortcut(QKeySequence::New);
    start->setStatusTip("Choose a new task on the start screen");
    file->addAction("New &Data CD Layout", this, &CMainFrame::OpenDataLayout);
    // The lambdas pass the layout kind; the mode keeps its default.
    file->addAction("New &Audio CD Layout", this, [this] { OpenTrackLayout(layout::kLayoutAudioCD); });
    file->addAction("New Ad&vanced CD Layout", this, [this] { OpenTrackLayout(layout::kLayoutAdvancedCD); });
    file->addAction("&Utilities", this, &CMainFrame::OpenUtilities);
    file->addSeparator();
    QAction* exit = file->addAction("E&xit", this, &QWidget::close);
    exit->setStatusTip("Quit the application");

    QMenu* view = menuBar()->addMenu("&View");
    main_toolbar_ = addToolBar("Standard");
    main_toolbar_->setObjectName("toolbar120");
    // The toolbar's own toggle action is used, so the menu check stays in step however the toolbar
    // is hidden.
    QAction* toolbar = main_toolbar_->toggleViewAction();
    toolbar->setText("&Toolbar");
    view->addAction(toolbar);
    QAction* status = view->addAction("&Status Bar");
    status->setCheckable(true);
    status->setChecked(true);
    // The status bar is hidden and shown directly by this check.
    connect(status, &QAction::toggled, statusBar(), &QWidget::setVisible);
    view->addSeparator();
    QAction* devices = view->addAction("&Device Properties...", this, &CMainFrame::ShowDeviceProperties);
    devices->setStatusTip("Show what Vantrel knows about each CD drive and the disc in it");

    QMenu* help = menuBar()->addMenu("&Help");
    // Context id 0 opens the default page, index.html.
    QAction* topics = help->addAction("&Help Topics", [this] { app_.Help().ShowHelp(0); });
    topics->setShortcut(QKeySequence::HelpContents);
    help->addSeparator();
    const struct {
        const char* text;
        QString address;
    } pages[] = {{"Vantrel on the &Web", app_.HomePage()}, {"Vantrel &Support", app_.SupportPage()}};
    for (const auto& page : pages) {
        QAction* action = help->addAction(page.text, [this, address = page.address] { OpenWebPage(address); });
        // An empty address disables the item and gives it a status tip instead.
        if (page.address.isEmpty()) {
            action->setEnabled(false);
            action->setStatusTip("No address is set for this page in the machine settings.");
        }
    }
    help->addSeparator();
    QAction* about = help->addAction("&About Vantrel...", this, &CMainFrame::ShowAbout);
    // The toolbar order is New, About, then Help Topics.
    main_toolbar_->addAction(start);
    main_toolbar_->addAction(about);
    main_toolbar_->addAction(topics);
}

void CMainFrame::RunStartScreenLoop() {
    for (;;) {
        // Each layout window gets a close event; a window that refuses to close stays in the list.
        mdi_->closeAllSubWindows();
        if (!mdi_->subWindowList().isEmpty()) return;  // the user kept a layout open
        // No layout remains, so the capacity pane is cleared and the main toolbar is shown again.
        capacity_->SetCapacity(0, 0);
        main_toolbar_->show();
        // The welcome box is offered at most once per main window, and not at all once its "don't
        // show" setting is stored.
        if (!welcome_offered_) {
            welcome_offered_ = true;
            if (!app_.Settings().dontShowWelcome) {
                CWelcomeDialog welcome(this);
                welcome.exec();
                if (welcome.DontShowAgain()) app_.Settings().dontShowWelcome = 1;
            }
        }
        CStartScreen screen(this, start_pictures_);
        // While the start screen runs, it owns the help windows. The parent is reset afterwards so
        // that later help goes to the main window.
        app_.Help().SetHelpParent(&screen);
        const int result = screen.Run();
        app_.Help().SetHelpParent(nullptr);
        // False from Dispatch ends the loop and leaves the user in the main window; true shows the
        // start screen again.
        if (!Dispatch(result)) return;
    }
}

void CMainFrame::ShowNotBuilt(const QString& task) {
    QMessageBox::information(this, "Vantrel",
                             QString("%1 is not part of this version of Vantrel yet. The command line "
                                     "program can do it: see vantrel-cli --help.")
                                 .arg(task));
}

bool CMainFrame::Dispatch(int result) {
    switch (result) {
        case kStartDataWizard: return RunDataCdWizard();
        case kStartAudioWizard: return RunAudioCdWizard();
        // Copy, erase and system test always come back to the start screen.
        case kStartCopyWizard: CCopyWizard(app_, this).Execute(); return true;
        case kStartEraseWizard: CEraseWizard(app_, this).Execute(); return true;
        case kStartSystemTest: CSystemTestWizard(app_, this).Execute(); return true;
        // Opening a layout or other window leaves the user there, so the loop ends.
        case kStartDataLayout: OpenDataLayout(); return false;
        case kStartAudioLayout: OpenTrackLayout(layout::kLayoutAudioCD); return false;
        case kStartAdvancedLayout: OpenTrackLayout(layout::kLayoutAdvancedCD); return false;
        case kStartUtilities: OpenUtilities(); return false;
        case kStartOpenProject: ShowNotBuilt("Opening project files"); return false;
        case kStartAbout: ShowAbout(); return false;
        // Queued, so the close runs only after this loop and the start screen have returned.
        case kStartExit: QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); return false;
        default: return false;  // Escape, or the start screen could not be drawn
    }
}

bool CMainFrame::RunDataCdWizard() {
    CDataCdWizard wizard(app_, this);
    // Ending on the start screen keeps the loop going. Any other end hands the wizard's result to
    // a new data layout window.
    if (wizard.Execute() == WizardEnd::kStartScreen) return true;
    wizard.HandOver(*OpenDataLayout());
    return false;
}

void CMainFrame::ShowInMdi(QWidget* window) {
    // The window is deleted when its sub-window closes, so callers must not keep the pointer past
    // that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = mdi_->addSubWindow(window);
    // Sub-windows are at least 620 by 420 pixels; a larger size is kept.
    sub->resize(std::max(sub->width(), 620), std::max(sub->height(), 420));
    window->show();
    // The sub-window is activated before UpdateTitle, which reads the active sub-window.
    mdi_->setActiveSubWindow(sub);
    UpdateTitle();
}

CDataLayoutWindow* CMainFrame::OpenDataLayout() {
    auto* window = new CDataLayoutWindow(app_);
    ShowInMdi(window);
    return window;
}

CTrackLayoutWindow* CMainFrame::OpenTrackLayout(int kind, int mode) {
    // The ints are cast to the layout enums as they stand; mode defaults to 0.
    auto* window = new CTrackLayoutWindow(app_, static_cast<layout::LayoutKind>(kind), static_cast<layout::WriteMode>(mode));
    ShowInMdi(window);
    return window;
}

CUtilityWindow* CMainFrame::OpenUtilities() {
    auto* window = new CUtilityWindow(app_);
    ShowInMdi(window);
    // The contents are read after the window is shown in the MDI area.
    window->ReadContents();
    return window;
}

void CMainFrame::ShowDeviceProperties() {
    // Units of all three roles are listed together in one dialog.
    CDevicePropertiesDialog dialog(ScannedUnits(app_.Units(kRoleCdrom), app_.Units(kRoleCdr), app_.Units(kRoleCdrw)),
                                   this);
    dialog.exec();
}

bool CMainFrame::RunAudioCdWizard() {
    CAudioCdWizard wizard(app_, this);
    if (wizard.Execute() == WizardEnd::kStartScreen) return true;
    wizard.HandOver(*OpenTrackLayout(layout::kLayoutAudioCD));
    return false;
}

void CMainFrame::ShowAbout() {
    CAboutDialog dialog(app_.Settings(), this);
    dialog.exec();
}

void CMainFrame::OpenWebPage(const QString& address) {
    // StrictMode makes the URL invalid when the address has characters that tolerant parsing would
    // have fixed up.
    const QUrl url(address, QUrl::StrictMode);
    // Only http and https reach the desktop's handler; any other scheme, or an invalid address,
    // gets the message below.
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
        QMessageBox::warning(this, "Vantrel",
                             QString("The web address \"%1\" is not an http or https address, so it was not "
                                     "opened. Correct it in the machine settings.")
                                 .arg(address));
        return;
    }
    // openUrl returns false when nothing on the desktop took the address.
    if (!QDesktopServices::openUrl(url))
        QMessageBox::warning(this, "Vantrel",
                             QString("No web browser could open %1. Open it in your browser yourself.").arg(address));
}

bool CMainFrame::event(QEvent* event) {
    // The operation window's help request arrives as a posted event of its own type.
    if (event->type() == OpdHelpEvent::kType) {
        auto* request = static_cast<OpdHelpEvent*>(event);
        // The asking window may have closed since it posted the request; then help has no owner
        // but the main window.
        QWidget* asking = QApplication::allWidgets().contains(request->window) ? request->window : nullptr;
        app_.Help().HandleOpWindowRequest(request->topic, asking);
        // Returning true marks the event handled, so QMainWindow never sees it.
        return true;
    }
    return QMainWindow::event(event);
}

}  // namespace vantrel::app
