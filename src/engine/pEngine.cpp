/*
 * Builds the fixed time and date texts, gathers the schedule repository's plan, no-play date,
 * special days and sheet names into a TPlanRecords for ChooseTodaySheet, picks the next track row
 * and the action after a track ends, and filters a folder listing through the audio masks.
 * ChooseTrack and TrackEndAction share one trackIndex: the end action may push it past the last
 * row, and the next ChooseTrack wraps it back to 0. None of these touch a window.
 */
#include "engine/pEngine.h"

#include "common/pLog.h"
#include "common/pPublic.h"
#include "data/pSchedule.h"

#include <QDir>
#include <QRegularExpression>

// ---- texts and formats ----

QString TimeText(const QDateTime &t) { return t.toString(QStringLiteral("hh:mm:ss")); }

QString DateText(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// ---- today's play sheet ----

TTodaySheet TodayPlaySheet(const QDate &date, const TScheduleRepository &repo) {
  TPlanRecords plan;
  // Plan mode 1 fills the monthly map; any other mode fills the weekly one.
  plan.ByMonth = repo.PlanMode() == 1;
  QMap<int, int> &days = plan.ByMonth ? plan.Monthly : plan.Weekly;
  const QList<int> rows = repo.PlanRows(plan.ByMonth);
  for (int i = 0; i < rows.size(); ++i)
    days.insert(i + 1, rows.at(i));
  if (repo.NoPlayDateExists(date)) plan.NoPlayDates.insert(date);
  plan.SpecialDays = repo.SpecialDaysOn(date);
  for (const TPlaySheet &sheet : repo.PlaySheets())
    plan.SheetNames.insert(sheet.Id, sheet.Name);
  return ChooseTodaySheet(date, plan);
}

// ---- tracks and play modes ----

int ChooseTrack(int itemType, int playMode, int trackIndex, int rowCount,
                const std::function<int(int, int)> &random) {
  if (rowCount <= 0) return -1;
  // Any index out of range, negative included, restarts at 0; e.g. index 3 with 3 rows gives 0.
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
      // Sequential mode: with 3 rows, index 2 becomes 3, which is not below 3, so the item ends.
      return ++trackIndex < rowCount ? TTrackEnd::NextTrack : TTrackEnd::EndItem;
    case 2:
      // Looping mode: the index may pass the last row, and the next ChooseTrack wraps it to 0.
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
    // Number is the place in the whole listing, so skipped names leave gaps: a non-audio first
    // name and an audio second name give that track number 2.
    tracks.append({p + 1, name, dir.filePath(name)});
  }
  return tracks;
}
