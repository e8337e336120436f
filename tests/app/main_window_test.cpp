// The main window's bars follow the active layout window: only its document type's toolbar is
// shown and the capacity pane shows its disc; with no layout window the main toolbar returns
// and the pane is cleared.
#include <gtest/gtest.h>

#include <QMdiSubWindow>
#include <QToolBar>

#include "tests/app/app_test_support.h"

namespace vantrel::app {
namespace {

// Collects the object names of toolbars that would be visible if the frame were shown, so the
// check holds before or after Frame().show(); the order is that of findChildren.
QStringList VisibleToolBars(CMainFrame& frame) {
    QStringList shown;
    for (QToolBar* bar : frame.findChildren<QToolBar*>())
        if (bar->isVisibleTo(&frame)) shown << bar->objectName();
    return shown;
}

TEST_F(AppTest, ToolBarAndCapacityFollowTheActiveLayout) {
    Start();
    Frame().show();
    EXPECT_EQ(VisibleToolBars(Frame()), QStringList{"toolbar120"});
    struct Case {
        int menu;
        int64_t used;
        bool audio;
    };
    // Each case gives one document a menu id and, except for utilities, a capacity; activating its
    // sub-window must show only the toolbar named "toolbar" plus that id and copy the capacity
    // into the pane.
    const Case cases[] = {{kDataLayoutMenu, 1000, false},     {kAudioTrackMenu, 2000, true},
                          {kAudioDiscMenu, 3000, true},       {kAdvancedTrackMenu, 4000, false},
                          {kAdvancedDiscMenu, 5000, false},   {kUtilitiesMenu, 0, false}};
    std::vector<QMdiSubWindow*> windows;
    for (const Case& c : cases) {
        auto* document = new QWidget;
        CDocumentBars::SetDocumentMenu(document, c.menu);
        // Utilities gets no capacity, so the pane's total is expected to be 0 there, not 333000.
        if (c.menu != kUtilitiesMenu) CDocumentBars::SetCapacity(document, c.used, 333000, c.audio);
        windows.push_back(Frame().MdiArea()->addSubWindow(document));
        windows.back()->show();
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.menu);
        Frame().MdiArea()->setActiveSubWindow(windows[i]);
        // Lets the frame handle the activation before the bars and pane are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(Frame().DocumentBars()->ShownMenu(), c.menu);
        EXPECT_EQ(VisibleToolBars(Frame()), QStringList{QString("toolbar%1").arg(c.menu)});
        EXPECT_EQ(Frame().CapacityPane()->Used(), c.used);
        EXPECT_EQ(Frame().CapacityPane()->Total(), c.menu == kUtilitiesMenu ? 0 : 333000);
    }
    // With every sub-window closed no document is active, so "toolbar120" returns and the pane's
    // total drops to 0.
    Frame().MdiArea()->closeAllSubWindows();
    QCoreApplication::processEvents();
    EXPECT_EQ(VisibleToolBars(Frame()), QStringList{"toolbar120"});
    EXPECT_EQ(Frame().CapacityPane()->Total(), 0);
}

}  // namespace
}  // namespace vantrel::app
