/*
 * Implements the day model. TPlayClock hands out wall-clock seconds one at a time. TStartedItems
 * remembers "id@start" keys for a single date. ChooseTodaySheet picks the sheet in force.
 * TDayModel joins the clock and the started set. DueAt, DueUnplayed, Unseen and DueMalformed all
 * record into the same FStarted, so a row reported by one is not reported again that day by
 * another that uses the same key.
 */
#include "engine/pDayModel.h"

#include "common/pPublic.h"

#include <QTime>
#include <cstdlib>

namespace {
QString TimeOf(const QDateTime &t) { return t.toString(QStringLiteral("hh:mm:ss")); }
} // namespace

// ---- the play clock's seconds ----

QDateTime TPlayClock::Second(const QDateTime &now) { return now.addMSecs(-now.time().msec()); }

// At 12:00:00.250 this gives 1000 - 250 + 1 = 751 ms, landing on 12:00:01.001. At msec 0 it gives
// 1001.
int TPlayClock::MsToNextSecond(const QDateTime &now) {
  // One millisecond past the boundary, so that a timer that fires on the dot reads the new
  // second.
  return 1000 - now.time().msec() + 1;
}

std::optional<QDateTime> TPlayClock::Take(const QDateTime &now) {
  const QDateTime second = Second(now);
  // The clock restarts on the first call, on a step back, or on a jump past kMaxCatchUpSeconds.
  // FLast is set one second early so the current second is yielded. From FLast 10:00:00, now
  // 10:00:15 yields only 10:00:15, while now 10:00:03 yields :01, :02, :03 one per call.
  if (!FLast.isValid() || second < FLast || FLast.secsTo(second) > kMaxCatchUpSeconds)
    FLast = second.addSecs(-1);
  if (second <= FLast) return std::nullopt;
  FLast = FLast.addSecs(1);
  return FLast;
}

std::optional<QDateTime> TPlayClock::TakeUpTo(const QDateTime &bound) {
  const QDateTime second = Second(bound);
  // Without this check, a bound before FLast would look like a step back to Take, which would
  // reset and replay.
  if (FLast.isValid() && second <= FLast) return std::nullopt;
  return Take(second);
}

QList<QDateTime> TPlayClock::TakeAll(const QDateTime &now) {
  QList<QDateTime> seconds;
  // Each Take advances FLast by one, so the loop ends at now's second.
  while (const auto s = Take(now))
    seconds << *s;
  return seconds;
}

void TPlayClock::MarkHandled(const QDateTime &second) { FLast = Second(second); }

QString TStartedItems::Key(int itemId, const QString &startTime) {
  // Item 42 at "08:30:00" gives "42@08:30:00". The same item moved to another time gets a new key.
  return QString::number(itemId) + QLatin1Char('@') + startTime;
}

bool TStartedItems::Contains(const QDate &day, const QString &key) const {
  return day == FDay && FKeys.contains(key);
}

void TStartedItems::Insert(const QDate &day, const QString &key) {
  // A new date drops the previous date's keys, so the set only ever holds one day.
  if (day != FDay) {
    FKeys.clear();
    FDay = day;
  }
  FKeys.insert(key);
}

void TStartedItems::Clear() {
  FKeys.clear();
  FDay = QDate();
}

// ---- today's play sheet ----

TTodaySheet ChooseTodaySheet(const QDate &date, const TPlanRecords &plan) {
  TTodaySheet sheet;
  // The first special day in list order that covers the date wins. One whose sheet is absent from
  // SheetNames is passed over.
  for (const TSpecialDay &special : plan.SpecialDays)
    if (special.From <= date && date <= special.To && plan.SheetNames.contains(special.Sheet)) {
      sheet.Id = special.Sheet;
      sheet.Name = plan.SheetNames.value(special.Sheet);
      sheet.Special = true;
      return sheet;
    }
  if (plan.NoPlayDates.contains(date)) {
    sheet.Excluded = true;
    return sheet;
  }
  // A day missing from the chosen map yields 0, meaning no sheet.
  sheet.Id = plan.ByMonth ? plan.Monthly.value(date.day())
                          : plan.Weekly.value(WeekDayNumber(SundayFirstWeekday(date)));
  if (sheet.Id != 0) sheet.Name = plan.SheetNames.value(sheet.Id);
  return sheet;
}

// ---- the day ----

void TDayModel::ResetClock(const QDateTime &wall) {
  FClock.Reset();
  const QTime t = wall.time();
  // Stored without milliseconds or zone, like Step's reading, so the next Step compares like with
  // like.
  FLastWall = QDateTime(wall.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
}

TClockStep TDayModel::Step(const QList<TScheduleItem> &items, const QDateTime &wallNow,
                           qint64 sinceTickMs, const QString &endTime) {
  TClockStep step;
  // Date and time of day as read, without a zone: a change of zone or of daylight saving time
  // is a step like any other.
  const QDateTime wall(
      wallNow.date(),
      QTime(wallNow.time().hour(), wallNow.time().minute(), wallNow.time().second()), Qt::UTC);
  const QDateTime last = FLastWall;
  FLastWall = wall;
  // With no earlier tick there is no step to measure.
  if (!last.isValid()) return step;
  const qint64 seconds = last.secsTo(wall);
  if (seconds < 0) {
    step.Kind = TClockStepKind::Back;
    step.From = last;
    step.To = wall;
    return step;
  }
  // Gaps up to kCatchUpBound are replayed second by second by the play clock, so they are reported
  // as None.
  if (seconds <= kCatchUpBound) return step;
  // The seconds after the last tick up to the one before now are not replayed. When the
  // program itself was held up as long as the clock moved, the clock is right and the items
  // are late past their bound; otherwise the clock was set.
  const bool stalled = std::abs(sinceTickMs / 1000 - seconds) <= 2;
  step.Kind = stalled ? TClockStepKind::Stalled : TClockStepKind::Jump;
  // The span excludes the last tick's second and now, both of which the clock handles itself.
  step.From = last.addSecs(1);
  step.To = wall.addSecs(-1);
  const auto inSpan = [&](const QString &time) {
    const QTime t = QTime::fromString(time, QStringLiteral("hh:mm:ss"));
    if (!t.isValid()) return false;
    // The span may cross midnight; the schedule is today's (the date the span starts on and,
    // past midnight, the date it ends on hold the same times).
    for (QDate d = step.From.date(); d <= step.To.date(); d = d.addDays(1)) {
      const QDateTime at(d, t, Qt::UTC);
      if (at >= step.From && at <= step.To) return true;
    }
    return false;
  };
  for (int row = 0; row < items.size(); ++row)
    if (items.at(row).Valid && inSpan(items.at(row).StartTime)) step.SkippedRows << row;
  // An empty end time is never in the span.
  step.EndInSpan = !endTime.isEmpty() && inSpan(endTime);
  return step;
}

TDue TDayModel::DueAt(const QList<TScheduleItem> &items, const QDateTime &second) {
  TDue due;
  const QString t = TimeOf(second);
  const QDate day = second.date();
  for (int row = 0; row < items.size(); ++row) {
    const TScheduleItem &item = items.at(row);
    if (!item.Valid || item.StartTime != t) continue;
    const QString key = TStartedItems::Key(item.Id, t);
    // The first matching row is the one that plays. Again is set when it already started today,
    // for example after the clock stepped back.
    if (due.Row < 0) {
      due.Row = row;
      due.Again = FStarted.Contains(day, key);
    } else {
      // Another item on the same second: the first in the list plays.
      if (FStarted.Contains(day, key)) continue;
      due.Overlapped << row;
    }
    // Every row reported here is marked started, so handling this second again reports only Again.
    FStarted.Insert(day, key);
  }
  return due;
}

QList<int> TDayModel::DueUnplayed(const QList<TScheduleItem> &items, const QDateTime &second) {
  QList<int> rows;
  const QString t = TimeOf(second);
  for (int row = 0; row < items.size(); ++row) {
    const TScheduleItem &item = items.at(row);
    if (!item.Valid || item.StartTime != t) continue;
    const QString key = TStartedItems::Key(item.Id, t);
    // The key is shared with DueAt, so a row swallowed here later comes back from DueAt with Again
    // set.
    if (FStarted.Contains(second.date(), key)) continue;
    FStarted.Insert(second.date(), key);
    rows << row;
  }
  return rows;
}

QList<int> TDayModel::DueMalformed(const QList<TScheduleItem> &items, const QDateTime &second) {
  QList<int> rows;
  const QString t = TimeOf(second);
  for (int row = 0; row < items.size(); ++row) {
    const TScheduleItem &item = items.at(row);
    if (item.Valid) continue;
    // The length check demands exactly eight characters on top of a successful parse.
    const bool startKnown = item.StartTime.size() == 8 &&
                            QTime::fromString(item.StartTime, QStringLiteral("hh:mm:ss")).isValid();
    if (startKnown && item.StartTime != t) continue;
    // The key ignores the time, so each malformed row is returned once per date. A row with no
    // usable start falls due on the first call of a date.
    const QString key = TStartedItems::Key(item.Id, QStringLiteral("malformed"));
    if (FStarted.Contains(second.date(), key)) continue;
    FStarted.Insert(second.date(), key);
    rows << row;
  }
  return rows;
}

int TDayModel::NextRow(const QList<TScheduleItem> &items, const QString &t) {
  for (int row = 0; row < items.size(); ++row)
    if (items.at(row).Valid && items.at(row).StartTime >= t) return row;
  return -1;
}

int TDayModel::DueAhead(const QList<TScheduleItem> &items, const QDateTime &now, int aheadSeconds,
                        QString *start) const {
  for (int ahead = 1; ahead <= aheadSeconds; ++ahead) {
    const QDateTime at = now.addSecs(ahead);
    // The search stops at midnight because the items belong to now's date.
    if (at.date() != now.date()) return -1;
    const QString t = TimeOf(at);
    for (int row = 0; row < items.size(); ++row) {
      const TScheduleItem &item = items.at(row);
      if (!item.Valid || item.StartTime != t) continue;
      // Only the first valid row at the nearest matching second counts. If it has started, the
      // search ends instead of looking further ahead.
      if (Started(at.date(), item.Id, t)) return -1;
      if (start) *start = t;
      return row;
    }
  }
  return -1;
}

bool TDayModel::Started(const QDate &day, int itemId, const QString &start) const {
  return FStarted.Contains(day, TStartedItems::Key(itemId, start));
}

QList<int> TDayModel::Unseen(const QList<TScheduleItem> &items, const QDateTime &from,
                             const QDateTime &to) {
  QList<int> rows;
  if (!from.isValid() || !to.isValid() || to < from) return rows;
  const QDate day = from.date();
  const QString first = TimeOf(from);
  // A range running past midnight is cut at the end of from's date.
  const QString last = to.date() == day ? TimeOf(to) : QStringLiteral("23:59:59");
  for (int row = 0; row < items.size(); ++row) {
    const TScheduleItem &item = items.at(row);
    if (!item.Valid || item.StartTime < first || item.StartTime > last) continue;
    const QString key = TStartedItems::Key(item.Id, item.StartTime);
    if (FStarted.Contains(day, key)) continue;
    FStarted.Insert(day, key);
    rows << row;
  }
  return rows;
}

int TDayModel::Hold(int row, const QString &start) {
  // Only one row is held at a time. The displaced row is returned so the caller can account for
  // it.
  const int replaced = FHeldRow;
  FHeldRow = row;
  FHeldStart = start;
  return replaced;
}

TRelease TDayModel::Release(const QList<TScheduleItem> &items, const QString &now) {
  TRelease release;
  const int row = FHeldRow;
  // The hold is cleared whatever the outcome, so a second Release, or a row beyond the current
  // items, yields None.
  FHeldRow = -1;
  if (row < 0 || row >= items.size()) return release;
  const TScheduleItem &item = items.at(row);
  release.Row = row;
  release.DueTime = FHeldStart;
  release.Outcome =
      !item.StopAfterSpeech && item.EndTime <= now ? TRelease::Expired : TRelease::Start;
  return release;
}
