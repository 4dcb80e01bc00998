// Track-to-track gap: the silence between the end of one track and the first buffer of the
// next reaching the sink, in "顺序播放" (a song list in order) and "单曲循环"
// (one file repeated). Goal: under 150 ms.
//   bench_engine_gap [tracks]     (SONAVEL_AUDIOSINK defaults to "fakesink sync=true")
#include "bench_engine_common.h"
#include "platform/pClock.h"
#include "platform/pMediaPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
// The gap as heard: the time from one track's first buffer to the next one's, less the
// track's length (the sink keeps real time, so a track sounds for exactly its length).
QList<double> MeasureGaps(TBroadcastEngine *e, const QDateTime &start, int gaps, double trackMs) {
  QList<double> result;
  QElapsedTimer clock;
  clock.start();
  qint64 lastStart = -1;
  QEventLoop loop;
  auto first = QObject::connect(e->MediaPlayer(), &IMediaPlayer::FirstBuffer, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (lastStart >= 0) result << (now - lastStart) / 1e6 - trackMs;
    lastStart = now;
    if (result.size() >= gaps) loop.quit();
  });
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  Clock::setFake(start);
  e->_TimerTimer();
  loop.exec();
  QObject::disconnect(first);
  return result;
}
} // namespace

int main(int argc, char **argv) {
  Bench::PrepareHeadless();
  QApplication app(argc, argv);
  const int tracks = argc > 1 ? std::max(2, atoi(argv[1])) : 30;

  Bench::TProgramFolder pf;
  if (!pf.Open()) return 1;
  QStringList files;
  for (int i = 0; i < tracks; ++i) {
    files << pf.Path(QStringLiteral("t%1.wav").arg(i, 3, 10, QLatin1Char('0')));
    Bench::WriteWav(files.last(), 200, 330 + 10 * i);
  }
  pf.AddSongList(QStringLiteral("seq"), files);
  pf.AddItem(QStringLiteral("10:00:00"), QStringLiteral("10:59:00"), 1, 1, QStringLiteral("seq"));
  pf.AddItem(QStringLiteral("11:00:00"), QStringLiteral("11:59:00"), 0, 1, files.first());
  const QDate day = QDate::currentDate();
  Clock::setFake(QDateTime(day, QTime(9, 59, 59)));
  TBroadcastEngine *e = pf.Start();

  std::printf("sink: %s, %d tracks of 200 ms\n", qgetenv("SONAVEL_AUDIOSINK").constData(), tracks);
  Bench::Print("gap, 顺序播放 (song list in order)",
               Bench::Figures(MeasureGaps(e, QDateTime(day, QTime(10, 0, 0)), tracks - 1, 200)));
  Bench::Print("gap, 单曲循环 (one file repeated)",
               Bench::Figures(MeasureGaps(e, QDateTime(day, QTime(11, 0, 0)), tracks - 1, 200)));
  Clock::clearFake();
  return 0;
}
