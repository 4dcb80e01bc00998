#pragma once
// A one-line text that scrolls from right to left when it is wider than its place.
#include <QTimer>
#include <QWidget>

class TScrollText : public QWidget {
  Q_OBJECT
public:
  explicit TScrollText(QWidget *parent = nullptr);
  void setText(const QString &text);
  QString text() const { return FText; }
  void setTextColor(const QColor &c);
  void setScrollDelay(int ms) { FTimer.setInterval(ms); }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *) override;
  void resizeEvent(QResizeEvent *) override;

private:
  void UpdateScrolling();
  QString FText;
  QColor FColor;
  int FOffset = 0;
  QTimer FTimer;
};
