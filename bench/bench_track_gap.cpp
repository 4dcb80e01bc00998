// Gap between two tracks through the real player: from the end of stream of track N to the
// first audio buffer of track N+1, when the handler of the end opens and plays the next
// file at once. Three ways of starting the next file are measured:
//   close+open   stop-and-close, then open (a new pipeline each time), play
//   reuse        open over the ended file (the pipeline is kept), play
//   close+open+wait  as close+open, with the old sequence's 100 ms wait before play
//
//   bench_track_gap [tracks per way, default 50]
//
// The sink is SONAVEL_AUDIOSINK when set, otherwise "fakesink sync=true".
#include "benchsupport.h"
#include "platform/pMediaPlayer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

enum class TWay { CloseOpen, Reuse, CloseOpenWait };

const char *WayName(TWay way) {
  switch (way) {
  case TWay::CloseOpen:
    return "close+open, play";
  case TWay::Reuse:
    return "open over the ended file, play";
  case TWay::CloseOpenWait:
    return "close+open, 100 ms wait, play";
  }
  return "";
}

double MsSince(Clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - from).count() /
         1000.0;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int perWay = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 50;
  if (qEnvironmentVariableIsEmpty("SONAVEL_AUDIOSINK"))
    qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
  std::printf("audio sink: %s\n", qgetenv("SONAVEL_AUDIOSINK").constData());

  QTemporaryDir dir;
  QStringList tracks;
  for (int i = 0; i < 3; ++i) {
    const QString path = dir.filePath(QStringLiteral("track%1.wav").arg(i));
    if (!Bench::WriteWav(path, 300, 440 + 110 * i)) {
      std::fprintf(stderr, "cannot write the test files\n");
      return 1;
    }
    tracks << path;
  }

  auto player = CreateMediaPlayer();
  const TWay ways[] = {TWay::CloseOpen, TWay::Reuse, TWay::CloseOpenWait};
  std::vector<double> gaps[3], opens[3];
  int wayIndex = 0;
  int played = 0;
  bool measuring = false;
  Clock::time_point ended;

  const auto start = [&](bool afterEnd) {
    const TWay way = ways[wayIndex];
    if (way != TWay::Reuse) player->StopAndClose();
    player->FileName = tracks[played % tracks.size()];
    const Clock::time_point open = Clock::now();
    QString error;
    if (!player->Open(&error)) {
      std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
      app.exit(1);
      return;
    }
    if (afterEnd) opens[wayIndex].push_back(MsSince(open));
    if (way == TWay::CloseOpenWait) QThread::msleep(100);
    measuring = afterEnd;
    player->Play();
  };

  QObject::connect(player.get(), &IMediaPlayer::EndOfStream, [&] {
    ended = Clock::now();
    ++played;
    if (played > perWay) { // the first track of each way only leads in
      played = 0;
      if (++wayIndex == 3) {
        app.quit();
        return;
      }
    }
    start(played > 0);
  });
  QObject::connect(player.get(), &IMediaPlayer::FirstBuffer, [&] {
    if (!measuring) return;
    measuring = false;
    gaps[wayIndex].push_back(MsSince(ended));
  });
  QObject::connect(player.get(), &IMediaPlayer::Error,
                   [&](IMediaPlayer::TErrorKind, const QString &message) {
                     std::fprintf(stderr, "player error: %s\n", qPrintable(message));
                     app.exit(1);
                   });

  std::printf("%d tracks of 300 ms per way...\n", perWay);
  std::fflush(stdout);
  start(false);
  const int rc = app.exec();
  player->StopAndClose();
  if (rc != 0) return rc;

  std::printf("%-34s %6s %9s %9s %9s %9s\n", "end of stream -> first buffer, ms", "n", "median",
              "p90", "p99", "max");
  for (int i = 0; i < 3; ++i)
    std::printf("%-34s %6zu %9.2f %9.2f %9.2f %9.2f\n", WayName(ways[i]), gaps[i].size(),
                Bench::Percentile(gaps[i], 50), Bench::Percentile(gaps[i], 90),
                Bench::Percentile(gaps[i], 99), Bench::Percentile(gaps[i], 100));
  std::printf("%-34s %6s %9s %9s %9s %9s\n", "of which Open(), ms", "n", "median", "p90", "p99",
              "max");
  for (int i = 0; i < 3; ++i)
    std::printf("%-34s %6zu %9.2f %9.2f %9.2f %9.2f\n", WayName(ways[i]), opens[i].size(),
                Bench::Percentile(opens[i], 50), Bench::Percentile(opens[i], 90),
                Bench::Percentile(opens[i], 99), Bench::Percentile(opens[i], 100));
  return 0;
}
