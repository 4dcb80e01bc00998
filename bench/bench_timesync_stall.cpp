// The window thread's longest stall during a network time synchronisation, against a
// loopback Daytime server that answers after 3 s and one that never answers (holds the
// connection open, sends nothing). The window thread runs a 5 ms timer and records the
// longest gap between its ticks beyond the 5 ms. Goal: under 20 ms.
//
// The system bus is pointed at a socket that does not exist, so the synchronisation ends at
// the clock-setting step: the machine's clock is never set.
//   bench_timesync_stall [rounds]
#include "benchsupport.h"
#include "services/pTimeSync.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

namespace {
const QByteArray kReply = "\n60369 24-02-29 23:59:59 00 0 0 123.4 UTC(NIST) * \n";

struct TRun {
  qint64 StallMs = 0;
  qint64 TotalMs = 0;
  QString Result;
};

// answerAfterMs < 0: the server never answers; baseline: no synchronisation, the window
// thread only ticks for 3 s (the machine's own noise).
TRun Measure(QTcpServer &server, int answerAfterMs, bool baseline = false) {
  QList<QTcpSocket *> held;
  QObject::disconnect(&server, nullptr, nullptr, nullptr);
  QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
    while (QTcpSocket *s = server.nextPendingConnection()) {
      held << s;
      if (answerAfterMs >= 0)
        QTimer::singleShot(answerAfterMs, Qt::PreciseTimer, s, [s] {
          s->write(kReply);
          s->disconnectFromHost();
        });
    }
  });
  TTimeSync sync;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(5);
  QElapsedTimer sinceTick, total;
  TRun run;
  QObject::connect(&tick, &QTimer::timeout,
                   [&] { run.StallMs = qMax(run.StallMs, sinceTick.restart() - 5); });
  bool done = false;
  QObject::connect(&sync, &TTimeSync::Finished, [&](const TSyncResult &r) {
    run.Result = r.Ok() ? QStringLiteral("ok") : r.FailureText();
    done = true;
    QCoreApplication::exit();
  });
  total.start();
  sinceTick.start();
  tick.start();
  if (baseline)
    QTimer::singleShot(3000, Qt::PreciseTimer, [&] {
      run.Result = QStringLiteral("no synchronisation");
      done = true;
      QCoreApplication::exit();
    });
  else
    sync.Start(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), [] { return false; });
  if (!done) QCoreApplication::exec();
  run.TotalMs = total.elapsed();
  qDeleteAll(held);
  return run;
}
} // namespace

int main(int argc, char **argv) {
  Bench::PrepareHeadless();
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sonavel-bench-no-bus");
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 1;
  std::printf("Window thread's longest stall during a time synchronisation (goal < 20 ms)\n");
  for (const auto &[name, after] :
       {std::pair{"baseline, no sync", 0}, {"answers after 3 s", 3000}, {"never answers", -1}}) {
    qint64 worst = 0;
    for (int i = 0; i < rounds; ++i) {
      const TRun r = Measure(server, after, after == 0);
      worst = qMax(worst, r.StallMs);
      std::printf("  %-18s round %d: longest stall %3lld ms, sync ended after %5lld ms (%s)\n",
                  name, i + 1, static_cast<long long>(r.StallMs), static_cast<long long>(r.TotalMs),
                  qPrintable(r.Result));
    }
    std::printf("  %-18s worst: %lld ms\n", name, static_cast<long long>(worst));
  }
  return 0;
}
