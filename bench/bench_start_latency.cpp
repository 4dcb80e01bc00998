// Start latency of a timed item, heard: on a private PulseAudio server with a null sink whose
// monitor is recorded, three sounds take turns, one a second:
//   limit   a beep written on its second into an already open stream (a live silent source
//           into pulsesink that turns to a tone on the second): the best any start can do
//   engine  the item's file started as the engine starts it: prerolled on the player's
//           spare pipeline a few seconds ahead, checked and switched on at the second (the
//           timer fires 1 ms past the boundary, as the play clock's)
//   paplay  `paplay file` launched on the second (what a user's script would do)
// Each onset is found in the record; an engine or paplay onset is given relative to the limit's
// onset one or two seconds before (the same stream latency, the same recorder). The first
// start of each format is a new player's; the rest are later starts.
//
//   bench_start_latency [starts per format, default 50]
#include "benchsupport.h"
#include "platform/pMediaPlayer.h"
#include "testsupport/testpulse.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <gst/gst.h>

namespace {
using WallClock = std::chrono::system_clock;
constexpr int kRate = 16000; // the record: mono s16le

// Encodes a wav into another format with GStreamer; false when the encoder is missing.
bool Encode(const QString &wav, const QString &out, const char *encoder) {
  const QString description = QStringLiteral("filesrc location=\"%1\" ! wavparse ! audioconvert ! "
                                             "%2 ! filesink location=\"%3\"")
                                  .arg(wav, QString::fromLatin1(encoder), out);
  GError *error = nullptr;
  GstElement *pipe = gst_parse_launch(description.toUtf8().constData(), &error);
  if (!pipe) {
    g_clear_error(&error);
    return false;
  }
  gst_element_set_state(pipe, GST_STATE_PLAYING);
  GstBus *bus = gst_element_get_bus(pipe);
  GstMessage *msg = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);
  gst_element_set_state(pipe, GST_STATE_NULL);
  gst_object_unref(pipe);
  return ok;
}

// Sample index of the first loud sample at or after from (-1: none), after at least 50 ms of
// quiet.
qint64 Onset(const QByteArray &pcm, qint64 from, qint64 to) {
  const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
  const qint64 n = std::min<qint64>(pcm.size() / 2, to);
  int quiet = 0;
  for (qint64 i = std::max<qint64>(0, from); i < n; ++i) {
    if (std::abs(int(s[i])) > 2000) {
      if (quiet >= kRate / 20) return i;
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return -1;
}

struct TFormat {
  QString Name;
  QString Path;
};

void Line(const char *name, const std::vector<double> &v) {
  if (v.empty()) {
    std::printf("  %-22s %6s\n", name, "-");
    return;
  }
  std::printf("  %-22s %6zu %9.1f %9.1f %9.1f %9.1f %9.1f\n", name, v.size(),
              Bench::Percentile(v, 0), Bench::Percentile(v, 50), Bench::Percentile(v, 90),
              Bench::Percentile(v, 99), Bench::Percentile(v, 100));
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int perFormat = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 50;
  gst_init(nullptr, nullptr);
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
  const QString wav = dir.filePath(QStringLiteral("start.wav"));
  if (!Bench::WriteWav(wav, 150, 880)) return 1;
  std::vector<TFormat> formats{{QStringLiteral("wav"), wav}};
  const struct {
    const char *Name, *Encoder;
  } encoded[] = {
      {"mp3", "lamemp3enc ! id3v2mux"}, {"ogg", "vorbisenc ! oggmux"}, {"flac", "flacenc"}};
  for (const auto &e : encoded) {
    const QString path = dir.filePath(QStringLiteral("start.") + QString::fromLatin1(e.Name));
    if (Encode(wav, path, e.Encoder))
      formats.push_back({QString::fromLatin1(e.Name), path});
    else
      std::printf("(%s cannot be written here)\n", e.Name);
  }

  // The limit: an open stream, silent until its second.
  GError *gerror = nullptr;
  GstElement *limit = gst_parse_launch(
      "audiotestsrc name=src is-live=true wave=silence freq=880 samplesperbuffer=160 ! "
      "audio/x-raw,rate=16000,channels=1 ! pulsesink",
      &gerror);
  if (!limit) return 1;
  GstElement *limitSource = gst_bin_get_by_name(GST_BIN(limit), "src");
  gst_element_set_state(limit, GST_STATE_PLAYING);

  QProcess recorder;
  QByteArray pcm;
  TestSupport::TPrivatePulse::StartRecorder(recorder, &pcm, 16000, 10);

  // Each trial is three seconds: limit, engine, paplay. The record offset of each second is
  // taken when its sound is started.
  struct TTrial {
    int Format = 0;
    bool First = false;
    qint64 At[3] = {-1, -1, -1}; // record size (samples) at each start
  };
  std::vector<TTrial> trials;
  for (size_t f = 0; f < formats.size(); ++f)
    for (int i = 0; i < perFormat; ++i)
      trials.push_back({int(f), i == 0, {-1, -1, -1}});

  std::unique_ptr<IMediaPlayer> player;
  size_t trial = 0;
  int phase = 0;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  const auto armForNextSecond = [&] {
    const auto now = WallClock::now();
    const auto boundary = std::chrono::ceil<std::chrono::seconds>(now);
    timer.start(int(std::chrono::duration_cast<std::chrono::milliseconds>(boundary - now).count()) +
                1);
  };
  // Two seconds before its start the item's file is prerolled, as the play clock does a few
  // seconds ahead; the first start of each format is a new player's.
  const auto prepare = [&](const TTrial &t) {
    if (t.First || !player) {
      if (player) player->StopAndClose();
      player = CreateMediaPlayer();
    }
    player->StopAndClose();
    player->Preload(formats[size_t(t.Format)].Path);
  };
  prepare(trials.front());
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (trial >= trials.size()) {
      app.quit();
      return;
    }
    TTrial &t = trials[trial];
    const TFormat &format = formats[size_t(t.Format)];
    switch (phase) {
    case 0:
      g_object_set(limitSource, "wave", 0, nullptr); // sine
      QTimer::singleShot(150, [&] { g_object_set(limitSource, "wave", 4, nullptr); });
      break;
    case 1:
      player->FileName = format.Path;
      player->PlayWhenReady();
      break;
    case 2:
      QProcess::startDetached(QStringLiteral("paplay"), {format.Path});
      if (trial + 1 < trials.size()) prepare(trials[trial + 1]);
      break;
    }
    t.At[phase] = pcm.size() / 2;
    if (++phase == 3) {
      phase = 0;
      ++trial;
    }
    armForNextSecond();
  });

  std::printf("%zu formats x %d starts, three seconds each...\n", formats.size(), perFormat);
  std::fflush(stdout);
  QTimer::singleShot(1500, armForNextSecond);
  app.exec();
  QTimer::singleShot(1500, &app, &QCoreApplication::quit);
  app.exec();
  recorder.terminate();
  recorder.waitForFinished(3000);
  pcm += recorder.readAllStandardOutput();
  if (player) player->StopAndClose();
  gst_element_set_state(limit, GST_STATE_NULL);
  gst_object_unref(limitSource);
  gst_object_unref(limit);

  // Onsets: each sound is looked for from its start's record position (the recorder lags
  // behind, so from a little before) to the next start.
  std::printf("\nms after the limit (the beep on its second into an open stream)\n");
  std::printf("  %-22s %6s %9s %9s %9s %9s %9s\n", "", "n", "min", "median", "p90", "p99", "max");
  for (size_t f = 0; f < formats.size(); ++f) {
    std::vector<double> first, later, paplay;
    for (const TTrial &t : trials) {
      if (size_t(t.Format) != f || t.At[2] < 0) continue;
      const qint64 margin = kRate / 4;
      const qint64 limitAt = Onset(pcm, t.At[0] - margin, t.At[1] - margin + kRate / 2);
      if (limitAt < 0) continue;
      const qint64 engineAt = Onset(pcm, limitAt + kRate / 2, limitAt + kRate + kRate * 9 / 10);
      const qint64 paplayAt =
          Onset(pcm, limitAt + kRate * 3 / 2, limitAt + 2 * kRate + kRate * 9 / 10);
      if (engineAt >= 0)
        (t.First ? first : later).push_back((engineAt - limitAt - kRate) * 1000.0 / kRate);
      if (paplayAt >= 0) paplay.push_back((paplayAt - limitAt - 2 * kRate) * 1000.0 / kRate);
    }
    std::vector<double> all = first;
    all.insert(all.end(), later.begin(), later.end());
    std::printf("%s\n", qPrintable(formats[f].Name));
    Line("engine, first start", first);
    Line("engine, later starts", later);
    Line("engine, all starts", all);
    Line("paplay on the second", paplay);
  }
  return 0;
}
