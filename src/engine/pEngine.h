#pragma once
// The scheduling engine's window-free logic: the play clock's second-by-second catch-up, the
// guard against starting an item twice on one day, the choice of the next track, folder
// listings, and the hooks that tests replace (shell open, engine log). Today's play sheet and
// its items come from the schedule repository (data/pSchedule.h).
#include "common/pLog.h"
#include "common/pPublic.h"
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

// ---- play clock ----

// The seconds the play clock has to handle. Each tick asks for the seconds since the last one
// it handled, oldest first, so a late tick loses none. A jump forward of more than
// kMaxCatchUpSeconds (the clock was set) is not replayed: only the current second is handled.
// A clock that stepped back handles only its current second as well; TStartedItems keeps an
// item from starting twice.
class TPlayClock {
public:
  static constexpr int kMaxCatchUpSeconds = 10;

  // The next second to handle at wall time now, marked handled before it is returned, or
  // nothing when every second up to now has been handled.
  std::optional<QDateTime> Take(const QDateTime &now);
  // The next second not after bound, for catching up to the second a tick works on: like
  // Take, but a bound not after the last handled second yields nothing.
  std::optional<QDateTime> TakeUpTo(const QDateTime &bound);
  // Every second Take would yield at now, in order.
  QList<QDateTime> TakeAll(const QDateTime &now);
  // Nothing up to and including second is handled again.
  void MarkHandled(const QDateTime &second);
  // Forget the past: the next Take handles only its current second.
  void Reset() { FLast = QDateTime(); }
  QDateTime LastHandled() const { return FLast; }

  // Milliseconds from now to just past the next wall-clock second boundary (1..1001).
  static int MsToNextSecond(const QDateTime &now);
  // now without its milliseconds.
  static QDateTime Second(const QDateTime &now);

private:
  QDateTime FLast;
};

// The items started on one day, keyed by the item's id and start time, so that a clock that
// steps back never starts an item twice, while an item moved to a later time by the editor
// plays at its new time. A new date forgets the old day.
class TStartedItems {
public:
  static QString Key(int itemId, const QString &startTime);
  bool Contains(const QDate &day, const QString &key) const;
  void Insert(const QDate &day, const QString &key);
  void Clear();

private:
  QDate FDay;
  QSet<QString> FKeys;
};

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
