#pragma once
// The broadcast engine: today's play sheet, the play clock, the players and the
// announcements. It takes commands (start, stop, reload after editing, volume, the pause of
// an insert) and reports what happens by signals; it knows no window. The main window is its
// view and remote control: it renders the schedule, the tracks, the captions and the status
// from the engine's state and signals, and never decides what plays.
#include "common/pPlayEvent.h"
#include "data/pSchedule.h"
#include "engine/pEngine.h"
#include "platform/pMediaPlayer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

class TSpeechWorkers;
struct TVoiceToken;

// One row of today's schedule is a TScheduleItem (data/pSchedule.h): the item as stored,
// with the texts the list shows.

// What a schedule row shows of its state.
enum class TRowState {
  Waiting, // "待播中", a document page
  Playing, // "播放中", a play triangle (started by the clock)
  Trial,   // "试播中", a play triangle (tried out by the operator)
  Missing, // "待播中", a warning: its file is missing
  Invalid  // "时间有误", a warning: a time of the row is malformed, the row never plays
};

// One track of the item in progress.
struct TTrack {
  int Number = 0; // place in the song list or the folder listing, from 1
  QString Name;   // file name
  QString Path;   // full path
};

enum class TTrackState {
  Waiting, // a grey music note
  Current, // a green music note, green text
  Missing  // a warning: the file is missing or cannot be played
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
  // The first start: loads today, shows what comes next and switches the play clock on.
  void Start();
  // Loads today's play sheet (by the plan) into the schedule.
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
  void ProcessSoundValume(const QString &volumeText);
  void SetVolume(int percent) { ProcessSoundValume(QString::number(percent)); }
  // The mute button: silence, or back to the volume before.
  void ToggleMute();
  // After the editors: the schedule is read again; the item in progress is found by its id.
  void RefreshAfterPlaySheets();
  void RefreshAfterPlan();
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
  // One repetition: the chime, its second of head start, the background, the speech.
  void NewPlay(const QString &text);
  // The speech-done report of repetition seq.
  void SpeechDone(quint64 seq);
  // The speech floor came free: a repetition waiting for the instant broadcast starts.
  void SpeechFloorReleased();
  // A repetition waits for the instant broadcast window to end (StatusText says so).
  bool WaitingForFloor() const { return FWaitingForFloor; }

  // ---- state, for the view ----
  int SheetId() const { return FSheetId; }
  QString SheetName() const { return FSheetName; }
  const QList<TScheduleItem> &Items() const { return FItems; }
  TRowState RowState(int row) const;
  int RowOf(int itemId) const;
  // -1 no play sheet today, 0 automatic, 1 automatic play stopped by the user, 2 trial.
  int BroadcastState() const;
  // The date today's sheet was loaded for ("yyyy-MM-dd").
  QString LoadedDate() const { return FLoadedDate; }
  // The end second of the item in progress ("hh:mm:ss"; empty: none).
  QString StopTime() const { return FStopTime; }
  // The row of the item in progress (or last started).
  int ItemIndex() const { return FItemIndex; }
  // "类型:... 模式:..." of the item in progress.
  QString PlayInfo() const { return FPlayInfo; }
  QString StatusText() const;
  QString PlayCaption() const { return FPlayCaption; }
  bool DayDone() const { return FDayDone; }
  const QList<TTrack> &Tracks() const { return FTracks; }
  TTrackState TrackState(int index) const;
  int CurrentTrack() const;
  QString NowPlaying() const { return FNowPlaying; }
  bool StopEnabled() const { return FStopEnabled; }
  QString StopCaption() const;
  bool IsAnnouncement() const { return FVoicePanel; }
  bool ProgressEnabled() const { return FProgressEnabled; }
  qint64 Position() const { return FPosition; }
  qint64 Length() const { return FLength; }
  bool AnnouncementShown() const { return FContentShown; }
  QString AnnouncementText() const { return FContentText; }
  const TVoiceSettings &Voice() const { return FVoice; }
  int Volume() const { return FVolume; }
  bool Muted() const { return FMuted; }
  int VolumeBeforeMute() const { return FVolumeBeforeMute; }
  int ItemInProgress() const { return FItemId; }
  int RepeatCount() const { return FRepeatCount; }
  quint64 VoiceSeq() const { return FVoiceSeq; }
  IMediaPlayer *MediaPlayer() const { return FMainPlayer.get(); }
  IMediaPlayer *MediaPlayerBG() const { return FBGPlayer.get(); }
  QTimer *Timer() const { return _Timer; }
  QTimer *StopTimer() const { return _StopTimer; }
  QTimer *TrackTimer() const { return _TrackTimer; }
  // A folder listing for the item in progress is being made off the window thread, or its
  // result has not been taken yet.
  bool Listing() const { return FListingPending && FListingLoad == FLoadSeq; }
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
  void PlayCaptionChanged(const QString &caption);
  // The track list was replaced.
  void TracksChanged();
  void TrackStateChanged(int index);
  void NowPlayingChanged(const QString &text);
  // The stop button, the progress bar and the announcement panel.
  void ControlsChanged();
  void PositionChanged(qint64 positionMs, qint64 lengthMs);
  void VolumeChanged(int percent);
  void MutedChanged(bool muted);
  // The announcement text and voice settings shown beside the schedule.
  void AnnouncementChanged();
  // A file cannot be played (shown once per file and item).
  void PlayError(const QString &text);
  // The speech engine cannot be used; text is the message for the operator.
  void VoiceUnavailable(const QString &text);
  // The speech engine refused an announcement.
  void VoiceError(const QString &text);
  // What happens, for the as-run record.
  void ItemStarted(int itemId);
  void ItemEnded(int itemId);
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
  // The spare pipeline takes the track that follows the one just begun, or the first sound
  // of the item due within kPrerollSeconds.
  void PreloadNextTrack();
  void PrerollAhead(const QDateTime &now);
  static QList<TTrack> SongListTracks(const QString &name);
  void TrackEnded(bool ended);
  void OnEndOfStream();
  void OnPlayerError(const QString &message);
  void ReportPlayError(const QString &path, const QString &error);
  void PlaybackReset();
  void SetTracks(const QList<TTrack> &tracks);
  void SetTrackState(int index, TTrackState state);
  void SetRowState(int row, TRowState state);
  // Starts the item in row at its start time t: the second half of StartPlay, also used for
  // an item held back by an insert.
  void StartRow(int row, const QString &t);
  // The common beginning of a scheduled start and of a trial: volume, captions, row state,
  // the item's tracks or its announcement.
  void BeginItem(int row, TRowState state, const QString &caption);
  // Ends the item in progress, for the as-run record's reason.
  void EndItem(TPlayEventReason reason);
  TRowState IdleState(const TScheduleItem &item) const;
  void SetPlayCaption(const QString &caption);
  void SetNowPlaying(const QString &text);
  void SetPosition(qint64 position, qint64 length);
  void ShowAnnouncement(bool shown, const QString &text = QString());
  // Announcements.
  void StartAnnouncement(int row);
  void ContinueAfterChime(quint64 seq);
  void VoiceStop(bool itemEnding);

  QTimer *_Timer = nullptr;      // the play clock, re-armed for each wall-clock second
  QTimer *_StopTimer = nullptr;  // the end-time check, likewise
  QTimer *_TrackTimer = nullptr; // progress and the end-of-track fallback, every second
  QTimer *FChimeTimer = nullptr; // the chime's head start before the speech
  std::unique_ptr<IMediaPlayer> FMainPlayer, FBGPlayer;
  std::unique_ptr<TSpeechWorkers> FSpeechWorkers;
  QFutureWatcher<QStringList> FListing;
  QString FListingFolder;
  quint64 FListingLoad = 0;     // the load the listing in progress belongs to
  bool FListingPending = false; // a listing was started and its result not yet taken
  quint64 FChimeSeq = 0;        // the repetition waiting for its chime

  TPlayClock FTickClock;     // seconds handled by the play clock
  TPlayClock FStopClock;     // seconds handled by the end-time check
  TStartedItems FStarted;    // items started today
  QDateTime FHandlingSecond; // the second a tick is handling; invalid outside a tick
  bool FStopCheckOn = false;
  QDateTime FStopDeadline; // the end-time check lapses after this second (midnight)

  // The play state.
  int FBroadcastState = 0; // see BroadcastState()
  int FItemType = 0;       // of the item in progress
  int FItemPlayMode = 0;
  int FItemIndex = 0;
  int FTrackIndex = 0;
  QString FPlayInfo;
  QString FLoadedDate;
  QString FStopTime;
  bool FTrackOpened = false;

  int FSheetId = 0;
  QString FSheetName;
  QList<TScheduleItem> FItems;
  QList<TRowState> FRowStates;
  bool FAutoStopped = false;
  bool FDayDone = false;
  QString FPlayCaption;
  int FItemId = -1; // the item in progress
  QList<TTrack> FTracks;
  QList<TTrackState> FTrackStates;
  QString FNowPlaying;
  bool FStopEnabled = false;
  bool FProgressEnabled = false;
  bool FVoicePanel = false; // the item in progress is an announcement
  qint64 FPosition = 0, FLength = 0;
  // The end of a track is reported twice (the player's end of stream and the track timer's
  // fallback): the track whose end was handled is not handled again.
  quint64 FTrackSeq = 0; // counts every start of a track (or of nothing)
  quint64 FEndHandledSeq = 0;
  bool FEndOfStream = false;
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
  int FHeldRow = -1;  // the row that fell due during the insert (-1: none)
  QString FHeldStart; // its start second "hh:nn:ss"

  // The as-run record of the item in progress: its start is reported once its sound began,
  // its end once; an item that never sounded is reported skipped instead.
  TScheduleItem FRecordItem;   // the item whose start waits to be reported or was reported
  bool FRecordPending = false; // its start waits for its sound
  bool FRecordOpen = false;    // its start was reported and its end not yet
  qint64 FDueMs = 0;           // the wall-clock second the item was due, ms since the epoch
  TPlayEventReason FLastFileError = TPlayEventReason::None; // why its last file did not play
  QString FLastFileErrorText;
  // The wall clock as the schedule reads it (date and time of day, zone left out) at the last
  // tick, and the monotonic time of that tick, to tell a set clock from a stalled program.
  QDateTime FLastWall;
  QElapsedTimer FSinceTick;
  QDate FNoPlayReported; // the no-play date reported already
  bool FOutputLost = false;
  int FFailedInRow = 0;      // tracks of the item that could not be played, one after another
  int FNextTrack = -1;       // the track drawn and prerolled to follow (-1: none)
  quint64 FNextTrackSeq = 0; // for the track in progress of this number
  int FPrerolledItem = -1;   // the item whose first sound was prerolled last
  int FFirstTrack = -1;      // its first track, drawn when prerolled (-1: none)

  QStringList FVoiceNames;
  TVoiceSettings FVoice;
  bool FContentShown = false;
  QString FContentText;
  int FRepeatCount = 0;
  quint64 FVoiceSeq = 0;       // the current repetition; a stale report is ignored
  bool FVoiceActive = false;   // an announcement item is in progress
  bool FSpeechPending = false; // the current repetition's speech is under way
  QString FPendingText;        // the text of a repetition waiting for its chime
  // The current repetition waits for the instant broadcast window (see pSpeechFloor.h).
  bool FWaitingForFloor = false;
};
