// The start screen's pictures (drawn here), hot areas, highlight, keys and intro animation.
#include "app/start_screen.h"

#include "app/disc_picture.h"

#include <QEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace vantrel::app {

// Indexed by area number, the same order as kLabels, AreaRect and the results kStartDataWizard +
// area.
const std::array<const char*, kStartAreas> kStartTooltips = {
    "Using a wizard, transfer files from your system to a CD.",
    "Using a wizard, create an audio CD.",
    "Create duplicates of an existing CD.",
    "Erase tracks or sessions from a re-writable disc.",
    "Execute a system check to verify component speeds.",
    "Transfer files from your system to a CD.",
    "Create an audio CD.",
    "Create an advanced CD at the track level.",
    "Display track listing, copy tracks and finalize.",
    "Open an existing Vantrel project file.",
    "Display the program's version information.",
    "Exit the program.",
};

namespace {

// Size of the fixed window and of the full pictures 0 and 1.
constexpr int kWidth = 660;
constexpr int kHeight = 470;
// Height of the banner strip; the disc square in it is 20 px smaller, 84 × 84 at (18, 10).
constexpr int kBannerHeight = 104;
// The animation: the first frame 2.5 s after opening, then 200 ms between frames and 550 ms
// before the last.
constexpr int kFirstFrameDelay = 2500;
// Entry k is the wait after frame k is shown: 200 ms after frames 0 to 2, 550 ms after frame 3,
// and no wait after the last frame 4.
constexpr std::array<int, 4> kFrameDelays = {200, 200, 200, 550};
// Frames 0 to 4 are pictures 2 to 6.
constexpr int kFrames = 5;

// Tile captions in area order; a newline splits a caption over two lines.
const std::array<const char*, kStartAreas> kLabels = {
    "Data CD\nWizard", "Audio CD\nWizard", "Copy a CD",   "Erase a\nCD-RW",      "System\nTest",    "Data\nLayout",
    "Audio\nLayout",   "Advanced\nLayout", "Utilities",  "Open\nProject",      "About Vantrel",   "Exit",
};

// A square of side min(width, height) × share centred in `box`; for a 98 × 58.24 tile glyph box
// and share 0.92 the side is 53.58.
QRectF DiscRect(const QRectF& box, double share) {
    const double d = std::min(box.width(), box.height()) * share;
    return {box.center().x() - d / 2, box.center().y() - d / 2, d, d};
}

// A disc on a tile: the hole shows the tile's dark outline colour.
void DrawDisc(QPainter& p, const QRectF& disc, double angle) { app::DrawDisc(p, disc, angle, QColor(60, 70, 90)); }

// A filled circle of radius r with a white rim and `sign` centred in it, the text 1.3 × r pixels
// high.
void DrawBadge(QPainter& p, const QPointF& centre, double r, const QColor& colour, const QString& sign) {
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(colour);
    p.drawEllipse(centre, r, r);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(static_cast<int>(r * 1.3));
    p.setFont(f);
    p.drawText(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), Qt::AlignCenter, sign);
}

// The tab runs along the top left at 20% of the height to 38% of the width, then slopes down to
// the body's top edge at 32%.
void DrawFolder(QPainter& p, const QRectF& r, const QColor& colour) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + r.height() * 0.2);
    path.lineTo(r.left() + r.width() * 0.38, r.top() + r.height() * 0.2);
    path.lineTo(r.left() + r.width() * 0.46, r.top() + r.height() * 0.32);
    path.lineTo(r.right(), r.top() + r.height() * 0.32);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(colour.darker(150), 1.2));
    p.setBrush(colour);
    p.drawPath(path);
}

// The picture of one area inside `box`.
void DrawGlyph(QPainter& p, int area, const QRectF& box) {
    // The badge's centre is 12% of the disc in from its right and bottom edges, with a radius of a
    // fifth of the disc.
    const QRectF disc = DiscRect(box, 0.92);
    const QPointF badge(disc.right() - disc.width() * 0.12, disc.bottom() - disc.height() * 0.12);
    const double r = disc.width() * 0.2;
    // Cases follow the area numbers of kLabels; the default draws area 11, Exit.
    switch (area) {
        case 0: DrawDisc(p, disc, 40); DrawBadge(p, badge, r, QColor(40, 110, 200), "D"); break;
        case 1: DrawDisc(p, disc, 80); DrawBadge(p, badge, r, QColor(200, 90, 40), QString(QChar(0x266A))); break;
        case 2:
            DrawDisc(p, disc.translated(-disc.width() * 0.16, -disc.height() * 0.04), 10);
            DrawDisc(p, disc.translated(disc.width() * 0.14, disc.height() * 0.06), 120);
            break;
        case 3: DrawDisc(p, disc, 200); DrawBadge(p, badge, r, QColor(190, 40, 50), QString(QChar(0x2715))); break;
        case 4: {
            p.setPen(QPen(QColor(60, 70, 90), 2));
            p.setBrush(QColor(245, 245, 250));
            // Qt angles are in sixteenths of a degree, so 0 to 180 × 16 fills the upper half of
            // the disc as a dial; the line from its centre is the needle.
            p.drawPie(disc, 0, 180 * 16);
            p.setPen(QPen(QColor(200, 50, 40), 3, Qt::SolidLine, Qt::RoundCap));
            const QPointF c(disc.center());
            p.drawLine(c, QPointF(c.x() + disc.width() * 0.32, c.y() - disc.height() * 0.3));
            break;
        }
        case 5: DrawFolder(p, disc.adjusted(0, disc.height() * 0.1, 0, -disc.height() * 0.1), QColor(240, 200, 90)); break;
        case 6: {
            QFont f = p.font();
            f.setPixelSize(static_cast<int>(disc.height() * 0.85));
            p.setFont(f);
            p.setPen(QColor(200, 90, 40));
            p.drawText(disc, Qt::AlignCenter, QString(QChar(0x266B)));
            break;
        }
        case 7:
            // Four bars, each a quarter of the height less 2 px above and below, with widths of
            // 50%, 62%, 74% and 86% of the disc.
            for (int i = 0; i < 4; ++i) {
                const QRectF bar(disc.left(), disc.top() + i * disc.height() / 4 + 2, disc.width() * (0.5 + 0.12 * i),
                                 disc.height() / 4 - 4);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor::fromHsv(200 + i * 30, 150, 210));
                p.drawRoundedRect(bar, 3, 3);
            }
            break;
        case 8:
            p.setPen(QPen(QColor(60, 70, 90), 1));
            p.setBrush(QColor(250, 250, 252));
            p.drawRect(disc.adjusted(disc.width() * 0.1, 0, -disc.width() * 0.1, 0));
            // Five ruled lines at 18% to 82% of the height, 16% apart, inside a page 80% as wide
            // as the disc.
            for (int i = 0; i < 5; ++i) {
                const double y = disc.top() + disc.height() * (0.18 + 0.16 * i);
                p.drawLine(QPointF(disc.left() + disc.width() * 0.22, y), QPointF(disc.right() - disc.width() * 0.22, y));
            }
            break;
        case 9:
            DrawFolder(p, disc.adjusted(0, disc.height() * 0.1, 0, -disc.height() * 0.1), QColor(240, 200, 90));
            DrawBadge(p, badge, r, QColor(60, 140, 80), QString(QChar(0x2191)));
            break;
        case 10: DrawBadge(p, disc.center(), disc.width() * 0.42, QColor(40, 110, 200), "i"); break;
        default: DrawBadge(p, disc.center(), disc.width() * 0.42, QColor(150, 60, 60), QString(QChar(0x2192))); break;
    }
}

// The banner at the top; `angle` turns the disc's sheen (the intro animation).
void DrawBanner(QPainter& p, double angle) {
    QLinearGradient sky(0, 0, 0, kBannerHeight);
    sky.setColorAt(0, QColor(22, 44, 90));
    sky.setColorAt(1, QColor(64, 112, 172));
    p.fillRect(QRect(0, 0, kWidth, kBannerHeight), sky);
    // This square, (18, 10) at 84 × 84, is the one DrawPicture cuts the animation frames from and
    // NextFrame repaints.
    DrawDisc(p, QRectF(18, 10, kBannerHeight - 20, kBannerHeight - 20), angle);
    QFont name = p.font();
    name.setPixelSize(34);
    name.setBold(true);
    p.setFont(name);
    p.setPen(Qt::white);
    p.drawText(QRect(kBannerHeight + 6, 14, 400, 44), Qt::AlignLeft | Qt::AlignVCenter, "Vantrel");
    QFont tag = p.font();
    tag.setPixelSize(14);
    tag.setBold(false);
    p.setFont(tag);
    p.setPen(QColor(210, 224, 245));
    p.drawText(QRect(kBannerHeight + 8, 58, 500, 30), Qt::AlignLeft | Qt::AlignVCenter,
               "What would you like to do? Choose a task below.");
}

void DrawArea(QPainter& p, int area, bool highlighted) {
    const QRectF r = CStartScreen::AreaRect(area);
    p.setPen(QPen(highlighted ? QColor(40, 100, 190) : QColor(190, 196, 208), highlighted ? 2 : 1));
    p.setBrush(highlighted ? QColor(222, 234, 252) : QColor(250, 251, 253));
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
    // Areas 10 and 11 are the wide, low buttons at the bottom: a square glyph at the left with the
    // text left-aligned beside it; tiles have the glyph in their top 52% and the caption below 60%
    // of their height.
    const bool small = area >= 10;
    const QRectF glyph = small ? QRectF(r.left() + 10, r.top() + 8, r.height() - 16, r.height() - 16)
                               : QRectF(r.left() + 10, r.top() + 10, r.width() - 20, r.height() * 0.52);
    DrawGlyph(p, area, glyph);
    QFont f = p.font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(highlighted ? QColor(20, 60, 140) : QColor(40, 44, 56));
    const QRectF text = small ? r.adjusted(glyph.width() + 18, 0, -6, 0) : r.adjusted(4, r.height() * 0.6, -4, -4);
    p.drawText(text, (small ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter, kLabels[area]);
}

void DrawSectionTitle(QPainter& p, int y, const QString& title) {
    QFont f = p.font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(70, 80, 100));
    p.drawText(QRect(16, y, kWidth - 32, 20), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setPen(QColor(200, 205, 215));
    // The rule starts 8 px past the drawn title and runs at the title's mid height to the right
    // margin.
    p.drawLine(16 + p.fontMetrics().horizontalAdvance(title) + 8, y + 10, kWidth - 16, y + 10);
}

}  // namespace

QSize CStartScreen::ScreenSize() { return {kWidth, kHeight}; }

QRect CStartScreen::AreaRect(int area) {
    // kLeft centres five tiles and four gaps: (660 − 590 − 32) / 2 = 19. Area 3 is at x 19 + 3 ×
    // 126 = 397, y 136; area 11 is right-aligned at x 660 − 19 − 244 = 397, y 412.
    constexpr int kTileWidth = 118, kGap = 8, kLeft = (kWidth - 5 * kTileWidth - 4 * kGap) / 2;
    if (area < 5) return {kLeft + area * (kTileWidth + kGap), 136, kTileWidth, 112};
    if (area < 10) return {kLeft + (area - 5) * (kTileWidth + kGap), 286, kTileWidth, 112};
    if (area == 10) return {kLeft, 412, 2 * kTileWidth + kGap, 46};
    return {kWidth - kLeft - (2 * kTileWidth + kGap), 412, 2 * kTileWidth + kGap, 46};
}

QPixmap CStartScreen::DrawPicture(int index) {
    // Pictures 2 and up are only the 84 × 84 banner disc: a whole banner is drawn with angle 30 +
    // (index − 1) × 72 and the square copied out, so index 2 gives 102 and index 6 gives 390, a
    // full turn past picture 0's 30.
    if (index >= 2) {
        QPixmap frame(kBannerHeight - 20, kBannerHeight - 20);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        QPainter banner_painter;
        QPixmap banner(kWidth, kBannerHeight);
        banner_painter.begin(&banner);
        banner_painter.setRenderHint(QPainter::Antialiasing);
        DrawBanner(banner_painter, 30 + (index - 1) * 72);
        banner_painter.end();
        p.drawPixmap(QPoint(0, 0), banner, QRect(18, 10, kBannerHeight - 20, kBannerHeight - 20));
        return frame;
    }
    // Pictures 0 and 1 are the full screen; they differ only in that picture 1 has every tile
    // highlighted, and paintEvent copies just the highlighted tile's rectangle from it.
    QPixmap picture(kWidth, kHeight);
    picture.fill(QColor(236, 239, 244));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    DrawBanner(p, 30);
    DrawSectionTitle(p, 112, "Wizards: step by step");
    DrawSectionTitle(p, 262, "Layouts and tools: for more options");
    for (int area = 0; area < kStartAreas; ++area) DrawArea(p, area, index == 1);
    return picture;
}

CStartScreen::CStartScreen(QWidget* parent, PictureSource pictures)
    : QDialog(parent), source_(pictures ? std::move(pictures) : PictureSource(&CStartScreen::DrawPicture)) {
    setWindowTitle(kStartScreenTitle);
    // Needed so that mouseMoveEvent arrives without a button held; it drives the highlight.
    setMouseTracking(true);
    setFixedSize(kWidth, kHeight);
    // Single shot: NextFrame restarts the timer with each frame's own delay.
    frame_timer_.setSingleShot(true);
    connect(&frame_timer_, &QTimer::timeout, this, &CStartScreen::NextFrame);
}

bool CStartScreen::SetPicturesForDisplay() {
    // Stops at the first null picture; the entries after it keep what they held before.
    for (size_t i = 0; i < pictures_.size(); ++i) {
        pictures_[i] = source_(static_cast<int>(i));
        if (pictures_[i].isNull()) return false;
    }
    return true;
}

int CStartScreen::Run() {
    if (!SetPicturesForDisplay()) {
        // Either button of the message box leads to the main window.
        QMessageBox::warning(parentWidget(), "Vantrel", kStartPicturesError, QMessageBox::Ok | QMessageBox::Cancel);
        return kStartMainWindow;
    }
    // Reset so that each Run plays the animation from the start, with the banner showing picture
    // 0's disc until the first frame.
    frame_ = -1;
    frame_timer_.start(kFirstFrameDelay);
    const int result = exec();
    frame_timer_.stop();
    // exec() gives 0, which is kStartMainWindow, when the dialog is closed or rejected; any other
    // value outside 300 to 311 also leads to the main window.
    return result >= kStartDataWizard && result <= kStartExit ? result : kStartMainWindow;
}

void CStartScreen::NextFrame() {
    // Frame 0 is shown after kFirstFrameDelay and frame k is followed by kFrameDelays[k] while k +
    // 1 < 5, so after frame 4 the timer is not restarted and that frame stays drawn.
    ++frame_;
    // Only the banner disc square is repainted.
    update(QRect(18, 10, kBannerHeight - 20, kBannerHeight - 20));
    if (frame_ + 1 < kFrames) frame_timer_.start(kFrameDelays[frame_]);
}

void CStartScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Layers: the background, then the highlighted tile copied from picture 1 at the same place,
    // then the current animation frame over the banner disc.
    p.drawPixmap(0, 0, pictures_[0]);
    if (highlighted_ >= 0) {
        const QRect r = AreaRect(highlighted_);
        p.drawPixmap(r, pictures_[1], r);
    }
    if (frame_ >= 0) p.drawPixmap(18, 10, pictures_[2 + frame_]);
}

int CStartScreen::AreaAt(const QPoint& point) const {
    for (int area = 0; area < kStartAreas; ++area)
        if (AreaRect(area).contains(point)) return area;
    return -1;
}

void CStartScreen::SetHighlight(int area) {
    // Only the old and the new tile are repainted, and nothing at all when the area has not
    // changed.
    if (area == highlighted_) return;
    if (highlighted_ >= 0) update(AreaRect(highlighted_));
    highlighted_ = area;
    if (highlighted_ >= 0) update(AreaRect(highlighted_));
}

// Outside every area AreaAt gives -1, which clears the highlight.
void CStartScreen::mouseMoveEvent(QMouseEvent* event) { SetHighlight(AreaAt(event->position().toPoint())); }

void CStartScreen::leaveEvent(QEvent*) { SetHighlight(-1); }

void CStartScreen::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const int area = AreaAt(event->position().toPoint());
    // Areas 0 to 11 end the dialog with 300 to 311; a click between tiles does nothing.
    if (area >= 0) done(kStartDataWizard + area);
}

void CStartScreen::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Without a highlighted area Enter does nothing.
            if (highlighted_ >= 0) done(kStartDataWizard + highlighted_);
            return;
        // Ends with kStartMainWindow directly rather than through QDialog's own Escape handling.
        case Qt::Key_Escape: done(kStartMainWindow); return;
        // Other keys go to QDialog.
        default: QDialog::keyPressEvent(event);
    }
}

bool CStartScreen::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int area = AreaAt(help->pos());
        if (area >= 0)
            QToolTip::showText(help->globalPos(), kStartTooltips[area], this, AreaRect(area));
        else
            QToolTip::hideText();
        // The tooltip event is handled here whether or not it is over an area, so it is never
        // passed on to QDialog.
        return true;
    }
    return QDialog::event(event);
}

}  // namespace vantrel::app
