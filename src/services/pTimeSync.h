#pragma once
// One network time synchronisation: the Daytime reply is fetched and cut up on a worker
// thread, the clock is set through timedated on a worker thread, and only the question
// about switching network time synchronisation (NTP) off is asked on the owner's thread.
// The owner's thread never waits on the network or the bus.
#include "services/pDaytime.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QThread;

// The step of a synchronisation that failed.
enum class TSyncStep { None, Server, Connect, Read, Reply, Bus, Ntp, NtpDeclined, SetTime };

// What became of the system's NTP after a failure that followed switching it off.
enum class TNtpRestore {
  NotNeeded, // it was not switched off (or the clock was set)
  Restored,  // switched on again, as it was
  Failed,    // could not be switched on again: the operator must do it
};

struct TSyncResult {
  TSyncStep Step = TSyncStep::None; // None: the clock was set
  QString Detail;                   // the failing step's own message
  QDateTime Local;                  // the local time that was set
  qint64 MovedMs = 0;               // how far the clock moved
  TNtpRestore NtpRestore = TNtpRestore::NotNeeded;
  QString NtpRestoreDetail; // timedated's message when NtpRestore is Failed
  bool Ok() const { return Step == TSyncStep::None; }
  // The local time that was set, "yyyy-MM-dd hh:mm:ss.zzz"; empty on failure.
  QString TimeText() const;
  // The failing step first, with its message, then what became of NTP, for the operator
  // ("系统拒绝更改时间: ...; 已重新开启系统的网络时间同步(NTP)").
  QString FailureText() const;
  // What the operator can do about the failing step: the network is named only when the
  // connection or the reply's transfer failed. Empty when there is nothing to advise.
  QString Advice() const;
  // The whole report of a failure as every face shows it: "同步失败: " + FailureText, and
  // the advice on a line of its own.
  QString FailureMessage() const;
  // The failing step and its message alone.
  QString StepText() const;
};

class TTimeSync : public QObject {
  Q_OBJECT
public:
  // Asked on the owner's thread when NTP is on: true lets it be switched off. An empty
  // function never switches it off (the synchronisation then fails at that step).
  using TAskNtpOff = std::function<bool()>;

  explicit TTimeSync(QObject *parent = nullptr);
  // Waits for a running worker, at most the longest time its step can take.
  ~TTimeSync() override;

  // Starts a synchronisation with the server of the setting ("host" or "host:port"); ignored
  // while one runs. Finished follows, never from within Start.
  void Start(const QString &serverSetting, TAskNtpOff askNtpOff);
  bool Running() const { return FRunning; }

  // Converts a UTC time to the local time of zone (the conversion used for the result).
  static QDateTime ToLocal(const QDateTime &utc, const QTimeZone &zone);

signals:
  void Finished(const TSyncResult &result);

private:
  struct TState;
  // Switches NTP on again after a failed set that followed the attempt to switch it off (on
  // the worker). When switching it off was refused, NTP is asked for first: timedated may
  // have switched it off all the same (a reply that timed out).
  static void RestoreNtp(TState &s);
  void RunWorker(std::function<void()> work, void (TTimeSync::*done)());
  void FetchDone();
  void SetDone();
  void Finish(TSyncResult result);

  bool FRunning = false;
  QThread *FWorker = nullptr;
  std::shared_ptr<TState> FState;
  TAskNtpOff FAskNtpOff;
};

Q_DECLARE_METATYPE(TSyncResult)
