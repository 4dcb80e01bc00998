#pragma once
// A private PulseAudio server for tests and benchmarks that must hear the sound: a null sink
// "sonavel_null" behind a unix socket in a temporary folder (no network, no user session).
// Start() points this process at it (PULSE_SERVER) and makes the program play through
// pulsesink; the sink's monitor "sonavel_null.monitor" can be recorded. Header only, so that
// the benchmark programs use it without the test library.
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <gst/gst.h>

namespace TestSupport {

class TPrivatePulse {
public:
  TPrivatePulse() = default;
  ~TPrivatePulse() { Stop(); }
  TPrivatePulse(const TPrivatePulse &) = delete;
  TPrivatePulse &operator=(const TPrivatePulse &) = delete;

  // Empty when the server can be started here; otherwise why not (a test fails then: CI
  // installs PulseAudio, see tools/install-deps.sh).
  static QString Missing() {
    for (const char *tool : {"pulseaudio", "parecord", "pactl"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        return QStringLiteral("PulseAudio is not installed");
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    GstElementFactory *f = gst_element_factory_find("pulsesink");
    if (!f) return QStringLiteral("GStreamer has no pulsesink");
    gst_object_unref(f);
    return {};
  }

  // Checks that the server can run here, then starts it: empty on success, else why not.
  QString StartOrWhy() {
    QString why = Missing();
    if (!why.isEmpty()) return why + QStringLiteral(" (tools/install-deps.sh installs it)");
    if (!Start(&why)) return why.isEmpty() ? QStringLiteral("pulseaudio did not start") : why;
    return {};
  }

  // Starts the server and waits until its null sink is there; false with the server's output.
  bool Start(QString *error = nullptr) {
    const QString run = FRun.path();
    QDir().mkpath(run + QStringLiteral("/xdg"));
    FSocket = run + QStringLiteral("/native");
    // The server and every client of this process find each other by this socket only.
    qputenv("PULSE_SERVER", ("unix:" + FSocket).toUtf8());
    qputenv("SONAVEL_AUDIOSINK", "pulsesink");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), run);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run + QStringLiteral("/xdg"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), run + QStringLiteral("/xdg"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    FServer.setProcessEnvironment(env);
    FServer.setProcessChannelMode(QProcess::MergedChannels);
    FServer.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
         QStringLiteral("--system=false"), QStringLiteral("--use-pid-file=false"),
         QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=sonavel_null"),
         QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + FSocket});
    if (!FServer.waitForStarted(5000)) {
      if (error) *error = QStringLiteral("pulseaudio did not start");
      return false;
    }
    if (!WaitForSink()) {
      if (error) *error = QString::fromLocal8Bit(FServer.readAll());
      return false;
    }
    return true;
  }

  // Ends the server (the sound output goes away for every client).
  void Stop() {
    if (FServer.state() == QProcess::NotRunning) return;
    FServer.terminate();
    if (!FServer.waitForFinished(5000)) FServer.kill();
    FServer.waitForFinished(2000);
  }

  // Kills the server outright, as a crash would.
  void Kill() {
    if (FServer.state() == QProcess::NotRunning) return;
    FServer.kill();
    FServer.waitForFinished(5000);
  }

  bool Running() const { return FServer.state() != QProcess::NotRunning; }

  // Records the null sink's monitor with parecord into *pcm (mono s16le at rate Hz). The
  // recorder's output is appended as it arrives; false when parecord did not start.
  static bool StartRecorder(QProcess &recorder, QByteArray *pcm, int rate, int latencyMs) {
    recorder.disconnect();
    QObject::connect(&recorder, &QProcess::readyReadStandardOutput,
                     [&recorder, pcm] { *pcm += recorder.readAllStandardOutput(); });
    recorder.start(QStringLiteral("parecord"),
                   {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                    QStringLiteral("--rate=%1").arg(rate), QStringLiteral("--channels=1"),
                    QStringLiteral("--latency-msec=%1").arg(latencyMs), QStringLiteral("-d"),
                    QStringLiteral("sonavel_null.monitor")});
    return recorder.waitForStarted(5000);
  }
  // Ends a recorder started by StartRecorder, if it runs.
  static void StopRecorder(QProcess &recorder) {
    if (recorder.state() == QProcess::NotRunning) return;
    recorder.terminate();
    if (!recorder.waitForFinished(5000)) recorder.kill();
    recorder.waitForFinished(2000);
  }
  QString Socket() const { return FSocket; }

private:
  // The server makes its socket once the modules loaded before it (the null sink) are there:
  // waits for the socket (or the server's end), bounded, then asks the server for the sink.
  bool WaitForSink() {
    QDeadlineTimer deadline(10000);
    if (!QFileInfo::exists(FSocket)) {
      QFileSystemWatcher watcher({QFileInfo(FSocket).absolutePath()});
      QEventLoop loop;
      QTimer bound;
      bound.setSingleShot(true);
      QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [&] {
        if (QFileInfo::exists(FSocket)) loop.quit();
      });
      QObject::connect(&FServer, &QProcess::finished, &loop, &QEventLoop::quit);
      QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
      bound.start(int(deadline.remainingTime()));
      if (!QFileInfo::exists(FSocket)) loop.exec();
    }
    while (QFileInfo::exists(FSocket) && FServer.state() != QProcess::NotRunning &&
           !deadline.hasExpired()) {
      QProcess info;
      info.start(QStringLiteral("pactl"),
                 {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
      info.waitForFinished(3000);
      if (info.exitCode() == 0 && info.readAllStandardOutput().contains("sonavel_null"))
        return true;
    }
    return false;
  }

  QTemporaryDir FRun;
  QString FSocket;
  QProcess FServer;
};

// A mono 16-bit wav: a tone of toneMs, then silence of silenceMs.
inline bool WriteToneThenSilence(const QString &path, int toneMs, int silenceMs, double frequency) {
  constexpr int rate = 44100;
  const int tone = rate * toneMs / 1000, total = tone + rate * silenceMs / 1000;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QDataStream out(&file);
  out.setByteOrder(QDataStream::LittleEndian);
  const quint32 dataBytes = quint32(total) * 2;
  out.writeRawData("RIFF", 4);
  out << quint32(36 + dataBytes);
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
      << quint16(16);
  out.writeRawData("data", 4);
  out << dataBytes;
  for (int i = 0; i < total; ++i)
    out << qint16(
        i < tone ? std::lround(12000 * std::sin(2 * std::numbers::pi * frequency * i / rate)) : 0);
  return out.status() == QDataStream::Ok;
}

// Measures on a record of mono s16le samples (StartRecorder's output), by byte offsets.
// The root mean square of the samples between from and to (0 when there are none).
inline double PcmRms(const QByteArray &pcm, qint64 from, qint64 to) {
  from = std::max<qint64>(0, from) & ~qint64(1);
  to = std::min<qint64>(pcm.size(), to) & ~qint64(1);
  if (to <= from) return 0;
  const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
  double sum = 0;
  for (qint64 i = from / 2; i < to / 2; ++i)
    sum += double(s[i]) * s[i];
  return std::sqrt(sum / double((to - from) / 2));
}

// A steady tone that tells where a paused and resumed stream went on: a mono 16-bit wav of
// ms with a silent gap of kResumeMarkLengthMs at kResumeMarkMs.
constexpr int kResumeMarkMs = 3000, kResumeMarkLengthMs = 20;
inline bool WriteMarkedTone(const QString &path, int ms) {
  constexpr int rate = 44100;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QDataStream out(&file);
  out.setByteOrder(QDataStream::LittleEndian);
  const int samples = rate * ms / 1000;
  const quint32 dataBytes = quint32(samples) * 2;
  out.writeRawData("RIFF", 4);
  out << quint32(36 + dataBytes);
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
      << quint16(16);
  out.writeRawData("data", 4);
  out << dataBytes;
  const int markFrom = rate * kResumeMarkMs / 1000;
  const int markTo = rate * (kResumeMarkMs + kResumeMarkLengthMs) / 1000;
  for (int i = 0; i < samples; ++i)
    out << qint16(i >= markFrom && i < markTo
                      ? 0
                      : std::lround(12000 * std::sin(2 * std::numbers::pi * 440 * i / rate)));
  return out.status() == QDataStream::Ok;
}

// How far a marked tone (WriteMarkedTone), started from its beginning, paused once before its
// mark for at least 150 ms and resumed, jumped at the resume, found in a record of mono s16le
// at rate Hz from sample `from` on: heard before the pause is the time from the tone's onset
// to the pause's silence; where it went on is the mark's place less the time from the resume
// to the mark. Positive: sound was lost; negative: heard twice. False when the record does not
// show the tone, the pause and the mark.
inline bool ResumeJumpMs(const QByteArray &pcm, int rate, qint64 from, double *jump) {
  const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
  const qint64 n = pcm.size() / 2;
  const auto loud = [&](qint64 i) {
    for (i = std::max<qint64>(0, i); i < n; ++i)
      if (std::abs(int(s[i])) >= 2000) return i;
    return qint64(-1);
  };
  // The first quiet stretch of at least ms from i on: its first sample and its length.
  const auto quiet = [&](qint64 i, int ms) -> std::pair<qint64, qint64> {
    const qint64 need = qint64(ms) * rate / 1000;
    qint64 start = -1;
    for (i = std::max<qint64>(0, i); i < n; ++i) {
      if (std::abs(int(s[i])) < 300) {
        if (start < 0) start = i;
        continue;
      }
      if (start >= 0 && i - start >= need) return {start, i - start};
      start = -1;
    }
    return {-1, 0};
  };
  const qint64 onset = loud(from);
  if (onset < 0) return false;
  const auto pause = quiet(onset, 150);
  if (pause.first < 0) return false;
  const qint64 back = loud(pause.first + pause.second);
  if (back < 0) return false;
  const auto mark = quiet(back, kResumeMarkLengthMs / 2);
  if (mark.first < 0) return false;
  const double heard = (pause.first - onset) * 1000.0 / rate;
  const double wentOnAt = kResumeMarkMs - (mark.first - back) * 1000.0 / rate;
  *jump = wentOnAt - heard;
  return true;
}

} // namespace TestSupport
