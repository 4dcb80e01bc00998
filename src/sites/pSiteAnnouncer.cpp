/*
 * Speaks the office's announcements one at a time. Add queues each announcement and calls TryNext,
 * which starts the first waiting one only when nobody holds the speech floor and it can be taken
 * as the Instant holder. The player's Finished reaches Ended, which releases the floor. The
 * floor's Released signal then calls TryNext again, so queued announcements follow in order of
 * arrival and another speaker can take its turn between them. FActive marks the announcement under
 * way and keeps a second start or a stray end from acting.
 */
#include "sites/pSiteAnnouncer.h"

#include "platform/pMediaPlayer.h"
#include "voice/pSpeechFloor.h"
#include "voice/pVoice.h"

#include <QFileInfo>

TSiteAnnouncer::TSiteAnnouncer(QObject *parent)
    : QObject(parent), FChimePlayer(CreateMediaPlayer(this)),
      FMusicPlayer(CreateMediaPlayer(this)) {
  FPlayer = std::make_unique<TAnnouncementPlayer>(*FChimePlayer, *FMusicPlayer,
                                                  TSpeechFloor::THolder::Instant);
  connect(FPlayer.get(), &TAnnouncementPlayer::Finished, this, &TSiteAnnouncer::Ended);
  connect(&TSpeechFloor::Instance(), &TSpeechFloor::Released, this, &TSiteAnnouncer::TryNext);
}

TSiteAnnouncer::~TSiteAnnouncer() {
  if (FActive) {
    FPlayer->Cancel();
    TSpeechFloor::Instance().Release(TSpeechFloor::THolder::Instant);
  }
  FPlayer.reset();
}

QString TSiteAnnouncer::Refusal(const TOfficeAnnouncement &a) {
  const QString spoken = a.Text.trimmed();
  // The trimmed text is what is measured and spoken, so text of only whitespace counts as empty.
  if (spoken.isEmpty()) return QStringLiteral("没有播放内容.");
  if (spoken.size() > kMaxTextLength)
    return QStringLiteral("播报内容过长(最多%1字).").arg(kMaxTextLength);
  if (a.Repetitions < 1 || a.Repetitions > kMaxRepetitions)
    return QStringLiteral("播报次数须为1到%1次.").arg(kMaxRepetitions);
  if (!VoiceAvailable()) return QStringLiteral("找不到播放语音所需的语音库,请先安装语音库.");
  return {};
}

bool TSiteAnnouncer::Add(const TOfficeAnnouncement &announcement, QString *error) {
  if (FQueue.size() >= kMaxWaiting) {
    if (error) *error = QStringLiteral("等待播报的集中播报过多");
    return false;
  }
  FQueue << announcement;
  TryNext();
  return true;
}

void TSiteAnnouncer::TryNext() {
  if (FActive || FQueue.isEmpty()) return;
  TSpeechFloor &floor = TSpeechFloor::Instance();
  if (!floor.HeldBy(TSpeechFloor::THolder::None) || !floor.TryTake(TSpeechFloor::THolder::Instant))
    return; // its turn comes with the floor's Released
  FCurrent = FQueue.takeFirst();
  TAnnouncementSettings settings;
  settings.Voice = FCurrent.Voice;
  settings.Volume = 100;
  settings.Repetitions = FCurrent.Repetitions;
  // The chime is asked for only when its file exists; a missing file skips the chime instead of
  // failing the start.
  settings.Chime = FCurrent.Chime && QFileInfo(TAnnouncementPlayer::ChimeFile()).isFile();
  settings.HeadStartMs = TAnnouncementPlayer::kInstantHeadStartMs;
  settings.VoiceAvailable = true;
  // FActive is set before Started and Start, so a Finished that arrives at once, or a TryNext
  // reached meanwhile, already sees this announcement under way.
  FActive = true;
  emit Started(FCurrent);
  FPlayer->Start(FCurrent.Text.trimmed(), settings);
}

void TSiteAnnouncer::Ended() {
  if (!FActive) return;
  FActive = false;
  const TOfficeAnnouncement done = FCurrent;
  // Released follows (queued): the next waiting one, or a scheduled one, starts then.
  TSpeechFloor::Instance().Release(TSpeechFloor::THolder::Instant);
  emit Finished(done);
}
