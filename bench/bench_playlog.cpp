// The as-run log's cost on the window thread, on a table of a full keeping time (400 days of
// 300 events): writing one batch (what the writer does a moment after a start), reading one
// day with and without a filter (the log window), the day's item list, and pruning one day.
//   bench_playlog [folder for the database (default: a temporary folder)] [rounds]
#include "benchsupport.h"
#include "data/pADOMain.h"
#include "data/pPlayLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr int kDays = 400;
constexpr int kPerDay = 300;

TPlayEvent Event(qint64 atMs, int n) {
  TPlayEvent e;
  e.AtMs = atMs;
  e.ItemId = 1 + n % 40;
  e.ItemName = QStringLiteral("节目 %1").arg(e.ItemId);
  e.What = QStringLiteral("/home/广播/音乐/第 %1 首.mp3").arg(n % 40);
  e.Kind = static_cast<TPlayEventKind>(n % 3);
  e.Reason = TPlayEventReason::OnTime;
  return e;
}

template <class F> void Report(const char *name, int rounds, F f) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer t;
    t.start();
    f(i);
    ms.push_back(t.nsecsElapsed() / 1e6);
  }
  std::printf("  %-34s median %7.2f ms  p99 %7.2f ms  max %7.2f ms  (%d rounds)\n", name,
              Bench::Percentile(ms, 50), Bench::Percentile(ms, 99),
              *std::max_element(ms.begin(), ms.end()), rounds);
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir temp;
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
  const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
  const QString db = QDir(folder).filePath(QStringLiteral("bench-playlog.db"));
  QFile::remove(db);
  if (!QFile::copy(QStringLiteral(SONAVEL_BENCH_APP_DIR "/Data/Data.db"), db)) {
    std::fprintf(stderr, "no program database in %s\n", SONAVEL_BENCH_APP_DIR);
    return 1;
  }
  QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
  ADOMain().Open(db);

  const QDate today = QDate::currentDate();
  const qint64 first = QDateTime(today.addDays(-kDays + 1), QTime(6, 0)).toMSecsSinceEpoch();
  QElapsedTimer fill;
  fill.start();
  for (int d = 0; d < kDays; ++d) {
    QList<TPlayEvent> day;
    for (int n = 0; n < kPerDay; ++n)
      day << Event(first + d * kDayMs + n * 150000LL, n);
    WritePlayEvents(day);
  }
  std::printf("As-run log, %d days of %d events (%d rows), database in %s; filled in %.1f s\n",
              kDays, kPerDay, kDays * kPerDay, qPrintable(folder), fill.nsecsElapsed() / 1e9);

  const qint64 now = QDateTime(today, QTime(18, 0)).toMSecsSinceEpoch();
  Report("write one batch of 3 events", rounds, [&](int i) {
    WritePlayEvents({Event(now + i, 0), Event(now + i, 1), Event(now + i, 2)});
  });
  Report("read one day (300 rows)", rounds / 4 + 1,
         [&](int i) { PlayLogOfDay(today.addDays(-1 - i % 300)); });
  Report("read one day, one item and kind", rounds / 4 + 1,
         [&](int i) { PlayLogOfDay(today.addDays(-1 - i % 300), 7, 1); });
  Report("items of one day", rounds / 4 + 1,
         [&](int i) { PlayLogItemsOfDay(today.addDays(-1 - i % 300)); });
  // Each round the clock is a day later: the oldest day goes.
  Report("prune one day (300 rows)", 20,
         [&](int i) { PrunePlayLog(now + (i + 1) * kDayMs, kDays); });
  ADOMain().Close();
  QFile::remove(db);
  return 0;
}
