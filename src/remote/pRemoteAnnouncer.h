#pragma once
// The instant announcement of the remote control page: the text spoken through its own
// announcement player as the instant broadcast window speaks, holding the speech floor in the
// instant broadcast's name from its start until it ends or is stopped. It does not start while
// anyone else holds the floor (a scheduled announcement or the instant broadcast window).
#include "voice/pAnnouncementPlayer.h"

#include <QObject>
#include <QString>
#include <memory>

class IMediaPlayer;

class TRemoteAnnouncer : public QObject {
  Q_OBJECT
public:
  explicit TRemoteAnnouncer(QObject *parent = nullptr);
  ~TRemoteAnnouncer() override;

  // The most repetitions and characters one announcement may ask for.
  static constexpr int kMaxRepetitions = 10;
  static constexpr int kMaxTextLength = 2000;

  // Starts speaking text; empty when it started, else why not (in Chinese).
  QString Start(const QString &text, int voice, int repetitions, bool chime);
  // Stops the announcement in progress; false when there was none.
  bool Stop();
  bool Active() const;

signals:
  // The announcement ended (its last repetition, or stopped).
  void Finished();

private:
  void Ended();
  std::unique_ptr<IMediaPlayer> FChimePlayer, FMusicPlayer;
  std::unique_ptr<TAnnouncementPlayer> FPlayer;
  bool FActive = false;
};
