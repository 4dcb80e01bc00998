// Start latency of a timed track through the real player: from the wall-clock second at
// which the play clock fires to the first audio buffer at the sink. The start runs as the
// engine runs it: stop-and-close, open, (the 100 ms wait of the old sequence), play.
// Starts with and without the wait alternate, one per second.
//
//   bench_start_latency [starts per variant, default 50]
//
// The sink is SONAVEL_AUDIOSINK when set (for example "pulsesink" with a PulseAudio server
// running), otherwise "fakesink sync=true".
#include "benchsupport.h"
#include "platform/pMediaPlayer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
using Clock = std::chrono::system_clock;
using Micro = std::chrono::microseconds;

struct TSample {
  double TimerLateMs = 0; // boundary -> timer slot
  double OpenMs = 0;      // Open() call
  double PlayToFirstMs = 0;
  double TotalMs = 0; // boundary -> FirstBuffer signal
};

void Report(const char *title, const std::vector<TSample> &samples) {
  const auto column = [&](double TSample::*member) {
    std::vector<double> values;
    for (const TSample &s : samples)
      values.push_back(s.*member);
    return values;
  };
  std::printf("%s (%zu starts)\n", title, samples.size());
  std::printf("  %-34s %9s %9s %9s %9s\n", "ms", "median", "p90", "p99", "max");
  const auto line = [&](const char *name, double TSample::*member) {
    const auto values = column(member);
    std::printf("  %-34s %9.2f %9.2f %9.2f %9.2f\n", name, Bench::Percentile(values, 50),
                Bench::Percentile(values, 90), Bench::Percentile(values, 99),
                Bench::Percentile(values, 100));
  };
  line("second boundary -> first buffer", &TSample::TotalMs);
  line("  timer lateness", &TSample::TimerLateMs);
  line("  Open()", &TSample::OpenMs);
  line("  Play() -> first buffer", &TSample::PlayToFirstMs);
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int perVariant = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 50;
  if (qEnvironmentVariableIsEmpty("SONAVEL_AUDIOSINK"))
    qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
  std::printf("audio sink: %s\n", qgetenv("SONAVEL_AUDIOSINK").constData());

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("start.wav"));
  if (!dir.isValid() || !Bench::WriteWav(path, 500, 880)) {
    std::fprintf(stderr, "cannot write the test file\n");
    return 1;
  }

  auto player = CreateMediaPlayer();
  std::vector<TSample> withWait, withoutWait;
  TSample current;
  Clock::time_point boundary, played;
  bool wait100 = false;
  bool awaiting = false;
  int started = 0;
  const int total = 2 * perVariant;

  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  const auto msSince = [](Clock::time_point from) {
    return std::chrono::duration_cast<Micro>(Clock::now() - from).count() / 1000.0;
  };
  const auto armForNextSecond = [&] {
    const Clock::time_point now = Clock::now();
    boundary = std::chrono::ceil<std::chrono::seconds>(now);
    if (boundary - now < std::chrono::milliseconds(50)) boundary += std::chrono::seconds(1);
    timer.start(int(std::chrono::duration_cast<std::chrono::milliseconds>(boundary - now).count()));
  };

  QObject::connect(&timer, &QTimer::timeout, [&] {
    current = {};
    current.TimerLateMs = msSince(boundary);
    wait100 = (started % 2) == 1;
    player->StopAndClose();
    player->FileName = path;
    const Clock::time_point open = Clock::now();
    QString error;
    if (!player->Open(&error)) {
      std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
      app.exit(1);
      return;
    }
    current.OpenMs = msSince(open);
    if (wait100) QThread::msleep(100);
    played = Clock::now();
    awaiting = true;
    player->Play();
  });
  QObject::connect(player.get(), &IMediaPlayer::FirstBuffer, [&] {
    if (!awaiting) return;
    awaiting = false;
    current.PlayToFirstMs = msSince(played);
    current.TotalMs = msSince(boundary);
    (wait100 ? withWait : withoutWait).push_back(current);
    if (++started >= total) {
      app.quit();
      return;
    }
    armForNextSecond();
  });
  QObject::connect(player.get(), &IMediaPlayer::Error,
                   [&](IMediaPlayer::TErrorKind, const QString &message) {
                     std::fprintf(stderr, "player error: %s\n", qPrintable(message));
                     app.exit(1);
                   });

  std::printf("%d starts, one a second...\n", total);
  std::fflush(stdout);
  armForNextSecond();
  const int rc = app.exec();
  player->StopAndClose();
  if (rc != 0) return rc;
  Report("open, play (no wait)", withoutWait);
  Report("open, 100 ms wait, play (the old sequence)", withWait);
  return 0;
}
