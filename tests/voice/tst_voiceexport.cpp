// The broadcast as a file: the mix of chime, speech and background music sample by sample,
// decoding the chime and music files with real GStreamer, and giving up a file midway.
#include "voice/pVoiceExport.h"

#include "platform/pGstDecode.h"
#include "testsupport/testaudio.h"
#include "voice/pVoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <complex>

using Samples = std::vector<int16_t>;
Q_DECLARE_METATYPE(Samples)

namespace {
// The speech of a test: its samples are 100 + their position.
void CountingSpeech(qint64 pos, int n, int16_t *dest) {
  for (int i = 0; i < n; ++i)
    dest[i] = int16_t(100 + pos + i);
}

// The amplitude of the frequency's sine in n samples from from (48 kHz).
double Amplitude(const Samples &x, qint64 from, qint64 n, double frequency) {
  std::complex<double> sum;
  for (qint64 k = 0; k < n; ++k)
    sum += double(x[size_t(from + k)]) * std::polar(1.0, -2 * M_PI * frequency * double(k) / 48000);
  return 2 * std::abs(sum) / double(n);
}

double Rms(const Samples &s) {
  double sum = 0;
  for (int16_t v : s)
    sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}
} // namespace

namespace {
// The bit rate (kbit/s) and channel count of an MP3 file's second frame (the first is the
// Xing header's); 0 and 0 when the file does not begin with MPEG audio layer III frames.
struct TMp3Frame {
  int Kbps = 0;
  int Channels = 0;
};

TMp3Frame SecondMp3Frame(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  const auto header = [&data](qsizetype at, int *length) -> TMp3Frame {
    if (at + 4 > data.size()) return {};
    const auto b = [&](int i) { return quint8(data[at + i]); };
    if (b(0) != 0xFF || (b(1) & 0xE0) != 0xE0 || ((b(1) >> 1) & 3) != 1) return {}; // layer III
    const int version = (b(1) >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    static const int kMpeg1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[] = {44100, 48000, 32000};
    const int index = b(2) >> 4, rateIndex = (b(2) >> 2) & 3;
    if (index == 0 || index == 15 || rateIndex == 3 || version == 1) return {};
    const int kbps = version == 3 ? kMpeg1[index] : kMpeg2[index];
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    *length = (version == 3 ? 144000 : 72000) * kbps / rate + ((b(2) >> 1) & 1);
    return {kbps, (b(3) >> 6) == 3 ? 1 : 2};
  };
  int length = 0;
  if (header(0, &length).Kbps == 0) return {};
  return header(length, &length);
}
} // namespace

class TestVoiceExport : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void mix_data();
  void mix();
  void mixInPieces();
  void decode_data();
  void decode();
  void decodeRefuses_data();
  void decodeRefuses();
  void decodeCancelled();
  void writes_data();
  void writes();
  void cancelledLeavesNothing();
  void mp3Encoding_data();
  void mp3Encoding();

private:
  QTemporaryDir FDir;
};

void TestVoiceExport::initTestCase() {
  QVERIFY(FDir.isValid());
  QString error;
  QVERIFY2(AnnouncementVoice().Init(&error), qPrintable(error));
}

void TestVoiceExport::mix_data() {
  QTest::addColumn<qint64>("speech");
  QTest::addColumn<qint64>("head");
  QTest::addColumn<int>("repetitions");
  QTest::addColumn<Samples>("chime");
  QTest::addColumn<Samples>("music");
  QTest::addColumn<Samples>("expected");
  // Speech alone: exactly the speech, once per repetition.
  QTest::newRow("speech only") << qint64(3) << qint64(0) << 1 << Samples{} << Samples{}
                               << Samples{100, 101, 102};
  QTest::newRow("speech only, twice")
      << qint64(2) << qint64(0) << 2 << Samples{} << Samples{} << Samples{100, 101, 100, 101};
  // The chime starts each repetition; the speech waits for the head start.
  QTest::newRow("short chime, silence until the speech")
      << qint64(2) << qint64(3) << 2 << Samples{7} << Samples{}
      << Samples{7, 0, 0, 100, 101, 7, 0, 0, 100, 101};
  // A chime longer than its head start sounds under the speech and is cut where the next
  // repetition's chime starts.
  QTest::newRow("long chime under the speech, cut by the next")
      << qint64(2) << qint64(1) << 2 << Samples{5, 5, 5, 5, 5} << Samples{}
      << Samples{5, 105, 106, 5, 105, 106};
  // The music starts with the speech, loops, and runs on under the next chime until the next
  // speech restarts it.
  QTest::newRow("music with the speech, looping, on under the next chime")
      << qint64(3) << qint64(2) << 2 << Samples{1} << Samples{10, 20}
      << Samples{1, 0, 110, 121, 112, 1 + 20, 10, 110, 121, 112};
  QTest::newRow("music without a chime") << qint64(3) << qint64(0) << 1 << Samples{}
                                         << Samples{-1000, 1000, 0} << Samples{-900, 1101, 102};
  // Added in 32 bits, clipped to 16.
  QTest::newRow("clipped above") << qint64(1) << qint64(0) << 1 << Samples{} << Samples{32700}
                                 << Samples{32767};
  QTest::newRow("clipped below") << qint64(1) << qint64(1) << 1 << Samples{-30000, -30000}
                                 << Samples{-3000} << Samples{-30000, -32768};
  QTest::newRow("no speech, chime alone") << qint64(0) << qint64(2) << 2 << Samples{3, 4, 5}
                                          << Samples{9} << Samples{3, 4, 3 + 9, 4 + 9};
  QTest::newRow("nothing at all") << qint64(0) << qint64(0) << 3 << Samples{} << Samples{}
                                  << Samples{};
}

void TestVoiceExport::mix() {
  QFETCH(qint64, speech);
  QFETCH(qint64, head);
  QFETCH(int, repetitions);
  QFETCH(Samples, chime);
  QFETCH(Samples, music);
  QFETCH(Samples, expected);
  TBroadcastMix mix;
  mix.SpeechLength = speech;
  mix.HeadStart = head;
  mix.Repetitions = repetitions;
  mix.Chime = chime;
  mix.Background = music;
  QCOMPARE(mix.Length(), qint64(expected.size()));
  Samples out(expected.size() + 2, 1234); // asking past the end gives silence
  mix.Render(0, int(out.size()), out.data(), CountingSpeech);
  expected.resize(out.size(), 0);
  QCOMPARE(out, expected);
}

// The file is mixed a second at a time: pieces starting anywhere give the same samples.
void TestVoiceExport::mixInPieces() {
  TBroadcastMix mix;
  mix.SpeechLength = 37;
  mix.HeadStart = 11;
  mix.Repetitions = 3;
  mix.Chime = Samples(15, 3);
  mix.Background = {1, 2, 3, 4, 5, 6, 7};
  Samples whole(size_t(mix.Length()));
  mix.Render(0, int(whole.size()), whole.data(), CountingSpeech);
  Samples pieces(whole.size());
  for (qint64 pos = 0; pos < mix.Length(); pos += 5) {
    const int n = int(std::min<qint64>(5, mix.Length() - pos));
    mix.Render(pos, n, pieces.data() + pos, CountingSpeech);
  }
  QCOMPARE(pieces, whole);
}

void TestVoiceExport::decode_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<int>("rate");
  QTest::addColumn<qint64>("limit");
  for (TestAudio::Format f :
       {TestAudio::Format::Wav, TestAudio::Format::Mp3, TestAudio::Format::Ogg,
        TestAudio::Format::Wma, TestAudio::Format::AviWithVideo}) {
    if (!TestAudio::CanWrite(f) || !TestAudio::CanPlay(f)) continue;
    QTest::newRow(qPrintable(TestAudio::Name(f))) << int(f) << 48000 << qint64(-1);
  }
  QTest::newRow("wav to the engine's rate") << int(TestAudio::Format::Wav) << 22050 << qint64(-1);
  QTest::newRow("wav, first tenth of a second")
      << int(TestAudio::Format::Wav) << 48000 << qint64(4800);
}

// A 400 ms tone comes out as mono at the asked rate, about as long as it is, and loud.
void TestVoiceExport::decode() {
  QFETCH(int, format);
  QFETCH(int, rate);
  QFETCH(qint64, limit);
  const auto f = TestAudio::Format(format);
  const QString path =
      TestAudio::MakeTone(FDir.path(), QStringLiteral("tone-") + TestAudio::Name(f), f, 400);
  QVERIFY(!path.isEmpty());
  Samples samples;
  QString error;
  QVERIFY2(DecodeAudioFile(path, rate, &samples, &error, limit), qPrintable(error));
  if (limit >= 0) {
    QCOMPARE(qint64(samples.size()), limit);
  } else {
    // Encoders pad the start and the end a little.
    const double seconds = double(samples.size()) / rate;
    QVERIFY2(seconds > 0.35 && seconds < 0.5, qPrintable(QString::number(seconds)));
  }
  QVERIFY2(Rms(samples) > 5000, qPrintable(QString::number(Rms(samples))));
}

void TestVoiceExport::decodeRefuses_data() {
  QTest::addColumn<QString>("path");
  QTest::newRow("missing") << FDir.filePath(QStringLiteral("gone.wav"));
  QTest::newRow("folder") << FDir.path();
  for (TestAudio::Broken kind :
       {TestAudio::Broken::Empty, TestAudio::Broken::Garbage, TestAudio::Broken::Text,
        TestAudio::Broken::TruncatedWav, TestAudio::Broken::PicturesOnly}) {
    const QString path = TestAudio::MakeBroken(FDir.path(), kind);
    if (!path.isEmpty()) QTest::newRow(qPrintable(TestAudio::Name(kind))) << path;
  }
}

// A file without sound is refused with a reason and no samples, never a hang.
void TestVoiceExport::decodeRefuses() {
  QFETCH(QString, path);
  Samples samples{1, 2, 3};
  QString error;
  QVERIFY(!DecodeAudioFile(path, 48000, &samples, &error));
  QVERIFY(!error.isEmpty());
  QVERIFY(samples.empty());
}

void TestVoiceExport::decodeCancelled() {
  const QString path =
      TestAudio::MakeTone(FDir.path(), QStringLiteral("long"), TestAudio::Format::Wav, 3000);
  Samples samples;
  QString error;
  QVERIFY(!DecodeAudioFile(path, 48000, &samples, &error, -1, [] { return true; }));
  QCOMPARE(error, QStringLiteral("Cancelled"));
}

// Both formats; a chime or music that cannot be decoded is left out (no head start without a
// chime), as the broadcast leaves out a file its player cannot open.
void TestVoiceExport::writes_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("chime");
  QTest::addColumn<bool>("music");
  QTest::addColumn<bool>("headStart");
  QTest::newRow("wav") << QStringLiteral("a.wav") << true << true << true;
  QTest::newRow("mp3") << QStringLiteral("a.mp3") << true << true << true;
  QTest::newRow("broken chime") << QStringLiteral("b.wav") << false << true << false;
  QTest::newRow("broken music") << QStringLiteral("c.mp3") << true << false << true;
}

void TestVoiceExport::writes() {
  QFETCH(QString, name);
  QFETCH(bool, chime);
  QFETCH(bool, music);
  QFETCH(bool, headStart);
  QTemporaryDir dir;
  const QString garbage = TestAudio::MakeBroken(dir.path(), TestAudio::Broken::Garbage);
  TBroadcastSound sound;
  sound.ChimeFile = chime ? TestAudio::MakeTone(dir.path(), QStringLiteral("chime"),
                                                TestAudio::Format::Wav, 400, 1000)
                          : garbage;
  sound.BackgroundFile = music ? TestAudio::MakeTone(dir.path(), QStringLiteral("music"),
                                                     TestAudio::Format::Wav, 3000, 300)
                               : garbage;
  sound.Repetitions = 2;
  const QString text = QStringLiteral("请注意。");
  QString error;
  const QString plainFile = dir.filePath(QStringLiteral("plain.wav"));
  QVERIFY2(AnnouncementVoice().SpeakToFile(text, plainFile, &error), qPrintable(error));
  const QString file = dir.filePath(name);
  QVERIFY2(WriteBroadcastFile(AnnouncementVoice(), text, file, sound, &error), qPrintable(error));
  Samples plain, mixed;
  QVERIFY(DecodeAudioFile(plainFile, 48000, &plain, &error));
  QVERIFY2(DecodeAudioFile(file, 48000, &mixed, &error), qPrintable(error));
  // Two repetitions of head start and speech (an MP3 encoder pads a little).
  const double expected = 2 * ((headStart ? 1.1 : 0) + double(plain.size()) / 48000);
  const double seconds = double(mixed.size()) / 48000;
  QVERIFY2(std::abs(seconds - expected) < 0.1,
           qPrintable(QStringLiteral("%1 s, not %2 s").arg(seconds).arg(expected)));
  // The chime first, where there is one; the music under the speech, where there is one.
  QCOMPARE(Amplitude(mixed, 2400, 14400, 1000) > 8000, chime);
  const qint64 speechStart = headStart ? 52800 : 0;
  const qint64 speechLength = qint64(plain.size()) - 2400;
  QCOMPARE(Amplitude(mixed, speechStart + 2400, speechLength, 300) > 8000, music);
}

// Giving up midway (the window being destroyed) leaves neither the file nor a temporary one.
void TestVoiceExport::cancelledLeavesNothing() {
  QTemporaryDir dir;
  TBroadcastSound sound;
  sound.ChimeFile =
      TestAudio::MakeTone(dir.path(), QStringLiteral("chime"), TestAudio::Format::Wav, 500, 1000);
  sound.BackgroundFile =
      TestAudio::MakeTone(dir.path(), QStringLiteral("music"), TestAudio::Format::Wav, 2000, 300);
  sound.Repetitions = 3;
  const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  for (int stopAt : {10, 60, 90}) {
    const QString target = dir.filePath(QStringLiteral("out%1.mp3").arg(stopAt));
    QString error;
    const bool ok =
        WriteBroadcastFile(AnnouncementVoice(), QStringLiteral("请注意，现在开始演练。"), target,
                           sound, &error, [stopAt](int percent) { return percent < stopAt; });
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("Cancelled"));
  }
  QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

// An MP3 of speech is 64 kbit/s mono; once music is mixed in, 128 kbit/s stereo. A chime
// alone, or music that cannot be read, leaves the file speech.
void TestVoiceExport::mp3Encoding_data() {
  QTest::addColumn<bool>("broadcast"); // written as the broadcast, else the speech alone
  QTest::addColumn<bool>("chime");
  QTest::addColumn<bool>("music");
  QTest::addColumn<int>("kbps");
  QTest::addColumn<int>("channels");
  QTest::newRow("speech alone") << false << false << false << 64 << 1;
  QTest::newRow("chime") << true << true << false << 64 << 1;
  QTest::newRow("music") << true << false << true << 128 << 2;
  QTest::newRow("chime and music") << true << true << true << 128 << 2;
  QTest::newRow("unreadable music") << true << true << false << 64 << 1;
}

void TestVoiceExport::mp3Encoding() {
  QFETCH(bool, broadcast);
  QFETCH(bool, chime);
  QFETCH(bool, music);
  QFETCH(int, kbps);
  QFETCH(int, channels);
  QTemporaryDir dir;
  TBroadcastSound sound;
  if (chime)
    sound.ChimeFile =
        TestAudio::MakeTone(dir.path(), QStringLiteral("chime"), TestAudio::Format::Wav, 300, 1000);
  sound.BackgroundFile = music ? TestAudio::MakeTone(dir.path(), QStringLiteral("music"),
                                                     TestAudio::Format::Wav, 1000, 300)
                               : TestAudio::MakeBroken(dir.path(), TestAudio::Broken::Garbage);
  const QString file = dir.filePath(QStringLiteral("out.mp3"));
  const QString text = QStringLiteral("请注意。");
  QString error;
  QVERIFY2(broadcast ? WriteBroadcastFile(AnnouncementVoice(), text, file, sound, &error)
                     : AnnouncementVoice().SpeakToFile(text, file, &error),
           qPrintable(error));
  const TMp3Frame frame = SecondMp3Frame(file);
  QCOMPARE(frame.Kbps, kbps);
  QCOMPARE(frame.Channels, channels);
}

QTEST_GUILESS_MAIN(TestVoiceExport)
#include "tst_voiceexport.moc"
