// Start latency: from the wall-clock boundary of an item's start second to the first audio
// buffer of its file reaching the sink, with the real clock and the real play clock timer.
// Goal: p99 under 50 ms.
//
// Then song list items of 50,000 entries each, one every five seconds: the song list is read
// (on a worker) and its first track prerolled before the item's second, so it starts on its
// second like a single file. Goals: their starts p99 under 50 ms after the boundary, and the
// play clock's thread never held more than 20 ms meanwhile: a 5 ms probe timer on it adds up
// the thread's own CPU time between two of its ticks (the wall-clock gap is printed too; on
// a shared machine it also holds the time the thread waited for a core).
//   bench_engine_latency [starts] [song list starts]   (defaults 50 and 10)
#include "bench_engine_common.h"
#include "data/pSchedule.h"
#include "platform/pMediaPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <ctime>

namespace {
// CPU time of the calling thread in ms.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

constexpr int kSongListEntries = 50000;
constexpr int kSongListFiles = 10; // distinct files the entries take turns with

// The song list "big" of kSongListEntries entries, over the given files in turn.
void AddBigSongList(const QStringList &files) {
  TTransaction t;
  TQuery q;
  q.Exec(QStringLiteral("insert into _MList (name) values ('big')"));
  const int id = q.LastInsertId().toInt();
  for (int i = 0; i < kSongListEntries; ++i) {
    const QFileInfo f(files.at(i % files.size()));
    q.Exec(QStringLiteral("insert into _MList_detail (uMlist, filename, filepath, filefullname) "
                          "values (?, ?, ?, ?)"),
           {id, f.fileName(), f.absolutePath() + QLatin1Char('/'), f.absoluteFilePath()});
  }
  t.Commit();
}
} // namespace

int main(int argc, char **argv) {
  Bench::PrepareHeadless();
  QApplication app(argc, argv);
  const int starts = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
  const int listStarts = argc > 2 ? std::max(0, atoi(argv[2])) : 10;

  Bench::TProgramFolder pf;
  if (!pf.Open()) return 1;
  const QString tone = pf.Path(QStringLiteral("tone.wav"));
  Bench::WriteWav(tone, 300);
  if (!Bench::AddStartsEveryTwoSeconds(pf, tone, starts, 3)) return 1;

  // The song list items follow the single files, one every five seconds (each is read and
  // prerolled on its own, in the seconds before it).
  QStringList listFiles;
  for (int i = 0; i < kSongListFiles; ++i) {
    listFiles << pf.Path(QStringLiteral("list%1.wav").arg(i));
    Bench::WriteWav(listFiles.last(), 300, 440.0 + 20 * i);
  }
  QElapsedTimer fill;
  fill.start();
  AddBigSongList(listFiles);
  const double fillMs = double(fill.nsecsElapsed()) / 1e6;
  QElapsedTimer read;
  read.start();
  const int readCount = int(ReadSongListTracks(ADOMain().FilePath, QStringLiteral("big")).size());
  const double readMs = double(read.nsecsElapsed()) / 1e6;
  QDateTime listFirst = QDateTime::currentDateTime().addSecs(2 * starts + 8);
  listFirst = listFirst.addMSecs(-listFirst.time().msec());
  if (listFirst.date() != listFirst.addSecs(5 * listStarts + 2).date()) {
    std::fprintf(stderr, "too close to midnight, try again later\n");
    return 1;
  }
  for (int i = 0; i < listStarts; ++i) {
    const QDateTime s = listFirst.addSecs(5 * i);
    pf.AddItem(s.toString(QStringLiteral("hh:mm:ss")),
               s.addSecs(1).toString(QStringLiteral("hh:mm:ss")), 1, 1, QStringLiteral("big"));
  }

  TBroadcastEngine *e = pf.Start();
  QList<double> latencies, listLatencies;
  QSet<QDateTime> started;
  QEventLoop loop;
  QObject::connect(e->MediaPlayer(), &IMediaPlayer::FirstBuffer, [&] {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime boundary =
        QDateTime(now.date(), QTime::fromString(e->StopTime(), QStringLiteral("hh:mm:ss")))
            .addSecs(-1);
    // A song list plays on after its first track: only the item's first sound is its start.
    if (!started.contains(boundary)) {
      started.insert(boundary);
      const bool fromList = listFiles.contains(e->MediaPlayer()->FileName);
      (fromList ? listLatencies : latencies) << double(boundary.msecsTo(now));
    }
    if (latencies.size() >= starts && listLatencies.size() >= listStarts) loop.quit();
  });
  // The longest the play clock's thread was held while the song list items were due: its own
  // CPU time between two probe ticks, and the wall-clock gap between them.
  double stallMs = 0, gapMs = 0, lastCpu = 0;
  QElapsedTimer sinceProbe;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double cpu = ThreadCpuMs();
    if (sinceProbe.isValid()) {
      gapMs = std::max(gapMs, double(sinceProbe.nsecsElapsed()) / 1e6);
      stallMs = std::max(stallMs, cpu - lastCpu);
    }
    lastCpu = cpu;
    sinceProbe.restart();
  });
  QTimer::singleShot(int(QDateTime::currentDateTime().msecsTo(listFirst.addSecs(-4))), &probe, [&] {
    sinceProbe.invalidate();
    probe.start(5);
  });
  QTimer::singleShot(int(QDateTime::currentDateTime().msecsTo(listFirst)) + 5000 * listStarts +
                         10000,
                     &loop, &QEventLoop::quit);
  loop.exec();
  probe.stop();
  std::printf("sink: %s\n", qgetenv("SONAVEL_AUDIOSINK").constData());
  Bench::Print("start latency (second boundary -> first buffer)", Bench::Figures(latencies));
  std::printf("song list of %d entries: written in %.0f ms, read (%d entries) in %.1f ms\n",
              kSongListEntries, fillMs, readCount, readMs);
  const Bench::TFigures list = Bench::Figures(listLatencies);
  Bench::Print("song list of 50,000 entries, start", list);
  std::printf("play clock's thread while they were due (a 5 ms probe): at most %.1f ms of its "
              "own CPU time between two ticks, longest gap %.1f ms\n",
              stallMs, gapMs);
  bool met = list.Count == listStarts;
  if (!met)
    std::printf("goal: every song list item starts: MISSED (%d of %d started)\n", list.Count,
                listStarts);
  met = Bench::Goal("song list of 50,000 entries starts on its second, p99", list.P99, 50, "ms",
                    "its read or its first track's pre-roll was not done before its second") &&
        met;
  met = Bench::Goal("play clock held while a song list is read, max", stallMs, 20, "ms",
                    "something ran on the play clock's thread") &&
        met;
  return met ? 0 : 2;
}
