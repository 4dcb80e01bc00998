/*
 * Runs one remote announcement at a time on an announcement player built over two media players of
 * its own. Before it starts, it takes the shared speech floor as the instant holder, and it gives
 * the floor back when the announcement ends. Start checks the text, the repetitions, the voice
 * library, a run already in progress and the floor, in that order, and returns the reason for any
 * refusal. Stop cancels and takes the same end path as the player's Finished signal, so the floor
 * is released and Finished emitted once.
 */
#include "remote/pRemoteAnnouncer.h"

#include "platform/pMediaPlayer.h"
#include "voice/pSpeechFloor.h"
#include "voice/pVoice.h"

#include <QFileInfo>

TRemoteAnnouncer::TRemoteAnnouncer(QObject *parent)
    : QObject(parent), FChimePlayer(CreateMediaPlayer(this)),
      FMusicPlayer(CreateMediaPlayer(this)) {
  // The two media players are created first in the initialiser list, so the announcement player
  // holds references to objects that already exist.
  FPlayer = std::make_unique<TAnnouncementPlayer>(*FChimePlayer, *FMusicPlayer,
                                                  TSpeechFloor::THolder::Instant);
  connect(FPlayer.get(), &TAnnouncementPlayer::Finished, this, &TRemoteAnnouncer::Ended);
}

TRemoteAnnouncer::~TRemoteAnnouncer() {
  // A running announcement is cancelled and the floor returned, but without emitting Finished. The
  // explicit reset destroys the player while the media players it refers to still exist.
  if (FActive) {
    FPlayer->Cancel();
    TSpeechFloor::Instance().Release(TSpeechFloor::THolder::Instant);
  }
  FPlayer.reset();
}

bool TRemoteAnnouncer::Active() const { return FActive; }

QString TRemoteAnnouncer::Start(const QString &text, int voice, int repetitions, bool chime) {
  const QString spoken = text.trimmed();
  if (spoken.isEmpty()) return QStringLiteral("没有播放内容.");
  if (spoken.size() > kMaxTextLength)
    return QStringLiteral("播报内容过长(最多%1字).").arg(kMaxTextLength);
  if (repetitions < 1 || repetitions > kMaxRepetitions)
    return QStringLiteral("播报次数须为1到%1次.").arg(kMaxRepetitions);
  if (!VoiceAvailable()) return QStringLiteral("找不到播放语音所需的语音库,请先安装语音库.");
  if (FActive) return QStringLiteral("远程播报正在进行,请等它播报完毕(或停止它)再开始.");
  // A scheduled announcement or the instant broadcast window speaking now is not talked over.
  TSpeechFloor &floor = TSpeechFloor::Instance();
  // The floor must be free and then actually taken; either failure refuses the start.
  if (!floor.HeldBy(TSpeechFloor::THolder::None) || !floor.TryTake(TSpeechFloor::THolder::Instant))
    return QStringLiteral("正在播报其他语音,请等它播报完毕再开始.");
  TAnnouncementSettings settings;
  settings.Voice = voice;
  settings.Volume = 100;
  settings.Repetitions = repetitions;
  // The chime plays only when asked for and its file is on disk.
  settings.Chime = chime && QFileInfo(TAnnouncementPlayer::ChimeFile()).isFile();
  settings.HeadStartMs = TAnnouncementPlayer::kInstantHeadStartMs;
  settings.VoiceAvailable = true;
  // FActive is set before Start, so a Finished that comes during Start still passes Ended's check.
  FActive = true;
  FPlayer->Start(spoken, settings);
  return QString();
}

bool TRemoteAnnouncer::Stop() {
  if (!FActive) return false;
  FPlayer->Cancel();
  Ended();
  return true;
}

void TRemoteAnnouncer::Ended() {
  // The guard makes Stop followed by the player's own Finished harmless: only the first call
  // releases the floor and emits.
  if (!FActive) return;
  FActive = false;
  // A scheduled announcement that fell due meanwhile starts now.
  TSpeechFloor::Instance().Release(TSpeechFloor::THolder::Instant);
  emit Finished();
}
