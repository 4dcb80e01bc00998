#pragma once
// One event of the as-run record: what the broadcast engine started, ended or skipped, each
// repetition of an announcement, and each output failure and recovery. The engine reports
// them by its PlayEvent signal; the record is kept in the table _PlayLog.
#include <QMetaType>
#include <QString>

enum class TPlayEventKind {
  Start = 0,   // an item began to sound
  End = 1,     // an item ended
  Skip = 2,    // an item due today did not play
  Repeat = 3,  // one repetition of an announcement
  Error = 4,   // the output or a file failed
  Recover = 5, // the output came back
  Clock = 6,   // the wall clock stepped
  Remote = 7   // a command from the remote control page (Detail: the client's address)
};

enum class TPlayEventReason {
  None = 0,
  OnTime = 1,          // started on its second (Start)
  Late = 2,            // started late: Detail says by how many ms (Start)
  EndTime = 3,         // by its end time (End)
  RanOut = 4,          // its tracks or repetitions ran out (End)
  StopButton = 5,      // the operator stopped it (End; Skip when it never sounded)
  CutByNext = 6,       // the next item started (End)
  AutoOff = 7,         // automatic play was off or switched off (End; Skip when due meanwhile)
  NoPlayDay = 8,       // today has no play sheet (Skip)
  ClockJump = 9,       // its start fell in a skipped span of the clock (Skip; Clock)
  LatePastBound = 10,  // it could not start before its catch-up bound (Skip)
  FileMissing = 11,    // (Skip; Error for a track)
  FileUnplayable = 12, // (Skip; Error for a track)
  Overlapped = 13,     // another item starts on the same second (Skip)
  TrialRunning = 14,   // the operator's trial held the clock (Skip)
  OutputLost = 15,     // the sound server or device went away (Error; End of the item it cut)
  OutputBack = 16,     // it came back (Recover)
  ClockBack = 17,      // the clock stepped back (Clock)
  Inserting = 18,      // an inserted music or announcement held it past its end (Skip)
  TimeMalformed = 19,  // a time of its row is malformed: it never plays (Skip, at its second)
  AfterInsert = 20,    // held back by an insert, it started when the insert ended (Start)
  FloorBusy = 21,      // its end time passed while it waited for the instant broadcast (Skip)
  CutByTrial = 22,     // the operator's trial cut it short (End; Skip when it never sounded)
  ProgramExit = 23     // the program ended during it (End; Skip when it never sounded)
};

struct TPlayEvent {
  qint64 AtMs = 0; // wall clock of the event, ms since the epoch (UTC)
  int ItemId = 0;  // _List.uniqid; 0 for events of no item (clock, output)
  QString ItemName;
  QString What; // what was played: the file, the song list, the folder, the text
  TPlayEventKind Kind = TPlayEventKind::Start;
  TPlayEventReason Reason = TPlayEventReason::None;
  QString Detail; // the span of a clock jump, the delay of a late start, a player error...
};
Q_DECLARE_METATYPE(TPlayEvent)

// The operator's words for a kind and a reason, as the log window and its export show them.
QString PlayEventKindText(TPlayEventKind kind);
QString PlayEventReasonText(TPlayEventReason reason);
