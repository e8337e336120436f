// The recordable disc that the program's pictures (start screen, wizards, About box) draw:
// a silver face with a coloured sheen, the clear ring and the hole.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

namespace vantrel::app {

// `angle` turns the sheen (the start screen's animation); `hole` is the colour behind the disc.
void DrawDisc(QPainter& painter, const QRectF& disc, double angle, const QColor& hole);

}  // namespace vantrel::app
