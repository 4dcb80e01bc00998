// The broadcast engine: today's play sheet, the play clock, item playback by play mode,
// announcements and the output volume.
#include "engine/pBroadcastEngine.h"

#include "common/pErrorText.h"
#include "common/pLog.h"
#include "common/pPublic.h"
#include "common/pTextFile.h"
#include "data/pADOMain.h"
#include "data/pSchedule.h"
#include "platform/pClock.h"
#include "platform/pMediaPlayer.h"
#include "platform/pOutputLevel.h"
#include "platform/pOutputWatch.h"
#include "platform/pSpeechEngine.h"
#include "voice/pAnnouncementPlayer.h"
#include "voice/pSpeechFloor.h"
#include "voice/pTPlayVoice.h"
#include "voice/pVoice.h"

#include <QDir>
#include <QFileInfo>
#include <QTime>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {
bool FileExists(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// Marks the second a tick works on, for everything the tick calls, and clears the mark also
// when a handler throws.
class THandling {
public:
  THandling(QDateTime &slot, const QDateTime &second) : FSlot(slot), FOuter(slot) { slot = second; }
  ~THandling() { FSlot = FOuter; }
  THandling(const THandling &) = delete;
  THandling &operator=(const THandling &) = delete;

private:
  QDateTime &FSlot;
  QDateTime FOuter;
};

// The tracks of a song list, each waiting or missing. Reads the database (on a connection of
// its own) and the disk: runs on a worker, as a folder's listing does.
TTrackList ListSongListTracks(const QString &dbFile, const QString &name) {
  QString error;
  const QList<TSongEntry> entries = ReadSongListTracks(dbFile, name, &error);
  if (!error.isEmpty()) qWarning().noquote() << "song list" << name << "not read:" << error;
  TTrackList list;
  list.Tracks.reserve(entries.size());
  list.States.reserve(entries.size());
  for (const TSongEntry &e : entries) {
    list.Tracks << TTrack{int(list.Tracks.size()) + 1, e.FileName, e.FullPath};
    list.States << (!e.FullPath.isEmpty() && QFileInfo(e.FullPath).isFile() ? TTrackState::Waiting
                                                                            : TTrackState::Missing);
  }
  return list;
}

// The tracks of a folder item (type 2) or a song list item (type 1), made on a worker.
QFuture<TTrackList> ListTracksOnWorker(int type, const QString &value) {
  if (type == 1) {
    const QString dbFile = ADOMain().FilePath;
    return QtConcurrent::run([dbFile, value] { return ListSongListTracks(dbFile, value); });
  }
  return QtConcurrent::run([value] { return ListFolderTracks(value); });
}

void ArmForNextSecond(QTimer *timer) { timer->start(TPlayClock::MsToNextSecond(Clock::now())); }

// The wall clock as the schedule reads it: the date and time of day of now's own zone, to the
// second, without the zone (a change of time zone or of daylight saving time is a step).
QDateTime WallSecond(const QDateTime &now) {
  const QTime t = now.time();
  return QDateTime(now.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
}

// A second the play clock counted, read in the clock's zone of now: after a change of time
// zone the seconds go on as the new zone reads them.
QDateTime InClockZone(const QDateTime &second) {
  const QDateTime now = Clock::now();
  if (now.timeSpec() == Qt::TimeZone) return second.toTimeZone(now.timeZone());
  if (now.timeSpec() == Qt::LocalTime) return second.toLocalTime();
  return second;
}

QString WallText(const QDateTime &wall) {
  return wall.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------------------

TBroadcastEngine::TBroadcastEngine(QObject *parent) : QObject(parent) {
  setObjectName(QStringLiteral("TBroadcastEngine"));
  auto timer = [this](QTimer *&slot, const char *name) {
    slot = new QTimer(this);
    slot->setObjectName(QString::fromLatin1(name));
    slot->setInterval(1000);
  };
  timer(_Timer, "_Timer");
  timer(_StopTimer, "_StopTimer");
  timer(_TrackTimer, "_TrackTimer");
  for (QTimer *t : {_Timer, _StopTimer}) {
    t->setTimerType(Qt::PreciseTimer);
    t->setSingleShot(true);
  }
  connect(_Timer, &QTimer::timeout, this, &TBroadcastEngine::_TimerTimer);
  connect(_StopTimer, &QTimer::timeout, this, &TBroadcastEngine::_StopTimerTimer);
  connect(_TrackTimer, &QTimer::timeout, this, &TBroadcastEngine::_TrackTimerTimer);
  _PrerollTimer = new QTimer(this);
  _PrerollTimer->setSingleShot(true);
  connect(_PrerollTimer, &QTimer::timeout, this,
          [this] { PrerollAhead(TPlayClock::Second(Clock::now())); });
  connect(&FEvents, &TEventReporter::PlayEvent, this, &TBroadcastEngine::PlayEvent);
  FDayPool.setMaxThreadCount(1);
  connect(&FDayReading, &QFutureWatcher<TDayRead>::finished, this, &TBroadcastEngine::DayReadDone);
  connect(&FListing, &QFutureWatcher<TTrackList>::finished, this, [this] {
    if (FListingAhead >= 0)
      FolderListedAhead();
    else
      TracksListed(FListingLoad);
  });

  FPlayback = new TPlayback(this);
  FMainPlayer = FPlayback->Main();
  FBGPlayer = FPlayback->Background();
  connect(FPlayback, &TPlayback::TracksChanged, this, &TBroadcastEngine::TracksChanged);
  connect(FPlayback, &TPlayback::TrackStateChanged, this, &TBroadcastEngine::TrackStateChanged);
  connect(FPlayback, &TPlayback::PositionChanged, this, &TBroadcastEngine::PositionChanged);
  connect(FMainPlayer, &IMediaPlayer::EndOfStream, this, [this] { OnEndOfStream(); });
  // Announcements: the chime on the main player (prerolled ahead with an item's first sound),
  // the music on the background player. A repetition waiting for the instant broadcast window
  // starts once the window is done.
  FAnnouncement = std::make_unique<TAnnouncementPlayer>(*FMainPlayer, *FBGPlayer,
                                                        TSpeechFloor::THolder::Schedule);
  connect(FAnnouncement.get(), &TAnnouncementPlayer::RepetitionStarted, this,
          &TBroadcastEngine::AnnouncementRepetition);
  connect(FAnnouncement.get(), &TAnnouncementPlayer::Finished, this, [this] {
    EndItem(FStopPressed ? TPlayEventReason::StopButton : TPlayEventReason::RanOut);
  });
  connect(FAnnouncement.get(), &TAnnouncementPlayer::WaitingForFloorChanged, this,
          [this](bool waiting) {
            EngineLog(waiting ? QStringLiteral("announcement waits for the instant broadcast")
                              : QStringLiteral("announcement no longer waits for the floor"));
            emit StatusChanged();
          });
  connect(FAnnouncement.get(), &TAnnouncementPlayer::StaleReport, this,
          [] { EngineLog(QStringLiteral("late speech-done report ignored")); });
  connect(FAnnouncement.get(), &TAnnouncementPlayer::SpeechFailed, this,
          [this](const QString &e) { emit VoiceError(e); });
  connect(FMainPlayer, &IMediaPlayer::Error, this,
          [this](IMediaPlayer::TErrorKind kind, const QString &message) {
            if (kind == IMediaPlayer::ekOutputBroken) OutputFailed(message);
            OnPlayerError(message);
          });
  connect(FBGPlayer, &IMediaPlayer::Error, this,
          [this](IMediaPlayer::TErrorKind kind, const QString &message) {
            if (kind == IMediaPlayer::ekOutputBroken) OutputFailed(message);
          });
  connect(FMainPlayer, &IMediaPlayer::Started, this, [this] { OnTrackSounding(); });
  // The sound server's own events tell a lost output and its return when they happen.
  FOutputWatch = new TOutputWatch(this);
  connect(FOutputWatch, &TOutputWatch::Lost, this, &TBroadcastEngine::OutputFailed);
  connect(FOutputWatch, &TOutputWatch::Back, this, &TBroadcastEngine::OutputBack);
  connect(FMainPlayer, &IMediaPlayer::OpenFailed, this, &TBroadcastEngine::OnOpenFailed);
  connect(this, &TBroadcastEngine::ScheduleChanged, this, [this] { FAnnouncementAhead = {}; });
}

TBroadcastEngine::~TBroadcastEngine() {
  // Nothing may run after the engine is gone: the speech is cut off, its workers end (they
  // report nothing any more), a folder listing in progress is abandoned, the players close.
  FVoiceActive = false;
  FAnnouncement.reset();
  FListing.disconnect(this);
  // A read of the day under way ends at its next look at the newest request.
  FDayReading.disconnect(this);
  FDayNewest->store(0);
  FDayPool.clear();
  FDayPool.waitForDone(10000);
  for (QTimer *t : {_Timer, _StopTimer, _TrackTimer, _PrerollTimer})
    t->stop();
  for (IMediaPlayer *p : {FMainPlayer, FBGPlayer}) {
    QObject::disconnect(p, nullptr, this, nullptr);
    p->StopAndClose();
  }
}

void TBroadcastEngine::Start() {
  FOutputWatch->Start();
  FDay.ResetClock(Clock::now());
  FSinceTick.start();
  // Today's rows are read off this thread; the play clock runs meanwhile and an item due
  // before they come is started late (or skipped) when they do.
  const QDateTime now = Now();
  FDayAwaited = now.date();
  RequestDay(now.date(), TPlayClock::Second(now).addSecs(1), drNewDay);
  ArmForNextSecond(_Timer);
}

void TBroadcastEngine::ProgramEnding() { FEvents.End(TPlayEventReason::ProgramExit); }

void TBroadcastEngine::ClockChanged() {
  EngineLog(QStringLiteral("clock changed: %1").arg(WallText(WallSecond(Clock::now()))));
  _TimerTimer();
  if (FStopCheckOn) ArmForNextSecond(_StopTimer);
}

// ---------------------------------------------------------------------------------------------
// The as-run record
// ---------------------------------------------------------------------------------------------

void TBroadcastEngine::Report(TPlayEventKind kind, TPlayEventReason reason,
                              const TScheduleItem *item, const QString &detail,
                              const QString &what) {
  FEvents.Report(kind, reason, item, detail, what);
}

void TBroadcastEngine::ReportStart(const QString &what) { FEvents.Sounding(what); }

void TBroadcastEngine::ReportEnd(TPlayEventReason reason) { FEvents.End(reason); }

void TBroadcastEngine::CheckClockStep(const QDateTime &now) {
  const qint64 sinceTickMs = FSinceTick.isValid() ? FSinceTick.elapsed() : 0;
  FSinceTick.start();
  const TClockStep step = FDay.Step(FItems, now, sinceTickMs, FStopCheckOn ? FStopTime : QString());
  switch (step.Kind) {
  case TClockStepKind::None:
    return;
  case TClockStepKind::Back: {
    const QString span = WallText(step.From) + QStringLiteral(" → ") + WallText(step.To);
    EngineLog(QStringLiteral("clock stepped back: ") + span);
    Report(TPlayEventKind::Clock, TPlayEventReason::ClockBack, nullptr, span);
    RenameNext();
    return;
  }
  case TClockStepKind::Jump:
  case TClockStepKind::Stalled:
    break;
  }
  const bool stalled = step.Kind == TClockStepKind::Stalled;
  const QString span = WallText(step.From) + QStringLiteral(" – ") + WallText(step.To);
  const TPlayEventReason reason =
      stalled ? TPlayEventReason::LatePastBound : TPlayEventReason::ClockJump;
  EngineLog(QStringLiteral("%1: %2").arg(
      stalled ? QStringLiteral("play clock held up") : QStringLiteral("clock jumped"), span));
  if (!stalled) Report(TPlayEventKind::Clock, TPlayEventReason::ClockJump, nullptr, span);
  if (FBroadcastState == 0 || FInsertState)
    for (const int row : step.SkippedRows) {
      const TScheduleItem &item = FItems.at(row);
      EngineLog(QStringLiteral("skip %1 %2 (item %3): in the skipped span")
                    .arg(item.StartTime, item.Name)
                    .arg(item.Id));
      Report(TPlayEventKind::Skip, reason, &item, span);
    }
  // An end time in the span ends the item in progress now.
  if (FStopCheckOn && step.EndInSpan) {
    EngineLog(QStringLiteral("end %1 in the skipped span").arg(FStopTime));
    FStopTime.clear();
    SwitchStopCheckOff();
    SetImageIndex();
    EndItem(TPlayEventReason::EndTime);
    NextPlay();
  }
  RenameNext();
}

void TBroadcastEngine::RenameNext() {
  // After a step of the clock the caption names the item now due next.
  if (FPlayCaption.Kind == TPlayCaption::Next || FPlayCaption.Kind == TPlayCaption::DayDone)
    NextPlay();
}

QDateTime TBroadcastEngine::Now() const {
  return FHandlingSecond.isValid() ? FHandlingSecond : Clock::now();
}

// ---------------------------------------------------------------------------------------------
// State for the view
// ---------------------------------------------------------------------------------------------

TRowState TBroadcastEngine::RowState(int row) const {
  return row >= 0 && row < FRowStates.size() ? FRowStates.at(row) : TRowState::Waiting;
}

int TBroadcastEngine::RowOf(int itemId) const {
  for (int i = 0; i < FItems.size(); ++i)
    if (FItems.at(i).Id == itemId) return i;
  return -1;
}

int TBroadcastEngine::BroadcastState() const { return FBroadcastState; }

TBroadcastStatus TBroadcastEngine::Status() const {
  if (FOutputLost) return TBroadcastStatus::OutputLost;
  if (WaitingForFloor()) return TBroadcastStatus::WaitingForFloor;
  switch (FBroadcastState) {
  case -1:
    return TBroadcastStatus::NoPlayToday;
  case 0:
    return TBroadcastStatus::Automatic;
  case 1:
    return TBroadcastStatus::Stopped;
  case 2:
    return TBroadcastStatus::Trial;
  case 3:
    return TBroadcastStatus::InsertMusic;
  case 4:
    return TBroadcastStatus::InsertVoice;
  default:
    return TBroadcastStatus::None;
  }
}

int TBroadcastEngine::CurrentTrack() const {
  return FTrackIndex >= 0 && FTrackIndex < Tracks().size() ? FTrackIndex : -1;
}

TRowState TBroadcastEngine::IdleState(const TScheduleItem &item) const {
  if (!item.Valid) return TRowState::Invalid;
  return (item.Type == 0 || item.Type == 3) && !FileExists(item.Value) ? TRowState::Missing
                                                                       : TRowState::Waiting;
}

QString TBroadcastEngine::RowProblem(int row) const {
  return row >= 0 && row < FItems.size() ? FRowProblems.value(FItems.at(row).Id) : QString();
}

void TBroadcastEngine::SetRowProblem(const QString &text) {
  const TScheduleItem *item = FEvents.Current();
  if (!item || FRowProblems.value(item->Id) == text) return;
  if (text.isEmpty())
    FRowProblems.remove(item->Id);
  else
    FRowProblems.insert(item->Id, text);
  const int row = RowOf(item->Id);
  if (row >= 0) emit RowStateChanged(row);
}

void TBroadcastEngine::SetRowState(int row, TRowState state) {
  if (row < 0 || row >= FRowStates.size() || FRowStates.at(row) == state) return;
  FRowStates[row] = state;
  emit RowStateChanged(row);
}

void TBroadcastEngine::SetPlayCaption(const TPlayCaption &caption) {
  FPlayCaption = caption;
  emit PlayCaptionChanged(caption);
}

void TBroadcastEngine::SetNowPlaying(const TNowPlaying &nowPlaying) {
  FNowPlaying = nowPlaying;
  emit NowPlayingChanged(nowPlaying);
}

void TBroadcastEngine::ShowAnnouncement(bool shown, const QString &text) {
  FContentShown = shown;
  FContentText = shown ? text : QString();
  emit AnnouncementChanged();
}

// ---------------------------------------------------------------------------------------------
// Today's play sheet
// ---------------------------------------------------------------------------------------------

void TBroadcastEngine::LoadData() {
  const TDayRead read = ReadDay({}, Now().date());
  if (!read.Ok) throw EDatabaseError(read.Error);
  ApplyDay(read);
}

void TBroadcastEngine::ApplyDay(const TDayRead &read) {
  const QDate date = read.Date;
  if (FLoadedDate != DateText(date)) FRowProblems.clear();
  FLoadedDate = DateText(date);
  const TTodaySheet &sheet = read.Sheet;
  FSheetName = sheet.Name;
  FSheetSpecial = sheet.Special;
  if (sheet.Excluded && FNoPlayReported != date) {
    FNoPlayReported = date;
    Report(TPlayEventKind::Skip, TPlayEventReason::NoPlayDay, nullptr, FLoadedDate);
  }
  if (sheet.Id == 0)
    FBroadcastState = -1;
  else if (FBroadcastState == -1)
    // A day that had no play sheet got one (the plan or the sheets were edited): automatic
    // play takes it up by itself, as it does at midnight.
    FBroadcastState = FAutoStopped ? 1 : 0;
  emit StatusChanged();
  EngineLog(QStringLiteral("load %1: play sheet %2").arg(FLoadedDate).arg(sheet.Id));
  SetRows(sheet.Id, read.Items, read.FileMissing);
}

void TBroadcastEngine::RefreshData(int groupId) {
  SetRows(groupId, groupId >= 0 ? Schedule().Items(groupId) : QList<TScheduleItem>(), {});
}

void TBroadcastEngine::SetRows(int sheetId, const QList<TScheduleItem> &items,
                               const QList<bool> &fileMissing) {
  FSheetId = sheetId;
  FItems = items;
  FRowStates.clear();
  FRowStates.reserve(FItems.size());
  QList<TScheduleItem> skipped;
  const bool known = fileMissing.size() == FItems.size();
  for (int row = 0; row < FItems.size(); ++row) {
    const TScheduleItem &item = FItems.at(row);
    if (!item.Valid) skipped << item;
    // Whether the file is there was looked at by the read, off this thread.
    FRowStates << (!known             ? IdleState(item)
                   : !item.Valid      ? TRowState::Invalid
                   : fileMissing[row] ? TRowState::Missing
                                      : TRowState::Waiting);
  }
  emit ScheduleChanged();
  for (const TScheduleItem &item : skipped) {
    const QString reason = item.Problem;
    EngineLog(QStringLiteral("skip %1 [%2]: %3").arg(item.Id).arg(item.Name, reason));
    emit ItemSkipped(item.Id, reason);
  }
}

void TBroadcastEngine::SetImageIndex() {
  for (int i = 0; i < FItems.size(); ++i) {
    if (FRowStates.at(i) == TRowState::Waiting) continue;
    SetRowState(i, IdleState(FItems.at(i)));
  }
}

// ---------------------------------------------------------------------------------------------
// Play clock
// ---------------------------------------------------------------------------------------------

void TBroadcastEngine::SwitchStopCheckOn(const QDateTime &second) {
  FStopCheckOn = true;
  FStopClock.MarkHandled(second);
  FStopDeadline = QDateTime(second.date().addDays(1), QTime(0, 0));
  ArmForNextSecond(_StopTimer);
}

void TBroadcastEngine::SwitchStopCheckOff() {
  FStopCheckOn = false;
  _StopTimer->stop();
}

void TBroadcastEngine::HandleStopSecond(const QDateTime &second) {
  if (second > FStopDeadline) {
    EngineLog(QStringLiteral("end time %1 did not come on the item's day").arg(FStopTime));
    FStopTime.clear();
    SwitchStopCheckOff();
    return;
  }
  if (FStopTime != TimeText(second)) return;
  EngineLog(QStringLiteral("end %1").arg(FStopTime));
  FStopTime.clear();
  SwitchStopCheckOff();
  SetImageIndex();
  EndItem(TPlayEventReason::EndTime);
  NextPlay();
  if (FDayDone) {
    EngineLog(QStringLiteral("the day's last item ended"));
    emit DayEnded();
  }
}

void TBroadcastEngine::CatchUpStopCheck(const QDateTime &upTo) {
  while (FStopCheckOn) {
    const auto second = upTo.isValid() ? FStopClock.TakeUpTo(upTo) : FStopClock.Take(Clock::now());
    if (!second) break;
    const QDateTime wall = InClockZone(*second);
    const THandling handling(FHandlingSecond, wall);
    HandleStopSecond(wall);
  }
}

void TBroadcastEngine::HandleTickSecond(const QDateTime &second) {
  const QString day = DateText(second.date());
  // While an insert's window is open the clock works as in the state before the insert,
  // except that an item falling due is held back (StartPlay).
  const int state = FInsertState ? FStateBeforeInsert : FBroadcastState;
  if (FLoadedDate == day) {
    // A row with a malformed time never plays: it is reported at its start second (or, when
    // the start itself is malformed, on the day's first second handled).
    for (const int row : FDay.DueMalformed(FItems, second)) {
      const TScheduleItem &item = FItems.at(row);
      EngineLog(
          QStringLiteral("skip %1 (item %2): %3").arg(item.Name).arg(item.Id).arg(item.Problem));
      Report(TPlayEventKind::Skip, TPlayEventReason::TimeMalformed, &item, item.Problem);
    }
  }
  if (state == 1 && FLoadedDate == day) {
    // Automatic play is off: an item due now does not play.
    const QString t = TimeText(second);
    for (const int row : FDay.DueUnplayed(FItems, second)) {
      const TScheduleItem &item = FItems.at(row);
      EngineLog(QStringLiteral("skip %1 %2 (item %3): automatic play off")
                    .arg(t, item.Name)
                    .arg(item.Id));
      Report(TPlayEventKind::Skip, TPlayEventReason::AutoOff, &item);
    }
  }
  if (state == 2 && FLoadedDate == day) {
    // The operator's trial holds the clock: an item due now does not play.
    const QString t = TimeText(second);
    for (const int row : FDay.DueUnplayed(FItems, second)) {
      const TScheduleItem &item = FItems.at(row);
      EngineLog(
          QStringLiteral("skip %1 %2 (item %3): trial running").arg(t, item.Name).arg(item.Id));
      Report(TPlayEventKind::Skip, TPlayEventReason::TrialRunning, &item);
    }
  }
  if (state == 1 || state == 2) return;
  if (FLoadedDate != day) {
    if (FDayAwaited != second.date()) {
      // A new day: the end check of yesterday's item runs out at midnight first.
      CatchUpStopCheck(second);
      if (FStopCheckOn) {
        FStopTime.clear();
        SwitchStopCheckOff();
      }
      EngineLog(QStringLiteral("new day %1").arg(day));
      FPlayback->SetTracks({});
      SilenceCurrent();
      FDayAwaited = second.date();
      if (FNextDay && FNextDay->Date == second.date()) {
        // Read ahead of midnight: swapped in at once, this second plays on the new rows.
        const TDayRead read = *std::exchange(FNextDay, std::nullopt);
        ApplyRead(read, drNewDay, {});
      } else {
        RequestDay(second.date(), second, drNewDay);
      }
    } else if (!FDayPending) {
      // The read failed or was dropped: asked again (the seconds since the day began are
      // still owed).
      RequestDay(second.date(), second, drNewDay);
    }
    // Until the new day's rows come nothing of it plays; its seconds are handled then.
    if (FLoadedDate != day) return;
  }
  // Within one second an item ends before the next one starts.
  if (FStopCheckOn) CatchUpStopCheck(second);
  const int now = FInsertState ? FStateBeforeInsert : FBroadcastState;
  if (now == 0 && !FItems.isEmpty()) StartPlay(TimeText(second));
}

void TBroadcastEngine::_TimerTimer() {
  // Re-armed for the next second also when a handler throws: the clock never stops.
  struct TRearm {
    QTimer *Timer;
    ~TRearm() { ArmForNextSecond(Timer); }
  } rearm{_Timer};
  CheckClockStep(Clock::now());
  while (const auto second = FDay.TakeSecond(Clock::now())) {
    const QDateTime wall = InClockZone(*second);
    const THandling handling(FHandlingSecond, wall);
    HandleTickSecond(wall);
  }
  if (FStopCheckOn) CatchUpStopCheck();
  PrefetchTomorrow(TPlayClock::Second(Clock::now()));
  // A sound started on this second is still being opened: the preroll of what follows (a
  // pipeline built on this thread, a folder listed, the database read) would come between it
  // and its switch-on, and compete with it for the processor. It waits until that sound is on.
  if (Opening()) {
    _PrerollTimer->start(kPrerollWaitMs);
  } else {
    _PrerollTimer->stop();
    PrerollAhead(TPlayClock::Second(Clock::now()));
  }
  emit Ticked(Clock::now());
}

void TBroadcastEngine::_StopTimerTimer() {
  struct TRearm {
    TBroadcastEngine *E;
    ~TRearm() {
      if (E->FStopCheckOn) ArmForNextSecond(E->_StopTimer);
    }
  } rearm{this};
  CatchUpStopCheck();
}

void TBroadcastEngine::StartPlay(const QString &t) {
  const QDateTime now = Now();
  // The rows due at t on today's date.
  const TDue due =
      FDay.DueAt(FItems, QDateTime(now.date(), QTime::fromString(t, QStringLiteral("hh:mm:ss"))));
  if (due.Row < 0) return;
  const int row = due.Row;
  const TScheduleItem item = FItems.at(row);
  // Another item on the same second: the first in the list plays, the others are reported.
  for (const int other : due.Overlapped) {
    const TScheduleItem &o = FItems.at(other);
    EngineLog(QStringLiteral("skip %1 %2 (item %3): overlapped by item %4")
                  .arg(t, o.Name)
                  .arg(o.Id)
                  .arg(item.Id));
    Report(TPlayEventKind::Skip, TPlayEventReason::Overlapped, &o,
           QStringLiteral("同一秒开始: [%1]").arg(item.Name));
  }
  if (due.Again) {
    // Seconds handled again on new rows: an item started on the rows before is not news.
    if (FReplayedUpTo.isValid() && TPlayClock::Second(now) <= FReplayedUpTo) return;
    EngineLog(QStringLiteral("skip %1 %2: started already today").arg(t, item.Name));
    emit ItemSkipped(item.Id, QStringLiteral("started already today"));
    return;
  }
  if (FInsertState) {
    // Held back until the insert ends; a later item due meanwhile takes its place.
    const int replaced = FDay.Hold(row, t);
    if (replaced >= 0 && replaced < FItems.size()) {
      EngineLog(QStringLiteral("held back %1 [%2] replaced by a later item")
                    .arg(FItems.at(replaced).Id)
                    .arg(FItems.at(replaced).Name));
      Report(TPlayEventKind::Skip, TPlayEventReason::Inserting, &FItems.at(replaced),
             QStringLiteral("插播期间被 [%1] 取代").arg(item.Name));
    }
    EngineLog(QStringLiteral("hold %1 %2 [%3]: due during the insert")
                  .arg(t)
                  .arg(item.Id)
                  .arg(item.Name));
    return;
  }
  StartRow(row, t);
}

void TBroadcastEngine::StartRow(int row, const QString &t, const QString &heldBy) {
  const TScheduleItem item = FItems.at(row);
  const QDateTime second = TPlayClock::Second(Now());
  EndItem(TPlayEventReason::CutByNext);
  FItemIndex = row;
  FItemId = item.Id;
  FStopTime = item.EndTime;
  SwitchStopCheckOn(second);

  EngineLog(
      QStringLiteral("start %1 %2 [%3] until %4").arg(t).arg(item.Id).arg(item.Name, FStopTime));
  // The record's start follows the sound; it says how late that was after the due second
  // (an item held back by an insert is due at the insert's end).
  QDateTime due = second;
  due.setTime(QTime::fromString(t, QStringLiteral("hh:mm:ss")));
  FEvents.Begin(item, second.toMSecsSinceEpoch(), heldBy,
                due.isValid() ? due.toMSecsSinceEpoch() : second.toMSecsSinceEpoch());
  BeginItem(row, TRowState::Playing, TPlayCaption::Playing);
  FPlayback->ForgetPrerolledItem();
}

void TBroadcastEngine::BeginItem(int row, TRowState state, TPlayCaption::TKind caption) {
  const TScheduleItem item = FItems.at(row);
  FStopPressed = false;
  ProcessSoundVolume(QString::number(item.Volume) + QLatin1Char('%'));
  SetPlayCaption({caption, item.Name, {}});
  FVoicePanel = item.Type == 3;
  emit ControlsChanged();
  SetRowState(row, state);
  FTrackIndex = 0;
  FItemType = item.Type;
  FItemPlayMode = item.Mode;
  LoadData_PlayList(row, item.Type, item.Mode);
}

void TBroadcastEngine::StopPlay() { EndItem(TPlayEventReason::StopButton); }

void TBroadcastEngine::EndItem(TPlayEventReason reason) {
  const int ended = FItemId;
  // An announcement that never began to speak because the instant broadcast held the floor.
  if (FVoiceActive && !FEvents.Open() && WaitingForFloor())
    FEvents.FileFailed(TPlayEventReason::FloorBusy, QString());
  ReportEnd(reason);
  FStopPressed = false;
  // A trial in progress (state 2) is ended by the trial's own stop first.
  if (FTrialRow >= 0) StopTrial();
  // During an insert the state shows the insert until its window closes.
  FBroadcastState = FInsertState ? FInsertState : (FAutoStopped ? 1 : 0);
  emit StatusChanged();
  SetPlayCaption({TPlayCaption::List, {}, {}});
  FPlayback->SetTracks({});
  ShowAnnouncement(false);
  SilenceCurrent();
  FVoicePanel = false;
  emit ControlsChanged();
  SetImageIndex();
  NextPlay();
  if (ended >= 0) FItemId = -1;
}

void TBroadcastEngine::NextPlay() {
  const int row = TDayModel::NextRow(FItems, TimeText(Now()));
  FDayDone = row < 0;
  if (row >= 0)
    SetPlayCaption({TPlayCaption::Next, FItems.at(row).Name, FItems.at(row).StartTime});
  else
    SetPlayCaption({TPlayCaption::DayDone, {}, {}});
}

void TBroadcastEngine::ToggleAutoPlay() {
  if (FAutoStopped) {
    FAutoStopped = false;
    FBroadcastState = 0;
    emit StatusChanged();
    NextPlay();
    EngineLog(QStringLiteral("automatic play on"));
  } else {
    SetImageIndex();
    FAutoStopped = true;
    SetPlayCaption({TPlayCaption::ListStopped, {}, {}});
    FBroadcastState = 1;
    emit StatusChanged();
    ++FLoadSeq; // a folder listing in progress is dropped
    ReportEnd(TPlayEventReason::AutoOff);
    if (FStopEnabled) SilenceCurrent();
    FPlayback->SetTracks({});
    EngineLog(QStringLiteral("automatic play off"));
  }
}

void TBroadcastEngine::RefreshAfterPlaySheets() {
  // A song list read ahead of its second may have been edited since: it is read again.
  if (FListedItem >= 0 && FListedType == 1) {
    if (FPlayback->PrerolledItem() == FListedItem) FPlayback->ForgetPrerolledItem();
    FListedItem = -1;
  }
  RequestRefresh(drSheets);
}

void TBroadcastEngine::RefreshAfterPlan() { RequestRefresh(0); }

// ---------------------------------------------------------------------------------------------
// Today's rows, read off the play clock's thread
// ---------------------------------------------------------------------------------------------

void TBroadcastEngine::RequestRefresh(int reason) {
  // The new rows answer for the seconds after the last one handled: an item of theirs due
  // while they are read starts late when they come (or is skipped past the bound).
  const QDateTime last = FDay.LastHandled();
  const QDateTime since = last.isValid() ? last.addSecs(1) : TPlayClock::Second(Now()).addSecs(1);
  RequestDay(Now().date(), since, reason);
}

void TBroadcastEngine::RequestDay(const QDate &date, const QDateTime &since, int reasons,
                                  bool prefetch) {
  if (!prefetch) {
    // What reads of the same day still owe is owed by the newest; another day's is moot.
    if (!FDayPending || FDayPrefetch || FDayPendingDate != date) {
      FDayReasons = 0;
      FDaySince = QDateTime();
    }
    FDayReasons |= reasons;
    if (since.isValid() && (!FDaySince.isValid() || since < FDaySince)) FDaySince = since;
    // Tomorrow's rows read ahead may be out of date now.
    FNextDay.reset();
  }
  const quint64 seq = ++FDaySeq;
  FDayNewest->store(seq);
  FDayPending = true;
  FDayPrefetch = prefetch;
  FDayPendingDate = date;
  FDayPool.clear(); // a read that has not begun is not begun
  const QString file = ADOMain().FilePath;
  EngineLog(QStringLiteral("reading %1%2")
                .arg(DateText(date), prefetch ? QStringLiteral(" ahead") : QString()));
  const auto newest = FDayNewest;
  FDayReading.setFuture(QtConcurrent::run(&FDayPool, [file, date, seq, newest] {
    TDayRead read = ReadDay(file, date, [&] { return newest->load() != seq; });
    read.Seq = seq;
    return read;
  }));
}

void TBroadcastEngine::DayReadDone() {
  // A result of a read that a newer one replaced is not this watcher's any more; a result
  // taken already is not taken again.
  if (!FDayPending || !FDayReading.future().isFinished() || FDayReading.future().resultCount() == 0)
    return;
  const TDayRead read = FDayReading.result();
  if (read.Seq != FDaySeq) return;
  FDayPending = false;
  const bool prefetch = std::exchange(FDayPrefetch, false);
  if (read.Cancelled) return;
  if (!read.Ok) {
    // The rows before stay; a new day's read is asked again by the next tick.
    EngineLog(QStringLiteral("cannot read %1: %2").arg(DateText(read.Date), read.Error));
    return;
  }
  const QDate today = Now().date();
  if (prefetch) {
    if (read.Date == today.addDays(1)) FNextDay = read;
    EngineLog(
        QStringLiteral("read %1 ahead: %2 items").arg(DateText(read.Date)).arg(read.Items.size()));
    return;
  }
  if (read.Date != today) {
    // Read for a day that is over (midnight came meanwhile): the new day's own read follows.
    EngineLog(QStringLiteral("rows of %1 dropped: today is %2")
                  .arg(DateText(read.Date), DateText(today)));
    FDayReasons = 0;
    FDaySince = QDateTime();
    return;
  }
  ApplyRead(read, std::exchange(FDayReasons, 0), std::exchange(FDaySince, QDateTime()));
}

void TBroadcastEngine::ApplyRead(const TDayRead &read, int reasons, const QDateTime &since) {
  const int state = FInsertState ? FStateBeforeInsert : FBroadcastState;
  const bool newDay = FDayAwaited == read.Date;
  FDayAwaited = QDate();
  ApplyDay(read);
  if (newDay && (state == 0 || state == -1)) {
    if (FSheetId == 0)
      // A day without play sheet: the status says so, as the list and its caption do.
      FBroadcastState = -1;
    else if (state == 0)
      FBroadcastState = 0;
    else
      // A program that had no play sheet (state -1) takes up the new day's by itself.
      FBroadcastState = FAutoStopped ? 1 : 0;
    if (FInsertState) {
      FStateBeforeInsert = FBroadcastState;
      FBroadcastState = FInsertState;
      FDay.DropHeld(); // yesterday's rows are gone
    }
    emit StatusChanged();
  }
  if (reasons & drSheets) {
    if (FItems.isEmpty()) FItemIndex = -1;
    if (FItemIndex >= 0) {
      // The item in progress is found again by its id: the editor may have moved rows.
      const int row = RowOf(FItemId);
      FItemIndex = row;
      if (row >= 0 && FStopCheckOn) FStopTime = FItems.at(row).EndTime;
    }
  }
  NextPlay();
  CatchUpAfterSwap(since);
}

void TBroadcastEngine::CatchUpAfterSwap(const QDateTime &since) {
  // The seconds from since that the play clock handled on the rows before are handled again on
  // the new ones: an item of theirs due meanwhile starts late, once (one that started on the
  // rows before does not start again). One due longer ago than a late start allows, or before
  // an item that started meanwhile on the rows before, is skipped with its row, as when the
  // play clock was held up.
  const QDateTime last = FDay.LastHandled();
  if (!since.isValid() || !last.isValid() || last < since) return;
  QDateTime from = since;
  QDateTime skipTo; // the new rows due up to this second are skipped
  const QDateTime now = TPlayClock::Second(Clock::now());
  if (const QDateTime bound = now.addSecs(1 - TPlayClock::kMaxCatchUpSeconds); from < bound)
    skipTo = bound.addSecs(-1);
  if (const TScheduleItem *current = FEvents.Current(); current && current->Valid) {
    QDateTime started = InClockZone(from);
    started.setTime(QTime::fromString(current->StartTime, QStringLiteral("hh:mm:ss")));
    if (started.isValid() && started > from && started <= last &&
        (!skipTo.isValid() || started.addSecs(-1) > skipTo))
      skipTo = started.addSecs(-1);
  }
  if (skipTo.isValid()) {
    const QDateTime to = std::min(last, skipTo);
    const QString span = WallText(WallSecond(InClockZone(from))) + QStringLiteral(" – ") +
                         WallText(WallSecond(InClockZone(to)));
    const QList<int> rows = FDay.Unseen(FItems, InClockZone(from), InClockZone(to));
    const int state = FInsertState ? FStateBeforeInsert : FBroadcastState;
    if (FLoadedDate == DateText(InClockZone(from).date()) && (state == 0 || FInsertState))
      for (const int row : rows) {
        const TScheduleItem &item = FItems.at(row);
        EngineLog(QStringLiteral("skip %1 %2 (item %3): due while today's rows were read")
                      .arg(item.StartTime, item.Name)
                      .arg(item.Id));
        Report(TPlayEventKind::Skip, TPlayEventReason::LatePastBound, &item, span);
      }
    from = to.addSecs(1);
  }
  if (from > last) return;
  EngineLog(
      QStringLiteral("handling again from %1 on the new rows").arg(TimeText(InClockZone(from))));
  FDay.Rewind(from);
  FReplayedUpTo = last;
  _TimerTimer();
  FReplayedUpTo = QDateTime();
}

void TBroadcastEngine::PrefetchTomorrow(const QDateTime &now) {
  // In the day's last minute tomorrow's rows are read ahead, so that midnight swaps them in
  // at once.
  if (FDayPending || FLoadedDate != DateText(now.date()) || now.time() < QTime(23, 59)) return;
  const QDate tomorrow = now.date().addDays(1);
  if (FNextDay && FNextDay->Date == tomorrow) return;
  RequestDay(tomorrow, {}, 0, true);
}

// ---------------------------------------------------------------------------------------------
// Item playback
// ---------------------------------------------------------------------------------------------

void TBroadcastEngine::LoadData_PlayList(int row, int itemType, int playMode) {
  FPlayback->SetTracks({});
  FErrorShown.clear();
  const quint64 load = ++FLoadSeq;
  if (row < 0 || row >= FItems.size()) return;
  const QString value = FItems.at(row).Value;
  switch (itemType) {
  case 0:
    FPlayback->SetTracks({{1, QFileInfo(value).fileName(), value}});
    FTrackIndex = 0;
    CurrentPlay(value);
    break;
  case 1: // a song list: read, like a folder, on a worker (it may hold many thousand files)
  case 2: {
    const int id = FItems.at(row).Id;
    if (FListedItem == id && FListedType == itemType && FListedFolder == value) {
      // Listed ahead of its second, its first track drawn and prerolled then.
      FListedItem = -1;
      FPlayback->SetListedTracks(std::move(FListed));
      FListed = {};
      if (Tracks().isEmpty()) LogNoTracks(itemType, value);
      const int first = FPlayback->TakeFirstTrack(id);
      if (first >= 0 && first < Tracks().size()) {
        FTrackIndex = first;
        CurrentPlay(Tracks().at(first).Path);
      } else {
        CurrentPlay(GetPlayPathValue(itemType, playMode));
      }
      break;
    }
    // The folder is listed off the window thread (a network share may be slow); the item
    // goes on when the listing reports back, unless something else started meanwhile. A
    // listing begun ahead of the item's second goes on as its own.
    const bool underWay = FListingPending && FListingAhead == id && FListingType == itemType &&
                          FListingFolder == value;
    FListingAhead = -1;
    FListingLoad = load;
    FListingPending = true;
    if (underWay) {
      EngineLog(QStringLiteral("listing of %1 under way since before its second").arg(value));
      break;
    }
    FListingFolder = value;
    FListingType = itemType;
    FListing.setFuture(ListTracksOnWorker(itemType, value));
    break;
  }
  case 3:
    StartAnnouncement(row);
    break;
  default:
    break;
  }
}

void TBroadcastEngine::LogNoTracks(int itemType, const QString &value) {
  EngineLog(itemType == 1 ? QStringLiteral("song list '%1' is empty or gone").arg(value)
                          : QStringLiteral("folder '%1' has no audio files").arg(value));
}

void TBroadcastEngine::TracksListed(quint64 load) {
  FListingPending = false;
  const QString folder = FListingFolder;
  if (load != FLoadSeq) {
    EngineLog(QStringLiteral("listing of %1 dropped: superseded").arg(folder));
    return;
  }
  FPlayback->SetListedTracks(FListing.future().result());
  if (Tracks().isEmpty()) LogNoTracks(FListingType, folder);
  CurrentPlay(GetPlayPathValue(FItemType, FItemPlayMode));
}

void TBroadcastEngine::ListFolderAhead(const TScheduleItem &item) {
  if (FListedItem == item.Id && FListedType == item.Type && FListedFolder == item.Value) return;
  if (FListingPending && FListingAhead == item.Id && FListingType == item.Type &&
      FListingFolder == item.Value)
    return;
  // The item in progress waits for its own listing: this one is tried at a later tick.
  if (Listing()) return;
  FListingAhead = item.Id;
  FListingFolder = item.Value;
  FListingType = item.Type;
  FListingPending = true;
  const QString folder = item.Value;
  FListing.setFuture(ListTracksOnWorker(item.Type, folder));
  EngineLog(QStringLiteral("listing %1 ahead of item %2").arg(folder).arg(item.Id));
}

void TBroadcastEngine::FolderListedAhead() {
  const int id = FListingAhead;
  FListingAhead = -1;
  FListingPending = false;
  const int row = RowOf(id);
  // Gone from today's list, or its folder changed meanwhile: nothing is kept.
  if (row < 0 || FItems.at(row).Type != FListingType || FItems.at(row).Value != FListingFolder)
    return;
  const TScheduleItem &item = FItems.at(row);
  FListedItem = id;
  FListedType = FListingType;
  FListedFolder = FListingFolder;
  FListed = FListing.future().result();
  const int count = int(FListed.Tracks.size());
  const int first = ChooseTrack(item.Type, item.Mode, 0, count, RandomBetween);
  FPlayback->PrerollItem(id, first >= 0 ? FListed.Tracks.at(first).Path : QString(), first);
  EngineLog(QStringLiteral("preroll for %1 (item %2): %3 of %4 tracks listed")
                .arg(item.Name)
                .arg(id)
                .arg(first + 1)
                .arg(count));
}

QString TBroadcastEngine::GetPlayPathValue(int itemType, int playMode) {
  const int index =
      ChooseTrack(itemType, playMode, FTrackIndex, int(Tracks().size()), RandomBetween);
  if (index < 0) return QString();
  FTrackIndex = index;
  return Tracks().at(index).Path;
}

void TBroadcastEngine::ReportPlayError(const QString &path, const QString &error) {
  EngineLog(QStringLiteral("cannot play %1: %2").arg(path, error));
  const TPlayEventReason why =
      FOutputLost ? TPlayEventReason::OutputLost
      : error == QStringLiteral("文件不存在") || error == QStringLiteral("没有指定文件")
          ? TPlayEventReason::FileMissing
          : TPlayEventReason::FileUnplayable;
  FEvents.FileFailed(why, QDir::toNativeSeparators(path) + QStringLiteral(": ") + error);
  SetRowProblem(
      QDir::toNativeSeparators(path) + QStringLiteral(": ") +
      (why == TPlayEventReason::OutputLost ? PlayEventReasonText(why) : ErrorText::Short(error)));
  // A track of a song list or a folder is reported by itself; a single file's item is
  // reported skipped when it ends without sound.
  if (FItemType == 1 || FItemType == 2)
    Report(TPlayEventKind::Error, why, FEvents.Current(), error, path);
  // A missing file shows on its row and its track, a lost output on the status line; only a
  // file that is there and cannot be played is put before the operator.
  if (why != TPlayEventReason::FileUnplayable) return;
  if (FErrorShown.contains(path)) return;
  FErrorShown.insert(path);
  emit PlayError(QDir::toNativeSeparators(path), error);
}

void TBroadcastEngine::OpenAndPlay(const QString &path) {
  // The player checks and prerolls the file off this thread (at once when it was prerolled
  // ahead) and reports back: OnTrackSounding or OnOpenFailed.
  IMediaPlayer *player = FMainPlayer;
  player->FileName = path;
  player->PlayWhenReady();
}

void TBroadcastEngine::PrerollAfterSound() {
  if (_PrerollTimer->isActive()) _PrerollTimer->start(kPrerollAfterSoundMs);
}

void TBroadcastEngine::OnTrackSounding() {
  PrerollAfterSound();
  OutputBack();
  FFailedInRow = 0;
  if (FItemType != 1 && FItemType != 2) SetRowProblem({});
  const QString path = FMainPlayer->FileName;
  if (FItemType == 3) {
    ReportStart(FAnnouncement->Text().left(200)); // the chime of an announcement
    return;
  }
  FPlayback->SetPosition(0, FMainPlayer->Length());
  ReportStart(path);
  PreloadNextTrack();
}

void TBroadcastEngine::OnOpenFailed(IMediaPlayer::TErrorKind kind, const QString &message) {
  PrerollAfterSound();
  if (FItemType == 3) return; // the chime: the speech follows without it
  if (kind == IMediaPlayer::ekOutputBroken) OutputFailed(message);
  if (!FTrackOpened) return;
  FTrackOpened = false;
  const QString path = FMainPlayer->FileName;
  FPlayback->SetTrackState(FTrackIndex, TTrackState::Missing);
  ReportPlayError(path, message);
  // A track of a song list or a folder that cannot be played is passed over at once, unless
  // every track of the list failed in a row (then the track timer's pace holds).
  ++FFailedInRow;
  if ((FItemType == 1 || FItemType == 2) && FFailedInRow < Tracks().size() &&
      !FPlayback->EndHandled() && !FPausedForInsert && !FTrackTimerHeld)
    TrackEnded(false);
}

void TBroadcastEngine::OutputFailed(const QString &message) {
  if (FOutputLost) return;
  FOutputLost = true;
  EngineLog(QStringLiteral("sound output lost: ") + message);
  Report(TPlayEventKind::Error, TPlayEventReason::OutputLost, FEvents.Current(), message);
  SetRowProblem(PlayEventReasonText(TPlayEventReason::OutputLost) + QStringLiteral(": ") +
                ErrorText::Short(message));
  // The item it cut ends for it (or is skipped, when it had not sounded yet).
  if (FEvents.Open())
    ReportEnd(TPlayEventReason::OutputLost);
  else if (FEvents.Current())
    FEvents.FileFailed(TPlayEventReason::OutputLost, message);
  emit StatusChanged();
}

void TBroadcastEngine::OutputBack() {
  if (!FOutputLost) return;
  FOutputLost = false;
  EngineLog(QStringLiteral("sound output back"));
  Report(TPlayEventKind::Recover, TPlayEventReason::OutputBack, FEvents.Current());
  emit StatusChanged();
}

void TBroadcastEngine::PreloadNextTrack() {
  int next = -1;
  // The spare holds the first sound of the item due within kPrerollSeconds: it stays there for
  // that item's second (the track that would follow is opened when it is needed, if at all).
  const int due = FDay.DueAhead(FItems, TPlayClock::Second(Clock::now()), kPrerollSeconds);
  const bool itemAhead = due >= 0 && FItems.at(due).Id == FPlayback->PrerolledItem();
  if ((FItemType == 1 || FItemType == 2) && !itemAhead) {
    int index = FTrackIndex;
    const int count = int(Tracks().size());
    if (TrackEndAction(FItemType, FItemPlayMode, index, count) == TTrackEnd::NextTrack)
      next = ChooseTrack(FItemType, FItemPlayMode, index, count, RandomBetween);
  }
  FPlayback->PrerollNext(next);
}

void TBroadcastEngine::PrerollAhead(const QDateTime &now) {
  const int state = FInsertState ? FStateBeforeInsert : FBroadcastState;
  if (state != 0) return;
  QString t;
  const int row = FDay.DueAhead(FItems, now, kPrerollSeconds, &t);
  if (row < 0) return;
  const TScheduleItem &item = FItems.at(row);
  if (FPlayback->PrerolledItem() == item.Id) return;
  switch (item.Type) {
  case 0:
    FPlayback->PrerollItem(item.Id, item.Value);
    break;
  case 1:
  case 2:
    // A song list is read, a folder listed, off this thread first; the first track is
    // prerolled once the listing is in.
    ListFolderAhead(item);
    return;
  case 3:
    LoadVoice(item.Id);
    ReadAnnouncementAhead(item);
    FPlayback->PrerollItem(item.Id,
                           FVoice.HintSound ? SharePath + QStringLiteral("sound.wav") : QString());
    if (FVoice.BackgroundOn && !FVoice.Background.isEmpty()) FBGPlayer->Preload(FVoice.Background);
    break;
  default:
    FPlayback->PrerollItem(item.Id, QString());
    break;
  }
  EngineLog(QStringLiteral("preroll for %1 (item %2) due %3").arg(item.Name).arg(item.Id).arg(t));
}

void TBroadcastEngine::PlaybackReset() {
  SetNowPlaying({});
  _TrackTimer->stop();
  FStopEnabled = false;
  FProgressEnabled = false;
  emit ControlsChanged();
  FPlayback->SetPosition(0, Length());
  FPlayback->EndTurn();
}

void TBroadcastEngine::CurrentPlay(const QString &path) {
  // Whether the file is there is found by the player, off this thread.
  const bool exists = !path.isEmpty();
  if (exists) FPlayback->SetTrackState(FTrackIndex, TTrackState::Current);
  const TScheduleItem *item =
      FItemIndex >= 0 && FItemIndex < FItems.size() ? &FItems.at(FItemIndex) : nullptr;
  SetNowPlaying({true, FItemType, FItemPlayMode, item ? item->PlayCount : QString(),
                 QFileInfo(path).fileName()});
  FPlayback->BeginTurn();
  if (!exists) FMainPlayer->StopAndClose();
  EngineLog(
      QStringLiteral("track %1%2").arg(path, exists ? QString() : QStringLiteral(" (missing)")));
  emit TrackStarted(path);
  FTrackOpened = exists;
  if (exists) OpenAndPlay(path);
  FStopEnabled = true;
  FProgressEnabled = true;
  emit ControlsChanged();
  _TrackTimer->start();
}

void TBroadcastEngine::TrackEnded(bool ended) {
  FPlayback->MarkEndHandled();
  const int current = FTrackIndex;
  if (current >= 0 && current < Tracks().size()) {
    if (ended) FPlayback->SetTrackState(current, TTrackState::Waiting);
    if (!FTrackOpened) FPlayback->SetTrackState(current, TTrackState::Missing);
  }
  int index = FTrackIndex;
  const TTrackEnd action = TrackEndAction(FItemType, FItemPlayMode, index, int(Tracks().size()));
  FTrackIndex = index;
  switch (action) {
  case TTrackEnd::NextTrack:
    if (const int next = FPlayback->PrerolledNext(); next >= 0) {
      // The track drawn and prerolled when this one began.
      FTrackIndex = next;
      CurrentPlay(Tracks().at(next).Path);
    } else {
      CurrentPlay(GetPlayPathValue(FItemType, FItemPlayMode));
    }
    break;
  case TTrackEnd::EndItem:
    EngineLog(QStringLiteral("item ran out of tracks"));
    PlaybackReset();
    FMainPlayer->StopAndClose();
    EndItem(TPlayEventReason::RanOut);
    break;
  case TTrackEnd::Replay:
    FPlayback->BeginTurn();
    if (!FTrackOpened || !FMainPlayer->IsOpen()) {
      FMainPlayer->StopAndClose();
      break;
    }
    // The file is still open at its end: playing it again starts it from the beginning.
    EngineLog(QStringLiteral("track %1").arg(FMainPlayer->FileName));
    emit TrackStarted(FMainPlayer->FileName);
    FPlayback->SetTrackState(FTrackIndex, TTrackState::Current);
    FPlayback->SetPosition(0, Length());
    FMainPlayer->Play();
    break;
  case TTrackEnd::Nothing:
    break;
  }
}

void TBroadcastEngine::OnEndOfStream() {
  if (Listing()) return;
  if (FItemType == 3 || !FTrackOpened || !_TrackTimer->isActive()) return;
  if (FPlayback->EndHandled()) return;
  FPlayback->SetEndOfStream();
  FPlayback->SetPosition(Length(), Length());
  TrackEnded(true);
}

void TBroadcastEngine::OnPlayerError(const QString &message) {
  if (FItemType == 3 || !FTrackOpened) return;
  // The track cannot go on: the next tick moves on by the play mode, as for a missing file.
  FTrackOpened = false;
  ReportPlayError(FMainPlayer->FileName, message);
}

void TBroadcastEngine::_TrackTimerTimer() {
  // Progress: follows the player without seeking it.
  if (FMainPlayer->IsOpen()) {
    const qint64 length = FMainPlayer->Length();
    qint64 position = Position();
    if (!FPlayback->EndOfStream()) position = FMainPlayer->Position();
    FPlayback->SetPosition(position, length > 0 ? length : Length());
  }
  if (FMainPlayer->IsOpen() && FMainPlayer->Mode() == IMediaPlayer::mpPlaying && !FStopEnabled) {
    FStopEnabled = true;
    emit ControlsChanged();
  }
  if (Listing() || FPlayback->EndHandled()) return;
  const bool ended = FPlayback->EndOfStream() || (Length() > 0 && Position() >= Length());
  if (!ended && FTrackOpened) return;
  TrackEnded(ended);
}

void TBroadcastEngine::PlayTrack(int index) {
  if (index < 0 || index >= Tracks().size()) return;
  FPlayback->SetTrackIdle(FTrackIndex);
  FTrackIndex = index;
  CurrentPlay(Tracks().at(index).Path);
}

void TBroadcastEngine::StopCurrent() {
  // The operator's stop button: the scheduled item's record ends (an announcement's when its
  // speech has let go); the item itself stays in progress, silent, until its end time.
  if (FTrialRow < 0 && FEvents.Current()) {
    if (FVoicePanel && FContentShown)
      FStopPressed = true;
    else
      ReportEnd(TPlayEventReason::StopButton);
  }
  SilenceCurrent();
}

void TBroadcastEngine::SilenceCurrent() {
  ++FLoadSeq; // a folder listing in progress is dropped
  if (FVoicePanel) {
    VoiceStop(!FContentShown);
    return;
  }
  FMainPlayer->StopAndClose();
  PlaybackReset();
  const int current = FTrackIndex;
  if (current >= 0 && current < Tracks().size())
    FPlayback->SetTrackState(current, FTrackOpened ? TTrackState::Waiting : TTrackState::Missing);
}

void TBroadcastEngine::Seek(qint64 positionMs) {
  const IMediaPlayer::TMPModes mode = FMainPlayer->Mode();
  if (!FMainPlayer->IsOpen() || (mode != IMediaPlayer::mpPlaying && mode != IMediaPlayer::mpPaused))
    return;
  FMainPlayer->Seek(positionMs);
  FMainPlayer->Play();
  FPlayback->NotePosition(positionMs);
}

// ---------------------------------------------------------------------------------------------
// Manual play: trial and insert
// ---------------------------------------------------------------------------------------------

bool TBroadcastEngine::Trial(int row) {
  if (FTrialRow >= 0 || row < 0 || row >= FItems.size() || !FItems.at(row).Valid) return false;
  const TScheduleItem item = FItems.at(row);
  // The scheduled item in progress is cut short by the trial.
  ReportEnd(TPlayEventReason::CutByTrial);
  // An announcement in progress falls silent: the trial is heard alone.
  if (FVoiceActive) VoiceStop(true);
  FTrialRow = row;
  FBroadcastState = 2;
  emit StatusChanged();
  emit TrialChanged(true);
  EngineLog(QStringLiteral("trial %1 [%2]").arg(item.Id).arg(item.Name));
  BeginItem(row, TRowState::Trial, TPlayCaption::Trial);
  return true;
}

void TBroadcastEngine::StopTrial() {
  if (FTrialRow < 0) return;
  const int row = FTrialRow;
  FTrialRow = -1;
  SetImageIndex();
  FBroadcastState = FInsertState ? FInsertState : (FAutoStopped ? 1 : 0);
  emit StatusChanged();
  emit TrialChanged(false);
  SetPlayCaption({TPlayCaption::List, {}, {}});
  FPlayback->SetTracks({});
  ShowAnnouncement(false);
  SilenceCurrent();
  FVoicePanel = false;
  emit ControlsChanged();
  if (row < FItems.size()) EngineLog(QStringLiteral("trial %1 ended").arg(FItems.at(row).Id));
  NextPlay();
}

int TBroadcastEngine::HeldBackItem() const {
  const int row = FDay.HeldRow();
  return row >= 0 && row < FItems.size() ? FItems.at(row).Id : -1;
}

void TBroadcastEngine::PauseForInsert(TInsertKind kind) {
  if (FInsertState) return; // one insert at a time
  FStateBeforeInsert = FBroadcastState;
  FInsertState = kind == TInsertKind::Music ? 3 : 4;
  FDay.DropHeld();
  FBroadcastState = FInsertState;
  emit StatusChanged();
  FPausedForInsert = FMainPlayer->IsOpen() && FMainPlayer->Mode() == IMediaPlayer::mpPlaying;
  if (FPausedForInsert) FMainPlayer->Pause();
  // The track in progress waits: no track moves on (a missing file's tick, say) under the insert.
  FTrackTimerHeld = _TrackTimer->isActive();
  _TrackTimer->stop();
  EngineLog(QStringLiteral("insert %1%2")
                .arg(kind == TInsertKind::Music ? QStringLiteral("music") : QStringLiteral("voice"))
                .arg(FPausedForInsert ? QStringLiteral(": paused %1 at %2 ms")
                                            .arg(FMainPlayer->FileName)
                                            .arg(FMainPlayer->Position())
                                      : QString()));
}

void TBroadcastEngine::ResumeAfterInsert() {
  if (!FInsertState) return;
  const QString insert =
      FInsertState == 3 ? QStringLiteral("插播音乐") : QStringLiteral("插播语音");
  FInsertState = 0;
  FBroadcastState = FTrialRow >= 0 ? 2 : FStateBeforeInsert == -1 ? -1 : FAutoStopped ? 1 : 0;
  emit StatusChanged();
  const bool paused = FPausedForInsert;
  FPausedForInsert = false;
  const bool timerHeld = FTrackTimerHeld;
  FTrackTimerHeld = false;
  EngineLog(QStringLiteral("insert ended"));
  const TRelease held = FDay.Release(FItems, TimeText(Now()));
  if (held.Outcome != TRelease::None) {
    const TScheduleItem item = FItems.at(held.Row);
    const QString &start = held.DueTime;
    if (held.Outcome == TRelease::Expired) {
      EngineLog(QStringLiteral("skip %1 %2 [%3]: its end time %4 passed during the insert")
                    .arg(start)
                    .arg(item.Id)
                    .arg(item.Name, item.EndTime));
      emit ItemSkipped(item.Id, QStringLiteral("end time passed during the insert"));
      Report(TPlayEventKind::Skip, TPlayEventReason::Inserting, &item,
             QStringLiteral("插播期间已过结束时间 %1").arg(item.EndTime));
    } else if (FBroadcastState == 0) {
      EngineLog(QStringLiteral("start %1 [%2] held back by the insert since %3")
                    .arg(item.Id)
                    .arg(item.Name, start));
      StartRow(held.Row, start, insert);
      return;
    }
  }
  if (paused && FMainPlayer->IsOpen() && FMainPlayer->Mode() == IMediaPlayer::mpPaused) {
    FMainPlayer->Resume();
    EngineLog(QStringLiteral("resumed %1").arg(FMainPlayer->FileName));
  }
  if (timerHeld && FProgressEnabled) _TrackTimer->start();
}

// ---------------------------------------------------------------------------------------------
// Volume
// ---------------------------------------------------------------------------------------------

void TBroadcastEngine::ProcessSoundVolume(const QString &volumeText) {
  QString digits = volumeText;
  digits.remove(QLatin1Char('%'));
  bool ok = false;
  const int n = digits.trimmed().toInt(&ok);
  if (!ok)
    throw std::invalid_argument(
        QStringLiteral("'%1' is not a valid integer value").arg(digits).toStdString());
  // The program's own output level, on both channels of every player.
  TOutputLevel::Instance().SetLevel(n);
  FVolume = n;
  emit VolumeChanged(n);
  // An item that sets its volume ends a mute: the mute button shows that it sounds.
  if (FMuted && n > 0) {
    FMuted = false;
    emit MutedChanged(false);
  }
}

void TBroadcastEngine::ToggleMute() {
  if (!FMuted) {
    FMuted = true;
    FVolumeBeforeMute = FVolume;
    emit MutedChanged(true);
    ProcessSoundVolume(QStringLiteral("0"));
  } else {
    FMuted = false;
    emit MutedChanged(false);
    ProcessSoundVolume(QString::number(FVolumeBeforeMute));
  }
}

// ---------------------------------------------------------------------------------------------
// Announcements
// ---------------------------------------------------------------------------------------------

bool TBroadcastEngine::InitVoice() {
  FVoiceNames.clear();
  SetVoiceAvailable(true);
  QString error;
  if (!AnnouncementVoice().Init(&error)) {
    SetVoiceAvailable(false);
    emit VoiceUnavailable(error);
    return false;
  }
  for (const TVoiceToken &v : AnnouncementVoice().GetVoices())
    FVoiceNames << v.Description;
  return true;
}

void TBroadcastEngine::LoadVoice(int itemId) {
  const TItemVoice v = Schedule().Voice(itemId);
  const bool none = !v.Exists;
  if (!none) {
    int voice = v.Voice;
    if (FVoiceNames.isEmpty())
      voice = -1;
    else if (voice > FVoiceNames.size() - 1)
      voice = 0;
    FVoice.Voice = voice < 0 ? -1 : voice;
  }
  FVoice.Volume = none ? 0 : std::clamp(v.VoiceVolume, 0, 100);
  FVoice.Speed = none ? 0 : std::clamp(v.VoiceSpeed, -10, 10);
  FVoice.PlayCount = none ? 0 : std::clamp(v.PlayCount, 0, 999);
  FVoice.Background = none ? QString() : v.BGSound;
  FVoice.HintSound = !none && v.IsHintSound;
  FVoice.BackgroundOn = !none && v.IsBGSound;
  emit AnnouncementChanged();
}

void TBroadcastEngine::ReadAnnouncementAhead(const TScheduleItem &item) {
  TAnnouncementAhead ahead;
  ahead.ItemId = item.Id;
  ahead.Path = item.Value;
  ahead.Voice = FVoice;
  const QFileInfo info(item.Value);
  if (info.isFile()) {
    ahead.Size = info.size();
    ahead.Modified = info.lastModified();
    TTextFile file;
    ahead.Read = ReadTextFile(item.Value, file, &ahead.ReadError);
    ahead.Text = file.Text;
  }
  FAnnouncementAhead = ahead;
}

void TBroadcastEngine::StartAnnouncement(int row) {
  ShowAnnouncement(true);
  const TScheduleItem &item = FItems.at(row);
  QString text;
  TTextFile file;
  QString readError;
  const QFileInfo info(item.Value);
  // Read when it was prerolled, and the file unchanged since: nothing is read again now.
  const TAnnouncementAhead &a = FAnnouncementAhead;
  const bool ahead = a.ItemId == item.Id && a.Path == item.Value && info.isFile() &&
                     info.size() == a.Size && info.lastModified() == a.Modified;
  if (info.isFile()) {
    if (ahead ? a.Read : ReadTextFile(item.Value, file, &readError))
      text = ahead ? a.Text : file.Text;
    else // not text (or unreadable): said, never spoken
      ReportPlayError(item.Value, ahead ? a.ReadError : readError);
  }
  if (ahead) {
    FVoice = a.Voice;
    emit AnnouncementChanged();
  } else {
    LoadVoice(item.Id);
  }
  FAnnouncementAhead = {};
  text = text.trimmed();
  ShowAnnouncement(true, text);
  FVoiceActive = true;
  if (text.isEmpty()) {
    EngineLog(QStringLiteral("announcement text missing or empty: ") + item.Value);
    return;
  }
  TAnnouncementSettings settings;
  settings.Voice = std::max(0, FVoice.Voice);
  settings.Volume = FVoice.Volume;
  settings.Speed = FVoice.Speed;
  settings.Repetitions = FVoice.PlayCount;
  settings.Chime = FVoice.HintSound;
  // Prerolled ahead of the item; a missing file is found by the player and stays silent.
  if (FVoice.BackgroundOn) settings.Background = FVoice.Background;
  settings.HeadStartMs = 1000;
  settings.VoiceAvailable = VoiceAvailable();
  FStopEnabled = true;
  emit ControlsChanged();
  FAnnouncement->Start(text, settings);
}

void TBroadcastEngine::AnnouncementRepetition(int number, int count, const QString &spoken) {
  EngineLog(QStringLiteral("speak %1/%2: %3").arg(number).arg(count).arg(spoken.left(80)));
  ReportStart(FAnnouncement->Text().left(200));
  if (FEvents.Open())
    Report(TPlayEventKind::Repeat, TPlayEventReason::None, FEvents.Current(),
           QStringLiteral("第 %1/%2 次").arg(number).arg(count));
}

int TBroadcastEngine::RepeatCount() const { return FAnnouncement->Done(); }

quint64 TBroadcastEngine::VoiceSeq() const { return FAnnouncement->Seq(); }

bool TBroadcastEngine::WaitingForFloor() const { return FAnnouncement->WaitingForFloor(); }

void TBroadcastEngine::SpeechDone(quint64 seq) {
  // A report from a repetition that is no longer the current one (its item ended, another
  // item started, or a newer repetition runs) changes nothing.
  FAnnouncement->SpeechDone(seq);
}

void TBroadcastEngine::VoiceStop(bool itemEnding) {
  const bool ending = itemEnding || !FVoiceActive;
  // Only the announcement's own speech is cut off: a waiting one has none, and the instant
  // broadcast window's speech goes on.
  bool reportFollows = false;
  if (ending)
    FAnnouncement->Cancel();
  else
    reportFollows = FAnnouncement->Stop();
  FStopEnabled = false;
  emit ControlsChanged();
  if (ending) {
    FVoiceActive = false;
    return;
  }
  // The stop button: the purged speech reports back and its report ends the item. With no
  // speech under way (during the chime, or when it could not start) end the item now.
  if (!reportFollows) StopPlay();
}
