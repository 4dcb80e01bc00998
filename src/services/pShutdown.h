#pragma once
// The shutdown schedule: three daily shutdown times, a restart time that is shown but never
// carried out, and the shutdown after the day's play sheet, as the settings hold them. It is
// driven by the play clock: each tick hands it the wall clock, and a shutdown time that falls
// between two ticks (a late tick, seconds caught up, the clock set forward across it) is
// still due, once a day. A due shutdown counts down kCountdown seconds, then asks for the
// power-off (PowerOffDue); the countdown can be cancelled.
#include "data/pSettings.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTime>

namespace Shutdown {
// The countdown before the power-off, in seconds.
inline constexpr int kCountdown = 30;
// A shutdown time passed by more than this when the clock comes to see it (the computer was
// asleep, the clock was set hours ahead) is not carried out any more: a machine woken in
// the morning must not power off because of last evening's time.
inline constexpr int kCatchUpSeconds = 300;
} // namespace Shutdown

class TShutdownSchedule : public QObject {
  Q_OBJECT
public:
  explicit TShutdownSchedule(QObject *parent = nullptr);

  // Reads the settings again (at start, after the settings window saved). A refused power-off
  // leaves the schedule off until then.
  void Load();
  void SetPlan(const TShutdownPlan &plan);
  const TShutdownPlan &Plan() const { return FPlan; }
  // Any shutdown, the restart or the shutdown after the day is on.
  bool Scheduled() const;
  // Any of the three daily shutdowns is on.
  bool TimedShutdownOn() const;
  // The banner text.
  QString Caption() const;
  // The earliest enabled shutdown time strictly after now (same day), invalid when none.
  QTime NextTime(const QTime &now) const;
  QTime Next() const { return FNext; }

  // The play clock's tick: the wall clock now. Steps back are remembered, never acted on.
  void ClockAt(const QDateTime &now);
  // The day's last item ended at its end time.
  void DayEnded(const QDateTime &now);

  bool CountingDown() const { return FCounting; }
  int SecondsLeft() const { return FLeft; }
  // Stops the countdown; nothing was asked of the system yet.
  void Cancel();
  // The power-off was refused: the schedule stays off until Load.
  void PowerOffRefused();

signals:
  // The next shutdown time of the day changed (invalid: none left today).
  void NextChanged(const QTime &next);
  // A shutdown fell due (time: the time of day it was set for; afterDay: the day's end).
  void CountdownStarted(const QTime &time, bool afterDay);
  void CountdownTick(int secondsLeft);
  void CountdownCancelled();
  // The countdown ran out: ask the system to power off.
  void PowerOffDue();
  // A shutdown time was passed by more than kCatchUpSeconds when the clock came to see it.
  void Missed(const QTime &time, const QDateTime &seenAt);

private:
  void StartCountdown(const QDateTime &now, const QTime &time, bool afterDay);
  void UpdateNext(const QDateTime &now);

  TShutdownPlan FPlan;
  bool FArmed = true; // false after a refused power-off, until Load
  QDateTime FLast;    // the wall clock at the last tick (date and time, no zone)
  QDate FFiredOn[3];  // the day each shutdown last fell due
  QTime FNext;        // the next shutdown time today
  bool FCounting = false;
  QDateTime FDeadline; // wall clock of the power-off request
  int FLeft = 0;
};
