// Drawing the empty MDI area.
#include "app/mdi_backdrop.h"

#include <QPainter>

#include "app/disc_picture.h"

namespace vantrel::app {

CMdiBackdrop::CMdiBackdrop(QWidget* parent) : QMdiArea(parent) {
    // ObjectMode coordinates from 0 to 1 stretch the gradient top to bottom over the area,
    // whatever its size.
    QLinearGradient back(0, 0, 0, 1);
    back.setCoordinateMode(QGradient::ObjectMode);
    back.setColorAt(0, QColor(86, 104, 140));
    back.setColorAt(1, QColor(150, 170, 205));
    setBackground(back);
}

void CMdiBackdrop::paintEvent(QPaintEvent* event) {
    QMdiArea::paintEvent(event);
    // The base class paints the gradient first. The disc and hints are drawn only while no
    // sub-window is open.
    if (!subWindowList().isEmpty()) return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QRect area = viewport()->rect();
    // The disc side is 35% of the smaller dimension, at most 160. For example, an 800 by 600
    // viewport gives 210, capped to 160.
    const double side = std::min(160.0, std::min(area.width(), area.height()) * 0.35);
    // The disc is centred across, with most of it above the middle so that the text below stays
    // near the centre.
    const QRectF disc(area.center().x() - side / 2, area.center().y() - side * 0.85, side, side);
    DrawDisc(p, disc, 30, QColor(110, 128, 165));
    QFont title = p.font();
    title.setPixelSize(20);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    const QRect below(area.left() + 40, static_cast<int>(disc.bottom()) + 16, area.width() - 80, 30);
    p.drawText(below, Qt::AlignHCenter | Qt::AlignTop, kNoLayoutHint);
    QFont body = p.font();
    body.setPixelSize(14);
    body.setBold(false);
    p.setFont(body);
    // The body text starts 34 pixels under the title line and may wrap over 70 pixels.
    p.drawText(below.translated(0, 34).adjusted(0, 0, 0, 40), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               kStartHint);
}

}  // namespace vantrel::app
