#include "voice/pAnnouncementPlayer.h"

#include "common/pPublic.h"
#include "platform/pClock.h"
#include "platform/pMediaPlayer.h"
#include "platform/pSpeechEngine.h"
#include "voice/pPlaceholders.h"
#include "voice/pTPlayVoice.h"
#include "voice/pVoice.h"

#include <QFileInfo>
#include <QTimer>
#include <exception>
#include <utility>

TAnnouncementPlayer::TAnnouncementPlayer(IMediaPlayer &chime, IMediaPlayer &music,
                                         TSpeechFloor::THolder holder, QObject *parent)
    : QObject(parent), FChime(chime), FMusic(music), FHolder(holder),
      FWorkers(std::make_unique<TSpeechWorkers>()) {
  FChimeTimer = new QTimer(this);
  FChimeTimer->setSingleShot(true);
  connect(FChimeTimer, &QTimer::timeout, this, [this] { AfterChime(FChimeSeq); });
  connect(&FChime, &IMediaPlayer::Started, this, &TAnnouncementPlayer::OnChimeStarted);
  connect(&FChime, &IMediaPlayer::OpenFailed, this, &TAnnouncementPlayer::OnChimeFailed);
  connect(&FMusic, &IMediaPlayer::EndOfStream, this, &TAnnouncementPlayer::OnMusicEnded);
  connect(&TSpeechFloor::Instance(), &TSpeechFloor::Released, this,
          &TAnnouncementPlayer::OnFloorReleased);
}

TAnnouncementPlayer::~TAnnouncementPlayer() {
  QObject::disconnect(&FChime, nullptr, this, nullptr);
  QObject::disconnect(&FMusic, nullptr, this, nullptr);
  Cancel();
  FWorkers->StopAll();
}

QString TAnnouncementPlayer::ChimeFile() { return SharePath + QStringLiteral("sound.wav"); }

void TAnnouncementPlayer::Start(const QString &text, const TAnnouncementSettings &settings) {
  Cancel();
  FText = text;
  FSettings = settings;
  FDone = 0;
  FActive = true;
  FPaused = false;
  FStopping = false;
  NewRepetition();
}

void TAnnouncementPlayer::Update(const TAnnouncementSettings &settings) {
  const int repetitions = FSettings.Repetitions;
  FSettings = settings;
  if (FActive) FSettings.Repetitions = repetitions; // the count is the one it started with
}

void TAnnouncementPlayer::NewRepetition() {
  const quint64 seq = ++FSeq;
  FSpeechPending = false;
  FChimeTimer->stop();
  FChimeSeq = 0;
  FChimeSounding = false;
  // Another speaks: the repetition waits until the floor is released.
  const bool floor = TSpeechFloor::Instance().TryTake(FHolder);
  SetWaiting(!floor);
  if (!floor) return;
  const QString chime = ChimeFile();
  if (FSettings.Chime && QFileInfo(chime).isFile()) {
    // The head start counts from the chime's first sound (a chime prerolled ahead sounds at
    // once); a chime that cannot be played, or that does not sound in time, is left out.
    if (FChimeOn) FChime.StopAndClose();
    FChime.FileName = chime;
    FChimeOn = true;
    FChimeSeq = seq;
    FChimeTimer->start(kChimeWaitMs);
    FChime.PlayWhenReady();
    return;
  }
  AfterChime(seq);
}

void TAnnouncementPlayer::OnChimeStarted() {
  if (!FChimeSeq || FChimeSounding || FChime.FileName != ChimeFile()) return;
  FChimeSounding = true;
  FChimeTimer->start(FSettings.HeadStartMs);
  emit ChimeStarted();
}

void TAnnouncementPlayer::OnChimeFailed() {
  if (!FChimeSeq || FChimeSounding) return;
  FChimeOn = false;
  AfterChime(FChimeSeq);
}

void TAnnouncementPlayer::AfterChime(quint64 seq) {
  if (seq != FSeq || !FActive || FStopping) return;
  FChimeTimer->stop();
  FChimeSeq = 0;
  FChimeSounding = false;
  // The chime of the next repetition is prerolled while this one speaks, as the engine
  // prerolls the first one ahead of the item.
  if (FSettings.Chime && FDone + 1 < FSettings.Repetitions && QFileInfo(ChimeFile()).isFile())
    FChime.Preload(ChimeFile());
  if (!FSettings.Background.isEmpty()) {
    // A file that cannot be played is found by the player and stays silent.
    if (FMusicOn) FMusic.StopAndClose();
    FMusic.FileName = FSettings.Background;
    FMusicOn = true;
    FMusic.PlayWhenReady();
    if (FPaused) FMusic.Pause(); // paused during the head start: the music waits too
  }
  if (!FSettings.VoiceAvailable) return;
  try {
    ISpeechVoice &voice = AnnouncementVoice();
    voice.Disconnect();
    if (FPaused) voice.Pause(); // the new speech starts paused too
    voice.SetVoice(FSettings.Voice);
    voice.SetVolume(FSettings.Volume);
    voice.SetRate(FSettings.Speed);
    const QString spoken = FillPlaceholders(FText, Clock::now());
    std::shared_ptr<ISpeech> speech = voice.Speak(spoken);
    FSpeechPending = true;
    // The workers are this object's: no report of theirs runs once they are stopped.
    FWorkers->Start(std::move(speech), [this, seq] { SpeechDone(seq); });
    emit RepetitionStarted(FDone + 1, FSettings.Repetitions, spoken);
  } catch (const std::exception &e) {
    emit SpeechFailed(QString::fromUtf8(e.what()));
  }
}

bool TAnnouncementPlayer::SpeechDone(quint64 seq) {
  if (seq != FSeq || !FActive) {
    emit StaleReport();
    return false;
  }
  FSpeechPending = false;
  if (FStopping) {
    // The speech cut off by the stop has let go.
    FStopping = false;
    FActive = false;
    ++FSeq;
    emit Finished();
    return true;
  }
  if (FHolder == TSpeechFloor::THolder::Schedule) TSpeechFloor::Instance().Release(FHolder);
  ++FDone;
  emit RepetitionEnded(FDone, FSettings.Repetitions);
  if (!FActive || seq != FSeq) return true; // stopped by a receiver
  if (FDone < FSettings.Repetitions && !FText.isEmpty()) {
    NewRepetition();
    return true;
  }
  Silence();
  FActive = false;
  ++FSeq;
  emit Finished();
  return true;
}

void TAnnouncementPlayer::Silence() {
  FChimeTimer->stop();
  FChimeSeq = 0;
  FChimeSounding = false;
  // Only this announcement's own speech is cut off: a waiting repetition has none, and the
  // floor's other holder speaks on.
  TSpeechFloor &floor = TSpeechFloor::Instance();
  if (FSettings.VoiceAvailable && floor.HeldBy(FHolder) && FSpeechPending)
    AnnouncementVoice().Purge();
  floor.Release(FHolder);
  SetWaiting(false);
  if (FChimeOn) FChime.StopAndClose();
  if (FMusicOn) FMusic.StopAndClose();
  FChimeOn = FMusicOn = false;
  FPaused = false;
}

bool TAnnouncementPlayer::Stop() {
  if (!FActive) return false;
  const bool cutOff = FSpeechPending && TSpeechFloor::Instance().HeldBy(FHolder);
  Silence();
  if (cutOff && FSettings.VoiceAvailable) {
    FStopping = true; // the report of the speech ends the announcement
    return true;
  }
  FActive = false;
  ++FSeq;
  return false;
}

void TAnnouncementPlayer::Cancel() {
  if (FActive) Silence();
  FActive = false;
  FStopping = false;
  FSpeechPending = false;
  ++FSeq; // a report still on its way belongs to the cancelled announcement
}

void TAnnouncementPlayer::Pause() {
  if (!FActive || FPaused) return;
  FPaused = true;
  if (FSettings.VoiceAvailable) AnnouncementVoice().Pause();
  if (FMusicOn && FMusic.IsOpen()) FMusic.Pause();
}

void TAnnouncementPlayer::Resume() {
  if (!FPaused) return;
  FPaused = false;
  if (FSettings.VoiceAvailable) AnnouncementVoice().Resume();
  if (FMusicOn && FMusic.IsOpen() && FMusic.Mode() == IMediaPlayer::mpPaused) FMusic.Resume();
}

void TAnnouncementPlayer::OnMusicEnded() {
  // The music ran out while the announcement goes on: once more from its start.
  if (FActive && FMusicOn && FSettings.LoopBackground && !FStopping) FMusic.Play();
}

void TAnnouncementPlayer::OnFloorReleased() {
  if (!FWaitingForFloor || !FActive) return;
  NewRepetition();
}

void TAnnouncementPlayer::SetWaiting(bool waiting) {
  if (FWaitingForFloor == waiting) return;
  FWaitingForFloor = waiting;
  emit WaitingForFloorChanged(waiting);
}
