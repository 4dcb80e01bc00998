// A scheduled item heard through a real sound server: the test starts its own PulseAudio
// server with a null sink (a unix socket in a temporary folder, no network), the broadcast
// engine plays through it, and the sink's monitor is recorded. Before the item's second the
// record is silent, during the item the tone is there, after its end time silence again.
#include "enginefixture.h"
#include "platform/pHeldOutput.h"
#include "testsupport/testpulse.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <cmath>

namespace {
const QDate kMonday(2024, 5, 6);
constexpr int kRate = 8000; // recorded mono s16le

using TestSupport::PcmRms;
qint64 Bytes(int ms) { return qint64(ms) * kRate / 1000 * 2; }
// Until the record holds ms more of sound from byte offset from on (the recorder delivers it as
// the sound server plays); false when it does not come.
bool Recorded(const QByteArray &pcm, qint64 from, int ms) {
  return QTest::qWaitFor([&] { return pcm.size() >= from + Bytes(ms); }, ms + 5000);
}
} // namespace

class TestEnginePulse : public QObject {
  Q_OBJECT
  TestSupport::TPrivatePulse FServer;
  QProcess FRecorder;
  QByteArray FPcm;

  void StartRecorder() {
    QVERIFY(TestSupport::TPrivatePulse::StartRecorder(FRecorder, &FPcm, 8000, 20));
  }
  static int CountEvents(const QList<TPlayEvent> &events, TPlayEventKind kind,
                         TPlayEventReason reason, int itemId = -1) {
    int n = 0;
    for (const TPlayEvent &ev : events)
      n += ev.Kind == kind && ev.Reason == reason && (itemId < 0 || ev.ItemId == itemId);
    return n;
  }

private slots:
  void initTestCase() {
    const QString why = FServer.StartOrWhy();
    QVERIFY2(why.isEmpty(), qPrintable(why));
  }

  void cleanupTestCase() {
    TestSupport::TPrivatePulse::StopRecorder(FRecorder);
    FServer.Stop();
  }

  void itemSoundsInItsSecond() {
    TEngineFixture f(QDateTime(kMonday, QTime(9, 59, 57)));
    const int id = f.AddItem("整点音乐", "10:00:00", "10:00:02", 0, 0, f.Tone("tone", 5000));
    TBroadcastEngine *e = f.Start();

    StartRecorder();
    QTRY_VERIFY(FPcm.size() > Bytes(300)); // the record runs

    const qint64 m0 = FPcm.size();
    f.Step(); // 09:59:58
    f.Step(); // 09:59:59: still nothing due
    QVERIFY(Recorded(FPcm, m0, 2000));
    const qint64 m1 = FPcm.size();
    f.Step(); // 10:00:00: the item starts
    QVERIFY(f.Playing(id));
    QVERIFY(Recorded(FPcm, m1, 1500));
    const qint64 m2 = FPcm.size();
    f.Step(); // 10:00:01
    f.Step(); // 10:00:02: its end time
    QVERIFY(!f.Playing(id));
    QVERIFY(!e->MediaPlayer()->IsOpen());
    const qint64 m3 = FPcm.size();
    QVERIFY(Recorded(FPcm, m3, 1500));
    const qint64 m4 = FPcm.size();

    const double before = PcmRms(FPcm, m0, m1);
    const double during = PcmRms(FPcm, m1 + Bytes(500), m2);
    const double after = PcmRms(FPcm, m3 + Bytes(500), m4);
    qInfo("rms before %.1f, during %.1f, after %.1f", before, during, after);
    QVERIFY2(before < 50, "sound before the item's second");
    QVERIFY2(during > 1000, "no sound during the item");
    QVERIFY2(after < 50, "sound after the item's end time");
  }

  void songListFirstTrackPrerolled_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("in order, once through") << 1;
    QTest::newRow("one random track") << 3;
  }

  // A song list of many thousand entries is read off the play clock's thread ahead of its
  // second and its first track prerolled: on its second the tracks are there at once (nothing
  // is read then), the track drawn ahead is the first one heard, and it sounds in that second.
  void songListFirstTrackPrerolled() {
    QFETCH(int, mode);
    TEngineFixture f(QDateTime(kMonday, QTime(9, 59, 55)));
    QStringList tones;
    for (const char *name : {"a", "b", "c"})
      tones << f.Tone(QString::fromLatin1(name), 3000);
    constexpr int kEntries = 10000;
    {
      TTransaction t;
      TQuery q;
      q.Exec(QStringLiteral("insert into _MList (name) values (?)"), {QStringLiteral("大歌单")});
      const int list = q.LastInsertId().toInt();
      for (int i = 0; i < kEntries; ++i) {
        const QFileInfo tone(tones.at(i % tones.size()));
        q.Exec(QStringLiteral("insert into _MList_detail (uMlist, filename, filepath, "
                              "filefullname) values (?, ?, ?, ?)"),
               {list, tone.fileName(), tone.absolutePath() + QLatin1Char('/'),
                tone.absoluteFilePath()});
      }
      t.Commit();
    }
    const int id = f.AddItem("大歌单", "10:00:00", "10:00:02", 1, mode, "大歌单");
    TBroadcastEngine *e = f.Start();
    if (FRecorder.state() == QProcess::NotRunning) StartRecorder();
    QTRY_VERIFY(FPcm.size() > Bytes(300)); // the record runs

    f.RunTo("09:59:56");
    // The tick that comes within reach of the pre-roll hands the read to a worker and returns.
    Clock::advance(1000);
    e->_TimerTimer();
    QVERIFY(e->ListingAhead());
    e->_StopTimerTimer();
    f.Settle();
    IMediaPlayer *player = e->MediaPlayer();
    QString prerolled;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const QString &p : tones)
            if (player->Preloaded(p)) prerolled = p;
          return !prerolled.isEmpty();
        }(),
        20000);
    QVERIFY(!e->ListingAhead());
    QCOMPARE(f.Tracks(), 0); // nothing is shown before the item starts
    QCOMPARE(f.Count(QStringLiteral("preroll for 大歌单 (item %1)").arg(id)), 1);

    f.RunTo("09:59:59");
    const qint64 before = FPcm.size();
    f.Step(); // 10:00:00
    QVERIFY(f.Playing(id));
    QVERIFY(!e->Listing());
    QCOMPARE(f.Tracks(), kEntries);
    QCOMPARE(f.TracksPlayed(f.IndexOf(QStringLiteral("start 10:00:00 "))).value(0), prerolled);
    QVERIFY(Recorded(FPcm, before, 1200));
    const double during = PcmRms(FPcm, before + Bytes(400), before + Bytes(1200));
    qInfo("rms in the song list's first second %.1f", during);
    QVERIFY2(during > 1000, "the song list's first track is not heard in its second");
  }

  // The sound server goes away during an item and comes back before the next: the failure
  // and the recovery are reported once each, when they happen (events and status line), the
  // item cut ends for the lost output, and the next item sounds.
  void outputLostAndBack() {
    TEngineFixture f(QDateTime(kMonday, QTime(10, 59, 58)));
    const int a = f.AddItem("之前", "11:00:00", "11:00:06", 0, 0, f.Tone("a", 8000));
    const int b = f.AddItem("之后", "11:00:10", "11:00:14", 0, 0, f.Tone("b", 8000));
    TBroadcastEngine *e = f.Start();
    QList<TPlayEvent> events;
    connect(e, &TBroadcastEngine::PlayEvent, this,
            [&events](const TPlayEvent &ev) { events << ev; });
    f.RunTo("11:00:00");
    QTRY_COMPARE(CountEvents(events, TPlayEventKind::Start, TPlayEventReason::OnTime, a), 1);
    f.Step();
    QVERIFY(Recorded(FPcm, FPcm.size(), 300)); // the item is heard a moment

    if (FRecorder.state() != QProcess::NotRunning) {
      FRecorder.kill();
      FRecorder.waitForFinished(2000);
    }
    FServer.Kill();
    QTRY_VERIFY(e->OutputLost());
    QCOMPARE(e->Status(), TBroadcastStatus::OutputLost);
    QCOMPARE(CountEvents(events, TPlayEventKind::Error, TPlayEventReason::OutputLost), 1);
    // The item it cut ends for that reason, once.
    QTRY_COMPARE(CountEvents(events, TPlayEventKind::End, TPlayEventReason::OutputLost, a), 1);
    QCOMPARE(CountEvents(events, TPlayEventKind::End, TPlayEventReason::RanOut, a), 0);

    QString error;
    QVERIFY2(FServer.Start(&error), qPrintable(error));
    // The server's return is noticed when it happens, with no tick of the play clock and no
    // item started: the status line clears.
    QSignalSpy status(e, &TBroadcastEngine::StatusChanged);
    QTRY_VERIFY_WITH_TIMEOUT(!e->OutputLost(), 5000);
    QVERIFY(status.count() > 0);
    QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
    QCOMPARE(CountEvents(events, TPlayEventKind::Recover, TPlayEventReason::OutputBack), 1);
    // The output is held open again before the next item's second.
    QTRY_VERIFY_WITH_TIMEOUT(HeldOutput::Held(), 5000);
    FPcm.clear();
    StartRecorder();
    QTRY_VERIFY(FPcm.size() > Bytes(300));
    f.RunTo("11:00:09");
    const qint64 before = FPcm.size();
    f.Step(); // 11:00:10
    QVERIFY(f.Playing(b));
    QTRY_VERIFY(!e->OutputLost());
    QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
    QCOMPARE(CountEvents(events, TPlayEventKind::Recover, TPlayEventReason::OutputBack), 1);
    QCOMPARE(CountEvents(events, TPlayEventKind::Start, TPlayEventReason::OnTime, b), 1);
    QVERIFY(Recorded(FPcm, before, 1200));
    const double during = PcmRms(FPcm, before + Bytes(400), FPcm.size());
    qInfo("rms after the server came back %.1f", during);
    QVERIFY2(during > 1000, "no sound from the next item");
  }
};

QTEST_MAIN(TestEnginePulse)
#include "tst_engine_pulse.moc"
