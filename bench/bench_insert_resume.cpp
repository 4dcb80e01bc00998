// Resume after an inserted music: the silence between the media player window closing and
// the paused item sounding again, and how far the resumed position is from where it paused.
// Goals: under 50 ms of silence, under 20 ms of position error.
//   bench_insert_resume [runs]     (SONAVEL_AUDIOSINK defaults to "fakesink sync=true")
// The item's pipeline is watched through its position, which runs with the sink's clock:
// the sound is back at the first moment the position moves on from the paused place (an
// upper bound of the silence: the position is read every pass of the event loop), and the
// position then, less the time since the resume, is where the item went on.
#include "bench_engine_common.h"
#include "platform/pClock.h"
#include "platform/pMediaPlayer.h"
#include "player/pPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

int main(int argc, char **argv) {
  Bench::PrepareHeadless();
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
  Bench::TProgramFolder pf;
  if (!pf.Open()) return 1;
  const QString item = pf.Path(QStringLiteral("item.wav"));
  const QString song = pf.Path(QStringLiteral("song.wav"));
  Bench::WriteWav(item, 600000, 440);
  Bench::WriteWav(song, 60000, 660);
  pf.AddItem(QStringLiteral("10:00:00"), QStringLiteral("10:59:00"), 0, 0, item);
  const QDate day = QDate::currentDate();
  Clock::setFake(QDateTime(day, QTime(9, 59, 59)));
  TBroadcastEngine *e = pf.Start();
  Clock::setFake(QDateTime(day, QTime(10, 0, 0)));
  e->_TimerTimer();
  IMediaPlayer *p = e->MediaPlayer();
  TfrmPlayer player;
  player.AddFiles({song});

  QList<double> silence, error;
  for (int run = 0; run < runs; ++run) {
    QEventLoop wait;
    QTimer::singleShot(300, &wait, &QEventLoop::quit);
    wait.exec(); // the item plays a while
    e->PauseForInsert(TInsertKind::Music);
    const qint64 pausedAt = p->Position();
    player.show();
    player.PlayRow(0);
    QTimer::singleShot(200, &wait, &QEventLoop::quit);
    wait.exec();    // the inserted song plays
    player.close(); // the window closes: its song stops
    QElapsedTimer clock;
    clock.start();
    e->ResumeAfterInsert();
    // Poll the position until it moves on from the paused place.
    qint64 moved = -1;
    double at = 0;
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      const qint64 now = p->Position();
      if (now != pausedAt) {
        moved = now;
        at = clock.nsecsElapsed() / 1e6;
        wait.quit();
      }
    });
    poll.start();
    QTimer::singleShot(3000, &wait, &QEventLoop::quit);
    wait.exec();
    poll.stop();
    if (moved < 0) {
      std::printf("run %d: the item did not resume\n", run);
      return 2;
    }
    // The time until the position moves on bounds the silence from above; the position then,
    // taken back to the moment of the resume, is where the item went on.
    silence << at;
    error << std::abs(double(moved) - at - double(pausedAt));
  }
  std::printf("sink: %s, %d inserts\n", qgetenv("SONAVEL_AUDIOSINK").constData(), runs);
  Bench::Print("silence after the window closed", Bench::Figures(silence));
  Bench::Print("position error of the resume", Bench::Figures(error));
  Clock::clearFake();
  return 0;
}
