// CPU while idle and while playing, and resident memory while playing a folder item of
// 10,000 files (plus the time the folder takes to list), on the broadcast engine alone.
//   bench_engine_load [seconds per phase] [files]   (defaults 10 and 10000)
#include "bench_engine_common.h"
#include "platform/pClock.h"
#include "platform/pMediaPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
// CPU share of one core over a phase of real time.
double CpuPercent(int seconds, const std::function<void()> &during = {}) {
  const double cpu0 = Bench::CpuMs();
  QElapsedTimer t;
  t.start();
  if (during) during();
  QEventLoop loop;
  QTimer::singleShot(std::max<qint64>(0, seconds * 1000 - t.elapsed()), &loop, &QEventLoop::quit);
  loop.exec();
  return 100.0 * (Bench::CpuMs() - cpu0) / double(t.elapsed());
}
} // namespace

int main(int argc, char **argv) {
  Bench::PrepareHeadless();
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const int files = argc > 2 ? std::max(1, atoi(argv[2])) : 10000;

  Bench::TProgramFolder pf;
  if (!pf.Open()) return 1;
  const QString tone = pf.Path(QStringLiteral("tone.wav"));
  Bench::WriteWav(tone, 5000);
  const QString folder = pf.Path(QStringLiteral("many"));
  QDir().mkpath(folder);
  for (int i = 0; i < files; ++i)
    QFile::link(tone, folder + QStringLiteral("/%1.wav").arg(i, 5, 10, QLatin1Char('0')));
  pf.AddItem(QStringLiteral("10:00:00"), QStringLiteral("10:59:00"), 0, 1, tone);
  pf.AddItem(QStringLiteral("11:00:00"), QStringLiteral("11:59:00"), 2, 2, folder);
  const QDate day = QDate::currentDate();
  Clock::setFake(QDateTime(day, QTime(9, 0, 0)));
  TBroadcastEngine *e = pf.Start();
  std::printf("sink: %s\n", qgetenv("SONAVEL_AUDIOSINK").constData());

  std::printf("CPU idle (engine started, play clock on):      %5.2f %%\n", CpuPercent(seconds));
  std::printf("RSS idle:                                      %6ld KiB\n", Bench::RssKiB());
  std::printf("CPU playing one file (单曲循环):                %5.2f %%\n",
              CpuPercent(seconds, [&] {
                Clock::setFake(QDateTime(day, QTime(10, 0, 0)));
                e->_TimerTimer();
              }));
  std::printf("RSS playing one file:                          %6ld KiB\n", Bench::RssKiB());

  QElapsedTimer listing;
  listing.start();
  {
    // The folder is listed on a worker; the item goes on when its first track starts.
    QEventLoop started;
    const auto done =
        QObject::connect(e, &TBroadcastEngine::TrackStarted, &started, &QEventLoop::quit);
    QTimer::singleShot(120000, &started, &QEventLoop::quit);
    Clock::setFake(QDateTime(day, QTime(11, 0, 0)));
    e->_TimerTimer();
    started.exec();
    QObject::disconnect(done);
  }
  std::printf("folder item of %d files listed and started in   %6lld ms (%d tracks)\n", files,
              listing.elapsed(), int(e->Tracks().size()));
  std::printf("CPU playing the folder item:                   %5.2f %%\n", CpuPercent(seconds));
  std::printf("RSS playing the folder item:                   %6ld KiB\n", Bench::RssKiB());
  Clock::clearFake();
  return 0;
}
