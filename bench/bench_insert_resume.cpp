// Resume after an inserted music: the silence between the media player window closing and
// the paused item sounding again, and how far the resumed position is from where it paused.
// Goals: under 50 ms of silence, under 20 ms of position error.
//   bench_insert_resume [runs]     (SONAVEL_AUDIOSINK defaults to "fakesink sync=true")
// The item's pipeline is watched through its position, which runs with the sink's clock:
// the sound is back at the first moment the position moves on from the paused place (an
// upper bound of the silence: the position is read every pass of the event loop), and the
// position then, less the time since the resume, is where the item went on.
//
// Then the same pause and resume heard through a private sound server, whose output plays
// samples as they come: the null sink's monitor is recorded, and the music (a steady tone
// with a 20 ms gap at 3 s) tells where it went on. Heard before the pause: from the tone's
// onset to the pause's silence; where it went on: 3 s less the time from the resume to the
// gap. The difference is the jump (forward: sound lost; backward: sound heard twice).
#include "bench_engine_common.h"
#include "platform/pClock.h"
#include "platform/pMediaPlayer.h"
#include "player/pPlayer.h"
#include "testsupport/testpulse.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace {
constexpr int kRate = 16000; // the record: mono s16le

// Pause after 1 s of sound, resume 300 ms later, runs times on a new open each; the jumps.
QList<double> HeardResumes(QCoreApplication &app, const QString &music, int runs) {
  QList<double> jumps;
  QProcess recorder;
  QByteArray pcm;
  if (!TestSupport::TPrivatePulse::StartRecorder(recorder, &pcm, kRate, 10)) return jumps;
  auto player = CreateMediaPlayer();
  const auto wait = [&](int ms) {
    QTimer::singleShot(ms, &app, &QCoreApplication::quit);
    app.exec();
  };
  // Until the record ends in 300 ms of silence (the recorder hands its samples over late on
  // a busy machine: the last run's sound may still be coming), at most 5 s.
  const auto quietRecord = [&] {
    for (int i = 0; i < 50; ++i) {
      wait(100);
      if (pcm.size() > kRate &&
          TestSupport::PcmRms(pcm, pcm.size() - kRate * 2 * 3 / 10, pcm.size()) < 50)
        return;
    }
  };
  for (int run = 0; run < runs; ++run) {
    quietRecord();
    const qint64 mark = pcm.size() / 2;
    player->FileName = music;
    player->PlayWhenReady();
    wait(1000);
    player->Pause();
    wait(300);
    player->Resume();
    wait(TestSupport::kResumeMarkMs);
    player->StopAndClose();
    wait(400);
    double jump = 0;
    if (!TestSupport::ResumeJumpMs(pcm, kRate, mark, &jump)) {
      std::printf("run %d: not found in the record\n", run);
      continue;
    }
    jumps << jump;
  }
  player->StopAndClose();
  TestSupport::TPrivatePulse::StopRecorder(recorder);
  return jumps;
}
} // namespace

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
  delete pf.E; // its players go before the sound server changes
  pf.E = nullptr;

  TestSupport::TPrivatePulse server;
  const QString why = server.StartOrWhy();
  if (!why.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
  }
  const QString music = pf.Path(QStringLiteral("marked.wav"));
  if (!TestSupport::WriteMarkedTone(music, 8000)) return 1;
  QList<double> jumps = HeardResumes(app, music, runs);
  std::printf("\nheard through a sound server (pulsesink, samples as they come), %d pauses\n",
              int(jumps.size()));
  QList<double> sizes;
  for (double j : jumps)
    sizes << std::abs(j);
  const Bench::TFigures f = Bench::Figures(sizes);
  Bench::Print("jump of the resumed sound (abs)", f);
  if (!jumps.isEmpty())
    std::printf("  signed: min %.1f ms, max %.1f ms (forward: lost, backward: heard twice)\n",
                *std::min_element(jumps.begin(), jumps.end()),
                *std::max_element(jumps.begin(), jumps.end()));
  const double goal = 20;
  if (jumps.isEmpty())
    std::printf("goal: resume within %.0f ms of where it paused: missed (nothing measured)\n",
                goal);
  else if (f.P99 <= goal)
    std::printf("goal: resume within %.0f ms of where it paused: met (p99 %.1f ms)\n", goal, f.P99);
  else
    std::printf("goal: resume within %.0f ms of where it paused: missed by %.1f ms\n", goal,
                f.P99 - goal);
  return 0;
}
