// The toolbar and capacity pane of the active document type.
#include "app/document_bars.h"

#include <QMdiSubWindow>
#include <QVariant>

#include "app/main_frame.h"

namespace vantrel::app {

namespace {

// Dynamic property names under which SetDocumentMenu and SetCapacity store a window's menu and
// capacity, and which Refresh reads back.
constexpr const char* kMenuProperty = "vantrelDocumentMenu";
constexpr const char* kUsedProperty = "vantrelCapacityUsed";
constexpr const char* kTotalProperty = "vantrelCapacityTotal";
constexpr const char* kAudioProperty = "vantrelCapacityAudio";

// Indexed like bars_, by menu minus 120; entry 0 belongs to the main bar passed in, so the
// constructor never reads it.
constexpr const char* kBarTitles[] = {"Standard",         "Data Layout",      "Audio Layout",     "Audio Disc",
                                      "Advanced Layout",  "Advanced Disc",    "Utilities"};

// The window that carries the properties: the subwindow's own widget, or the subwindow.
QWidget* Document(QMdiSubWindow* sub) {
    if (!sub) return nullptr;
    // The inner widget is used only when it carries the menu property; otherwise every property is
    // looked up on the subwindow itself.
    return sub->widget() && sub->widget()->property(kMenuProperty).isValid() ? sub->widget() : sub;
}

}  // namespace

CDocumentBars::CDocumentBars(QMainWindow& frame, QMdiArea& mdi, CCapacityPane& capacity, QToolBar& main_bar)
    : QObject(&frame), mdi_(mdi), capacity_(capacity) {
    bars_[0] = &main_bar;
    for (int i = 1; i < 7; ++i) {
        bars_[i] = frame.addToolBar(kBarTitles[i]);
        // Object names toolbar121 to toolbar126 keep the bars apart when QMainWindow saves and
        // restores its state.
        bars_[i]->setObjectName(QString("toolbar%1").arg(kMainMenu + i));
        bars_[i]->addActions(main_bar.actions());
        bars_[i]->addSeparator();
        // Hidden until Refresh shows the bar of the active document.
        bars_[i]->setVisible(false);
    }
    connect(&mdi_, &QMdiArea::subWindowActivated, this, &CDocumentBars::Refresh);
}

QToolBar* CDocumentBars::ToolBar(int menu) const {
    // Menus outside 120..126 give nullptr, e.g. ToolBar(127) or ToolBar(0).
    return menu >= kMainMenu && menu <= kUtilitiesMenu ? bars_[menu - kMainMenu] : nullptr;
}

void CDocumentBars::SetDocumentMenu(QWidget* window, int menu) { window->setProperty(kMenuProperty, menu); }

void CDocumentBars::SetCapacity(QWidget* window, int64_t used, int64_t total, bool audio) {
    window->setProperty(kUsedProperty, QVariant::fromValue<qlonglong>(used));
    window->setProperty(kTotalProperty, QVariant::fromValue<qlonglong>(total));
    window->setProperty(kAudioProperty, audio);
}

void CDocumentBars::Refresh() {
    // A window that is closing is still active while its close runs.
    QMdiSubWindow* active = mdi_.activeSubWindow();
    // A window no longer in the list counts as no document, so the main bar shows and the capacity
    // is cleared.
    QWidget* document = active && mdi_.subWindowList().contains(active) ? Document(active) : nullptr;
    const int menu = document ? document->property(kMenuProperty).toInt() : 0;
    // A window without the property reads 0, which falls back to the main bar, as 120 does; 124
    // stays 124.
    shown_ = menu >= kDataLayoutMenu && menu <= kUtilitiesMenu ? menu : kMainMenu;
    // Because shown_ is always within 120..126, exactly one bar is visible after this loop.
    for (int i = 0; i < 7; ++i) bars_[i]->setVisible(kMainMenu + i == shown_);
    // Capacity is shown only once SetCapacity has stored a total on the window; otherwise the pane
    // is reset to zero.
    if (document && document->property(kTotalProperty).isValid())
        capacity_.SetCapacity(document->property(kUsedProperty).toLongLong(),
                              document->property(kTotalProperty).toLongLong(),
                              document->property(kAudioProperty).toBool());
    else
        capacity_.SetCapacity(0, 0);
}

}  // namespace vantrel::app
