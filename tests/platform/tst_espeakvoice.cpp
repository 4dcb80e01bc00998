// The speech engine seam on espeak-ng, with real espeak-ng and GStreamer (fakesink with
// sync=true, so speech takes its real time).
#include "platform/pEspeakVoice.h"
#include "platform/pGstPcm.h"
#include "platform/pOutputLevel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gst/gst.h>

namespace {
// Both texts are used only as speech input; the tests measure their real length with SpeechSeconds
// rather than relying on the length noted here.
const char *const kShortText = "你好，欢迎收听广播。"; // about 2 s of speech
const char *const kEnglishText = "Good morning, everyone.";

// Little-endian fields of a RIFF file, read byte by byte.
quint32 Le(const QByteArray &bytes, qsizetype at, int size) {
  quint32 value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | quint8(at + i < bytes.size() ? bytes.at(at + i) : 0);
  return value;
}

// Fields of a WAV file's fmt chunk and the bytes of its data chunk. Valid is set only when a fmt
// chunk came before a data chunk that is complete.
struct TWavInfo {
  bool Valid = false;
  int Format = 0;
  int Channels = 0;
  int Rate = 0;
  int Bits = 0;
  QByteArray Data;
  // Length in seconds from the data size. At 48000 Hz, 2 channels and 16 bits a second takes
  // 192000 bytes, so 384000 bytes give 2.0. Any zero field gives 0 instead of dividing by zero.
  double Seconds() const {
    return Channels && Rate && Bits ? double(Data.size()) / (Channels * Rate * Bits / 8) : 0;
  }
};

// Walks the RIFF chunks after the 12-byte header and stops at the first data chunk. An unreadable
// or non-WAVE file, a data chunk without an earlier fmt chunk, or data cut short all leave Valid
// false. An empty path fails to open the same way.
TWavInfo ReadWav(const QString &path) {
  TWavInfo info;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return info;
  const QByteArray bytes = file.readAll();
  if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return info;
  qsizetype pos = 12;
  bool haveFormat = false;
  while (pos + 8 <= bytes.size()) {
    const QByteArray id = bytes.mid(pos, 4);
    // Each chunk is a 4-byte id and a 4-byte size, followed by its body.
    const quint32 size = Le(bytes, pos + 4, 4);
    const qsizetype body = pos + 8;
    if (id == "fmt " && size >= 16) {
      info.Format = int(Le(bytes, body, 2));
      info.Channels = int(Le(bytes, body + 2, 2));
      info.Rate = int(Le(bytes, body + 4, 4));
      // Bits per sample sits 14 bytes into the fmt body, after format, channels, rate, byte rate
      // and block align.
      info.Bits = int(Le(bytes, body + 14, 2));
      haveFormat = true;
    } else if (id == "data") {
      info.Data = bytes.mid(pos + 8, qsizetype(size));
      // A short file makes mid return fewer bytes than the header claims, so the size comparison
      // catches truncation.
      info.Valid = haveFormat && info.Data.size() == qsizetype(size);
      return info;
    }
    // RIFF pads odd-sized chunks to an even length. Skipping size & 1 extra bytes keeps the next
    // chunk id aligned.
    pos += 8 + qsizetype(size) + (size & 1);
  }
  return info;
}

// Largest absolute sample value, reading the data as little-endian signed 16-bit pairs. Channels
// are not told apart. The sum is done in int, so -32768 yields 32768, and a trailing odd byte is
// ignored.
int Peak(const QByteArray &pcm16) {
  int peak = 0;
  for (qsizetype i = 0; i + 1 < pcm16.size(); i += 2)
    peak = std::max(peak, std::abs(int(qint16(Le(pcm16, i, 2)))));
  return peak;
}

// An MP3 file parsed and decoded to its end: the parser's caps and the decoded length.
struct TProbe {
  QString Caps;
  double Seconds = 0;
  QString Error;
};

// Parses and decodes the file as fast as it can be read (sync off), and adds up the durations of
// the decoded buffers that reach the sink. On end of stream it also records the caps the parser
// settled on. Errors and a 30 s timeout go into Error instead.
TProbe DecodeMp3(const QString &path) {
  TProbe probe;
  GstElement *pipeline = gst_pipeline_new(nullptr);
  GstElement *src = gst_element_factory_make("filesrc", nullptr);
  GstElement *parse = gst_element_factory_make("mpegaudioparse", nullptr);
  GstElement *decode = gst_element_factory_make("mpg123audiodec", nullptr);
  GstElement *sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(src, "location", QFile::encodeName(path).constData(), nullptr);
  g_object_set(sink, "sync", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pipeline), src, parse, decode, sink, nullptr);
  gst_element_link_many(src, parse, decode, sink, nullptr);
  GstPad *pad = gst_element_get_static_pad(sink, "sink");
  // Lives on this stack frame. The probe writes to it from the streaming thread, hence the atomic.
  // The pipeline is set to NULL before the function returns, so the probe never outlives it.
  std::atomic<quint64> decodedNs = 0;
  gst_pad_add_probe(
      pad, GST_PAD_PROBE_TYPE_BUFFER,
      [](GstPad *, GstPadProbeInfo *info, gpointer data) {
        const GstBuffer *buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        // Buffers without a valid duration add nothing, so Seconds can only undercount.
        if (GST_BUFFER_DURATION_IS_VALID(buffer))
          *static_cast<std::atomic<quint64> *>(data) += GST_BUFFER_DURATION(buffer);
        return GST_PAD_PROBE_OK;
      },
      &decodedNs, nullptr);
  gst_object_unref(pad);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus *bus = gst_element_get_bus(pipeline);
  // Blocks the calling thread until end of stream or an error, or for at most 30 s. No main loop
  // is needed.
  GstMessage *message = gst_bus_timed_pop_filtered(
      bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (!message) {
    probe.Error = QStringLiteral("no end of stream");
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    probe.Error = QString::fromUtf8(error->message);
    g_error_free(error);
  } else {
    // Caps are read only after end of stream, when the parser's source pad has negotiated them.
    GstPad *parsed = gst_element_get_static_pad(parse, "src");
    if (GstCaps *caps = gst_pad_get_current_caps(parsed)) {
      gchar *text = gst_caps_to_string(caps);
      probe.Caps = QString::fromUtf8(text);
      g_free(text);
      gst_caps_unref(caps);
    }
    gst_object_unref(parsed);
    probe.Seconds = double(decodedNs.load()) / GST_SECOND;
  }
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  // Stopping the pipeline before unref ends the streaming thread and the probe that points at
  // decodedNs.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return probe;
}
} // namespace

class TestEspeakVoice : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void init();
  void catalogue();
  void missingData_data();
  void missingData();
  void beforeInit();
  void setVoiceOutOfRange_data();
  void setVoiceOutOfRange();
  void rateMapping_data();
  void rateMapping();
  void wavFile_data();
  void wavFile();
  void mp3File();
  void volume_data();
  void volume();
  void rateChangesLength();
  void blankText_data();
  void blankText();
  void textFilter();
  void waitEndsAfterSpeech();
  void purgeEndsWaitAtOnce();
  void pauseHoldsAndResumeContinues();
  void firstSpeechPausedAtOnce();
  void disconnectLeavesOldSpeech();
  void queuedSpeechesPlayInTurn();
  void hugeTextDoesNotBlock();
  void unwritablePath_data();
  void unwritablePath();
  void cancelledWriteLeavesNothing();
  void cancelMp3AsItsFirstFramesPass();
  void playerFollowsOutputLevel_data();
  void playerFollowsOutputLevel();
  void playerStopAndEmptyFinish();
  void playerPausedAsFirstSamplesArrive();

private:
  QString WriteWav(const QString &text, const QString &name);
  double SpeechSeconds(const QString &text);
  bool NoLeftovers(const QString &dir) const;

  // One temporary folder and one voice shared by every test. The init slot resets the voice's
  // settings between tests.
  QTemporaryDir FDir;
  TEspeakVoice FVoice;
};

// The sink is fakesink with sync=true, so played speech takes its real time and wait-based timings
// can be measured. SONAVEL_ESPEAK_DATA is cleared so the default data folder is used.
void TestEspeakVoice::initTestCase() {
  qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
  qunsetenv("SONAVEL_ESPEAK_DATA");
  QVERIFY(FDir.isValid());
  QString error;
  QVERIFY2(FVoice.Init(&error), qPrintable(error));
  QVERIFY(FVoice.IsReady());
}

// Runs before each test function and data row. It removes any filter, moves to a fresh speaking
// instance, and restores voice 0, full volume and normal rate, so no test sees another's settings
// or playing speech.
void TestEspeakVoice::init() {
  FVoice.SetTextFilter(nullptr);
  FVoice.Disconnect();
  FVoice.SetVoice(0);
  FVoice.SetVolume(100);
  FVoice.SetRate(0);
}

// Returns an empty path when writing fails. Callers that pass it to ReadWav then get Valid false
// and Seconds 0, which fails their own checks.
QString TestEspeakVoice::WriteWav(const QString &text, const QString &name) {
  const QString path = FDir.filePath(name);
  QString error;
  if (!FVoice.SpeakToFile(text, path, &error)) {
    qWarning("SpeakToFile: %s", qPrintable(error));
    return {};
  }
  return path;
}

// Measures how long the text takes at the current voice and rate by rendering it to length.wav.
// The file is overwritten on each call.
double TestEspeakVoice::SpeechSeconds(const QString &text) {
  return ReadWav(WriteWav(text, QStringLiteral("length.wav"))).Seconds();
}

// Files ending in .part, hidden ones included, must not remain after a write, whether it
// succeeded, failed or was cancelled. Any that remain are logged.
bool TestEspeakVoice::NoLeftovers(const QString &dir) const {
  const QStringList parts =
      QDir(dir).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
  if (!parts.isEmpty()) qWarning("left behind: %s", qPrintable(parts.join(u' ')));
  return parts.isEmpty();
}

void TestEspeakVoice::catalogue() {
  const QList<TVoiceToken> voices = FVoice.GetVoices();
  QVERIFY(voices.size() > 3);
  QCOMPARE(voices.at(0).EngineName, QStringLiteral("cmn-latn-pinyin"));
  QCOMPARE(voices.at(0).Language, QStringLiteral("cmn"));
  QCOMPARE(voices.at(0).Description, QStringLiteral("普通话 - cmn-latn-pinyin"));
  QCOMPARE(voices.at(1).EngineName, QStringLiteral("yue"));
  QCOMPARE(voices.at(1).Description, QStringLiteral("粤语 - yue"));

  // The Chinese voices come first; plain "cmn" (English letter rules) is not offered.
  int firstOther = 0;
  // Counts the leading run of voices flagged Chinese. Every voice after it must be unflagged.
  while (firstOther < voices.size() && voices.at(firstOther).Chinese)
    ++firstOther;
  QVERIFY(firstOther >= 2);
  QSet<QString> descriptions, names;
  for (int i = 0; i < voices.size(); ++i) {
    const TVoiceToken &v = voices.at(i);
    if (i >= firstOther) QVERIFY2(!v.Chinese, qPrintable(v.Description));
    QVERIFY(v.EngineName != QLatin1String("cmn"));
    QVERIFY(!v.Description.isEmpty() && !v.Language.isEmpty());
    QVERIFY(!v.Description.contains(u'_'));
    // Every voice is named in Chinese: the other languages too, by their Chinese names.
    if (i >= firstOther)
      QVERIFY2(v.Description.startsWith(QStringLiteral("其他语言 - ")) &&
                   v.Description.at(7).script() == QChar::Script_Han,
               qPrintable(v.Description));
    descriptions.insert(v.Description);
    names.insert(v.EngineName);
  }
  // Sets collapse duplicates, so equal sizes mean no description and no engine name occurs twice.
  QCOMPARE(descriptions.size(), voices.size());
  QCOMPARE(names.size(), voices.size());
  QVERIFY(names.contains(QStringLiteral("en")));
  QVERIFY(descriptions.contains(QStringLiteral("其他语言 - 英语 - en")));

  // Stable: a second Init, and another voice object, list the same catalogue.
  QString error;
  // Init on an already initialised voice must succeed and leave the list unchanged.
  QVERIFY(FVoice.Init(&error));
  TEspeakVoice other;
  QVERIFY(other.Init(&error));
  for (const QList<TVoiceToken> &again : {FVoice.GetVoices(), other.GetVoices()}) {
    QCOMPARE(again.size(), voices.size());
    for (int i = 0; i < voices.size(); ++i) {
      QCOMPARE(again.at(i).Description, voices.at(i).Description);
      QCOMPARE(again.at(i).EngineName, voices.at(i).EngineName);
    }
  }
}

void TestEspeakVoice::missingData_data() {
  QTest::addColumn<bool>("viaEnvironment");
  QTest::newRow("constructor") << false;
  QTest::newRow("SONAVEL_ESPEAK_DATA") << true;
}

// espeak-ng is loaded once per process, so a voice without data is tried in a child
// process: this test program started with --init-child.
void TestEspeakVoice::missingData() {
  // The child gets the empty folder either as a constructor argument (the extra third argument) or
  // through the environment variable. Both routes must fail the same way.
  QFETCH(bool, viaEnvironment);
  QTemporaryDir empty;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QStringList arguments{QStringLiteral("--init-child"), empty.filePath(QStringLiteral("a.wav"))};
  if (viaEnvironment)
    env.insert(QStringLiteral("SONAVEL_ESPEAK_DATA"), empty.path());
  else
    arguments << empty.path();
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), arguments);
  // The child's output has four newline-terminated lines, and splitting on the last newline adds
  // an empty fifth entry. That is why at least 5 entries are required.
  QVERIFY(child.waitForFinished(60000));
  const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
  QCOMPARE(child.exitCode(), 0);
  QVERIFY2(lines.size() >= 5, qPrintable(lines.join(u'|')));
  QCOMPARE(lines.at(0), QStringLiteral("init=false"));
  // espeak-ng's own error text, naming the missing file in the folder it was given.
  QVERIFY2(lines.at(1).startsWith(QLatin1String("error=")) && lines.at(1).contains(empty.path()),
           qPrintable(lines.at(1)));
  // Without data there are no voices, Speak returns a speech already done, and SetVoice(0) throws.
  // Writing a file fails with an error text and creates nothing.
  QCOMPARE(lines.at(2), QStringLiteral("voices=0 done=true throws=true"));
  QCOMPARE(lines.at(3), QStringLiteral("file=false error=true exists=false"));
  // The engine of this process is untouched.
  QString error;
  QVERIFY2(FVoice.Init(&error), qPrintable(error));
}

void TestEspeakVoice::beforeInit() {
  // A voice that was never initialised must accept every call. Speak hands back a speech that is
  // already done, so a zero wait succeeds, and Purge, Pause and Resume simply return.
  TEspeakVoice fresh;
  QVERIFY(!fresh.IsReady());
  QVERIFY(fresh.GetVoices().isEmpty());
  const auto speech = fresh.Speak(QStringLiteral("你好"));
  QVERIFY(speech->Done());
  QVERIFY(speech->WaitUntilDone(0));
  fresh.Purge(); // nothing to cut off
  fresh.Pause();
  fresh.Resume();
}

void TestEspeakVoice::setVoiceOutOfRange_data() {
  QTest::addColumn<int>("offset"); // from the number of voices
  QTest::newRow("-1") << -1;
  QTest::newRow("count") << 0;
  QTest::newRow("count+5") << 5;
}

void TestEspeakVoice::setVoiceOutOfRange() {
  QFETCH(int, offset);
  const int count = int(FVoice.GetVoices().size());
  // The -1 row stays -1; the others become count or count + 5, just past the last valid index.
  const int index = offset < 0 ? offset : count + offset;
  // Choosing voice 1 first, not the default 0, makes it visible that a rejected index leaves the
  // selection as it was.
  FVoice.SetVoice(1);
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, FVoice.SetVoice(index));
  QCOMPARE(FVoice.Voice(), 1); // unchanged
  // count - 1 is the last valid index and must be accepted.
  FVoice.SetVoice(count - 1);
  QCOMPARE(FVoice.Voice(), count - 1);
}

void TestEspeakVoice::rateMapping_data() {
  QTest::addColumn<int>("rate");
  QTest::addColumn<int>("wpm");
  QTest::newRow("-10") << -10 << 80;
  QTest::newRow("-5") << -5 << 118;
  // The rate scale is pinned at these points: 0 is 175 words per minute, and the ends give 80 and
  // 450. The steps are uneven, +106 from 0 to 5 and +169 from 5 to 10. Rates past 10 clamp to 450.
  QTest::newRow("0") << 0 << 175;
  QTest::newRow("5") << 5 << 281;
  QTest::newRow("10") << 10 << 450;
  QTest::newRow("beyond") << 99 << 450;
}

void TestEspeakVoice::rateMapping() {
  QFETCH(int, rate);
  QFETCH(int, wpm);
  QCOMPARE(TEspeakVoice::RateToWordsPerMinute(rate), wpm);
}

void TestEspeakVoice::wavFile_data() {
  QTest::addColumn<int>("voice");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("name");
  QTest::newRow("mandarin") << 0 << QString::fromUtf8(kShortText) << QStringLiteral("m.wav");
  QTest::newRow("cantonese") << 1 << QString::fromUtf8(kShortText) << QStringLiteral("c.wav");
  // Digits, dashes and colons must still produce audible speech. The upper-case suffix must still
  // yield a WAV file.
  QTest::newRow("placeholders") << 0 << QStringLiteral("2024-05-01 08:30:00")
                                << QStringLiteral("p.WAV");
  QTest::newRow("english") << -1 << QString::fromUtf8(kEnglishText) << QStringLiteral("e.wav");
  // A name with an unknown suffix is still written as WAV.
  QTest::newRow("other suffix") << 0 << QString::fromUtf8(kShortText)
                                << QStringLiteral("speech.audio");
}

void TestEspeakVoice::wavFile() {
  QFETCH(int, voice);
  QFETCH(QString, text);
  QFETCH(QString, name);
  // The english row stores -1 and looks up the index of the "en" voice here. If that voice were
  // absent the index would stay -1 and SetVoice would throw.
  if (voice < 0) {
    const QList<TVoiceToken> voices = FVoice.GetVoices();
    for (int i = 0; i < voices.size() && voice < 0; ++i)
      if (voices.at(i).EngineName == QLatin1String("en")) voice = i;
  }
  FVoice.SetVoice(voice);
  // Removing any earlier file makes sure the file read below was written by this call.
  QFile::remove(FDir.filePath(name));
  int lastProgress = -1;
  bool rising = true;
  QString error;
  QVERIFY2(FVoice.SpeakToFile(text, FDir.filePath(name), &error,
                              [&](int p) {
                                // Progress must never go down. It is recorded across every
                                // callback, and the last value seen must be 100.
                                rising = rising && p >= lastProgress;
                                lastProgress = p;
                                return true;
                              }),
           qPrintable(error));
  QVERIFY(rising);
  QCOMPARE(lastProgress, 100);
  const TWavInfo wav = ReadWav(FDir.filePath(name));
  QVERIFY(wav.Valid);
  QCOMPARE(wav.Format, 1); // PCM
  // Whatever the voice or suffix, the WAV output is 16-bit stereo PCM at 48000 Hz.
  QCOMPARE(wav.Rate, 48000);
  QCOMPARE(wav.Bits, 16);
  QCOMPARE(wav.Channels, 2);
  QVERIFY2(wav.Seconds() > 0.3 && wav.Seconds() < 20, qPrintable(QString::number(wav.Seconds())));
  // A peak above 1000 rules out a valid but silent file.
  QVERIFY(Peak(wav.Data) > 1000);
  QVERIFY(NoLeftovers(FDir.path()));
}

void TestEspeakVoice::mp3File() {
  const QString path = FDir.filePath(QStringLiteral("speech.mp3"));
  QString error;
  QVERIFY2(FVoice.SpeakToFile(QString::fromUtf8(kShortText), path, &error), qPrintable(error));
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray head = file.read(4);
  // An MPEG audio frame header first: eleven sync bits, then layer III.
  QVERIFY(quint8(head[0]) == 0xFF && (quint8(head[1]) & 0xE6) == 0xE2);
  const TProbe probe = DecodeMp3(path);
  QVERIFY2(probe.Error.isEmpty(), qPrintable(probe.Error));
  QVERIFY2(probe.Caps.startsWith(QLatin1String("audio/mpeg")) &&
               probe.Caps.contains(QLatin1String("mpegversion=(int)1")) &&
               probe.Caps.contains(QLatin1String("layer=(int)3")),
           qPrintable(probe.Caps + probe.Error));
  // The same text written as WAV gives the reference length. The decoded MP3 must be within 0.2 s
  // of it.
  const double wavSeconds = SpeechSeconds(QString::fromUtf8(kShortText));
  QVERIFY2(qAbs(probe.Seconds - wavSeconds) < 0.2,
           qPrintable(QStringLiteral("%1 vs %2").arg(probe.Seconds).arg(wavSeconds)));
  QVERIFY(NoLeftovers(FDir.path()));
}

void TestEspeakVoice::volume_data() {
  QTest::addColumn<int>("volume");
  QTest::addColumn<double>("low"); // peak relative to full volume
  QTest::addColumn<double>("high");
  QTest::newRow("0 is silence") << 0 << 0.0 << 0.0;
  // The peak at volume 50 must lie between 45% and 55% of the full-volume peak. For example, a
  // full peak of 20000 allows 9000 to 11000.
  QTest::newRow("50") << 50 << 0.45 << 0.55;
  // espeak-ng adds random noise to some sounds, so two renderings differ a little.
  QTest::newRow("100") << 100 << 0.95 << 1.05;
  QTest::newRow("beyond clamps") << 150 << 0.95 << 1.05;
}

void TestEspeakVoice::volume() {
  QFETCH(int, volume);
  QFETCH(double, low);
  QFETCH(double, high);
  const QString text = QString::fromUtf8(kShortText);
  // The reference is rendered afresh in every row, at the volume 100 that init sets, before the
  // row's volume is applied.
  const int full = Peak(ReadWav(WriteWav(text, QStringLiteral("full.wav"))).Data);
  QVERIFY(full > 1000);
  FVoice.SetVolume(volume);
  const TWavInfo wav = ReadWav(WriteWav(text, QStringLiteral("volume.wav")));
  QVERIFY(wav.Valid && wav.Seconds() > 0.3);
  const int peak = Peak(wav.Data);
  // One sample of slack on each side absorbs rounding. In the silence row, low and high are both
  // 0, so the peak must be 0 or 1.
  QVERIFY2(peak >= low * full - 1 && peak <= high * full + 1,
           qPrintable(QStringLiteral("%1 of %2").arg(peak).arg(full)));
}

void TestEspeakVoice::rateChangesLength() {
  const QString text = QString::fromUtf8(kShortText);
  FVoice.SetRate(-10);
  const double slow = SpeechSeconds(text);
  FVoice.SetRate(0);
  const double normal = SpeechSeconds(text);
  FVoice.SetRate(10);
  const double fast = SpeechSeconds(text);
  // Each step from -10 to 0 to 10 must make speech at least 1.3 times shorter. Slow speech taking
  // 4 s therefore requires normal speech under about 3.08 s.
  QVERIFY2(slow > normal * 1.3 && normal > fast * 1.3,
           qPrintable(QStringLiteral("%1 %2 %3").arg(slow).arg(normal).arg(fast)));
}

void TestEspeakVoice::blankText_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("empty") << QString();
  QTest::newRow("spaces") << QStringLiteral("   ");
  // Newlines, tabs and the ideographic space U+3000 all count as blank.
  QTest::newRow("white space") << QStringLiteral("\n\t \r\n\u3000");
}

void TestEspeakVoice::blankText() {
  QFETCH(QString, text);
  // Blank text is not queued: the speech is done as soon as Speak returns.
  const auto speech = FVoice.Speak(text);
  QVERIFY(speech->Done());
  QVERIFY(speech->WaitUntilDone(0));
  // Written to a file, a blank text gives a valid, short file.
  const TWavInfo wav = ReadWav(WriteWav(text, QStringLiteral("blank.wav")));
  QVERIFY(wav.Valid);
  QCOMPARE(wav.Rate, 48000);
  // The file is written but holds at most half a second, all of it zero samples.
  QVERIFY(wav.Seconds() < 0.5);
  QCOMPARE(Peak(wav.Data), 0);
}

// The filter the layer above installs rewrites the text before synthesis, with the voice
// that speaks it, for speech, files and phonemes alike; without one the text is spoken as
// given.
void TestEspeakVoice::textFilter() {
  const QString marker = QStringLiteral("ZZQ");
  const QString replacement = QStringLiteral("你好");
  // Voice 1 is chosen so the voice passed to the filter can be told apart from the default voice
  // 0.
  FVoice.SetVoice(1);
  const QString plain = FVoice.Phonemes(marker);
  // Without a filter the marker and the replacement give different phonemes. Otherwise the
  // equality checked below would prove nothing.
  QVERIFY(plain != FVoice.Phonemes(replacement));

  std::mutex m;
  QStringList seenTexts, seenVoices;
  // The filter records every call. A mutex guards the lists because speech calls it on the
  // engine's thread, not the test thread.
  FVoice.SetTextFilter([&](const QString &text, const TVoiceToken &voice) {
    std::lock_guard lock(m);
    seenTexts << text;
    seenVoices << voice.EngineName;
    QString out = text;
    return out.replace(marker, replacement);
  });
  // Both calls go through the filter. The replacement passes through unchanged, and the marker is
  // turned into it, so the results match.
  QCOMPARE(FVoice.Phonemes(marker), FVoice.Phonemes(replacement));
  const QString voiceName = FVoice.GetVoices().at(1).EngineName;
  {
    std::lock_guard lock(m);
    QVERIFY(seenTexts.contains(marker));
    QCOMPARE(seenVoices.first(), voiceName);
    seenTexts.clear();
    seenVoices.clear();
  }
  // Speech and file writing go through it too (on the engine's thread).
  QVERIFY(FVoice.Speak(marker)->WaitUntilDone(30000));
  QVERIFY(!WriteWav(marker, QStringLiteral("filtered.wav")).isEmpty());
  {
    std::lock_guard lock(m);
    // Exactly two entries after clearing: Speak and the file write each call the filter once for
    // this text, both with voice 1.
    QCOMPARE(seenTexts, (QStringList{marker, marker}));
    QCOMPARE(seenVoices, (QStringList{voiceName, voiceName}));
  }
  FVoice.SetTextFilter(nullptr);
  // Removing the filter restores the unfiltered phonemes recorded at the start.
  QCOMPARE(FVoice.Phonemes(marker), plain);
}

void TestEspeakVoice::waitEndsAfterSpeech() {
  const QString text = QString::fromUtf8(kShortText);
  const double seconds = SpeechSeconds(text);
  QVERIFY(seconds > 0.3);
  QElapsedTimer timer;
  timer.start();
  const auto speech = FVoice.Speak(text);
  // A non-blank text is queued, so the speech is not done when Speak returns.
  QVERIFY(!speech->Done());
  // Waited for from another thread, as the speech worker does.
  std::atomic<bool> ended = false;
  std::thread worker([&] { ended = speech->WaitUntilDone(60000); });
  worker.join();
  const qint64 elapsed = timer.elapsed();
  QVERIFY(ended);
  QVERIFY(speech->Done());
  // The sink plays in real time: the wait cannot end before the audio has played.
  QVERIFY2(elapsed >= qint64(seconds * 1000 * 0.9),
           qPrintable(QStringLiteral("%1 ms for %2 s").arg(elapsed).arg(seconds)));
}

void TestEspeakVoice::purgeEndsWaitAtOnce() {
  QString text;
  for (int i = 0; i < 20; ++i)
    text += QString::fromUtf8(kShortText); // about 40 s
  const auto speech = FVoice.Speak(text);
  std::atomic<bool> ended = false;
  std::atomic<qint64> waitedMs = -1;
  std::thread worker([&] {
    QElapsedTimer timer;
    timer.start();
    ended = speech->WaitUntilDone(60000);
    waitedMs = timer.elapsed();
  });
  QThread::msleep(500);
  QVERIFY(!speech->Done());
  FVoice.Purge();
  // Purge marks the speech done before it returns. The waiting thread is released rather than left
  // running for the full text.
  QVERIFY(speech->Done());
  worker.join();
  QVERIFY(ended);
  // The waiting thread must be released long before the whole text could have played.
  QVERIFY2(waitedMs < 10000, qPrintable(QString::number(waitedMs))); // not the 40 s
  // The voice speaks again after a purge.
  const auto next = FVoice.Speak(QStringLiteral("好"));
  QVERIFY(next->WaitUntilDone(30000));
}

void TestEspeakVoice::pauseHoldsAndResumeContinues() {
  const QString text = QString::fromUtf8(kShortText);
  const double seconds = SpeechSeconds(text);
  const auto speech = FVoice.Speak(text);
  // The pause lands 200 ms in, while the speech is already playing.
  QThread::msleep(200);
  FVoice.Pause();
  // Paused for longer than the whole speech: it has not ended.
  QVERIFY(!speech->WaitUntilDone(qint64(seconds * 1000) + 1000));
  QVERIFY(!speech->Done());
  // A speech started while paused waits as well.
  const auto queued = FVoice.Speak(QStringLiteral("好"));
  // Speech queued behind a paused one does not start either.
  QVERIFY(!queued->WaitUntilDone(300));
  FVoice.Resume();
  QVERIFY(speech->WaitUntilDone(30000));
  QVERIFY(queued->WaitUntilDone(30000));
}

// The first speech of a process, paused as soon as Speak returns and resumed after its
// text was synthesised, plays to its end. Each child is a fresh process, so its speech is
// the first; a few run side by side, as the moment the pause lands varies from run to run.
void TestEspeakVoice::firstSpeechPausedAtOnce() {
  constexpr int kChildren = 4;
  std::vector<std::unique_ptr<QProcess>> children;
  // All children start before any is awaited, so they run side by side. Each pauses for 2500 ms.
  for (int i = 0; i < kChildren; ++i) {
    auto child = std::make_unique<QProcess>();
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--pause-child"), QStringLiteral("2500")});
    children.push_back(std::move(child));
  }
  for (const auto &child : children) {
    QVERIFY(child->waitForFinished(120000));
    const QString output = QString::fromUtf8(child->readAllStandardOutput()).trimmed();
    QCOMPARE(child->exitCode(), 0);
    // held=true means the speech had not ended during the pause; ended=true means it finished
    // after Resume.
    QCOMPARE(output, QStringLiteral("held=true ended=true"));
  }
}

void TestEspeakVoice::disconnectLeavesOldSpeech() {
  const QString text = QString::fromUtf8(kShortText);
  const double seconds = SpeechSeconds(text);
  QElapsedTimer timer;
  timer.start();
  const auto old = FVoice.Speak(text);
  // Disconnect leaves the first speech playing on its old instance. Later calls act on a new
  // instance.
  FVoice.Disconnect();
  const auto current = FVoice.Speak(text);
  // Pause and purge reach only the current instance.
  FVoice.Pause();
  FVoice.Purge();
  QVERIFY(current->Done());
  QVERIFY(!old->Done());
  QVERIFY(old->WaitUntilDone(30000));
  // The old speech was neither paused nor cut short: it took at least 90% of its measured length.
  QVERIFY(timer.elapsed() >= qint64(seconds * 1000 * 0.9)); // played to its end
  // Leaves the current instance unpaused after the test.
  FVoice.Resume();
}

void TestEspeakVoice::queuedSpeechesPlayInTurn() {
  const QString text = QString::fromUtf8(kShortText);
  const double seconds = SpeechSeconds(text);
  QElapsedTimer timer;
  timer.start();
  const auto first = FVoice.Speak(text);
  const auto second = FVoice.Speak(text);
  QVERIFY(first->WaitUntilDone(30000));
  // The second speech must still be pending when the first has finished.
  QVERIFY(!second->Done());
  QVERIFY(second->WaitUntilDone(30000));
  // One after the other on one instance, not mixed.
  QVERIFY(timer.elapsed() >= qint64(2 * seconds * 1000 * 0.9));
}

void TestEspeakVoice::hugeTextDoesNotBlock() {
  QString text;
  const QString sentence = QStringLiteral("今天是2024-05-01，现在时间08:30，共有1200人参加。");
  // Grows the text in blocks of 256 sentences until its UTF-8 form reaches 1 MiB (1048576 bytes).
  while (text.toUtf8().size() < 1024 * 1024)
    text += sentence.repeated(256);
  QElapsedTimer timer;
  timer.start();
  const auto speech = FVoice.Speak(text);
  const qint64 speakMs = timer.elapsed();
  QVERIFY(!speech->Done());
  // Synthesising it all would take minutes; Speak only queues it.
  QVERIFY2(speakMs < 2000, qPrintable(QString::number(speakMs)));
  // One second later the speech is still running. Purge must then end it within 10 s.
  QVERIFY(!speech->WaitUntilDone(1000)); // it is speaking
  FVoice.Purge();
  QVERIFY(speech->WaitUntilDone(10000));
}

void TestEspeakVoice::unwritablePath_data() {
  QTest::addColumn<QString>("path");
  // Paths that cannot be written: a missing parent folder, an existing folder, a regular file used
  // as a parent, a file in /proc, and an empty name.
  QTest::newRow("missing folder") << FDir.filePath(QStringLiteral("no/such/folder/a.wav"));
  QTest::newRow("folder as name") << FDir.path();
  QTest::newRow("under a file") << FDir.filePath(QStringLiteral("plain.txt/a.mp3"));
  QTest::newRow("proc") << QStringLiteral("/proc/sonavel-test.wav");
  QTest::newRow("empty name") << QString();
}

void TestEspeakVoice::unwritablePath() {
  QFETCH(QString, path);
  // plain.txt is created on every row, so the "under a file" row has a regular file where a folder
  // would be needed.
  QFile plain(FDir.filePath(QStringLiteral("plain.txt")));
  QVERIFY(plain.open(QIODevice::WriteOnly));
  plain.close();
  QString error;
  QVERIFY(!FVoice.SpeakToFile(QString::fromUtf8(kShortText), path, &error));
  QVERIFY(!error.isEmpty());
  // The existing folder and the empty path are skipped because there is nothing to check at those
  // paths. For every other row no file may appear.
  if (!path.isEmpty() && path != FDir.path()) QVERIFY(!QFileInfo::exists(path));
  QVERIFY(NoLeftovers(FDir.path()));
  QVERIFY(NoLeftovers(QStringLiteral("/proc")));
}

void TestEspeakVoice::cancelledWriteLeavesNothing() {
  QString text;
  // Two hundred copies give a write long enough for the progress callback to be called at least
  // three times.
  for (int i = 0; i < 200; ++i)
    text += QString::fromUtf8(kShortText);
  const QString path = FDir.filePath(QStringLiteral("cancelled.mp3"));
  QFile::remove(path);
  int calls = 0;
  QString error;
  // The callback returns true on its first two calls and false on the third, which cancels the
  // write. Cancelling must fail the call with an error text and leave no file.
  QVERIFY(!FVoice.SpeakToFile(text, path, &error, [&](int) { return ++calls < 3; }));
  QVERIFY(!error.isEmpty());
  QVERIFY(!QFileInfo::exists(path));
  QVERIFY(NoLeftovers(FDir.path()));
  // An existing file is replaced only by a complete one.
  QVERIFY(FVoice.SpeakToFile(QStringLiteral("好"), path, &error));
  const qint64 size = QFileInfo(path).size();
  calls = 0;
  // The cancelled second write must leave the earlier small file in place, at its original size.
  QVERIFY(!FVoice.SpeakToFile(text, path, &error, [&](int) { return ++calls < 3; }));
  QCOMPARE(QFileInfo(path).size(), size);
}

// Cancelled just as the first MP3 frames go through the encoder, again and again: the
// writer is drained before it is torn down, so GStreamer's Xing muxer never sees its header
// refused (it then releases that buffer twice and complains with a critical).
void TestEspeakVoice::cancelMp3AsItsFirstFramesPass() {
  // Static so the capture-less callback, which GLib takes as a plain function pointer, can reach
  // it.
  static std::atomic<int> criticals = 0;
  // Catches GStreamer criticals and warnings. Any of them during the rounds below fails the test.
  const guint handler = g_log_set_handler(
      "GStreamer", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar *, GLogLevelFlags, const gchar *message, gpointer) {
        ++criticals;
        qWarning("GStreamer: %s", message);
      },
      nullptr);
  const QString text = QString::fromUtf8(kShortText).repeated(50);
  const QString path = FDir.filePath(QStringLiteral("first-frames.mp3"));
  for (int round = 0; round < 20; ++round) {
    QString error;
    // The callback allows only progress 0 and cancels at the first report above 0, so the write
    // stops as its first frames are encoded.
    QVERIFY(!FVoice.SpeakToFile(text, path, &error, [](int p) { return p == 0; }));
    QVERIFY(!QFileInfo::exists(path));
  }
  g_log_remove_handler("GStreamer", handler);
  QCOMPARE(criticals.load(), 0);
  QVERIFY(NoLeftovers(FDir.path()));
}

void TestEspeakVoice::playerFollowsOutputLevel_data() {
  QTest::addColumn<int>("level");
  QTest::addColumn<double>("volume");
  QTest::addColumn<int>("peak");
  // The expected peak is 10000 scaled by level/100 and by volume. For example, level 50 and volume
  // 0.5 give 10000 × 0.5 × 0.5 = 2500.
  QTest::newRow("full") << 100 << 1.0 << 10000;
  QTest::newRow("level 50") << 50 << 1.0 << 5000;
  QTest::newRow("level 50, volume 0.5") << 50 << 0.5 << 2500;
  QTest::newRow("level 0") << 0 << 1.0 << 0;
  QTest::newRow("volume 0") << 100 << 0.0 << 0;
}

// The player's sink is whatever SONAVEL_AUDIOSINK describes; here a WAV file shows what
// would have reached the sound card.
void TestEspeakVoice::playerFollowsOutputLevel() {
  QFETCH(int, level);
  QFETCH(double, volume);
  QFETCH(int, peak);
  const QString path = FDir.filePath(QStringLiteral("sink.wav"));
  const QByteArray savedSink = qgetenv("SONAVEL_AUDIOSINK");
  // The sink converts without dithering, so scaled samples come out exact to within one. It writes
  // mono 16-bit WAV to sink.wav.
  qputenv("SONAVEL_AUDIOSINK",
          "audioconvert dithering=0 ! audio/x-raw,format=S16LE ! wavenc ! filesink location=\"" +
              QFile::encodeName(path) + "\"");
  // Called before the player is created so that changes of the output level reach it.
  TGstPcmPlayer::FollowOutputLevel();
  QString error;
  const auto player = TGstPcmPlayer::Create(22050, &error);
  // The player reads the sink description when it is created, so the shared sink can be restored
  // right after Create.
  qputenv("SONAVEL_AUDIOSINK", savedSink);
  QVERIFY2(player, qPrintable(error));
  // The level set after the player was made still applies to it.
  TOutputLevel::Instance().SetLevel(level);
  player->SetVolume(volume);
  player->Start();
  // Half a second at 22050 Hz (11025 samples) of a square wave swinging between +10000 and -10000
  // every 50 samples. Its unscaled peak is exactly 10000.
  std::vector<int16_t> square(22050 / 2);
  for (size_t i = 0; i < square.size(); ++i)
    square[i] = (i / 50) % 2 ? 10000 : -10000;
  QVERIFY(player->Push(square.data(), int(square.size())));
  player->Finish();
  // The file is complete only once the player has drained, so it is read after that.
  QVERIFY(player->WaitUntilDrained(10000));
  QVERIFY(player->ErrorText().isEmpty());
  // Restores full level so later tests and rows are not scaled.
  TOutputLevel::Instance().SetLevel(100);
  const TWavInfo wav = ReadWav(path);
  QVERIFY(wav.Valid);
  // Every pushed sample reaches the file: one 16-bit channel, so 2 bytes per sample.
  QCOMPARE(wav.Data.size(), qsizetype(square.size() * 2));
  QVERIFY2(qAbs(Peak(wav.Data) - peak) <= 1, qPrintable(QString::number(Peak(wav.Data))));
}

void TestEspeakVoice::playerStopAndEmptyFinish() {
  QString error;
  const auto idle = TGstPcmPlayer::Create(22050, &error);
  QVERIFY2(idle, qPrintable(error));
  idle->Start();
  // With nothing pushed, Finish alone makes the player done.
  idle->Finish(); // nothing was pushed: done at once
  QVERIFY(idle->IsDone());

  const auto player = TGstPcmPlayer::Create(22050, &error);
  QVERIFY(player);
  player->Start();
  // Ten seconds of silence at 22050 Hz, 220500 samples, keep the player busy long past the 200 ms
  // check.
  const std::vector<int16_t> silence(22050 * 10, 0); // ten seconds
  QVERIFY(player->Push(silence.data(), int(silence.size())));
  player->Finish();
  std::atomic<bool> drained = false;
  std::thread waiter([&] { drained = player->WaitUntilDrained(60000); });
  QThread::msleep(200);
  QVERIFY(!player->IsDone());
  // Stop releases the thread waiting for the drain at once, and that wait reports success.
  player->Stop();
  waiter.join();
  QVERIFY(drained);
  QVERIFY(!player->Push(silence.data(), 100)); // a stopped player takes nothing more
}

// A player paused just as its first samples reach the sink (when the pipeline has
// prerolled and is about to go on to playing) plays once resumed. Where the pause lands
// in that moment varies, so it is tried many times.
void TestEspeakVoice::playerPausedAsFirstSamplesArrive() {
  // 22050 / 20 = 1102 samples, about 50 ms.
  const std::vector<int16_t> samples(22050 / 20, 0); // 50 ms
  for (int attempt = 0; attempt < 30; ++attempt) {
    QString error;
    const auto player = TGstPcmPlayer::Create(22050, &error);
    QVERIFY2(player, qPrintable(error));
    std::atomic<bool> reached = false;
    // Set before Start so the first buffer is not missed.
    player->SetFirstBufferCallback([&reached] { reached = true; });
    player->Start();
    std::thread producer([&] {
      player->Push(samples.data(), int(samples.size()));
      player->Finish();
    });
    QDeadlineTimer deadline(10000);
    // Spins until the first buffer has reached the sink, so the pause lands just as playback
    // begins. A 10 s deadline bounds the wait if it never comes.
    while (!reached && !deadline.hasExpired())
      std::this_thread::yield();
    player->Pause();
    producer.join();
    QVERIFY(reached);
    QThread::msleep(20);
    player->Resume();
    // The attempt number is printed so a failure shows which round failed.
    QVERIFY2(player->WaitUntilDrained(10000), qPrintable(QString::number(attempt)));
    QVERIFY(player->ErrorText().isEmpty());
  }
}

// Child of firstSpeechPausedAtOnce: argv = --pause-child <pause in ms>. Speaks, pauses at
// once, resumes after the pause and waits for the speech to end.
static int PauseChild(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
  qunsetenv("SONAVEL_ESPEAK_DATA");
  // The process-wide shared voice. In a fresh child process its speech is the first one ever made.
  ISpeechVoice &voice = SharedVoice();
  QString error;
  if (!voice.Init(&error)) {
    QTextStream(stdout) << "init failed: " << error << "\n";
    return 1;
  }
  voice.SetVoice(0);
  const auto speech = voice.Speak(QString::fromUtf8(kShortText));
  voice.Pause();
  // argv[2] gives the pause in milliseconds; firstSpeechPausedAtOnce passes 2500.
  QThread::msleep(QByteArray(argv[2]).toULong());
  const bool held = !speech->Done();
  voice.Resume();
  const bool ended = speech->WaitUntilDone(60000);
  // A speech that never ended is purged so the child can exit. Its output then reports
  // ended=false.
  if (!ended) voice.Purge();
  QTextStream(stdout) << "held=" << (held ? "true" : "false")
                      << " ended=" << (ended ? "true" : "false") << "\n";
  // Returns 0 even when the check fails. The parent judges by the printed line.
  return 0;
}

// Child of missingData: argv = --init-child <file to write> [<data folder>].
static int InitChild(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QString file = QString::fromLocal8Bit(argv[2]);
  // The optional third argument is the data folder passed to the constructor. Without it, the
  // environment chooses.
  TEspeakVoice voice(argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
  QString error;
  const bool ok = voice.Init(&error);
  bool throws = false;
  try {
    // With no data loaded, selecting voice 0 is expected to throw.
    voice.SetVoice(0);
  } catch (const std::runtime_error &) {
    throws = true;
  }
  QString fileError;
  const bool written = voice.SpeakToFile(QStringLiteral("你好"), file, &fileError);
  QTextStream out(stdout);
  out << "init=" << (ok ? "true" : "false") << "\n"
      << "error=" << error.simplified() << "\n"
      << "voices=" << voice.GetVoices().size()
      << " done=" << (voice.Speak(QStringLiteral("你好"))->Done() ? "true" : "false")
      << " throws=" << (throws ? "true" : "false") << "\n"
      << "file=" << (written ? "true" : "false")
      << " error=" << (fileError.isEmpty() ? "false" : "true")
      << " exists=" << (QFileInfo::exists(file) ? "true" : "false") << "\n";
  return 0;
}

int main(int argc, char **argv) {
  // The child modes are checked before any test machinery starts, so a child runs only its own
  // routine and exits with its code.
  if (argc >= 3 && qstrcmp(argv[1], "--init-child") == 0) return InitChild(argc, argv);
  if (argc >= 3 && qstrcmp(argv[1], "--pause-child") == 0) return PauseChild(argc, argv);
  QCoreApplication app(argc, argv);
  TestEspeakVoice test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_espeakvoice.moc"
