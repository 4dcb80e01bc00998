#pragma once
// Speech workers. A worker (TPlayVoiceThread) waits on a thread of its own for the end of
// one speech and reports it back to its owner (TSpeechWorkers), which runs the caller's
// speech-done callback on the owner's thread. The speech itself is started on the owner's
// thread before the worker runs, so a purge that comes in between always reaches it.
//
// How the owner and its workers stay out of each other's way:
// - A worker waits in slices of kWaitSliceMs and looks at its owner's stop gate between
//   them, so a StopAll is seen within one slice even while the speech goes on.
// - A worker reports with a queued call and does not wait for it to be handled. It posts
//   only while holding the gate's lock and only while the gate is open; StopAll (and so the
//   owner's destructor) closes the gate under that lock before it waits. So an owner that
//   waits for its workers never waits for a worker that waits for it, and no worker touches
//   its owner once StopAll has begun. A report posted before the close is dropped when it
//   arrives: no done callback runs after StopAll.
// - The owner joins every worker with a time bound: a reported worker when its report is
//   handled, the others in StopAll. A worker still running when the bound runs out (a
//   speech object that does not return from a slice) is left to delete itself when it ends.
//
// The owner does NOT purge the speech: StopAll only makes the workers stop waiting and drops
// their reports; the speech plays on. A caller that wants it silenced purges it first
// (ISpeechVoice::Purge).
#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

class ISpeech;
class QDeadlineTimer;
class TSpeechWorkers;
struct TSpeechWorkerGate;

// One speech worker: waits for one speech and reports its end to its owner. Made and
// deleted only by TSpeechWorkers.
class TPlayVoiceThread : public QThread {
  Q_OBJECT
public:
  // The slice of the wait: how soon a worker sees that its owner stopped it.
  static constexpr int kWaitSliceMs = 50;
  ~TPlayVoiceThread() override;

protected:
  void run() override;

private:
  friend class TSpeechWorkers;
  TPlayVoiceThread(quint64 id, std::shared_ptr<ISpeech> speech,
                   std::shared_ptr<TSpeechWorkerGate> gate);

  const quint64 FId;
  std::shared_ptr<ISpeech> FSpeech;
  const std::shared_ptr<TSpeechWorkerGate> FGate;
};

// The owner of a window's speech workers. All its functions are called on the thread it
// lives in, which runs an event loop (the reports arrive as queued calls).
class TSpeechWorkers : public QObject {
  Q_OBJECT
public:
  explicit TSpeechWorkers(QObject *parent = nullptr);
  ~TSpeechWorkers() override; // StopAll(kStopTimeoutMs)
  static constexpr int kStopTimeoutMs = 3000;

  // Starts a worker (a TPlayVoiceThread) that waits for the speech to end and then runs
  // done on this object's thread, unless the workers were stopped first. A null speech
  // counts as ended at once. done may start or stop workers, or delete this object.
  void Start(std::shared_ptr<ISpeech> speech, std::function<void()> done);
  // Tells every worker to stop: none of their done callbacks runs from now on; waits up to
  // timeoutMs for all of them to end. True when all ended. Does not purge the speech.
  // Workers started afterwards run and report as usual.
  bool StopAll(int timeoutMs = kStopTimeoutMs);
  // Workers started and neither reported (their done has not run) nor stopped.
  int Running() const;

private:
  struct TEntry {
    quint64 Id = 0;
    TPlayVoiceThread *Worker = nullptr;
    std::function<void()> Done;
  };
  friend class TPlayVoiceThread;
  void WorkerEnded(quint64 id);
  // Joins a worker until the deadline and deletes it; one that has not ended by then
  // deletes itself when it ends. True when it ended in time.
  static bool Reap(TPlayVoiceThread *worker, const QDeadlineTimer &deadline);

  std::shared_ptr<TSpeechWorkerGate> FGate; // shared with the workers started since StopAll
  std::vector<TEntry> FEntries;
  quint64 FNextId = 0;
};
