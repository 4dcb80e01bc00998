// The speech workers and their owner: every report runs once, on the owner's thread, and
// never after a stop; an owner can stop or be deleted at any moment (while its workers
// speak, or while a report is on its way) without a deadlock and without a worker touching
// it afterwards. Most speeches here are stand-ins that end when the test says so; one test
// speaks through the real engine.
#include "voice/pTPlayVoice.h"

#include "platform/pEspeakVoice.h"
#include "platform/pSpeechEngine.h"

#include <QPointer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {
std::atomic<int> gSpeechesAlive = 0;

// A speech that ends when End() is called. A stubborn one ignores the time-out of its wait,
// as a broken engine might.
class TTestSpeech final : public ISpeech {
public:
  explicit TTestSpeech(bool stubborn = false) : FStubborn(stubborn) { ++gSpeechesAlive; }
  ~TTestSpeech() override { --gSpeechesAlive; }

  bool WaitUntilDone(qint64 timeoutMs) override {
    std::unique_lock lock(FM);
    FLongestWait = std::max(FLongestWait, timeoutMs);
    if (FStubborn)
      FCv.wait(lock, [this] { return FEnded; });
    else
      FCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FEnded; });
    if (FEnded) ++FWaitsEnded;
    return FEnded;
  }
  bool Done() const override {
    std::lock_guard lock(FM);
    return FEnded;
  }
  void End() {
    {
      std::lock_guard lock(FM);
      FEnded = true;
    }
    FCv.notify_all();
  }
  qint64 LongestWait() const {
    std::lock_guard lock(FM);
    return FLongestWait;
  }
  // Waits that saw the end: the worker goes on to report after one.
  int WaitsEnded() const {
    std::lock_guard lock(FM);
    return FWaitsEnded;
  }

private:
  const bool FStubborn;
  mutable std::mutex FM;
  std::condition_variable FCv;
  bool FEnded = false;
  qint64 FLongestWait = 0;
  int FWaitsEnded = 0;
};

using TSpeeches = std::vector<std::shared_ptr<TTestSpeech>>;

TSpeeches MakeSpeeches(int n) {
  TSpeeches speeches;
  for (int i = 0; i < n; ++i)
    speeches.push_back(std::make_shared<TTestSpeech>());
  return speeches;
}

// Until every speech's wait has seen its end, without handling any event: the workers are
// then reporting or have reported, and the reports wait in the owner's queue.
bool AllWaitsEnded(const TSpeeches &speeches) {
  QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired()) {
    if (std::all_of(speeches.begin(), speeches.end(),
                    [](const auto &s) { return s->WaitsEnded() > 0; }))
      return true;
    std::this_thread::yield();
  }
  return false;
}
} // namespace

class TestSpeechWorkers : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void reportsRunOnceOnOwnerThread_data();
  void reportsRunOnceOnOwnerThread();
  void nullSpeechReportsAtOnce();
  void waitsInSlices();
  void stopWhileSpeaking();
  void noReportAfterStop();
  void startAfterStop();
  void doneStartsTheNext();
  void doneDeletesOwner();
  void ownerDeletedMidSpeech();
  void ownerDeletedAsReportsArrive();
  void stubbornSpeechBoundsTheStop();
  void realSpeechPurgedThenStopped();
};

void TestSpeechWorkers::init() { QCOMPARE(gSpeechesAlive.load(), 0); }

void TestSpeechWorkers::cleanup() {
  // Every worker let go of its speech (the stubborn test's worker ends on its own).
  QTRY_COMPARE_WITH_TIMEOUT(gSpeechesAlive.load(), 0, 10000);
}

void TestSpeechWorkers::reportsRunOnceOnOwnerThread_data() {
  QTest::addColumn<int>("workers");
  QTest::newRow("one") << 1;
  QTest::newRow("many") << 64;
}

void TestSpeechWorkers::reportsRunOnceOnOwnerThread() {
  QFETCH(int, workers);
  TSpeechWorkers owner;
  TSpeeches speeches = MakeSpeeches(workers);
  std::vector<int> runs(size_t(workers), 0);
  bool onOwnerThread = true;
  for (int i = 0; i < workers; ++i)
    owner.Start(speeches[size_t(i)], [&, i] {
      ++runs[size_t(i)];
      onOwnerThread = onOwnerThread && QThread::currentThread() == owner.thread();
    });
  QCOMPARE(owner.Running(), workers);
  // Ended in a shuffled order, some at once, some later.
  std::vector<int> order(static_cast<size_t>(workers));
  for (int i = 0; i < workers; ++i)
    order[size_t(i)] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int i : order) {
    speeches[size_t(i)]->End();
    if (i % 3 == 0) QCoreApplication::processEvents();
  }
  QTRY_COMPARE_WITH_TIMEOUT(owner.Running(), 0, 30000);
  QVERIFY(onOwnerThread);
  QCOMPARE(std::count(runs.begin(), runs.end(), 1), workers);
  speeches.clear();
  QCOMPARE(gSpeechesAlive.load(), 0); // the workers are gone with their speeches
}

void TestSpeechWorkers::nullSpeechReportsAtOnce() {
  TSpeechWorkers owner;
  int runs = 0;
  owner.Start(nullptr, [&] { ++runs; });
  QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 10000);
  QCOMPARE(owner.Running(), 0);
}

void TestSpeechWorkers::waitsInSlices() {
  TSpeechWorkers owner;
  const auto speech = std::make_shared<TTestSpeech>();
  bool ran = false;
  owner.Start(speech, [&] { ran = true; });
  QTRY_VERIFY_WITH_TIMEOUT(speech->LongestWait() > 0, 10000); // the worker waits
  speech->End();
  QTRY_VERIFY_WITH_TIMEOUT(ran, 10000);
  QVERIFY(speech->LongestWait() > 0);
  QVERIFY(speech->LongestWait() <= TPlayVoiceThread::kWaitSliceMs);
}

void TestSpeechWorkers::stopWhileSpeaking() {
  TSpeechWorkers owner;
  TSpeeches speeches = MakeSpeeches(32);
  int runs = 0;
  for (const auto &s : speeches)
    owner.Start(s, [&] { ++runs; });
  // The speeches go on; the workers stop waiting for them.
  QVERIFY(owner.StopAll());
  QCOMPARE(owner.Running(), 0);
  for (const auto &s : speeches) {
    QVERIFY(!s->Done());
    s->End();
  }
  QCoreApplication::processEvents(); // a report posted before the stop would run here
  QCOMPARE(runs, 0);
  speeches.clear();
  QCOMPARE(gSpeechesAlive.load(), 0);
}

// Reports already posted when the stop comes are dropped, not run.
void TestSpeechWorkers::noReportAfterStop() {
  TSpeechWorkers owner;
  TSpeeches speeches = MakeSpeeches(16);
  int runs = 0;
  for (const auto &s : speeches)
    owner.Start(s, [&] { ++runs; });
  for (const auto &s : speeches)
    s->End();
  QVERIFY(AllWaitsEnded(speeches));
  QVERIFY(owner.StopAll());
  QCoreApplication::processEvents();
  QCOMPARE(runs, 0);
}

void TestSpeechWorkers::startAfterStop() {
  TSpeechWorkers owner;
  const auto first = std::make_shared<TTestSpeech>();
  int firstRuns = 0, secondRuns = 0;
  owner.Start(first, [&] { ++firstRuns; });
  QVERIFY(owner.StopAll());
  const auto second = std::make_shared<TTestSpeech>();
  owner.Start(second, [&] { ++secondRuns; });
  QCOMPARE(owner.Running(), 1);
  first->End();
  second->End();
  QTRY_COMPARE_WITH_TIMEOUT(secondRuns, 1, 10000);
  QCOMPARE(firstRuns, 0);
}

// As a repetition does: the report of one speech starts the next.
void TestSpeechWorkers::doneStartsTheNext() {
  TSpeechWorkers owner;
  int reports = 0;
  std::function<void()> next = [&] {
    if (++reports < 5) owner.Start(nullptr, next);
  };
  owner.Start(nullptr, next);
  QTRY_COMPARE_WITH_TIMEOUT(reports, 5, 10000);
  QCOMPARE(owner.Running(), 0);
}

void TestSpeechWorkers::doneDeletesOwner() {
  auto *owner = new TSpeechWorkers;
  QPointer<TSpeechWorkers> watch(owner);
  const auto speeches = MakeSpeeches(4);
  int runs = 0;
  for (const auto &s : speeches)
    owner->Start(s, [&] {
      ++runs;
      delete owner; // the others are stopped with it
    });
  speeches[2]->End();
  QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
  for (const auto &s : speeches)
    s->End();
  QCoreApplication::processEvents(); // the workers were stopped with their owner
  QCOMPARE(runs, 1);
}

void TestSpeechWorkers::ownerDeletedMidSpeech() {
  auto owner = std::make_unique<TSpeechWorkers>();
  TSpeeches speeches = MakeSpeeches(24);
  int runs = 0;
  for (const auto &s : speeches)
    owner->Start(s, [&] { ++runs; });
  // A few end just before the owner goes: their reports may be posted, not yet handled.
  for (size_t i = 0; i < speeches.size(); i += 4)
    speeches[i]->End();
  owner.reset();
  for (const auto &s : speeches)
    s->End();
  QCoreApplication::processEvents();
  QCOMPARE(runs, 0);
}

// The owner goes in the very moment its workers report, again and again. A worker that
// waited for its report to be handled would deadlock the owner's destructor here.
void TestSpeechWorkers::ownerDeletedAsReportsArrive() {
  int runs = 0;
  for (int round = 0; round < 100; ++round) {
    auto owner = std::make_unique<TSpeechWorkers>();
    const TSpeeches speeches = MakeSpeeches(3);
    owner->Start(nullptr, [&] { ++runs; });
    for (const auto &s : speeches) {
      owner->Start(s, [&] { ++runs; });
      s->End();
    }
    if (round % 2) QVERIFY(AllWaitsEnded(speeches));
    owner.reset();
  }
  QCoreApplication::processEvents();
  QCOMPARE(runs, 0);
}

// A speech whose wait never returns cannot hold the owner beyond the time bound; its worker
// is left to end (and delete itself) when the wait finally returns.
void TestSpeechWorkers::stubbornSpeechBoundsTheStop() {
  auto stubborn = std::make_shared<TTestSpeech>(true);
  auto owner = std::make_unique<TSpeechWorkers>();
  int runs = 0;
  owner->Start(stubborn, [&] { ++runs; });
  QTRY_VERIFY_WITH_TIMEOUT(stubborn->LongestWait() > 0, 10000); // its worker is in the wait
  QVERIFY(!owner->StopAll(200));
  QCOMPARE(owner->Running(), 0);
  owner.reset(); // nothing left to wait for
  stubborn->End();
  std::weak_ptr<TTestSpeech> gone = stubborn;
  stubborn.reset();
  QTRY_VERIFY_WITH_TIMEOUT(gone.expired(), 10000);
  QCOMPARE(runs, 0);
}

// With the real engine: the caller purges, then stops; the report of the purged speech does
// not come, and the engine speaks on normally afterwards.
void TestSpeechWorkers::realSpeechPurgedThenStopped() {
  qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
  TEspeakVoice voice;
  QString error;
  QVERIFY2(voice.Init(&error), qPrintable(error));
  voice.SetVoice(0);
  TSpeechWorkers owner;
  int runs = 0;
  owner.Start(voice.Speak(QStringLiteral("请各位同学注意，下午三点在操场集合，参加全校运动会。")),
              [&] { ++runs; });
  QCOMPARE(owner.Running(), 1);
  voice.Purge();
  QVERIFY(owner.StopAll());
  QCoreApplication::processEvents();
  QCOMPARE(runs, 0);
  // The next speech reports as usual.
  owner.Start(voice.Speak(QStringLiteral("好")), [&] { ++runs; });
  QTRY_COMPARE_WITH_TIMEOUT(runs, 1, 30000);
}

QTEST_GUILESS_MAIN(TestSpeechWorkers)
#include "tst_speechworkers.moc"
