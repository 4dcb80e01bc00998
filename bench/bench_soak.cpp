// A soak run of the broadcast engine: at least [tracks] short tracks (default 1000) played
// through single files, song lists, folders and announcements (chime, background and speech),
// every other item prerolled ahead of its second, on the settable clock. Prints the open file
// descriptors, the threads and the resident memory at the start, after a warm-up of 100
// tracks and at the end: descriptors and threads should stay flat after the warm-up, memory
// should grow by less than 5 MB.
//   bench_soak [tracks]
#include "bench_engine_common.h"
#include "platform/pClock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
struct TSample {
  int Tracks = 0;
  int Fds = 0;
  int Threads = 0;
  long RssKiB = 0;
};

int OpenFds() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size()); }

int Threads() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : f.readAll().split('\n'))
    if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
  return 0;
}

TSample Sample(int tracks) { return {tracks, OpenFds(), Threads(), Bench::RssKiB()}; }

void Print(const char *when, const TSample &s) {
  std::printf("%-22s tracks %5d  fds %4d  threads %3d  rss %7ld KiB\n", when, s.Tracks, s.Fds,
              s.Threads, s.RssKiB);
  std::fflush(stdout);
}

// Runs the event loop until done() holds or ms pass.
bool WaitFor(const std::function<bool()> &done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}
} // namespace

int main(int argc, char **argv) {
  Bench::PrepareHeadless();
  QApplication app(argc, argv);
  const int wanted = argc > 1 ? std::max(100, atoi(argv[1])) : 1000;

  Bench::TProgramFolder pf;
  if (!pf.Open()) return 1;
  QFile::copy(QStringLiteral(SONAVEL_BENCH_APP_DIR "/sound.wav"), pf.Path("sound.wav"));
  // Short tracks: a single file, a song list and a folder of six each, a background tone.
  const QString single = pf.Path(QStringLiteral("single.wav"));
  Bench::WriteWav(single, 150);
  QStringList songs;
  const QString folder = pf.Path(QStringLiteral("folder"));
  QDir().mkpath(folder);
  for (int i = 0; i < 6; ++i) {
    songs << pf.Path(QStringLiteral("song%1.wav").arg(i));
    Bench::WriteWav(songs.last(), 150, 300 + 50 * i);
    Bench::WriteWav(folder + QStringLiteral("/t%1.wav").arg(i), 150, 500 + 50 * i);
  }
  pf.AddSongList(QStringLiteral("soak"), songs);
  const QString background = pf.Path(QStringLiteral("bg.wav"));
  Bench::WriteWav(background, 400, 220);
  const QString text = pf.Path(QStringLiteral("text.txt"));
  {
    QFile f(text);
    f.open(QIODevice::WriteOnly);
    f.write("上课");
  }

  // One item every 20 s from 01:00 on; each kind in turn. Tracks per item: single 1, song
  // list 6, folder 6, announcement 2 repetitions (with their chime and background).
  const QDate day = QDate::currentDate();
  const QTime first(1, 0, 0);
  const int perCycle = 1 + 6 + 6 + 2;
  const int items = 4 * ((wanted + perCycle - 1) / perCycle) + 4;
  QList<int> ids;
  for (int i = 0; i < items; ++i) {
    const QTime start = first.addSecs(20 * i);
    const QString s = start.toString(QStringLiteral("hh:mm:ss"));
    const QString e = start.addSecs(15).toString(QStringLiteral("hh:mm:ss"));
    TQuery q;
    const int kind = i % 4;
    const QString value = kind == 0   ? single
                          : kind == 1 ? QStringLiteral("soak")
                          : kind == 2 ? folder
                                      : text;
    q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, value, "
                          "Isetime) values (?, ?, ?, ?, ?, ?, ?, ?)"),
           {pf.Sheet, QStringLiteral("item %1").arg(i), s, e, kind, kind == 0 ? 0 : 1, value,
            kind == 3 ? 1 : 0});
    ids << q.LastInsertId().toInt();
    if (kind == 3)
      q.Exec(QStringLiteral("insert into _ListVoice (uList, VoiceVolume, PlayCount, IsBGSound, "
                            "BGSound, BGSoundVolume, IsHintSound) values (?, 100, 2, 1, ?, 50, 1)"),
             {ids.last(), background});
  }

  Clock::setFake(QDateTime(day, first.addSecs(-60)));
  TBroadcastEngine *e = pf.Start();
  int tracks = 0;
  int ended = 0;
  int lastEnded = 0;
  QObject::connect(e, &TBroadcastEngine::TrackStarted, [&] { ++tracks; });
  QObject::connect(e, &TBroadcastEngine::PlayEvent, [&](const TPlayEvent &ev) {
    if (ev.Kind == TPlayEventKind::Repeat) ++tracks;
    if (ev.Kind == TPlayEventKind::End || ev.Kind == TPlayEventKind::Skip) {
      ++ended;
      lastEnded = ev.ItemId;
    }
  });

  const TSample start = Sample(0);
  Print("start", start);
  TSample warm;
  bool warmed = false;
  int timedOut = 0;
  QElapsedTimer wall;
  wall.start();
  for (int i = 0; i < items && tracks < wanted; ++i) {
    const QDateTime due(day, first.addSecs(20 * i));
    if (i % 2 == 0) {
      // Prerolled ahead: a tick two seconds before the item's second.
      Clock::setFake(due.addSecs(-2));
      e->_TimerTimer();
      WaitFor([&] { return !e->Opening(); }, 3000);
    }
    Clock::setFake(due);
    const int endedBefore = ended;
    e->_TimerTimer();
    // The item runs out by itself (its tracks or its repetitions); its end time is the guard.
    if (!WaitFor([&] { return ended > endedBefore && lastEnded == ids[i]; }, 20000)) {
      ++timedOut;
      Clock::setFake(due.addSecs(16));
      e->_StopTimerTimer();
      WaitFor([&] { return ended > endedBefore; }, 2000);
    }
    if (!warmed && tracks >= 100) {
      // Freed pipelines are let go on workers: a moment for them to finish.
      WaitFor([] { return false; }, 500);
      warm = Sample(tracks);
      Print("after warm-up", warm);
      warmed = true;
    }
  }
  WaitFor([] { return false; }, 500);
  const TSample end = Sample(tracks);
  Print("end", end);
  std::printf("items that did not run out by themselves: %d; %.0f s\n", timedOut,
              wall.elapsed() / 1000.0);
  std::printf("after warm-up: fds %+d, threads %+d, rss %+ld KiB over %d tracks\n",
              end.Fds - warm.Fds, end.Threads - warm.Threads, end.RssKiB - warm.RssKiB,
              end.Tracks - warm.Tracks);
  Clock::clearFake();
  return 0;
}
