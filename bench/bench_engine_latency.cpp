// Start latency: from the wall-clock boundary of an item's start second to the first audio
// buffer of its file reaching the sink, with the real clock and the real play clock timer.
// Goal: p99 under 50 ms.
//   bench_engine_latency [starts]   (default 50; one start every 2 s)
#include "bench_engine_common.h"
#include "platform/pMediaPlayer.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

int main(int argc, char **argv) {
  Bench::PrepareHeadless();
  QApplication app(argc, argv);
  const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 50;

  Bench::TProgramFolder pf;
  if (!pf.Open()) return 1;
  const QString tone = pf.Path(QStringLiteral("tone.wav"));
  Bench::WriteWav(tone, 300);
  if (!Bench::AddStartsEveryTwoSeconds(pf, tone, starts, 3)) return 1;
  TBroadcastEngine *e = pf.Start();
  QList<double> latencies;
  QEventLoop loop;
  QObject::connect(e->MediaPlayer(), &IMediaPlayer::FirstBuffer, [&] {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime boundary =
        QDateTime(now.date(), QTime::fromString(e->StopTime(), QStringLiteral("hh:mm:ss")))
            .addSecs(-1);
    latencies << double(boundary.msecsTo(now));
    if (latencies.size() >= starts) loop.quit();
  });
  QTimer::singleShot((2 * starts + 10) * 1000, &loop, &QEventLoop::quit);
  loop.exec();
  std::printf("sink: %s\n", qgetenv("SONAVEL_AUDIOSINK").constData());
  Bench::Print("start latency (second boundary -> first buffer)", Bench::Figures(latencies));
  return 0;
}
