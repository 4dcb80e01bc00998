#pragma once
// Small helpers shared by the benchmark programs (they link sonavel_core only).
#include <QDataStream>
#include <QFile>
#include <QLoggingCategory>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace Bench {
// A mono 16-bit 44.1 kHz sine tone of ms milliseconds.
inline bool WriteWav(const QString &path, int ms, double frequency = 440.0) {
  constexpr int rate = 44100;
  const int samples = rate * ms / 1000;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QDataStream out(&file);
  out.setByteOrder(QDataStream::LittleEndian);
  const quint32 dataBytes = quint32(samples) * 2;
  out.writeRawData("RIFF", 4);
  out << quint32(36 + dataBytes);
  out.writeRawData("WAVEfmt ", 8);
  out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
      << quint16(16);
  out.writeRawData("data", 4);
  out << dataBytes;
  for (int i = 0; i < samples; ++i)
    out << qint16(std::lround(12000 * std::sin(2 * std::numbers::pi * frequency * i / rate)));
  return out.status() == QDataStream::Ok;
}

// Benchmarks that need no screen: offscreen windows, a fake sink that keeps real time (both
// unless set), and the engine's per-item log lines silenced. Call before the application.
inline void PrepareHeadless() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("SONAVEL_AUDIOSINK"))
    qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
  QLoggingCategory::setFilterRules(QStringLiteral("sonavel.*.info=false"));
}

// Nearest-rank percentile (p in 0..100).
inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = size_t(std::ceil(p / 100.0 * double(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}
} // namespace Bench
