#pragma once
// The splash window: shown for about a second at start; its timer creates and shows the
// main window.
#include <QTimer>
#include <QWidget>

class TfrmLoginShow : public QWidget {
  Q_OBJECT
public:
  explicit TfrmLoginShow(QWidget *parent = nullptr);
  QTimer *_Timer = nullptr;

protected:
  void showEvent(QShowEvent *e) override;

private:
  void _TimerTimer();
};
