#pragma once
// The broadcast engine: today's play sheet, the play clock, the players and the
// announcements. It takes commands (start, stop, reload after editing, volume, the pause of
// an insert) and reports what happens by signals; it knows no window. The main window is its
// view and remote control: it renders the schedule, the tracks, the captions and the status
// from the engine's state and signals, and never decides what plays. The engine reports states
// and data, never words: the faces of the program word them (engine/pStateText.h).
// It is composed of the day model (TDayModel: what is due, catch-up, steps of the clock, the
// held item), playback (TPlayback: the players, the tracks, pre-roll) and the as-run record
// (TEventReporter); what remains here is the item in progress and its play mode, the
// announcements and the volume.
#include "common/pPlayEvent.h"
#include "data/pSchedule.h"
#include "engine/pDayLoad.h"
#include "engine/pDayModel.h"
#include "engine/pEngine.h"
#include "engine/pEventReport.h"
#include "engine/pPlayback.h"
#include "platform/pMediaPlayer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>

class TAnnouncementPlayer;
class TOutputWatch;
struct TVoiceToken;

// One row of today's schedule is a TScheduleItem (data/pSchedule.h): the item as stored.

// What a schedule row shows of its state (the view words it, see engine/pStateText.h).
enum class TRowState {
  Waiting, // "待播中", a document page
  Playing, // "播放中", a play triangle (started by the clock)
  Trial,   // "试播中", a play triangle (tried out by the operator)
  Missing, // "待播中", a warning: its file is missing
  Invalid  // "时间有误", a warning: a time of the row is malformed, the row never plays
};

// What the status line shows.
enum class TBroadcastStatus {
  None,            // nothing to say (the line keeps its text)
  NoPlayToday,     // no play sheet today (state -1)
  Automatic,       // automatic play (state 0)
  Stopped,         // automatic play stopped by the operator (state 1)
  Trial,           // a trial (state 2)
  InsertMusic,     // an inserted music (state 3)
  InsertVoice,     // an inserted announcement (state 4)
  WaitingForFloor, // an announcement waits for the instant broadcast window
  OutputLost,      // the sound output failed
};

// What the caption above the track list says.
struct TPlayCaption {
  enum TKind {
    List,        // the list, nothing in progress
    ListStopped, // the list, automatic play stopped
    Playing,     // the content of the item Name in progress
    Trial,       // the content of the item Name on trial
    Next,        // the item Name comes next, at Time
    DayDone,     // nothing more today
  } Kind = ListStopped;
  QString Name;
  QString Time;
  bool operator==(const TPlayCaption &) const = default;
};

// The track in progress as the line under the lists shows it: the item's type and mode and
// the file's name (nothing shown when Shown is false).
struct TNowPlaying {
  bool Shown = false;
  int Type = 0;
  int Mode = 0;
  QString PlayCount;
  QString FileName;
  bool operator==(const TNowPlaying &) const = default;
};

// What the operator inserts by hand over the schedule.
enum class TInsertKind {
  Music, // the media player window: state 3, "插播音乐中"
  Voice  // the instant broadcast window: state 4, "插播语音中"
};

// The voice settings of the announcement in progress (_ListVoice).
struct TVoiceSettings {
  int Voice = 0;     // index in the voice catalogue (-1: none)
  int Volume = 0;    // 0..100
  int Speed = 0;     // -10..10
  int PlayCount = 0; // repetitions
  QString Background;
  bool HintSound = false;
  bool BackgroundOn = false;
};

class TBroadcastEngine : public QObject {
  Q_OBJECT
public:
  explicit TBroadcastEngine(QObject *parent = nullptr);
  ~TBroadcastEngine() override;

  // ---- commands ----
  // The first start: switches the play clock on and has today read off this thread; the rows
  // come in a moment later (DayLoading until then), with what comes next.
  void Start();
  // Loads today's play sheet (by the plan) into the schedule now, on this thread.
  void LoadData();
  // Reads the rows of a play sheet into the schedule (0: none).
  void RefreshData(int groupId);
  // Every row that is not waiting shows waiting again (or missing, when its file went).
  void SetImageIndex();
  // Starts the item whose start time is t ("hh:nn:ss"), if there is one and it has not
  // started today.
  void StartPlay(const QString &t);
  // Ends the item in progress.
  void StopPlay();
  // Works out what comes next (the play caption).
  void NextPlay();
  // Automatic play off (the item in progress stops) or back on.
  void ToggleAutoPlay();
  bool AutoPlayStopped() const { return FAutoStopped; }
  // The stop button: silences the track (the item stays in progress until its end time), or
  // ends the announcement in progress.
  void StopCurrent();
  // Plays the given track of the item in progress (a double click in the track list).
  void PlayTrack(int index);
  // Moves in the current track (the progress bar dragged).
  void Seek(qint64 positionMs);
  // The output volume from a text such as "80%" or "80"; throws std::invalid_argument for a
  // text that is not a number.
  void ProcessSoundVolume(const QString &volumeText);
  void SetVolume(int percent) { ProcessSoundVolume(QString::number(percent)); }
  // The mute button: silence, or back to the volume before.
  void ToggleMute();
  // After the editors: the schedule is read again off this thread and swapped in when it comes
  // (the newest read wins); the item in progress is found by its id. Until then the rows
  // before the edit keep playing.
  void RefreshAfterPlaySheets();
  void RefreshAfterPlan();
  // The day's rows are being read (at start, after an edit, on a new day).
  bool DayLoading() const { return FDayPending || FDayAwaited.isValid(); }
  // ---- manual play ----
  // Tries out the item in row (its own play mode, no end time): state 2 "试播中", the commands
  // that would change the schedule are disabled (TrialRunning). False for a row that is not
  // there or whose times are malformed; nothing changes then.
  bool Trial(int row);
  // Ends the trial: the row shows waiting, the state returns to the automatic switch's.
  void StopTrial();
  bool TrialRunning() const { return FTrialRow >= 0; }
  int TrialRow() const { return FTrialRow; }
  // Around an inserted music or announcement (the window of the insert is open between the
  // two): the track in progress pauses and resumes at the same place after; the state reads
  // "插播音乐中" / "插播语音中" meanwhile. The play clock holds back an item that falls due
  // during the insert and starts it when the insert ends, unless its end time has passed by
  // then; the paused track then does not resume (the later start cuts it short, as ever).
  void PauseForInsert(TInsertKind kind);
  void ResumeAfterInsert();
  bool Inserting() const { return FInsertState != 0; }
  // The item held back by the insert (its id; -1: none).
  int HeldBackItem() const;

  // The wall clock was set (a network time sync, the operator, a change of time zone): it is
  // read again now, and a step is handled as the play clock handles any step.
  void ClockChanged();

  // The program ends: the item in progress is recorded ended (or skipped) for it, once.
  void ProgramEnding();

  // ---- the play clock (each runs on its timer; tests call them on a test clock) ----
  void _TimerTimer();
  void _StopTimerTimer();
  void _TrackTimerTimer();

  // ---- announcements ----
  // Loads the speech engine and its voice catalogue; false when it cannot be used (the
  // VoiceUnavailable signal says why).
  bool InitVoice();
  QStringList VoiceNames() const { return FVoiceNames; }
  void LoadVoice(int itemId);
  // The speech-done report of repetition seq (a stale one changes nothing).
  void SpeechDone(quint64 seq);
  // A repetition waits for the instant broadcast window to end (StatusText says so).
  bool WaitingForFloor() const;

  // ---- state, for the view ----
  int SheetId() const { return FSheetId; }
  QString SheetName() const { return FSheetName; }
  // Today's sheet comes from a special day.
  bool SheetSpecial() const { return FSheetSpecial; }
  const QList<TScheduleItem> &Items() const { return FItems; }
  TRowState RowState(int row) const;
  // Why the row's item last failed (Chinese; empty: it did not), for its icon and tooltip.
  QString RowProblem(int row) const;
  int RowOf(int itemId) const;
  // -1 no play sheet today, 0 automatic, 1 automatic play stopped by the user, 2 trial.
  int BroadcastState() const;
  // The date today's sheet was loaded for ("yyyy-MM-dd").
  QString LoadedDate() const { return FLoadedDate; }
  // The end second of the item in progress ("hh:mm:ss"; empty: none).
  QString StopTime() const { return FStopTime; }
  // The row of the item in progress (or last started).
  int ItemIndex() const { return FItemIndex; }
  TBroadcastStatus Status() const;
  TPlayCaption PlayCaption() const { return FPlayCaption; }
  bool DayDone() const { return FDayDone; }
  const QList<TTrack> &Tracks() const { return FPlayback->Tracks(); }
  TTrackState TrackState(int index) const { return FPlayback->TrackState(index); }
  int CurrentTrack() const;
  TNowPlaying NowPlaying() const { return FNowPlaying; }
  bool StopEnabled() const { return FStopEnabled; }
  bool IsAnnouncement() const { return FVoicePanel; }
  bool ProgressEnabled() const { return FProgressEnabled; }
  qint64 Position() const { return FPlayback->Position(); }
  qint64 Length() const { return FPlayback->Length(); }
  bool AnnouncementShown() const { return FContentShown; }
  QString AnnouncementText() const { return FContentText; }
  const TVoiceSettings &Voice() const { return FVoice; }
  int Volume() const { return FVolume; }
  bool Muted() const { return FMuted; }
  int VolumeBeforeMute() const { return FVolumeBeforeMute; }
  int ItemInProgress() const { return FItemId; }
  int RepeatCount() const;
  quint64 VoiceSeq() const;
  IMediaPlayer *MediaPlayer() const { return FMainPlayer; }
  IMediaPlayer *MediaPlayerBG() const { return FBGPlayer; }
  QTimer *Timer() const { return _Timer; }
  QTimer *StopTimer() const { return _StopTimer; }
  QTimer *TrackTimer() const { return _TrackTimer; }
  // A folder listing (or a song list's read) for the item in progress is being made off the
  // window thread, or its result has not been taken yet.
  bool Listing() const { return FListingPending && FListingAhead < 0 && FListingLoad == FLoadSeq; }
  // A folder or song list item due shortly is being listed off the window thread, so that its
  // first track is prerolled before its second.
  bool ListingAhead() const { return FListingPending && FListingAhead >= 0; }
  // The track in progress is being opened or checked off the window thread.
  bool Opening() const { return Listing() || FMainPlayer->Opening(); }
  // The sound output failed and has not come back yet.
  bool OutputLost() const { return FOutputLost; }
  // How many seconds ahead of its start an item's first sound is prerolled.
  static constexpr int kPrerollSeconds = 3;

signals:
  // The schedule was read anew (rows replaced).
  void ScheduleChanged();
  void RowStateChanged(int row);
  void StatusChanged();
  void PlayCaptionChanged(const TPlayCaption &caption);
  // The track list was replaced.
  void TracksChanged();
  void TrackStateChanged(int index);
  void NowPlayingChanged(const TNowPlaying &nowPlaying);
  // The stop button, the progress bar and the announcement panel.
  void ControlsChanged();
  void PositionChanged(qint64 positionMs, qint64 lengthMs);
  void VolumeChanged(int percent);
  void MutedChanged(bool muted);
  // The announcement text and voice settings shown beside the schedule.
  void AnnouncementChanged();
  // A file cannot be played (once per file and item): the file and the player's reason. The
  // faces word it (StateText::PlayErrorMessage).
  void PlayError(const QString &path, const QString &error);
  // The speech engine cannot be used; error is the engine's own reason.
  void VoiceUnavailable(const QString &error);
  // The speech engine refused an announcement; error is its reason.
  void VoiceError(const QString &error);
  // What happens, for the as-run record.
  void ItemSkipped(int itemId, const QString &reason);
  void TrackStarted(const QString &path);
  // The as-run record: every start (after the sound began), end, skip, repetition of an
  // announcement, output failure and recovery, and step of the clock.
  void PlayEvent(const TPlayEvent &event);
  // The trial switch: a trial began (true) or ended (false).
  void TrialChanged(bool running);
  // The day's last item ended at its end time (the shutdown after the day follows it).
  void DayEnded();
  // The play clock handled its seconds up to now (each tick; the shutdown schedule follows it).
  void Ticked(const QDateTime &now);

private:
  // Today's rows, read off this thread (engine/pDayLoad.h). What a read is for:
  enum TDayReason {
    drSheets = 1, // play sheets or items were edited: the item in progress is found again
    drNewDay = 2, // a new day (or the start): the state follows the new day's sheet
  };
  // Reads date's rows on the day's worker; since is the first second the new rows answer
  // for (the seconds from it that were handled on the rows before are handled again on the
  // new ones). A newer request supersedes one in flight; a prefetch reads tomorrow's ahead.
  void RequestDay(const QDate &date, const QDateTime &since, int reasons, bool prefetch = false);
  void RequestRefresh(int reason);
  void DayReadDone();
  // Swaps the read rows in, then what the reasons ask for, then the seconds since.
  void ApplyRead(const TDayRead &read, int reasons, const QDateTime &since);
  void ApplyDay(const TDayRead &read);
  void SetRows(int sheetId, const QList<TScheduleItem> &items, const QList<bool> &fileMissing);
  void CatchUpAfterSwap(const QDateTime &since);
  void PrefetchTomorrow(const QDateTime &now);
  // The play clock.
  void HandleTickSecond(const QDateTime &second);
  void HandleStopSecond(const QDateTime &second);
  void CatchUpStopCheck(const QDateTime &upTo = QDateTime());
  void SwitchStopCheckOn(const QDateTime &second);
  void SwitchStopCheckOff();
  QDateTime Now() const;
  // A step of the wall clock since the last tick: forward beyond the catch-up bound (the
  // items due in the skipped span are reported skipped) or back (reported once).
  void CheckClockStep(const QDateTime &now);
  // The caption that names the next item names it again (after a step of the clock).
  void RenameNext();
  // The as-run record.
  void Report(TPlayEventKind kind, TPlayEventReason reason, const TScheduleItem *item,
              const QString &detail = {}, const QString &what = {});
  void ReportStart(const QString &what);
  void ReportEnd(TPlayEventReason reason);
  // Item playback.
  void LoadData_PlayList(int row, int itemType, int playMode);
  void TracksListed(quint64 load);
  QString GetPlayPathValue(int itemType, int playMode);
  void CurrentPlay(const QString &path);
  void OpenAndPlay(const QString &path);
  void OnTrackSounding();
  void OnOpenFailed(IMediaPlayer::TErrorKind kind, const QString &message);
  void OutputFailed(const QString &message);
  // The sound output is back (the sound server's event, or a track that began to sound).
  void OutputBack();
  // The spare pipeline takes the track that follows the one just begun, or the first sound
  // of the item due within kPrerollSeconds.
  void PreloadNextTrack();
  void PrerollAhead(const QDateTime &now);
  static void LogNoTracks(int itemType, const QString &value);
  // A sound of this second is on (or failed): the preroll held back for it follows shortly.
  void PrerollAfterSound();
  void TrackEnded(bool ended);
  // Lists the folder (or reads the song list) of an item due shortly; FolderListedAhead
  // prerolls its first track.
  void ListFolderAhead(const TScheduleItem &item);
  void FolderListedAhead();
  void OnEndOfStream();
  void OnPlayerError(const QString &message);
  void ReportPlayError(const QString &path, const QString &error);
  void PlaybackReset();
  // Silences the track or the announcement in progress (the stop button without its record).
  void SilenceCurrent();
  void SetRowState(int row, TRowState state);
  // The failure of the item in progress shown on its row (empty clears it).
  void SetRowProblem(const QString &text);
  // Starts the item in row at its start time t: the second half of StartPlay, also used for
  // an item held back by an insert.
  void StartRow(int row, const QString &t, const QString &heldBy = {});
  // The common beginning of a scheduled start and of a trial: volume, captions, row state,
  // the item's tracks or its announcement.
  void BeginItem(int row, TRowState state, TPlayCaption::TKind caption);
  // Ends the item in progress, for the as-run record's reason.
  void EndItem(TPlayEventReason reason);
  TRowState IdleState(const TScheduleItem &item) const;
  void SetPlayCaption(const TPlayCaption &caption);
  void SetNowPlaying(const TNowPlaying &nowPlaying);
  void ShowAnnouncement(bool shown, const QString &text = QString());
  // Announcements.
  void StartAnnouncement(int row);
  void AnnouncementRepetition(int number, int count, const QString &spoken);
  void VoiceStop(bool itemEnding);

  QTimer *_Timer = nullptr;      // the play clock, re-armed for each wall-clock second
  QTimer *_StopTimer = nullptr;  // the end-time check, likewise
  QTimer *_TrackTimer = nullptr; // progress and the end-of-track fallback, every second
  // The preroll of what is due next, held back while a start of this second is opening: it
  // runs a moment after that sound is on (or, should none come, after kPrerollWaitMs).
  QTimer *_PrerollTimer = nullptr;
  static constexpr int kPrerollWaitMs = 500;
  static constexpr int kPrerollAfterSoundMs = 100;
  // The players, the tracks and the pre-roll; FMainPlayer and FBGPlayer are its players.
  TPlayback *FPlayback = nullptr;
  IMediaPlayer *FMainPlayer = nullptr, *FBGPlayer = nullptr;
  // The chime on the main player, the music on the background player, the speech.
  std::unique_ptr<TAnnouncementPlayer> FAnnouncement;
  QFutureWatcher<TTrackList> FListing;
  QString FListingFolder;       // the folder or the song list's name being listed
  int FListingType = 2;         // its item's type: 2 a folder, 1 a song list
  quint64 FListingLoad = 0;     // the load the listing in progress belongs to
  bool FListingPending = false; // a listing was started and its result not yet taken
  int FListingAhead = -1;       // the item due shortly the listing is for (-1: the one in progress)
  // A folder or song list item listed ahead of its second (its first track prerolled): id,
  // type, folder or song list, tracks.
  int FListedItem = -1;
  int FListedType = 2;
  QString FListedFolder;
  TTrackList FListed;

  // The day's reads: one worker; the newest request wins (older results are dropped, a read
  // under way ends early when it sees it is no longer the newest).
  QThreadPool FDayPool;
  QFutureWatcher<TDayRead> FDayReading;
  std::shared_ptr<std::atomic<quint64>> FDayNewest = std::make_shared<std::atomic<quint64>>(0);
  quint64 FDaySeq = 0;
  bool FDayPending = false;  // a read is in flight
  bool FDayPrefetch = false; // the read in flight is tomorrow's, ahead of midnight
  QDate FDayPendingDate;
  int FDayReasons = 0;              // TDayReason bits of the reads not applied yet
  QDateTime FDaySince;              // the first second they answer for (invalid: none)
  QDate FDayAwaited;                // a new day whose rows the play clock waits for
  std::optional<TDayRead> FNextDay; // tomorrow's rows, read ahead of midnight
  QDateTime FReplayedUpTo;          // seconds up to here are being handled again on new rows

  TDayModel FDay;            // what is due, steps of the clock, the held item
  TPlayClock FStopClock;     // seconds handled by the end-time check
  QDateTime FHandlingSecond; // the second a tick is handling; invalid outside a tick
  bool FStopCheckOn = false;
  QDateTime FStopDeadline; // the end-time check lapses after this second (midnight)

  // The play state.
  int FBroadcastState = 0; // see BroadcastState()
  int FItemType = 0;       // of the item in progress
  int FItemPlayMode = 0;
  int FItemIndex = 0;
  int FTrackIndex = 0;

  QString FLoadedDate;
  QString FStopTime;
  bool FTrackOpened = false;

  int FSheetId = 0;
  QString FSheetName;
  bool FSheetSpecial = false;
  QList<TScheduleItem> FItems;
  QList<TRowState> FRowStates;
  QHash<int, QString> FRowProblems; // item id -> why it last failed
  bool FAutoStopped = false;
  bool FDayDone = false;
  TPlayCaption FPlayCaption;
  int FItemId = -1; // the item in progress
  TNowPlaying FNowPlaying;
  bool FStopEnabled = false;
  bool FProgressEnabled = false;
  bool FVoicePanel = false;  // the item in progress is an announcement
  quint64 FLoadSeq = 0;      // counts loads and stops: an older folder listing is dropped
  QSet<QString> FErrorShown; // files whose error was reported for this item
  int FVolume = 100;
  bool FMuted = false;
  int FVolumeBeforeMute = 100;
  bool FPausedForInsert = false;
  bool FTrackTimerHeld = false; // the track timer was stopped for the insert
  int FTrialRow = -1;           // the row on trial (-1: no trial)
  int FInsertState = 0;         // 3 or 4 while an insert's window is open, else 0
  int FStateBeforeInsert = 0;

  // The as-run record of the item in progress.
  TEventReporter FEvents;
  // The monotonic time of the last tick, to tell a set clock from a stalled program.
  QElapsedTimer FSinceTick;
  QDate FNoPlayReported; // the no-play date reported already
  bool FOutputLost = false;
  TOutputWatch *FOutputWatch = nullptr; // the sound server's events
  int FFailedInRow = 0;      // tracks of the item that could not be played, one after another
  bool FStopPressed = false; // the stop button ended the announcement's speech

  QStringList FVoiceNames;
  TVoiceSettings FVoice;
  // An announcement's text and voice, read when its first sound was prerolled: its second reads
  // neither the disk nor the database again (unless the file changed since; dropped when the
  // schedule is read anew).
  struct TAnnouncementAhead {
    int ItemId = -1;
    QString Path;
    qint64 Size = -1;
    QDateTime Modified;
    bool Read = false; // the text file was there and read
    QString Text, ReadError;
    TVoiceSettings Voice;
  } FAnnouncementAhead;
  void ReadAnnouncementAhead(const TScheduleItem &item);
  bool FContentShown = false;
  QString FContentText;
  bool FVoiceActive = false; // an announcement item is in progress
};
