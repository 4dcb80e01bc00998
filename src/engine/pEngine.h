#pragma once
// The scheduling engine's window-free logic beside the day model (pDayModel.h): the choice of
// the next track, folder listings, and the hooks that tests replace (shell open, engine log).
// Today's play sheet and its items come from the schedule repository (data/pSchedule.h).
#include "common/pLog.h"
#include "common/pPublic.h"
#include "data/pSchedule.h"
#include "engine/pDayModel.h"
#include "platform/pShell.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// ---- texts and formats ----

// "hh:nn:ss" of a date-time, as the schedule compares times.
QString TimeText(const QDateTime &t);
// "yyyy-mm-dd" of a date.
QString DateText(const QDate &d);

// ---- today's play sheet ----

// The play sheet in force on date: the plan, the no-play dates and the sheets' names as the
// schedule repository holds them (the process's, or a worker's on its own connection), chosen
// by the day model (ChooseTodaySheet).
TTodaySheet TodayPlaySheet(const QDate &date, const TScheduleRepository &repo = Schedule());

// ---- tracks and play modes ----

// GetPlayPathValue's choice: the row to play next, or -1 for an empty track list. Wraps an
// index equal to the row count to 0; random modes (types 1 and 2, modes 0 and 3) draw a row
// with random(0, rowCount - 1).
int ChooseTrack(int itemType, int playMode, int trackIndex, int rowCount,
                const std::function<int(int, int)> &random);

enum class TTrackEnd {
  NextTrack, // play the track ChooseTrack picks
  EndItem,   // the item has run out: reset playback, stop, StopPlay
  Replay,    // play the same file again (single file repeated)
  Nothing    // unknown mode: nothing happens, the timer keeps ticking
};
// What follows the end of a track, by item type and play mode; advances trackIndex in the
// sequential modes.
TTrackEnd TrackEndAction(int itemType, int playMode, int &trackIndex, int rowCount);

// True when a file name matches one of the audio file masks (letter case ignored).
bool IsAudioFileName(const QString &name);

struct TTrackEntry {
  int Number = 0; // place in the folder listing, from 1
  QString Name;   // file name
  QString Path;   // full path
};
// The tracks of a folder item from the folder's listing (names in listing order): the audio
// files, each numbered by its place in the listing.
QList<TTrackEntry> FolderTracks(const QString &folder, const QStringList &listing);
