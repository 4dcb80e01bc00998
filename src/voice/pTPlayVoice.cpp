#include "voice/pTPlayVoice.h"

#include "platform/pSpeechEngine.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

// The stop gate between an owner and the workers it started since its last StopAll.
struct TSpeechWorkerGate {
  explicit TSpeechWorkerGate(TSpeechWorkers *owner) : Owner(owner) {}
  std::mutex M;
  std::atomic<bool> Closed{false};
  TSpeechWorkers *const Owner; // may be posted to only while holding M with Closed false
};

TPlayVoiceThread::TPlayVoiceThread(quint64 id, std::shared_ptr<ISpeech> speech,
                                   std::shared_ptr<TSpeechWorkerGate> gate)
    : FId(id), FSpeech(std::move(speech)), FGate(std::move(gate)) {
  setObjectName(QStringLiteral("TPlayVoiceThread"));
}

TPlayVoiceThread::~TPlayVoiceThread() = default;

void TPlayVoiceThread::run() {
  bool ended = !FSpeech;
  while (!ended && !FGate->Closed.load())
    ended = FSpeech->WaitUntilDone(kWaitSliceMs);
  FSpeech.reset(); // a worker left running past its owner holds no player
  if (!ended) return;
  // The speech-done report. The owner is alive while the gate is open: its StopAll closes
  // the gate under the same lock before it returns, and its destructor runs StopAll.
  std::lock_guard lock(FGate->M);
  if (FGate->Closed.load()) return;
  TSpeechWorkers *owner = FGate->Owner;
  const quint64 id = FId;
  QMetaObject::invokeMethod(
      owner, [owner, id] { owner->WorkerEnded(id); }, Qt::QueuedConnection);
}

TSpeechWorkers::TSpeechWorkers(QObject *parent)
    : QObject(parent), FGate(std::make_shared<TSpeechWorkerGate>(this)) {}

TSpeechWorkers::~TSpeechWorkers() {
  if (!StopAll(kStopTimeoutMs))
    qWarning("Speech workers still waiting %d ms after they were told to stop", kStopTimeoutMs);
}

void TSpeechWorkers::Start(std::shared_ptr<ISpeech> speech, std::function<void()> done) {
  const quint64 id = ++FNextId;
  auto *worker = new TPlayVoiceThread(id, std::move(speech), FGate);
  FEntries.push_back({id, worker, std::move(done)});
  worker->start();
}

bool TSpeechWorkers::StopAll(int timeoutMs) {
  {
    std::lock_guard lock(FGate->M);
    FGate->Closed = true;
  }
  FGate = std::make_shared<TSpeechWorkerGate>(this);
  // Their done callbacks go with them.
  const std::vector<TEntry> entries = std::exchange(FEntries, {});
  const QDeadlineTimer deadline(std::max(timeoutMs, 0));
  bool all = true;
  for (const TEntry &entry : entries)
    all = Reap(entry.Worker, deadline) && all;
  return all;
}

int TSpeechWorkers::Running() const { return int(FEntries.size()); }

void TSpeechWorkers::WorkerEnded(quint64 id) {
  const auto it =
      std::find_if(FEntries.begin(), FEntries.end(), [id](const TEntry &e) { return e.Id == id; });
  if (it == FEntries.end()) return; // stopped after it had reported
  TPlayVoiceThread *worker = it->Worker;
  const std::function<void()> done = std::move(it->Done);
  FEntries.erase(it);
  // The worker returns right after posting its report.
  Reap(worker, QDeadlineTimer(kStopTimeoutMs));
  if (done) done(); // last: it may start or stop workers, or delete this object
}

bool TSpeechWorkers::Reap(TPlayVoiceThread *worker, const QDeadlineTimer &deadline) {
  if (worker->wait(deadline)) {
    delete worker;
    return true;
  }
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  // It may have ended between the wait and the connection.
  if (worker->wait(QDeadlineTimer(0))) {
    delete worker;
    return true;
  }
  return false;
}
