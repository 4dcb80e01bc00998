#pragma once
// The splash window: shown for about a second at start; its timer creates the main window on
// the station and shows it (which starts the station's day).
#include <QTimer>
#include <QWidget>

class TStation;

class TfrmLoginShow : public QWidget {
  Q_OBJECT
public:
  // station: the station the main window shows (none: the window makes its own).
  explicit TfrmLoginShow(TStation *station = nullptr, QWidget *parent = nullptr);
  QTimer *_Timer = nullptr;

protected:
  void showEvent(QShowEvent *e) override;

private:
  void _TimerTimer();
  TStation *FStation = nullptr;
};
