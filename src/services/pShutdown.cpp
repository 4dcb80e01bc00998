#include "services/pShutdown.h"

#include <algorithm>

namespace {
QString TimeText(const QTime &t) { return t.toString(QStringLiteral("HH:mm:ss")); }

// The wall clock as the schedule reads it: date and time of day to the second, zone left out
// (a change of time zone or of daylight saving time is a step like any other).
QDateTime Wall(const QDateTime &now) {
  const QTime t = now.time();
  return QDateTime(now.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
}
} // namespace

TShutdownSchedule::TShutdownSchedule(QObject *parent) : QObject(parent) {}

void TShutdownSchedule::Load() { SetPlan(Settings().ShutdownPlan()); }

void TShutdownSchedule::SetPlan(const TShutdownPlan &plan) {
  FPlan = plan;
  FArmed = true;
  if (FLast.isValid()) UpdateNext(FLast);
}

bool TShutdownSchedule::TimedShutdownOn() const {
  return FPlan.Shutdown[0].On || FPlan.Shutdown[1].On || FPlan.Shutdown[2].On;
}

bool TShutdownSchedule::Scheduled() const {
  return TimedShutdownOn() || FPlan.Restart.On || FPlan.AfterDay;
}

QString TShutdownSchedule::Caption() const {
  QString text = QStringLiteral("    [启用了定时关机]");
  for (int i = 0; i < 3; ++i)
    if (FPlan.Shutdown[i].On)
      text += QStringLiteral("  定时关机时间:") + TimeText(FPlan.Shutdown[i].Time);
  if (FPlan.Restart.On) text += QStringLiteral("  定时重启时间:") + TimeText(FPlan.Restart.Time);
  if (FPlan.AfterDay) text += QStringLiteral("  播完一天播放单后，自动关机.");
  return text;
}

QTime TShutdownSchedule::NextTime(const QTime &now) const {
  QTime next;
  for (int i = 0; i < 3; ++i) {
    const QTime t = FPlan.Shutdown[i].Time;
    if (FPlan.Shutdown[i].On && t.isValid() && t > now && (!next.isValid() || t < next)) next = t;
  }
  return next;
}

void TShutdownSchedule::UpdateNext(const QDateTime &now) {
  const QTime next = FArmed ? NextTime(now.time()) : QTime();
  if (next == FNext) return;
  FNext = next;
  emit NextChanged(FNext);
}

void TShutdownSchedule::ClockAt(const QDateTime &nowIn) {
  const QDateTime now = Wall(nowIn);
  const QDateTime last = FLast;
  FLast = now;
  if (FCounting) {
    // The countdown runs on the wall clock; a step back moves its end along, so it neither
    // grows nor shrinks (a step forward shortens it, as time went by).
    if (last.isValid() && now < last) FDeadline = FDeadline.addSecs(last.secsTo(now));
    const int left = int(std::clamp<qint64>(now.secsTo(FDeadline), 0, Shutdown::kCountdown));
    const bool changed = left != FLeft;
    FLeft = left;
    if (FLeft == 0) {
      FCounting = false;
      FArmed = false; // asked once: the system takes it or refuses
    }
    if (changed) emit CountdownTick(FLeft);
    if (FLeft == 0) emit PowerOffDue();
    return;
  }
  if (!last.isValid() || now <= last) { // the first tick, or the clock stepped back
    UpdateNext(now);
    return;
  }
  if (FArmed) {
    // Every shutdown time in (last, now], on each day the span covers (at most two).
    for (int i = 0; i < 3 && !FCounting; ++i) {
      if (!FPlan.Shutdown[i].On || !FPlan.Shutdown[i].Time.isValid()) continue;
      for (QDate d = now.date(); d >= last.date() && d >= now.date().addDays(-1);
           d = d.addDays(-1)) {
        const QDateTime at(d, FPlan.Shutdown[i].Time, Qt::UTC);
        if (at <= last || at > now || FFiredOn[i] == d) continue;
        FFiredOn[i] = d;
        if (at.secsTo(now) > Shutdown::kCatchUpSeconds) {
          emit Missed(FPlan.Shutdown[i].Time, now);
          break;
        }
        StartCountdown(now, FPlan.Shutdown[i].Time, false);
        break;
      }
    }
  }
  UpdateNext(now);
}

void TShutdownSchedule::DayEnded(const QDateTime &now) {
  if (!FPlan.AfterDay || !FArmed || FCounting) return;
  StartCountdown(Wall(now), QTime(), true);
}

void TShutdownSchedule::StartCountdown(const QDateTime &now, const QTime &time, bool afterDay) {
  FCounting = true;
  FDeadline = now.addSecs(Shutdown::kCountdown);
  FLeft = Shutdown::kCountdown;
  emit CountdownStarted(time, afterDay);
  emit CountdownTick(FLeft);
}

void TShutdownSchedule::Cancel() {
  if (!FCounting) return;
  FCounting = false;
  FLeft = 0;
  emit CountdownCancelled();
}

void TShutdownSchedule::PowerOffRefused() {
  FArmed = false;
  if (FLast.isValid()) UpdateNext(FLast);
}
