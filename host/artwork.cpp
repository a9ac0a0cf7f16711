/*
 * Draws the program's pictures with QPainter, so no image files are needed. DrawCard and DrawKey
 * paint into whatever painter they are handed, with every measure scaled from the area or size
 * passed in. The three public functions each set up a pixmap and an antialiased painter and call
 * them. AboutPicture moves the painter's origin before drawing the key, so the same key drawing
 * lands over the card.
 */
#include "host/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kCardBlue(30, 90, 160);
const QColor kGold(214, 168, 48);

// A key card filling `area`: blue body, magnetic stripe, chip.
void DrawCard(QPainter& painter, const QRectF& area) {
  // The corner radius is 12% of the card height: a 60-pixel-high card gets 7.2-pixel corners, and
  // the chip below reuses 40% of that.
  qreal radius = area.height() * 0.12;
  painter.setPen(QPen(kCardBlue.darker(150), area.height() * 0.03));
  painter.setBrush(kCardBlue);
  painter.drawRoundedRect(area, radius, radius);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(20, 30, 50));
  // The stripe runs the full width, starts 18% down and is 16% of the height tall.
  painter.drawRect(QRectF(area.left(), area.top() + area.height() * 0.18, area.width(),
                          area.height() * 0.16));
  painter.setBrush(kGold);
  painter.drawRoundedRect(QRectF(area.left() + area.width() * 0.12,
                                 area.top() + area.height() * 0.5, area.width() * 0.22,
                                 area.height() * 0.28),
                          radius * 0.4, radius * 0.4);
}

// A key in a `size` square: ring at the upper left, shaft to the lower right, two teeth.
void DrawKey(QPainter& painter, qreal size) {
  QPen outline(kGold.darker(160), size * 0.05);
  painter.setPen(outline);
  painter.setBrush(kGold);
  QPainterPath key;
  key.addEllipse(QRectF(size * 0.06, size * 0.06, size * 0.42, size * 0.42));
  QPainterPath hole;
  hole.addEllipse(QRectF(size * 0.18, size * 0.18, size * 0.14, size * 0.14));
  QPainterPath shaft;
  // The shaft is built lying along the x axis from the origin, centred on y = 0, with the two
  // teeth hanging below it; the transform then turns it 45 degrees and moves its start to
  // (0.4·size, 0.4·size), inside the ring.
  shaft.addRect(QRectF(0, -size * 0.06, size * 0.62, size * 0.12));
  shaft.addRect(QRectF(size * 0.38, size * 0.06, size * 0.1, size * 0.14));
  shaft.addRect(QRectF(size * 0.52, size * 0.06, size * 0.1, size * 0.2));
  QTransform along;
  along.translate(size * 0.4, size * 0.4);
  along.rotate(45);
  // Ring and shaft are merged into one outline before the hole is cut, so the pen strokes a single
  // contour and the hole stays transparent.
  painter.drawPath(key.united(along.map(shaft)).subtracted(hole));
}

QPixmap Blank(QSize size) {
  QPixmap pixmap(size);
  // A new QPixmap's contents are undefined; the transparent fill leaves only the drawn shape
  // visible.
  pixmap.fill(Qt::transparent);
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  // One pixmap per common icon size; QIcon picks the closest one for each place it is shown.
  for (int size : {16, 32, 48}) {
    QPixmap pixmap = Blank(QSize(size, size));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card takes 92% of the width and 60% of the height, centred: at 32 pixels it sits at
    // (1.28, 6.4) and measures 29.44 × 19.2.
    DrawCard(painter, QRectF(size * 0.04, size * 0.2, size * 0.92, size * 0.6));
    icon.addPixmap(pixmap);
  }
  return icon;
}

QPixmap KeyPicture(int size) {
  QPixmap pixmap = Blank(QSize(size, size));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawKey(painter, size);
  return pixmap;
}

QPixmap AboutPicture(QSize size) {
  // No transparent fill is needed here: the gradient covers every pixel.
  QPixmap pixmap(size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, size.height());
  sky.setColorAt(0, QColor(16, 44, 84));
  sky.setColorAt(1, QColor(32, 128, 150));
  painter.fillRect(pixmap.rect(), sky);
  qreal width = size.width() * 0.7;
  // The card is 70% of the width, centred horizontally, 30% down, with a 0.63 height-to-width
  // ratio: a 200-pixel-wide picture gets a 140 × 88.2 card at x = 30.
  QRectF card((size.width() - width) / 2, size.height() * 0.3, width, width * 0.63);
  DrawCard(painter, card);
  // DrawKey draws relative to the painter's origin, so this translation places the key's square at
  // (0.3·width, 0.55·height).
  painter.translate(size.width() * 0.3, size.height() * 0.55);
  DrawKey(painter, size.width() * 0.5);
  return pixmap;
}
