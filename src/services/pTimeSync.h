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

struct TSyncResult {
  TSyncStep Step = TSyncStep::None; // None: the clock was set
  QString Detail;                   // the failing step's own message
  QDateTime Local;                  // the local time that was set
  qint64 MovedMs = 0;               // how far the clock moved
  bool Ok() const { return Step == TSyncStep::None; }
  // The local time that was set, "yyyy-MM-dd hh:mm:ss.zzz"; empty on failure.
  QString TimeText() const;
  // The failing step and its message, for the operator ("连接时间服务器失败: ...").
  QString FailureText() const;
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
