// Start-up benchmark: time from process start to the main window shown (the splash's own
// second not counted), resident memory after start, and CPU use while idle.
// Run: bench_startup [idle-seconds]   (needs a display or QT_QPA_PLATFORM=offscreen)
#include "app/pApplication.h"
#include "bench_engine_common.h"

#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <unistd.h>

namespace {
// Seconds since the process started, from /proc (field 22 of stat: start in clock ticks).
double SinceProcessStart() {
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
  // A copy of the build's shipped database, so the benchmark never changes it.
  Bench::TProgramFolder pf;
  if (!pf.Open()) return 1;
  InitSonavelResources();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/sonavel.png")));
  TfrmMain *w = pf.Show();
  w->SetCloseConfirmed(true); // the benchmark's own quit needs no answer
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
  while (settle.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  std::printf("resident memory after start: %.1f MB\n", Bench::RssKiB() / 1024.0);
  const double cpu0 = Bench::CpuMs();
  QElapsedTimer idle;
  idle.start();
  QTimer::singleShot(idleSeconds * 1000, &app, &QCoreApplication::quit);
  QApplication::exec();
  std::printf("CPU while idle over %d s: %.3f%% of one core\n", idleSeconds,
              100.0 * (Bench::CpuMs() - cpu0) / double(idle.elapsed()));
  std::printf("resident memory after idling: %.1f MB\n", Bench::RssKiB() / 1024.0);
  return 0;
}
