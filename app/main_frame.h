// CMainFrame: the desktop program's main window. An MDI area for the layout windows, the menus
// and their accelerators, the toolbar of the active document type, and the status bar whose
// fourth pane shows the capacity of the active layout. It also takes the operation window's
// help requests.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QToolBar>
#include <cstdint>

#include "app/document_bars.h"
#include "app/start_screen.h"

namespace vantrel::app {

class CCDRApp;
class CDataLayoutWindow;
class CTrackLayoutWindow;
class CUtilityWindow;

// The fourth pane of the status bar: how much of the disc the active layout fills.
class CCapacityPane : public QWidget {
public:
    explicit CCapacityPane(QWidget* parent = nullptr);
    // used and total in sectors, shown as sizes or, for audio, as times; total 0 clears the
    // display (no layout is active).
    void SetCapacity(int64_t used, int64_t total, bool audio = false);
    int64_t Used() const { return used_; }
    int64_t Total() const { return total_; }
    QSize sizeHint() const override { return {220, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int64_t used_ = 0;
    int64_t total_ = 0;
    bool audio_ = false;
};

class CMainFrame : public QMainWindow {
public:
    explicit CMainFrame(CCDRApp& app);

    // The title: the application's title prefix and the active document's name.
    void UpdateTitle();
    void SetStatusText(const QString& text);
    CCapacityPane* CapacityPane() const { return capacity_; }
    QMdiArea* MdiArea() const { return mdi_; }
    QToolBar* MainToolBar() const { return main_toolbar_; }
    // The toolbars and capacity pane of the active document type.
    CDocumentBars* DocumentBars() const { return document_bars_; }

    // The start screen loop (File > New, and at start-up): the start screen, then the task the
    // user chose, until a task leaves the user in the main window.
    void RunStartScreenLoop();
    // What the start screen draws (tests give pictures that fail).
    void SetStartPictures(CStartScreen::PictureSource source) { start_pictures_ = std::move(source); }

    void ShowAbout();
    // The layout windows, each opened in a window of the MDI area.
    CDataLayoutWindow* OpenDataLayout();
    // kind: layout::kLayoutAudioCD or layout::kLayoutAdvancedCD; a new layout writes Track-At-Once.
    CTrackLayoutWindow* OpenTrackLayout(int kind, int mode = 0);
    // The utilities window, reading the disc in the first drive.
    CUtilityWindow* OpenUtilities();
    // The property pages of every unit the device scan listed.
    void ShowDeviceProperties();
    // Opens one of the maker's web pages; only http and https addresses are opened.
    void OpenWebPage(const QString& address);

protected:
    bool event(QEvent* event) override;

private:
    void CreateMenus();
    // Runs the task of a start screen result; true when the loop goes on (the start screen
    // comes back), false when the user stays in the main window.
    bool Dispatch(int result);
    bool RunDataCdWizard();
    bool RunAudioCdWizard();
    void ShowNotBuilt(const QString& task);
    void ShowInMdi(QWidget* window);

    CCDRApp& app_;
    QMdiArea* mdi_;
    QToolBar* main_toolbar_ = nullptr;
    QLabel* status_text_ = nullptr;
    CCapacityPane* capacity_ = nullptr;
    CDocumentBars* document_bars_ = nullptr;
    CStartScreen::PictureSource start_pictures_;
    bool welcome_offered_ = false;
};

}  // namespace vantrel::app
