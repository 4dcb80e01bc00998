#pragma once
// The speech floor: who is speaking now. All speakers share one voice object, whose purge
// reaches only the latest speech, so two announcements never speak at once: the instant
// broadcast window holds the floor from its start until its broadcast ends or is stopped,
// a scheduled announcement for each of its repetitions (chime, music and speech). A
// scheduled repetition that falls due while the window holds the floor waits for
// Released and then starts; the window does not start while a scheduled one speaks.
// Window thread only.
#include <QObject>

class TSpeechFloor : public QObject {
  Q_OBJECT
public:
  enum class THolder { None, Instant, Schedule };

  static TSpeechFloor &Instance();

  THolder Holder() const { return FHolder; }
  bool HeldBy(THolder who) const { return FHolder == who; }
  // Takes the floor when it is free (or already held by who); false when another holds it.
  bool TryTake(THolder who);
  // Gives the floor back; only its holder can. Released follows (queued).
  void Release(THolder who);

signals:
  // The floor became free: a speaker waiting for it may start.
  void Released();

private:
  THolder FHolder = THolder::None;
};
