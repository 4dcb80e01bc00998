// Start-up benchmark: time from process start to the main window shown (the splash's own
// second not counted), resident memory after start, and CPU use while idle.
// Run: bench_startup [idle-seconds]   (needs a display or QT_QPA_PLATFORM=offscreen)
#include "app/pApplication.h"
#include "app/pMain.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <sys/resource.h>
#include <time.h>

namespace {
double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}
long RssKiB() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}
double SinceProcessStart() {
  // Process start time from /proc/self/stat (field 22, clock ticks since boot).
  QFile f(QStringLiteral("/proc/self/stat"));
  QFile up(QStringLiteral("/proc/uptime"));
  if (!f.open(QIODevice::ReadOnly) || !up.open(QIODevice::ReadOnly)) return -1;
  const QByteArray stat = f.readAll();
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  const double startTicks = fields.value(19).toDouble();
  const double uptime = up.readAll().split(' ').value(0).toDouble();
  return uptime - startTicks / double(sysconf(_SC_CLK_TCK));
}
} // namespace

int main(int argc, char **argv) {
  QElapsedTimer sinceMain;
  sinceMain.start();
  const double beforeMain = SinceProcessStart();
  TApplication app(argc, argv);
  const int idleSeconds = argc > 1 ? atoi(argv[1]) : 60;
  QTemporaryDir dir;
  // The shipped database of the build, copied so the benchmark never changes it.
  const QString built = QStringLiteral(SONAVEL_BENCH_APP_DIR "/Data/Data.db");
  QDir().mkpath(dir.filePath(QStringLiteral("Data")));
  if (!QFile::copy(built, dir.filePath(QStringLiteral("Data/Data.db")))) {
    std::fprintf(stderr, "cannot copy %s\n", qPrintable(built));
    return 1;
  }
  if (!ADOMain().DataModuleCreate(dir.path())) return 1;
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/sonavel.png")));
  auto *w = new TfrmMain();
  w->FCloseConfirmed = true; // the benchmark's own quit needs no answer
  frmMain = w;
  w->FirstShow();
  while (!w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (sinceMain.elapsed() > 20000) break;
  }
  QCoreApplication::processEvents();
  const double shownMs = sinceMain.elapsed() + (beforeMain > 0 ? beforeMain * 1000 : 0);
  std::printf("start to main window shown: %.0f ms (of which before main(): %.0f ms)\n", shownMs,
              beforeMain * 1000);
  // Let the first tips tick and start-up timers settle before measuring.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  std::printf("resident memory after start: %.1f MB\n", RssKiB() / 1024.0);
  const double cpu0 = ProcessCpuSeconds();
  QElapsedTimer idle;
  idle.start();
  QTimer::singleShot(idleSeconds * 1000, &app, &QCoreApplication::quit);
  QApplication::exec();
  const double cpu = ProcessCpuSeconds() - cpu0;
  std::printf("CPU while idle over %d s: %.3f%% of one core\n", idleSeconds,
              100.0 * cpu / (idle.elapsed() / 1000.0));
  std::printf("resident memory after idling: %.1f MB\n", RssKiB() / 1024.0);
  delete w;
  return 0;
}
