/*
 * Paints a filled note head, a stem and a flag in one colour on a 16×16 pixmap.
 */
#include "platform/pIcons.h"

#include <QPainter>
#include <QPixmap>

QIcon NoteIcon(const QColor &colour) {
  QPixmap pm(16, 16);
  // Cleared first, because a new pixmap's contents are undefined.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 1.6));
  p.setBrush(colour);
  p.drawEllipse(QRectF(2.5, 10.5, 5, 4));
  p.drawLine(QPointF(7.2, 12.5), QPointF(7.2, 2.5));
  p.drawLine(QPointF(7.2, 2.5), QPointF(12.5, 4.5));
  return QIcon(pm);
}
