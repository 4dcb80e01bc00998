// Speech benchmarks.
//
// 1. From Speak to the first speech sample at the audio sink, for a 200-character Chinese
//    text with the Mandarin voice (goal: under 150 ms). The first speech after Init is
//    reported apart from the later ones.
// 2. Writing a speech file (WAV and MP3): how many times faster than real time.
//
// The sink is SONAVEL_AUDIOSINK when set, otherwise "fakesink sync=true" (a machine
// without a sound card); run with SONAVEL_AUDIOSINK=autoaudiosink to measure a real output.
//
//   bench_speech_latency [runs]
#include "platform/pEspeakVoice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {
QString ChineseText(int characters) {
  const QString sentence = QStringLiteral(
      "各位老师、同学们，现在是2024-05-01 08:30:00，请全体同学到操场集合，参加升旗仪式。");
  QString text;
  while (text.size() < characters)
    text += sentence;
  return text.left(characters);
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
  return values[index];
}

// Little-endian fields of a RIFF file, read byte by byte.
quint32 Le(const QByteArray &bytes, qsizetype at, int size) {
  quint32 value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | quint8(at + i < bytes.size() ? bytes.at(at + i) : 0);
  return value;
}

double WavSeconds(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  const QByteArray bytes = file.readAll();
  qsizetype pos = 12;
  int channels = 0, rate = 0, bits = 0;
  while (pos + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(pos, 4);
    const quint32 size = Le(bytes, pos + 4, 4);
    const qsizetype body = pos + 8;
    if (id == "fmt ") {
      channels = int(Le(bytes, body + 2, 2));
      rate = int(Le(bytes, body + 4, 4));
      bits = int(Le(bytes, body + 14, 2));
    } else if (id == "data" && channels && rate && bits) {
      return double(size) / (channels * rate * bits / 8);
    }
    pos += 8 + qsizetype(size) + (size & 1);
  }
  return 0;
}

struct TFirstSample {
  std::mutex M;
  std::condition_variable Cv;
  bool Arrived = false;
  QElapsedTimer Timer;
  double Ms = -1;

  void Arm() {
    std::lock_guard lock(M);
    Arrived = false;
    Ms = -1;
    Timer.start();
  }
  void Hit() {
    std::lock_guard lock(M);
    if (Arrived) return;
    Arrived = true;
    Ms = double(Timer.nsecsElapsed()) / 1e6;
    Cv.notify_all();
  }
  double Wait() {
    std::unique_lock lock(M);
    Cv.wait_for(lock, std::chrono::seconds(10), [this] { return Arrived; });
    return Ms;
  }
};
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
  if (qEnvironmentVariableIsEmpty("SONAVEL_AUDIOSINK"))
    qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
  std::printf("sink: %s\n", qgetenv("SONAVEL_AUDIOSINK").constData());

  QElapsedTimer initTimer;
  initTimer.start();
  TEspeakVoice voice;
  QString error;
  if (!voice.Init(&error)) {
    std::fprintf(stderr, "Init failed: %s\n", qPrintable(error));
    return 1;
  }
  std::printf("Init (load espeak-ng, list %d voices): %.1f ms\n", int(voice.GetVoices().size()),
              double(initTimer.nsecsElapsed()) / 1e6);
  voice.SetVoice(0);
  std::printf("voice: %s\n", qPrintable(voice.GetVoices().at(0).Description));

  TFirstSample first;
  voice.SetFirstBufferHook([&first] { first.Hit(); });
  const QString text = ChineseText(200);

  std::vector<double> latencies;
  for (int i = 0; i <= runs; ++i) {
    voice.Disconnect(); // as every repetition of an announcement does
    first.Arm();
    const auto speech = voice.Speak(text);
    const double ms = first.Wait();
    voice.Purge();
    speech->WaitUntilDone(10000);
    if (i == 0)
      std::printf("speak -> first sample, first speech after Init: %.1f ms\n", ms);
    else
      latencies.push_back(ms);
  }
  std::printf("speak -> first sample, 200 Chinese characters, %d runs: min %.1f  median %.1f  "
              "p95 %.1f  max %.1f ms (goal < 150 ms)\n",
              runs, Percentile(latencies, 0), Percentile(latencies, 0.5),
              Percentile(latencies, 0.95), Percentile(latencies, 1));

  QTemporaryDir dir;
  for (const int characters : {200, 2000}) {
    const QString fileText = ChineseText(characters);
    double seconds = 0;
    for (const char *suffix : {"wav", "mp3"}) {
      const QString path = dir.filePath(QStringLiteral("speech.%1").arg(QLatin1String(suffix)));
      QElapsedTimer timer;
      timer.start();
      if (!voice.SpeakToFile(fileText, path, &error)) {
        std::fprintf(stderr, "SpeakToFile failed: %s\n", qPrintable(error));
        return 1;
      }
      const double wall = double(timer.nsecsElapsed()) / 1e9;
      if (seconds == 0) seconds = WavSeconds(path); // the WAV is written first
      std::printf("write %-3s %5d characters: %6.1f s of speech in %6.3f s = %6.0fx real time "
                  "(%lld bytes)\n",
                  suffix, characters, seconds, wall, seconds / wall,
                  static_cast<long long>(QFile(path).size()));
    }
  }
  return 0;
}
