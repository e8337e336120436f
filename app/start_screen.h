// The start screen: the modal window from which every task is chosen. Twelve hot areas, each
// with its tooltip; a click on area k, or Enter while area k is highlighted, ends it with
// 300 + k. Escape, or pictures that cannot be drawn, end it with kStartMainWindow: the user
// goes to the main window instead of seeing the screen again.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QRect>
#include <QTimer>
#include <array>
#include <functional>

namespace vantrel::app {

enum StartResult : int {
    kStartMainWindow = 0,
    kStartDataWizard = 300,
    kStartAudioWizard = 301,
    kStartCopyWizard = 302,
    kStartEraseWizard = 303,
    kStartSystemTest = 304,
    kStartDataLayout = 305,
    kStartAudioLayout = 306,
    kStartAdvancedLayout = 307,
    kStartUtilities = 308,
    kStartOpenProject = 309,
    kStartAbout = 310,
    kStartExit = 311,
};

inline constexpr int kStartAreas = 12;
inline constexpr char kStartScreenTitle[] = "Vantrel v1.0";
inline constexpr char kStartPicturesError[] = "Error opening the new project window.";

// The tooltips of the areas, in area order.
extern const std::array<const char*, kStartAreas> kStartTooltips;

class CStartScreen : public QDialog {
public:
    // Draws picture `index`: 0 the background, 1 the highlight layer, 2..6 the five frames of
    // the intro animation. A null pixmap counts as a picture that could not be loaded.
    using PictureSource = std::function<QPixmap(int index)>;

    explicit CStartScreen(QWidget* parent = nullptr, PictureSource pictures = nullptr);

    // Shows the screen modally: a picture that cannot be drawn shows kStartPicturesError and
    // gives kStartMainWindow; else the chosen area's result or kStartMainWindow.
    int Run();

    // Draws the pictures without showing the screen modally (for pictures of the screen).
    bool SetPicturesForDisplay();

    int Highlighted() const { return highlighted_; }
    static QRect AreaRect(int area);
    static QSize ScreenSize();
    // The pictures drawn here; the default source.
    static QPixmap DrawPicture(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    int AreaAt(const QPoint& point) const;
    void SetHighlight(int area);
    void NextFrame();

    PictureSource source_;
    std::array<QPixmap, 7> pictures_;
    int highlighted_ = -1;
    int frame_ = -1;  // the intro frame drawn, -1 before the first
    QTimer frame_timer_;
};

}  // namespace vantrel::app
