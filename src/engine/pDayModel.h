#pragma once
// The day model: what the schedule says at a given second, without players, windows or the
// database (Qt Core and plain records only). It answers what is due at a second, which seconds the
// play clock still has to handle (the catch-up bound), what a step of the wall clock skipped, which
// item an insert holds back and whether it may still start when the insert ends, and which play
// sheet is in force on a date. Times come in as arguments: the engine reads them from the
// play clock, the tests from the settable clock. Its rows are the schedule repository's
// records (TScheduleItem, TTodaySheet).
#include "data/pSchedule.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

// ---- the play clock's seconds ----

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

// ---- today's play sheet ----

// The plan as stored: the plan mode, the weekly and monthly plans, the no-play dates and the
// names of the play sheets.
struct TPlanRecords {
  bool ByMonth = false;   // plan mode 1: the monthly plan is in force; else the weekly one
  QMap<int, int> Weekly;  // Monday = 1 .. Sunday = 7 -> play sheet (0: none)
  QMap<int, int> Monthly; // day of the month 1..31 -> play sheet (0: none)
  QSet<QDate> NoPlayDates;
  QList<TSpecialDay> SpecialDays; // in the order they hold: added last first
  QMap<int, QString> SheetNames;  // play sheet -> its name
};

// The play sheet in force on date: the sheet of the first special day that covers the date
// and whose sheet still exists (marked Special); else none on a no-play date; else the weekly
// plan's row of the weekday or the monthly plan's row of the day, named by the sheet (no name
// when it is gone).
TTodaySheet ChooseTodaySheet(const QDate &date, const TPlanRecords &plan);

// ---- the day ----

// What a step of the wall clock between two ticks was.
enum class TClockStepKind {
  None,    // on time, or late within the catch-up bound (every second is handled)
  Back,    // the clock was set back
  Jump,    // the clock was set forward past the catch-up bound
  Stalled, // the program itself was held up past the catch-up bound: the clock is right
};

struct TClockStep {
  TClockStepKind Kind = TClockStepKind::None;
  // Back: the last tick's second and now. Jump or Stalled: the seconds not handled, from the
  // one after the last tick to the one before now.
  QDateTime From, To;
  // Jump or Stalled: the valid rows whose start time lies in the skipped seconds.
  QList<int> SkippedRows;
  // Jump or Stalled: the end time given to Step lies in the skipped seconds.
  bool EndInSpan = false;
};

// What the clock finds at one second.
struct TDue {
  int Row = -1;          // the row that starts (-1: none)
  bool Again = false;    // that row started at this time today already: it does not start
  QList<int> Overlapped; // later rows due on the same second: they do not start
};

// The held item when an insert ends.
struct TRelease {
  enum TOutcome {
    None,    // nothing was held
    Start,   // it starts now
    Expired, // its end time passed during the insert: it is skipped
  } Outcome = None;
  int Row = -1;
  QString DueTime; // the second it fell due, "hh:nn:ss"
};

class TDayModel {
public:
  // An item is started late by up to this many seconds; past it, it is skipped.
  static constexpr int kCatchUpBound = TPlayClock::kMaxCatchUpSeconds;

  // ---- the seconds ----
  // The next second to handle at now (see TPlayClock::Take).
  std::optional<QDateTime> TakeSecond(const QDateTime &now) { return FClock.Take(now); }
  // Forget the handled seconds and the last tick's time (the clock starts).
  void ResetClock(const QDateTime &wall);
  // The last second handled (invalid: none yet).
  QDateTime LastHandled() const { return FClock.LastHandled(); }
  // The seconds from second on are handled again by the next tick (new rows came in for them).
  void Rewind(const QDateTime &second) { FClock.MarkHandled(second.addSecs(-1)); }
  // Reads the step of the wall clock since the last tick: wall is the wall clock (read to the
  // second, its date and time of day without the zone; the spans reported are so too),
  // sinceTickMs the monotonic time since the last tick (to tell a set
  // clock from a program held up). A step back is reported once, by the tick that sees it.
  TClockStep Step(const QList<TScheduleItem> &items, const QDateTime &wall, qint64 sinceTickMs,
                  const QString &endTime = {});

  // ---- what is due ----
  // The first valid row that starts at second's time; later ones of the same second are
  // overlapped. The rows found are marked started for second's date.
  TDue DueAt(const QList<TScheduleItem> &items, const QDateTime &second);
  // The rows due at second that have not started today, marked started: an operator's trial
  // holds the clock and they do not play.
  QList<int> DueUnplayed(const QList<TScheduleItem> &items, const QDateTime &second);
  // The rows whose times are malformed that fall due at second: at their start time when it
  // is well formed, else on the first second asked for on a date; each once a day.
  QList<int> DueMalformed(const QList<TScheduleItem> &items, const QDateTime &second);
  // The first valid row not before time t ("hh:nn:ss"): what comes next (-1: the day is done).
  static int NextRow(const QList<TScheduleItem> &items, const QString &t);
  // The row due within aheadSeconds after now (the same date) that has not started today, with
  // its start second; -1 when none. The nearest second wins; a started row there ends the
  // search.
  int DueAhead(const QList<TScheduleItem> &items, const QDateTime &now, int aheadSeconds,
               QString *start = nullptr) const;
  bool Started(const QDate &day, int itemId, const QString &start) const;
  // The valid rows whose start second lies in from..to (of from's date) and that have not
  // started that day, marked started: rows that came in after their second had been handled.
  QList<int> Unseen(const QList<TScheduleItem> &items, const QDateTime &from, const QDateTime &to);

  // ---- held items ----
  // An item due during an insert is held; a later one takes its place. Returns the row it
  // replaced (-1: none).
  int Hold(int row, const QString &start);
  // The insert ended at time now ("hh:nn:ss"): the held item starts unless its end time
  // passed (an announcement that ends by itself always starts).
  TRelease Release(const QList<TScheduleItem> &items, const QString &now);
  // The held item is forgotten (a new day replaced the rows).
  void DropHeld() { FHeldRow = -1; }
  int HeldRow() const { return FHeldRow; }

private:
  TPlayClock FClock;
  TStartedItems FStarted;
  QDateTime FLastWall; // the wall clock at the last tick
  int FHeldRow = -1;
  QString FHeldStart;
};
