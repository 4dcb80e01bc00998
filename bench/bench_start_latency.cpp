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
// start of each format is a new player's; the rest are later starts. The very first start
// is the process's own (the output is held open from the first player on).
//
// Then the engine runs on the wall clock with items of its own, each started by its play
// clock on its second, one second after a limit beep:
//   folder  a folder of 10,000 files, one random track (listed and its track prerolled ahead)
//   chime   an announcement's chime (prerolled ahead; the speech engine is left out)
//
// Goal: every start within 20 ms after the limit at p99.
//
//   bench_start_latency [starts per format and kind, default 50] [items]
// ("items": only the items the engine starts itself, folder and chime)
#include "bench_engine_common.h"
#include "benchsupport.h"
#include "platform/pGstDecode.h"
#include "platform/pMediaPlayer.h"
#include "testsupport/testpulse.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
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
  double LeadMs = 0; // the file's own silence before its sound (an encoder's delay)
};

// Where the sound of a file begins, decoded as the player decodes it (ms).
double LeadingSilenceMs(const QString &path) {
  std::vector<int16_t> pcm;
  QString error;
  if (!DecodeAudioFile(path, kRate, &pcm, &error, kRate)) return 0;
  for (size_t i = 0; i < pcm.size(); ++i)
    if (std::abs(int(pcm[i])) > 2000) return i * 1000.0 / kRate;
  return 0;
}

void Line(const char *name, const std::vector<double> &v) {
  if (v.empty()) {
    std::printf("  %-22s %6s\n", name, "-");
    return;
  }
  std::printf("  %-22s %6zu %9.1f %9.1f %9.1f %9.1f %9.1f\n", name, v.size(),
              Bench::Percentile(v, 0), Bench::Percentile(v, 50), Bench::Percentile(v, 90),
              Bench::Percentile(v, 99), Bench::Percentile(v, 100));
}

constexpr double kGoalMs = 20;
struct TVerdict {
  QString Name;
  double P99 = 0, Median = 0;
  size_t Count = 0, Late = 0; // starts, and those later than the goal
};
std::vector<TVerdict> Verdicts;
void Judge(const QString &name, const std::vector<double> &v) {
  TVerdict verdict{name, v.empty() ? 0 : Bench::Percentile(v, 99),
                   v.empty() ? 0 : Bench::Percentile(v, 50), v.size(), 0};
  for (double ms : v)
    verdict.Late += ms > kGoalMs;
  Verdicts.push_back(verdict);
}

// The machine's load average over the last minute (the benchmark shares its cores).
QString LoadAverage() {
  QFile f(QStringLiteral("/proc/loadavg"));
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().split(' ').value(0))
                                     : QStringLiteral("?");
}
} // namespace

namespace {
// Items the engine starts by itself: a limit beep on second 0 of each three, the item on
// second 1 (folder and chime in turn), second 2 quiet. The limit stream plays on.
bool EngineItems(QCoreApplication &app, int perKind, const QString &wav, GstElement *limit) {
  GstElement *limitSource = gst_bin_get_by_name(GST_BIN(limit), "src");
  Bench::TProgramFolder pf;
  if (!pf.Open()) return false;
  SharePath = pf.Dir.path() + QLatin1Char('/');
  QFile::remove(SharePath + QStringLiteral("sound.wav"));
  if (!QFile::copy(wav, SharePath + QStringLiteral("sound.wav"))) return false;
  const QString folder = pf.Path(QStringLiteral("folder"));
  QDir().mkpath(folder);
  for (int i = 0; i < 10000; ++i)
    if (!QFile::link(wav, folder + QStringLiteral("/%1.wav").arg(i, 5, 10, QLatin1Char('0'))))
      return false;
  const QString text = pf.Path(QStringLiteral("text.txt"));
  {
    QFile f(text);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("\xe4\xb8\x80"); // one character: the speech is left out anyway
  }
  const char *kinds[] = {"folder of 10,000 files", "announcement chime"};
  const int trials = 2 * perKind;
  QDateTime first = QDateTime::currentDateTime().addSecs(5);
  first = first.addMSecs(-first.time().msec());
  if (first.date() != first.addSecs(3 * trials + 5).date()) {
    std::fprintf(stderr, "too close to midnight, try again later\n");
    return false;
  }
  const auto hms = [](const QDateTime &t) { return t.toString(QStringLiteral("hh:mm:ss")); };
  for (int i = 0; i < trials; ++i) {
    const QDateTime start = first.addSecs(3 * i + 1);
    if (i % 2 == 0) {
      pf.AddItem(hms(start), hms(start.addSecs(1)), 2, 3, folder);
      continue;
    }
    pf.AddItem(hms(start), hms(start.addSecs(2)), 3, 0, text);
    TQuery q;
    q.Exec(QStringLiteral("select max(uniqid) from _List"));
    const int id = q.Value(0).toInt();
    q.Exec(QStringLiteral("insert into _ListVoice (uList, Voice, VoiceVolume, VoiceSpeed, "
                          "PlayCount, IsBGSound, IsHintSound) values (?, 0, 100, 0, 1, 0, 1)"),
           {id});
  }
  pf.E = new TBroadcastEngine(); // without the speech engine: only the chime sounds
  pf.E->Start();

  QProcess recorder;
  QByteArray pcm;
  TestSupport::TPrivatePulse::StartRecorder(recorder, &pcm, kRate, 10);
  std::vector<qint64> limitStart(size_t(trials), -1);
  int trial = 0, phase = 0;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  const auto armFor = [&](const QDateTime &at) {
    timer.start(int(std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(at))) + 1);
  };
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (trial >= trials) {
      app.quit();
      return;
    }
    if (phase == 0) {
      g_object_set(limitSource, "wave", 0, nullptr); // sine
      QTimer::singleShot(150, [&] { g_object_set(limitSource, "wave", 4, nullptr); });
      limitStart[size_t(trial)] = pcm.size() / 2;
    }
    if (++phase == 3) {
      phase = 0;
      ++trial;
    }
    armFor(first.addSecs(3 * trial + phase));
  });
  std::printf("\n%d engine items, three seconds each...\n", trials);
  std::fflush(stdout);
  armFor(first);
  app.exec();
  QTimer::singleShot(1500, &app, &QCoreApplication::quit);
  app.exec();
  recorder.terminate();
  recorder.waitForFinished(3000);
  pcm += recorder.readAllStandardOutput();
  gst_object_unref(limitSource);

  std::printf("\nms after the limit, items the engine starts on its play clock\n");
  std::printf("  %-22s %6s %9s %9s %9s %9s %9s\n", "", "n", "min", "median", "p90", "p99", "max");
  for (int k = 0; k < 2; ++k) {
    std::vector<double> starts;
    for (int i = k; i < trials; i += 2) {
      const qint64 at = limitStart[size_t(i)];
      if (at < 0) continue;
      const qint64 limitAt = Onset(pcm, at - kRate / 4, at + kRate / 2);
      if (limitAt < 0) continue;
      const qint64 itemAt = Onset(pcm, limitAt + kRate / 2, limitAt + kRate + kRate * 9 / 10);
      if (itemAt >= 0) starts.push_back((itemAt - limitAt - kRate) * 1000.0 / kRate);
    }
    Line(kinds[k], starts);
    Judge(QString::fromLatin1(kinds[k]), starts);
  }
  return true;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int perFormat = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 50;
  const bool itemsOnly = argc > 2 && QByteArray(argv[2]) == "items";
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
  // An encoder may put silence before the sound (mp3's delay): the start of the sound is
  // measured, so that silence is taken off.
  for (TFormat &format : formats)
    format.LeadMs = LeadingSilenceMs(format.Path);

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
  for (size_t f = 0; f < formats.size() && !itemsOnly; ++f)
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
  if (!trials.empty()) prepare(trials.front());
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
  QTimer::singleShot(3000, armForNextSecond); // the recorder settles first
  app.exec();
  QTimer::singleShot(1500, &app, &QCoreApplication::quit);
  app.exec();
  recorder.terminate();
  recorder.waitForFinished(3000);
  pcm += recorder.readAllStandardOutput();
  if (player) player->StopAndClose();

  // Onsets: each sound is looked for from its start's record position (the recorder lags
  // behind, so from a little before) to the next start.
  std::printf("\nms after the limit (the beep on its second into an open stream)\n");
  std::printf("  %-22s %6s %9s %9s %9s %9s %9s\n", "", "n", "min", "median", "p90", "p99", "max");
  for (size_t f = 0; f < formats.size() && !itemsOnly; ++f) {
    std::vector<double> first, later, paplay;
    for (const TTrial &t : trials) {
      if (size_t(t.Format) != f || t.At[2] < 0) continue;
      const qint64 margin = kRate / 4;
      const qint64 limitAt = Onset(pcm, t.At[0] - margin, t.At[1] - margin + kRate / 2);
      if (limitAt < 0) continue;
      const qint64 engineAt = Onset(pcm, limitAt + kRate / 2, limitAt + kRate + kRate * 9 / 10);
      const qint64 paplayAt =
          Onset(pcm, limitAt + kRate * 3 / 2, limitAt + 2 * kRate + kRate * 9 / 10);
      const double lead = formats[f].LeadMs;
      if (engineAt >= 0)
        (t.First ? first : later).push_back((engineAt - limitAt - kRate) * 1000.0 / kRate - lead);
      if (paplayAt >= 0) paplay.push_back((paplayAt - limitAt - 2 * kRate) * 1000.0 / kRate - lead);
    }
    std::vector<double> all = first;
    all.insert(all.end(), later.begin(), later.end());
    std::printf("%s (its own leading silence %.1f ms taken off)\n", qPrintable(formats[f].Name),
                formats[f].LeadMs);
    Line("engine, first start", first);
    Line("engine, later starts", later);
    Line("engine, all starts", all);
    Line("paplay on the second", paplay);
    Judge(formats[f].Name, all);
  }
  std::fflush(stdout);
  if (!EngineItems(app, perFormat, wav, limit)) return 1;

  std::printf("\ngoal: every start within %.0f ms after the limit at p99\n", kGoalMs);
  for (const TVerdict &v : Verdicts) {
    if (v.Count == 0)
      std::printf("  %-26s no start found in the record: missed\n", qPrintable(v.Name));
    else if (v.P99 <= kGoalMs)
      std::printf("  %-26s p99 %6.1f ms: met\n", qPrintable(v.Name), v.P99);
    else
      // Why: a few late starts among on-time ones are the shared machine's stalls (the
      // median stays low); a high median would be the start path itself.
      std::printf("  %-26s p99 %6.1f ms: missed by %.1f ms (%zu of %zu starts late, median "
                  "%.1f ms: %s)\n",
                  qPrintable(v.Name), v.P99, v.P99 - kGoalMs, v.Late, v.Count, v.Median,
                  v.Median <= kGoalMs ? "single stalls of a busy machine"
                                      : "the start path itself is slow");
  }
  std::printf("load average at the end: %s on %d cores\n", qPrintable(LoadAverage()),
              QThread::idealThreadCount());
  gst_element_set_state(limit, GST_STATE_NULL);
  gst_object_unref(limitSource);
  gst_object_unref(limit);
  return 0;
}
