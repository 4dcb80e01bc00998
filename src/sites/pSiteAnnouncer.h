#pragma once
// The office's announcements at a site: each text is spoken through an announcement player of
// its own, holding the speech floor in the instant broadcast's name as the remote page's
// announcer does. One that arrives while another speaker holds the floor (a scheduled
// announcement, the instant broadcast window, the remote page) waits for the floor's release
// and is spoken then, in the order they came.
#include "voice/pAnnouncementPlayer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class IMediaPlayer;

struct TOfficeAnnouncement {
  QString Text;
  int Voice = 0;
  int Repetitions = 1;
  bool Chime = false;
  qint64 Seq = 0;
};

class TSiteAnnouncer : public QObject {
  Q_OBJECT
public:
  explicit TSiteAnnouncer(QObject *parent = nullptr);
  ~TSiteAnnouncer() override;

  static constexpr int kMaxRepetitions = 10;
  static constexpr int kMaxTextLength = 2000;
  static constexpr int kMaxWaiting = 20;

  // Why an announcement cannot be spoken at all (in Chinese); empty when it can.
  static QString Refusal(const TOfficeAnnouncement &announcement);
  // Speaks it now, or when the floor is free. False (with the reason) when too many wait.
  bool Add(const TOfficeAnnouncement &announcement, QString *error = nullptr);
  bool Active() const { return FActive; }
  int Waiting() const { return int(FQueue.size()); }

signals:
  // It began to speak (the floor was taken).
  void Started(const TOfficeAnnouncement &announcement);
  void Finished(const TOfficeAnnouncement &announcement);

private:
  void TryNext();
  void Ended();
  std::unique_ptr<IMediaPlayer> FChimePlayer, FMusicPlayer;
  std::unique_ptr<TAnnouncementPlayer> FPlayer;
  QList<TOfficeAnnouncement> FQueue;
  TOfficeAnnouncement FCurrent;
  bool FActive = false;
};
