#include "engine/pEngine.h"

#include "common/pLog.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "data/pSettings.h"

#include <QDir>
#include <QRegularExpression>

// ---- texts and formats ----

QString TimeText(const QDateTime &t) { return t.toString(QStringLiteral("hh:mm:ss")); }

QString DateText(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// ---- today's play sheet ----

TTodaySheet TodayPlaySheet(const QDate &date) {
  TTodaySheet sheet;
  TQuery q;
  // The table name is one of a fixed pair chosen here, never outside text.
  const bool monthly = Settings().MonthlyPlan();
  const QString planTable = monthly ? QStringLiteral("_PlanMonths") : QStringLiteral("_PlanWeeks");
  const int planDay = monthly ? date.day() : WeekDayNumber(SundayFirstWeekday(date));

  q.Exec(QStringLiteral("select * from _planexclude where dDatetime=?"), {DateText(date)});
  if (!q.IsEmpty()) {
    sheet.Excluded = true;
    return sheet;
  }
  q.Exec(QStringLiteral("select ugroup from ") + planTable + QStringLiteral(" where id=?"),
         {planDay});
  if (!q.IsEmpty()) sheet.Id = q.Int(QStringLiteral("uGroup"));
  if (sheet.Id != 0) {
    q.Exec(QStringLiteral("select groupname from _group where uniqid=?"), {sheet.Id});
    if (!q.IsEmpty()) sheet.Name = q.Str(QStringLiteral("Groupname"));
  }
  return sheet;
}

// ---- play clock ----

QDateTime TPlayClock::Second(const QDateTime &now) { return now.addMSecs(-now.time().msec()); }

int TPlayClock::MsToNextSecond(const QDateTime &now) {
  // One millisecond past the boundary, so that a timer that fires on the dot reads the new
  // second.
  return 1000 - now.time().msec() + 1;
}

std::optional<QDateTime> TPlayClock::Take(const QDateTime &now) {
  const QDateTime second = Second(now);
  if (!FLast.isValid() || second < FLast || FLast.secsTo(second) > kMaxCatchUpSeconds)
    FLast = second.addSecs(-1);
  if (second <= FLast) return std::nullopt;
  FLast = FLast.addSecs(1);
  return FLast;
}

std::optional<QDateTime> TPlayClock::TakeUpTo(const QDateTime &bound) {
  const QDateTime second = Second(bound);
  if (FLast.isValid() && second <= FLast) return std::nullopt;
  return Take(second);
}

QList<QDateTime> TPlayClock::TakeAll(const QDateTime &now) {
  QList<QDateTime> seconds;
  while (const auto s = Take(now))
    seconds << *s;
  return seconds;
}

void TPlayClock::MarkHandled(const QDateTime &second) { FLast = Second(second); }

QString TStartedItems::Key(int itemId, const QString &startTime) {
  return QString::number(itemId) + QLatin1Char('@') + startTime;
}

bool TStartedItems::Contains(const QDate &day, const QString &key) const {
  return day == FDay && FKeys.contains(key);
}

void TStartedItems::Insert(const QDate &day, const QString &key) {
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

// ---- tracks and play modes ----

int ChooseTrack(int itemType, int playMode, int trackIndex, int rowCount,
                const std::function<int(int, int)> &random) {
  if (rowCount <= 0) return -1;
  if (trackIndex >= rowCount || trackIndex < 0) trackIndex = 0;
  if (itemType != 0 && playMode != 1 && playMode != 2) return random(0, rowCount - 1);
  return trackIndex;
}

TTrackEnd TrackEndAction(int itemType, int playMode, int &trackIndex, int rowCount) {
  if (itemType == 1 || itemType == 2) {
    switch (playMode) {
    case 0:
      return TTrackEnd::NextTrack;
    case 1:
      return ++trackIndex < rowCount ? TTrackEnd::NextTrack : TTrackEnd::EndItem;
    case 2:
      ++trackIndex;
      return TTrackEnd::NextTrack;
    case 3:
      return TTrackEnd::EndItem;
    default:
      return TTrackEnd::Nothing;
    }
  }
  if (itemType == 0) {
    switch (playMode) {
    case 0:
      return TTrackEnd::EndItem;
    case 1:
      return TTrackEnd::Replay;
    default:
      return TTrackEnd::Nothing;
    }
  }
  return TTrackEnd::Nothing;
}

namespace {
// The audio masks compiled once: a folder of many thousand files is matched quickly.
const QList<QRegularExpression> &AudioMaskExpressions() {
  static const QList<QRegularExpression> expressions = [] {
    QList<QRegularExpression> list;
    for (const QString &mask : SplitText(kAudioMasks, QLatin1Char(';'))) {
      if (mask.isEmpty()) continue;
      list << QRegularExpression(QRegularExpression::wildcardToRegularExpression(mask),
                                 QRegularExpression::CaseInsensitiveOption);
    }
    return list;
  }();
  return expressions;
}
} // namespace

bool IsAudioFileName(const QString &name) {
  for (const QRegularExpression &re : AudioMaskExpressions())
    if (re.match(name).hasMatch()) return true;
  return false;
}

QList<TTrackEntry> FolderTracks(const QString &folder, const QStringList &listing) {
  QList<TTrackEntry> tracks;
  const QDir dir(folder.trimmed());
  for (int p = 0; p < listing.size(); ++p) {
    const QString &name = listing.at(p);
    if (!IsAudioFileName(name)) continue;
    tracks.append({p + 1, name, dir.filePath(name)});
  }
  return tracks;
}

void StartShutdownAfterDay() {
  // The timed shutdown takes this over; until then the day simply ends.
  EngineLog(QStringLiteral("shutdown after the day is due"));
}
