// A scheduled item heard through a real sound server: the test starts its own PulseAudio
// server with a null sink (a unix socket in a temporary folder, no network), the broadcast
// engine plays through it, and the sink's monitor is recorded. Before the item's second the
// record is silent, during the item the tone is there, after its end time silence again.
#include "enginefixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>

#include <gst/gst.h>

namespace {
const QDate kMonday(2024, 5, 6);
constexpr int kRate = 8000; // recorded mono s16le

double Rms(const QByteArray &pcm, qint64 from, qint64 to) {
  from = std::max<qint64>(0, from) & ~qint64(1);
  to = std::min<qint64>(pcm.size(), to) & ~qint64(1);
  if (to <= from) return 0;
  const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
  double sum = 0;
  for (qint64 i = from / 2; i < to / 2; ++i)
    sum += double(s[i]) * s[i];
  return std::sqrt(sum / double((to - from) / 2));
}
qint64 Bytes(int ms) { return qint64(ms) * kRate / 1000 * 2; }
} // namespace

class TestEnginePulse : public QObject {
  Q_OBJECT
  QTemporaryDir FRun;
  QProcess FServer;
  QProcess FRecorder;
  QByteArray FPcm;

  bool WaitForServer() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
      QProcess info;
      info.start(QStringLiteral("pactl"),
                 {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
      info.waitForFinished(3000);
      if (info.exitCode() == 0 && info.readAllStandardOutput().contains("sonavel_null"))
        return true;
      QTest::qWait(100);
    }
    return false;
  }

private slots:
  void initTestCase() {
    for (const char *tool : {"pulseaudio", "parecord", "pactl"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        QSKIP("PulseAudio is not installed");
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    if (GstElementFactory *f = gst_element_factory_find("pulsesink"))
      gst_object_unref(f);
    else
      QSKIP("GStreamer has no pulsesink");

    const QString run = FRun.path();
    QDir().mkpath(run + QStringLiteral("/xdg"));
    const QString socket = run + QStringLiteral("/native");
    // The server and every client of this process find each other by this socket only.
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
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
         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket});
    QVERIFY2(FServer.waitForStarted(5000), "pulseaudio did not start");
    QVERIFY2(WaitForServer(), FServer.readAll().constData());
  }

  void cleanupTestCase() {
    for (QProcess *p : {&FRecorder, &FServer}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished(2000);
    }
  }

  void itemSoundsInItsSecond() {
    TEngineFixture f(QDateTime(kMonday, QTime(9, 59, 57)));
    const int id = f.AddItem("整点音乐", "10:00:00", "10:00:02", 0, 0, f.Tone("tone", 5000));
    TBroadcastEngine *e = f.Start();

    connect(&FRecorder, &QProcess::readyReadStandardOutput, this,
            [this] { FPcm += FRecorder.readAllStandardOutput(); });
    FRecorder.start(QStringLiteral("parecord"),
                    {QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"),
                     QStringLiteral("--latency-msec=20"), QStringLiteral("-d"),
                     QStringLiteral("sonavel_null.monitor")});
    QVERIFY(FRecorder.waitForStarted(5000));
    QTRY_VERIFY(FPcm.size() > Bytes(300)); // the record runs

    const qint64 m0 = FPcm.size();
    f.Step(1, 1000); // 09:59:58
    f.Step(1, 1000); // 09:59:59: still nothing due
    const qint64 m1 = FPcm.size();
    f.Step(1, 0); // 10:00:00: the item starts
    QVERIFY(f.Playing(id));
    QTest::qWait(1500);
    const qint64 m2 = FPcm.size();
    f.Step(1, 500); // 10:00:01
    f.Step(1, 0);   // 10:00:02: its end time
    QVERIFY(!f.Playing(id));
    QVERIFY(!e->MediaPlayer()->IsOpen());
    const qint64 m3 = FPcm.size();
    QTest::qWait(1500);
    const qint64 m4 = FPcm.size();

    const double before = Rms(FPcm, m0, m1);
    const double during = Rms(FPcm, m1 + Bytes(500), m2);
    const double after = Rms(FPcm, m3 + Bytes(500), m4);
    qInfo("rms before %.1f, during %.1f, after %.1f", before, during, after);
    QVERIFY2(before < 50, "sound before the item's second");
    QVERIFY2(during > 1000, "no sound during the item");
    QVERIFY2(after < 50, "sound after the item's end time");
  }
};

QTEST_MAIN(TestEnginePulse)
#include "tst_engine_pulse.moc"
