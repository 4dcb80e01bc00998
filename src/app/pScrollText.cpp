/*
 * Draws one line of text that scrolls in from the right while it is visible and wider than the
 * widget. A 30 ms timer moves it one pixel per tick. setText and resize decide whether scrolling
 * runs; text that fits is drawn still, 2 pixels from the left.
 */
#include "app/pScrollText.h"

#include <QPainter>

TScrollText::TScrollText(QWidget *parent)
    : QWidget(parent), FColor(palette().color(QPalette::WindowText)) {
  FTimer.setInterval(30);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    const int w = fontMetrics().horizontalAdvance(FText);
    // The offset wraps to zero once the text has fully left the left edge. For example, a
    // 300-pixel text in a 200-pixel widget wraps after 500 ticks.
    FOffset = FOffset + 1 > w + width() ? 0 : FOffset + 1;
    update();
  });
  setMinimumHeight(fontMetrics().height() + 4);
}

void TScrollText::setText(const QString &text) {
  if (text == FText) return;
  FText = text;
  FOffset = 0;
  UpdateScrolling();
  update();
}

void TScrollText::setTextColor(const QColor &c) {
  FColor = c;
  update();
}

QSize TScrollText::sizeHint() const { return {200, fontMetrics().height() + 4}; }

void TScrollText::resizeEvent(QResizeEvent *) { UpdateScrolling(); }

void TScrollText::UpdateScrolling() {
  const bool scroll = isVisible() && fontMetrics().horizontalAdvance(FText) > width();
  if (scroll && !FTimer.isActive()) FTimer.start();
  if (!scroll) {
    FTimer.stop();
    FOffset = 0;
  }
}

void TScrollText::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setPen(FColor);
  const int y = (height() + fontMetrics().ascent() - fontMetrics().descent()) / 2;
  if (FTimer.isActive())
    p.drawText(width() - FOffset, y, FText);
  else
    p.drawText(2, y, FText);
}
