// Drawing the disc of the program's pictures.
#include "app/disc_picture.h"

#include <QConicalGradient>

namespace vantrel::app {

// Paints three ellipses in order, each over the last: the sheened face, the translucent ring and
// the hole in `hole`. The ring and hole sizes are radii, so for a 100-wide disc they are 17 and 6.
void DrawDisc(QPainter& p, const QRectF& disc, double angle, const QColor& hole) {
    QConicalGradient sheen(disc.center(), angle);
    const QColor colours[] = {{226, 228, 236}, {165, 205, 245}, {236, 198, 240}, {205, 205, 214},
                              {245, 232, 176}, {178, 234, 208}, {226, 228, 236}};
    // Seven stops at 0, 1/6 … 1; the first and last colours are equal, so the sweep meets itself
    // without a seam where the conical gradient wraps round.
    for (int i = 0; i < 7; ++i) sheen.setColorAt(i / 6.0, colours[i]);
    p.setPen(QPen(QColor(80, 84, 96), 1));
    p.setBrush(sheen);
    p.drawEllipse(disc);
    p.setBrush(QColor(240, 240, 244, 210));
    p.drawEllipse(disc.center(), disc.width() * 0.17, disc.width() * 0.17);
    p.setBrush(hole);
    p.drawEllipse(disc.center(), disc.width() * 0.06, disc.width() * 0.06);
}

}  // namespace vantrel::app
