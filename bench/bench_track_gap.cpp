// Gap between two tracks through the real player: from the end of stream of track N to the
// first audio buffer of track N+1, when the handler of the end starts the next file at once
// (PlayWhenReady: checked and prerolled off the calling thread). Two ways are measured:
//   cold       stop-and-close, then the next file opened and played when ready
//   prerolled  the next file prerolled (Preload) when a track begins, switched on at the end
//
//   bench_track_gap [tracks per way, default 50]
//
// Heard: `bench_track_gap heard [tracks]` plays a song list in order on a private PulseAudio
// server with a null sink and records its monitor: each track is 250 ms of tone and 50 ms of
// its own silence, and the silence between two tones beyond those 50 ms is the gap. The
// engine's way (the next track prerolled when a track begins, switched on at the end of
// stream) beside a script's `paplay` one after another.
//
// The sink is SONAVEL_AUDIOSINK when set, otherwise "fakesink sync=true".
#include "benchsupport.h"
#include "platform/pMediaPlayer.h"
#include "testsupport/testpulse.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QDataStream>
#include <QFile>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

enum class TWay { Cold, Prerolled };
constexpr int kWays = 2;

const char *WayName(TWay way) {
  switch (way) {
  case TWay::Cold:
    return "cold: close, play when ready";
  case TWay::Prerolled:
    return "prerolled at the track's start";
  }
  return "";
}

double MsSince(Clock::time_point from) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - from).count() /
         1000.0;
}
} // namespace

namespace {
constexpr int kRate = 16000; // the record: mono s16le

// Onsets (sample indexes) of sounds after at least 20 ms of quiet, in [from, to).
std::vector<qint64> Onsets(const QByteArray &pcm, qint64 from, qint64 to) {
  std::vector<qint64> out;
  const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
  const qint64 n = std::min<qint64>(pcm.size() / 2, to);
  int quiet = 0;
  for (qint64 i = std::max<qint64>(0, from); i < n; ++i) {
    if (std::abs(int(s[i])) > 2000) {
      if (quiet >= kRate / 50) out.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}

int Heard(QCoreApplication &app, int tracksPerWay) {
  const QString missing = TestSupport::TPrivatePulse::Missing();
  if (!missing.isEmpty()) {
    std::fprintf(stderr, "%s\n", qPrintable(missing));
    return 1;
  }
  TestSupport::TPrivatePulse server;
  QString error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  QTemporaryDir dir;
  QStringList tracks;
  for (int i = 0; i < 3; ++i) {
    tracks << dir.filePath(QStringLiteral("t%1.wav").arg(i));
    if (!TestSupport::WriteToneThenSilence(tracks.last(), 250, 50, 440 + 110 * i)) return 1;
  }
  QProcess recorder;
  QByteArray pcm;
  TestSupport::TPrivatePulse::StartRecorder(recorder, &pcm, 16000, 10);

  // The engine's way.
  qint64 engineFrom = 0, engineTo = 0, scriptFrom = 0, scriptTo = 0;
  auto player = CreateMediaPlayer();
  int played = 0;
  QObject::connect(player.get(), &IMediaPlayer::Started, [&] {
    if (played + 1 < tracksPerWay) player->Preload(tracks[(played + 1) % tracks.size()]);
  });
  QProcess script;
  QObject::connect(player.get(), &IMediaPlayer::EndOfStream, [&] {
    if (++played >= tracksPerWay) {
      engineTo = pcm.size() / 2 + kRate;
      QTimer::singleShot(1000, [&] {
        scriptFrom = pcm.size() / 2;
        QStringList files;
        for (int i = 0; i < tracksPerWay; ++i)
          files << QStringLiteral("'") + tracks[i % tracks.size()] + QStringLiteral("'");
        script.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("for f in %1; do paplay \"$f\"; done").arg(files.join(' '))});
      });
      return;
    }
    player->FileName = tracks[played % tracks.size()];
    player->PlayWhenReady();
  });
  QObject::connect(&script, &QProcess::finished, [&] {
    QTimer::singleShot(1000, [&] {
      scriptTo = pcm.size() / 2;
      app.quit();
    });
  });
  std::printf("%d tracks of 300 ms (250 ms tone, 50 ms silence) per way...\n", tracksPerWay);
  std::fflush(stdout);
  QTimer::singleShot(1000, [&] {
    engineFrom = pcm.size() / 2;
    player->FileName = tracks[0];
    player->PlayWhenReady();
  });
  app.exec();
  player->StopAndClose();
  recorder.terminate();
  recorder.waitForFinished(3000);
  pcm += recorder.readAllStandardOutput();

  std::printf("silence between two tracks beyond the files' own 50 ms, ms\n");
  std::printf("  %-30s %6s %9s %9s %9s %9s %9s\n", "", "n", "min", "median", "p90", "p99", "max");
  const auto report = [&](const char *name, qint64 from, qint64 to) {
    const std::vector<qint64> on = Onsets(pcm, from, to);
    std::vector<double> gaps;
    for (size_t i = 1; i < on.size(); ++i)
      gaps.push_back((on[i] - on[i - 1]) * 1000.0 / kRate - 300.0);
    std::printf("  %-30s %6zu %9.1f %9.1f %9.1f %9.1f %9.1f   (%zu of %d tracks heard apart)\n",
                name, gaps.size(), Bench::Percentile(gaps, 0), Bench::Percentile(gaps, 50),
                Bench::Percentile(gaps, 90), Bench::Percentile(gaps, 99),
                Bench::Percentile(gaps, 100), on.size(), tracksPerWay);
  };
  if (qEnvironmentVariableIsSet("BENCH_PROFILE")) {
    const auto *smp = reinterpret_cast<const qint16 *>(pcm.constData());
    for (qint64 i = engineFrom; i + 160 < std::min<qint64>(engineTo, pcm.size() / 2); i += 160) {
      int peak = 0;
      for (qint64 j = i; j < i + 160; ++j)
        peak = std::max(peak, std::abs(int(smp[j])));
      std::printf("%c", peak > 2000 ? '#' : '.');
    }
    std::printf("\n");
  }
  report("engine, next track prerolled", engineFrom, engineTo);
  report("paplay one after another", scriptFrom, scriptTo);
  return 0;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && QByteArray(argv[1]) == "heard")
    return Heard(app, argc > 2 ? std::max(3, QString::fromLocal8Bit(argv[2]).toInt()) : 50);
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
  const TWay ways[] = {TWay::Cold, TWay::Prerolled};
  std::vector<double> gaps[kWays], opens[kWays];
  int wayIndex = 0;
  int played = 0;
  bool measuring = false;
  bool afterEnd = false;
  Clock::time_point ended, open;

  const auto start = [&](bool measure) {
    if (ways[wayIndex] == TWay::Cold) player->StopAndClose();
    player->FileName = tracks[played % tracks.size()];
    open = Clock::now();
    afterEnd = measure;
    measuring = measure;
    player->PlayWhenReady();
  };
  QObject::connect(player.get(), &IMediaPlayer::Started, [&] {
    if (afterEnd) opens[wayIndex].push_back(MsSince(open));
    afterEnd = false;
    if (ways[wayIndex] == TWay::Prerolled) player->Preload(tracks[(played + 1) % tracks.size()]);
  });
  QObject::connect(player.get(), &IMediaPlayer::OpenFailed,
                   [&](IMediaPlayer::TErrorKind, const QString &message) {
                     std::fprintf(stderr, "open failed: %s\n", qPrintable(message));
                     app.exit(1);
                   });

  QObject::connect(player.get(), &IMediaPlayer::EndOfStream, [&] {
    ended = Clock::now();
    ++played;
    if (played > perWay) { // the first track of each way only leads in
      played = 0;
      if (++wayIndex == kWays) {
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
  for (int i = 0; i < kWays; ++i)
    std::printf("%-34s %6zu %9.2f %9.2f %9.2f %9.2f\n", WayName(ways[i]), gaps[i].size(),
                Bench::Percentile(gaps[i], 50), Bench::Percentile(gaps[i], 90),
                Bench::Percentile(gaps[i], 99), Bench::Percentile(gaps[i], 100));
  std::printf("%-34s %6s %9s %9s %9s %9s\n", "of which the open (to Started), ms", "n", "median",
              "p90", "p99", "max");
  for (int i = 0; i < kWays; ++i)
    std::printf("%-34s %6zu %9.2f %9.2f %9.2f %9.2f\n", WayName(ways[i]), opens[i].size(),
                Bench::Percentile(opens[i], 50), Bench::Percentile(opens[i], 90),
                Bench::Percentile(opens[i], 99), Bench::Percentile(opens[i], 100));
  return 0;
}
