// The held clips and how each is drawn: a disc that turns, with the motif of the operation
// (writing, copying, reading, erasing, checking, ...) beside it. Large clips show the motif
// with its source and target; small clips show the disc and a small motif mark.
#include "opwindow/brasket/animation_ctrl.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace brasket {
namespace {

// The large and small clip numbers of one window kind; the kind is the index into kKindClips.
struct KindClips {
    unsigned large;
    unsigned small;
};

// Indexed by window kind 0..15 and searched by value in ClipKind. The entries of kinds 6 and 15
// hold numbers that Held rejects, so those kinds never open a clip.
constexpr KindClips kKindClips[16] = {
    {20140, 20168}, {20137, 20167}, {20141, 20166}, {20139, 20171}, {20145, 20159}, {20143, 20162},
    {20142, 20164}, {20144, 20161}, {20148, 20156}, {20147, 20157}, {20146, 20158}, {20150, 20163},
    {20151, 20165}, {20155, 20170}, {20154, 20169}, {20152, 20160},
};

// Fourteen motifs for sixteen kinds: kKindMotif gives kinds 0, 6 and 15 the same kWrite motif.
enum class Motif { kWrite, kCopy, kRead, kImage, kSizing, kErase, kFinalize, kDriveCheck, kDiscCheck,
                   kWriterCheck, kTrackCopy, kAudio, kAudioWrite, kDataWrite };

// Must stay parallel to kKindClips: paintEvent takes the kind found there and reads its motif
// here.
constexpr Motif kKindMotif[16] = {
    Motif::kWrite,      Motif::kCopy,       Motif::kRead,       Motif::kImage,
    Motif::kSizing,     Motif::kErase,      Motif::kWrite,      Motif::kFinalize,
    Motif::kDriveCheck, Motif::kDiscCheck,  Motif::kWriterCheck, Motif::kTrackCopy,
    Motif::kAudio,      Motif::kAudioWrite, Motif::kDataWrite,  Motif::kWrite,
};

// The range covers every number in kKindClips. 20138, 20149 and 20153 are in no entry, so ClipKind
// would refuse them in any case; HasClip needs both tests to pass.
bool Held(unsigned clip) {
    // 20142, 20152, 20160 and 20164 are not part of the library.
    return clip >= 20137 && clip <= 20171 && clip != 20138 && clip != 20142 && clip != 20149 &&
           clip != 20152 && clip != 20153 && clip != 20160 && clip != 20164;
}

// Which kind a clip belongs to, and whether it is that kind's large clip.
bool ClipKind(unsigned clip, int* kind, bool* large) {
    // Linear scan over all sixteen kinds; a clip number matches either slot, and `large` records
    // which one matched.
    for (int k = 0; k < 16; ++k) {
        if (kKindClips[k].large == clip || kKindClips[k].small == clip) {
            *kind = k;
            *large = kKindClips[k].large == clip;
            return true;
        }
    }
    // On no match the outputs are left untouched, so callers must check the result before reading
    // them.
    return false;
}

const QColor kDiscSilver(200, 204, 214);
const QColor kDiscRing(150, 156, 170);
const QColor kHighlight(110, 160, 230);
const QColor kNavy(0, 0, 128);

// Draws a silver disc, two coloured pie slices opposite each other, and a white hub at 28% of the
// radius. `blank` tints the slices violet instead of blue.
void DrawDisc(QPainter& p, QPointF centre, double radius, int frame, bool blank) {
    p.setPen(QPen(kDiscRing, 1));
    p.setBrush(kDiscSilver);
    p.drawEllipse(centre, radius, radius);
    // A bright sector turns with the frame so the disc is seen spinning.
    const int start = -(frame * 30 % 360) * 16;
    p.setPen(Qt::NoPen);
    p.setBrush(blank ? QColor(190, 150, 220) : kHighlight);
    p.drawPie(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start, 40 * 16);
    // The second slice, 180° on, keeps the spinning disc symmetric.
    p.drawPie(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), start + 180 * 16, 40 * 16);
    p.setBrush(Qt::white);
    p.setPen(QPen(kDiscRing, 1));
    p.drawEllipse(centre, radius * 0.28, radius * 0.28);
}

// A page outline whose top-right corner is cut off by 30% of the box width, with text lines every
// 3 pixels from below the fold.
void DrawFile(QPainter& p, QRectF box) {
    QPainterPath page;
    const double fold = box.width() * 0.3;
    page.moveTo(box.topLeft());
    page.lineTo(box.right() - fold, box.top());
    page.lineTo(box.right(), box.top() + fold);
    page.lineTo(box.bottomRight());
    page.lineTo(box.bottomLeft());
    page.closeSubpath();
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(Qt::white);
    p.drawPath(page);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    for (double y = box.top() + fold + 2; y < box.bottom() - 2; y += 3)
        p.drawLine(QPointF(box.left() + 2, y), QPointF(box.right() - 2, y));
}

void DrawDrive(QPainter& p, QRectF box, int frame) {
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(QColor(170, 170, 170));
    p.drawRoundedRect(box, 2, 2);
    // frame / 2 % 2 lights the lamp on frames 2–3, 6–7 and so on, which is 200 ms on and 200 ms
    // off at the control's 100 ms tick.
    p.setBrush((frame / 2) % 2 ? QColor(40, 200, 40) : QColor(20, 90, 20));
    p.drawEllipse(QPointF(box.right() - 4, box.bottom() - 4), 2, 2);
}

// An oval note head at `at`, a stem rising `size` from its right edge, and a short flag slanting
// back down.
void DrawNote(QPainter& p, QPointF at, double size) {
    p.setPen(QPen(kNavy, 2));
    p.setBrush(kNavy);
    p.drawEllipse(at, size * 0.25, size * 0.18);
    p.drawLine(at + QPointF(size * 0.25, 0), at + QPointF(size * 0.25, -size));
    p.drawLine(at + QPointF(size * 0.25, -size), at + QPointF(size * 0.55, -size * 0.7));
}

// Dots moving from `from` to `to`: the data on its way.
void DrawFlow(QPainter& p, QPointF from, QPointF to, int frame) {
    p.setPen(Qt::NoPen);
    p.setBrush(kNavy);
    for (int i = 0; i < 4; ++i) {
        // Dot i starts a quarter of the way further on and moves 0.08 per frame, wrapping at 1. At
        // frame 10, dot 1 is at fmod(0.8 + 0.25, 1) = 0.05, just past `from`.
        const double t = std::fmod((frame * 0.08) + i * 0.25, 1.0);
        p.drawEllipse(from + (to - from) * t, 2, 2);
    }
}

void DrawMagnifier(QPainter& p, QPointF at, double size, int frame) {
    // Sine and cosine with different amplitudes (0.3 and 0.2 of size) move the lens around a small
    // ellipse.
    const QPointF shift(std::sin(frame * 0.4) * size * 0.3, std::cos(frame * 0.4) * size * 0.2);
    p.setPen(QPen(QColor(60, 60, 60), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(at + shift, size * 0.4, size * 0.4);
    p.drawLine(at + shift + QPointF(size * 0.3, size * 0.3), at + shift + QPointF(size * 0.7, size * 0.7));
}

void DrawClip(QPainter& p, const QRect& area, Motif motif, bool large, int frame) {
    const double h = area.height();
    // Every size follows from the widget height: the disc radius is 42% of it, so a 32-pixel-high
    // control gives r ≈ 13.4.
    const double r = h * 0.42;
    if (!large) {
        // Small clips put the disc 1.2r left of centre and the motif mark in a box to its right.
        // The erase motif draws the disc with the blank tint.
        const QPointF c(area.center().x() - r * 1.2, area.center().y());
        DrawDisc(p, c, r, frame, motif == Motif::kErase);
        const QRectF mark(c.x() + r * 1.5, c.y() - r * 0.6, r * 1.1, r * 1.2);
        switch (motif) {
            case Motif::kAudio:
            case Motif::kAudioWrite: DrawNote(p, mark.bottomLeft() + QPointF(2, -2), r); break;
            case Motif::kDiscCheck:
            case Motif::kDriveCheck:
            case Motif::kWriterCheck: DrawMagnifier(p, mark.center(), r, frame); break;
            // Every motif without a note or a magnifier shows moving dots.
            default: DrawFlow(p, QPointF(mark.left(), c.y()), QPointF(mark.right(), c.y()), frame); break;
        }
        return;
    }
    const double cx = area.center().x();
    const double cy = area.center().y();
    // Large clips place the source 3r left and the target 3r right of centre, with flows between
    // their edges.
    const QPointF left(cx - r * 3, cy), right(cx + r * 3, cy);
    const QRectF left_box(left.x() - r * 0.6, cy - r * 0.8, r * 1.2, r * 1.6);
    const QRectF right_box(right.x() - r * 0.6, cy - r * 0.8, r * 1.2, r * 1.6);
    // Each of the 14 motifs has a case here.
    switch (motif) {
        case Motif::kWrite:
        case Motif::kDataWrite:
            DrawFile(p, left_box);
            DrawFlow(p, left + QPointF(r, 0), right - QPointF(r * 1.2, 0), frame);
            DrawDisc(p, right, r, frame, false);
            break;
        case Motif::kAudioWrite:
            DrawNote(p, left + QPointF(-r * 0.3, r * 0.5), r * 1.4);
            DrawFlow(p, left + QPointF(r, 0), right - QPointF(r * 1.2, 0), frame);
            DrawDisc(p, right, r, frame, false);
            break;
        case Motif::kCopy:
            DrawDisc(p, left, r, frame, false);
            DrawFlow(p, left + QPointF(r * 1.2, 0), right - QPointF(r * 1.2, 0), frame);
            DrawDisc(p, right, r, frame, true);
            break;
        case Motif::kRead:
        case Motif::kImage:
        case Motif::kTrackCopy:
            DrawDisc(p, left, r, frame, false);
            DrawFlow(p, left + QPointF(r * 1.2, 0), right - QPointF(r, 0), frame);
            if (motif == Motif::kTrackCopy) DrawNote(p, right + QPointF(-r * 0.3, r * 0.5), r * 1.4);
            else DrawFile(p, right_box);
            break;
        case Motif::kSizing: {
            DrawFile(p, left_box);
            p.setPen(QPen(kNavy, 1));
            const double x0 = cx - r * 1.5, x1 = cx + r * 2.5;
            p.drawLine(QPointF(x0, cy + r * 0.5), QPointF(x1, cy + r * 0.5));
            // Eleven ticks; i = 0, 5 and 10 reach up to 0.1r, which makes them longer than the
            // others at 0.3r.
            for (int i = 0; i <= 10; ++i) {
                const double x = x0 + (x1 - x0) * i / 10;
                p.drawLine(QPointF(x, cy + r * 0.5), QPointF(x, cy + r * (i % 5 ? 0.3 : 0.1)));
            }
            p.setBrush(kHighlight);
            // The bar fills over 20 frames and then starts again; frame 15 shows 75%.
            p.drawRect(QRectF(x0, cy - r * 0.3, (x1 - x0) * ((frame % 20) / 20.0), r * 0.4));
            break;
        }
        case Motif::kErase: {
            DrawDisc(p, QPointF(cx, cy), r, frame, true);
            // The eraser circles the hub at 0.6r, turning 0.3 radians each frame.
            const double a = frame * 0.3;
            const QPointF tip(cx + std::cos(a) * r * 0.6, cy + std::sin(a) * r * 0.6);
            p.setPen(QPen(QColor(200, 60, 60), 1));
            p.setBrush(QColor(240, 150, 150));
            p.drawRect(QRectF(tip.x() - r * 0.25, tip.y() - r * 0.4, r * 0.5, r * 0.8));
            break;
        }
        case Motif::kFinalize:
            DrawDisc(p, QPointF(cx, cy), r, frame, false);
            p.setPen(QPen(kNavy, 2));
            p.setBrush(Qt::NoBrush);
            // The ring grows 24° a frame: frame 14 shows 336°, and frame 15 wraps to 0 and starts
            // empty.
            p.drawArc(QRectF(cx - r * 1.3, cy - r * 1.3, r * 2.6, r * 2.6), 0, (frame * 24 % 360) * 16);
            break;
        case Motif::kDriveCheck:
            DrawDrive(p, QRectF(cx - r * 1.5, cy - r * 0.6, r * 3, r * 1.2), frame);
            DrawMagnifier(p, QPointF(cx + r * 2.5, cy), r, frame);
            break;
        case Motif::kDiscCheck:
            DrawDisc(p, QPointF(cx, cy), r, frame, false);
            DrawMagnifier(p, QPointF(cx + r * 2.2, cy), r, frame);
            break;
        case Motif::kWriterCheck:
            DrawDisc(p, QPointF(cx, cy), r, frame, true);
            p.setPen(QPen(QColor(220, 30, 30), 2));
            // A red beam runs from the drive to the disc, its disc end bobbing with sin(frame ×
            // 0.5).
            p.drawLine(QPointF(cx + r * 2.5, cy - r), QPointF(cx + r * 0.5, cy + std::sin(frame * 0.5) * r * 0.5));
            DrawDrive(p, QRectF(cx + r * 2.2, cy - r * 1.2, r * 1.6, r * 0.6), frame);
            break;
        case Motif::kAudio:
            DrawDisc(p, left, r, frame, false);
            for (int i = 0; i < 3; ++i)
                DrawNote(p, QPointF(cx + i * r * 1.1, cy + r * 0.4 - std::abs(std::sin(frame * 0.3 + i)) * r * 0.5), r);
            break;
    }
}

}  // namespace

// Kinds outside 0..15 give 0.
unsigned LargeClipForKind(int kind) { return kind >= 0 && kind < 16 ? kKindClips[kind].large : 0; }
unsigned SmallClipForKind(int kind) { return kind >= 0 && kind < 16 ? kKindClips[kind].small : 0; }
bool HasClip(unsigned clip) {
    int kind;
    bool large;
    // A clip must pass Held and also belong to some kind; the kind found here is discarded.
    return Held(clip) && ClipKind(clip, &kind, &large);
}

CAnimationCtrl::CAnimationCtrl(QWidget* parent) : QWidget(parent) {
    // Each 100 ms tick advances the frame and schedules a repaint; all motion is derived from
    // frame_.
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        ++frame_;
        update();
    });
}

bool CAnimationCtrl::Open(unsigned clip) {
    // Stops first, so a refused clip leaves no timer running. A refused clip sets clip_ to 0 so
    // that paintEvent draws nothing.
    timer_.stop();
    if (!HasClip(clip)) {
        clip_ = 0;
        update();
        return false;
    }
    clip_ = clip;
    // A newly opened clip always starts from frame 0.
    frame_ = 0;
    timer_.start();
    update();
    return true;
}

// Keeps clip_ and frame_, so the last frame stays on screen.
void CAnimationCtrl::Stop() { timer_.stop(); }

void CAnimationCtrl::paintEvent(QPaintEvent*) {
    int kind;
    bool large;
    if (clip_ == 0 || !ClipKind(clip_, &kind, &large)) return;  // transparent, empty area
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Whether the clip is large comes from the table slot that matched, not from the widget's
    // height; the dialog chooses the clip by height when it opens it.
    DrawClip(painter, rect(), kKindMotif[kind], large, frame_);
}

}  // namespace brasket
