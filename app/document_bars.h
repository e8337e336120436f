// The main window's bars that follow the active layout window: one toolbar for each of the
// seven menus (120 the main window's own, 121 data layout, 122 and 123 the audio layout's
// track and disc views, 124 and 125 the advanced layout's, 126 the utilities window), of which
// only the active document type's is shown, and the capacity pane of the status bar, which
// shows the active layout's capacity. A layout window says what it is with SetDocumentMenu and
// how full its disc is with SetCapacity.
#pragma once

#include <QMdiArea>
#include <QMainWindow>
#include <QToolBar>
#include <array>
#include <cstdint>

namespace vantrel::app {

class CCapacityPane;

inline constexpr int kMainMenu = 120;
inline constexpr int kDataLayoutMenu = 121;
inline constexpr int kAudioTrackMenu = 122;
inline constexpr int kAudioDiscMenu = 123;
inline constexpr int kAdvancedTrackMenu = 124;
inline constexpr int kAdvancedDiscMenu = 125;
inline constexpr int kUtilitiesMenu = 126;

class CDocumentBars : public QObject {
public:
    // Adds the six document toolbars to `frame` beside its own (`main_bar`, menu 120), each
    // starting with the main bar's commands, and follows `mdi`.
    CDocumentBars(QMainWindow& frame, QMdiArea& mdi, CCapacityPane& capacity, QToolBar& main_bar);

    QToolBar* ToolBar(int menu) const;
    // The toolbar shown now: the active window's document type's, or the main window's.
    int ShownMenu() const { return shown_; }

    // What a layout window is (its menu, 121 to 126), kept on the window itself.
    static void SetDocumentMenu(QWidget* window, int menu);
    // How much of its disc a layout fills (sectors; audio layouts show times); total 0: none.
    static void SetCapacity(QWidget* window, int64_t used, int64_t total, bool audio);
    // Shows the bars of the active window again (after its capacity changed).
    void Refresh();

private:
    QMdiArea& mdi_;
    CCapacityPane& capacity_;
    std::array<QToolBar*, 7> bars_{};
    int shown_ = kMainMenu;
};

}  // namespace vantrel::app
