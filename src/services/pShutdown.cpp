#include "services/pShutdown.h"

#include "data/pSettings.h"

#include <algorithm>

namespace Shutdown {

TSettings LoadSettings() {
  const ::TSettings &stored = ::Settings();
  TSettings s;
  s.AfterDay = stored.ShutdownAfterDay();
  const TShutdownTime times[3] = {stored.Shutdown1(), stored.Shutdown2(), stored.Shutdown3()};
  for (int i = 0; i < 3; ++i) {
    s.On[i] = times[i].On;
    s.Time[i] = times[i].Time;
  }
  const TShutdownTime restart = stored.Restart();
  s.Restart = restart.On;
  s.RestartTime = restart.Time;
  return s;
}
} // namespace Shutdown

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

void TShutdownSchedule::Load() { SetSettings(Shutdown::LoadSettings()); }

void TShutdownSchedule::SetSettings(const Shutdown::TSettings &settings) {
  FSettings = settings;
  FArmed = true;
  if (FLast.isValid()) UpdateNext(FLast);
}

bool TShutdownSchedule::TimedShutdownOn() const {
  return FSettings.On[0] || FSettings.On[1] || FSettings.On[2];
}

bool TShutdownSchedule::Scheduled() const {
  return TimedShutdownOn() || FSettings.Restart || FSettings.AfterDay;
}

QString TShutdownSchedule::Caption() const {
  QString text = QStringLiteral("    [启用了定时关机]");
  for (int i = 0; i < 3; ++i)
    if (FSettings.On[i]) text += QStringLiteral("  定时关机时间:") + TimeText(FSettings.Time[i]);
  if (FSettings.Restart)
    text += QStringLiteral("  定时重启时间:") + TimeText(FSettings.RestartTime);
  if (FSettings.AfterDay) text += QStringLiteral("  播完一天播放单后，自动关机.");
  return text;
}

QTime TShutdownSchedule::NextTime(const QTime &now) const {
  QTime next;
  for (int i = 0; i < 3; ++i) {
    const QTime t = FSettings.Time[i];
    if (FSettings.On[i] && t.isValid() && t > now && (!next.isValid() || t < next)) next = t;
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
      if (!FSettings.On[i] || !FSettings.Time[i].isValid()) continue;
      for (QDate d = now.date(); d >= last.date() && d >= now.date().addDays(-1);
           d = d.addDays(-1)) {
        const QDateTime at(d, FSettings.Time[i], Qt::UTC);
        if (at <= last || at > now || FFiredOn[i] == d) continue;
        FFiredOn[i] = d;
        if (at.secsTo(now) > Shutdown::kCatchUpSeconds) {
          emit Missed(FSettings.Time[i], now);
          break;
        }
        StartCountdown(now, FSettings.Time[i], false);
        break;
      }
    }
  }
  UpdateNext(now);
}

void TShutdownSchedule::DayEnded(const QDateTime &now) {
  if (!FSettings.AfterDay || !FArmed || FCounting) return;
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
