#pragma once
// One announcement as the listeners hear it: for each repetition the chime (SharePath +
// "sound.wav"), the speech after the chime's head start with the background music under it;
// pause, resume and stop. The scheduled announcements of the engine and the instant broadcast
// window both play through it; what it does it reports by signals.
//
// Nothing here waits: the chime and the music are opened on the players' asynchronous path
// (PlayWhenReady), the head start is a single-shot timer counted from the chime's first sound,
// and each speech is waited for by a speech worker (TSpeechWorkers) that reports back on this
// object's thread. Every repetition carries a number; a stop or a new repetition changes it,
// so a late report of an earlier one changes nothing.
//
// The speech floor (pSpeechFloor.h) is taken for each repetition in the name of the holder
// given at construction; while another holds it the repetition waits (WaitingForFloorChanged)
// and starts once the floor is released. A scheduled announcement gives the floor back after
// each repetition (the instant broadcast may speak in between); the instant broadcast keeps it
// until its last repetition ends or it is stopped.
#include "voice/pSpeechFloor.h"

#include <QObject>
#include <QString>
#include <memory>

class IMediaPlayer;
class QTimer;
class TSpeechWorkers;

struct TAnnouncementSettings {
  int Voice = 0;       // index in the voice catalogue (one it does not know fails the speech)
  int Volume = 100;    // 0..100
  int Speed = 0;       // -10..10
  int Repetitions = 1; // how often the text is spoken
  bool Chime = false;  // the chime before each repetition (when its file is there)
  QString Background;  // music under the speech (empty: none)
  bool LoopBackground = false; // the music starts again when it runs out
  int HeadStartMs = 1000;      // the speech follows this long after the chime's first sound
  bool VoiceAvailable = true;  // the speech engine can be used (else only chime and music)
};

class TAnnouncementPlayer : public QObject {
  Q_OBJECT
public:
  // chime and music are the players the chime and the background music sound on; they are
  // the caller's (the engine prerolls them ahead of an item) and outlive this object.
  TAnnouncementPlayer(IMediaPlayer &chime, IMediaPlayer &music, TSpeechFloor::THolder holder,
                      QObject *parent = nullptr);
  ~TAnnouncementPlayer() override; // Cancel(), the speech workers stopped

  // How long the chime may take to sound before the speech goes on without it.
  static constexpr int kChimeWaitMs = 3000;
  // The head start of an instant broadcast (the window's and the remote page's): the speech
  // follows this long after the chime started.
  static constexpr int kInstantHeadStartMs = 1100;
  // The chime file of the program.
  static QString ChimeFile();

  // Speaks text settings.Repetitions times (placeholders filled in at each repetition);
  // an announcement in progress is cancelled first.
  void Start(const QString &text, const TAnnouncementSettings &settings);
  // The settings of the repetitions still to come (voice, volume, speed).
  void Update(const TAnnouncementSettings &settings);
  // Pauses the speech and the music (a repetition starting meanwhile starts paused).
  void Pause();
  void Resume();
  // Stops the chime, the music and the speech. True when a speech was cut off: its end
  // follows as Finished, once the voice has let it go. False: nothing more is reported.
  bool Stop();
  // Stops everything; nothing is reported any more of this announcement.
  void Cancel();
  // The report of repetition seq's speech (the speech workers call it); false when seq is
  // no longer the current repetition: nothing changes then.
  bool SpeechDone(quint64 seq);

  bool Active() const { return FActive; }
  bool Paused() const { return FPaused; }
  bool WaitingForFloor() const { return FWaitingForFloor; }
  bool SpeechPending() const { return FSpeechPending; }
  QString Text() const { return FText; }
  // Repetitions whose speech has ended, of Repetitions().
  int Done() const { return FDone; }
  int Repetitions() const { return FSettings.Repetitions; }
  quint64 Seq() const { return FSeq; }
  TSpeechWorkers &Workers() const { return *FWorkers; }

signals:
  // The chime of a repetition sounds.
  void ChimeStarted();
  // Repetition number (from 1) of count was handed to the voice as spoken.
  void RepetitionStarted(int number, int count, const QString &spoken);
  // Its speech ended.
  void RepetitionEnded(int number, int count);
  // The last repetition ended, or the speech cut off by Stop let go: the announcement is over.
  void Finished();
  // A repetition waits for the speech floor (true) or no longer does (false).
  void WaitingForFloorChanged(bool waiting);
  // The voice refused the speech (the speech engine's text); the repetition is silent.
  void SpeechFailed(const QString &error);
  // A report of a repetition that is no longer the current one was dropped.
  void StaleReport();

private:
  void NewRepetition();
  void AfterChime(quint64 seq);
  void SetWaiting(bool waiting);
  void Silence(); // chime, music and speech stopped, the floor given back
  void OnChimeStarted();
  void OnChimeFailed();
  void OnMusicEnded();
  void OnFloorReleased();

  IMediaPlayer &FChime;
  IMediaPlayer &FMusic;
  const TSpeechFloor::THolder FHolder;
  std::unique_ptr<TSpeechWorkers> FWorkers;
  QTimer *FChimeTimer = nullptr; // the chime's wait for its sound, then its head start
  TAnnouncementSettings FSettings;
  QString FText;
  int FDone = 0;
  quint64 FSeq = 0;
  quint64 FChimeSeq = 0;       // the repetition waiting for its chime (0: none)
  bool FChimeSounding = false; // the chime of FChimeSeq sounds: its head start runs
  bool FChimeOn = false;       // the chime player holds this announcement's chime
  bool FMusicOn = false;       // the music player holds this announcement's music
  bool FActive = false;
  bool FPaused = false;
  bool FStopping = false; // stopped with a speech cut off: its report ends the announcement
  bool FSpeechPending = false;
  bool FWaitingForFloor = false;
};
