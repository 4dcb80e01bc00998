// Inserted music heard through a real sound server: the test starts its own PulseAudio server
// with a null sink (a unix socket in a temporary folder, no network) and records the sink's
// monitor. A scheduled item plays; "插播音乐" pauses it (its sound stops), the media player
// window plays its own song (its sound follows), the window closes and the item's sound comes
// back at the place it paused: what is left of its tone, not the tone from its beginning.
#include "engine/enginefixture.h"
#include "player/pPlayer.h"
#include "testsupport/testpulse.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cmath>
#include <numbers>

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
// How long the sound lasts from byte offset from on (50 ms windows above the threshold).
int SoundingMs(const QByteArray &pcm, qint64 from) {
  int ms = 0;
  for (qint64 at = from; at + Bytes(50) <= pcm.size(); at += Bytes(50), ms += 50)
    if (PcmRms(pcm, at, at + Bytes(50)) < 300) break;
  return ms;
}
} // namespace

class TestInsertPulse : public QObject {
  Q_OBJECT
  TestSupport::TPrivatePulse FServer;
  QProcess FRecorder;
  QByteArray FPcm;

private slots:
  void initTestCase() {
    const QString why = FServer.StartOrWhy();
    QVERIFY2(why.isEmpty(), qPrintable(why));
  }

  void cleanupTestCase() {
    TestSupport::TPrivatePulse::StopRecorder(FRecorder);
    FServer.Stop();
  }

  void insertedMusicOverAPlayingItem() {
    TEngineFixture f(QDateTime(kMonday, QTime(9, 59, 59)));
    // The item: 2 s of tone, then silence. Paused after about 1 s, it has about 1 s of tone
    // left; started again from its beginning it would sound 2 s.
    const QString item = f.Path("item.wav");
    QVERIFY(TestSupport::WriteToneThenSilence(item, 2000, 4000, 440));
    const int id = f.AddItem("音乐", "10:00:00", "10:30:00", 0, 0, item);
    const QString song = f.Tone("song", 5000);
    TBroadcastEngine *e = f.Start();
    TfrmPlayer player;
    player.AddFiles({song});

    QVERIFY(TestSupport::TPrivatePulse::StartRecorder(FRecorder, &FPcm, 8000, 20));
    QTRY_VERIFY(FPcm.size() > Bytes(300));

    const qint64 m0 = FPcm.size();
    f.Step(); // 10:00:00: the item starts
    QVERIFY(f.Playing(id));
    QVERIFY(Recorded(FPcm, m0, 1000));
    const qint64 m1 = FPcm.size();
    e->PauseForInsert(TInsertKind::Music);
    QCOMPARE(e->Status(), TBroadcastStatus::InsertMusic);
    QVERIFY(Recorded(FPcm, m1, 500));
    const qint64 m2 = FPcm.size();
    player.show();
    QVERIFY(player.PlayRow(0));
    QVERIFY(Recorded(FPcm, m2, 1000));
    const qint64 m3 = FPcm.size();
    player.close();
    e->ResumeAfterInsert();
    const qint64 m4 = FPcm.size();
    QVERIFY(Recorded(FPcm, m4, 2500));

    const double playing = PcmRms(FPcm, m1 - Bytes(400), m1);
    const double paused = PcmRms(FPcm, m1 + Bytes(250), m2);
    const double inserted = PcmRms(FPcm, m2 + Bytes(400), m3);
    const int resumed = SoundingMs(FPcm, m4 + Bytes(150));
    qInfo("rms playing %.1f, paused %.1f, inserted %.1f; resumed item sounds %d ms", playing,
          paused, inserted, resumed);
    QVERIFY2(playing > 1000, "no sound from the item");
    QVERIFY2(paused < 50, "the item's sound did not stop for the insert");
    QVERIFY2(inserted > 1000, "no sound from the player window");
    // About 1 s of the tone was left; from the beginning it would be 2 s.
    QVERIFY2(resumed >= 500 && resumed <= 1500, "the item did not go on where it paused");
    QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
  }
};

QTEST_MAIN(TestInsertPulse)
#include "tst_engine_insert_pulse.moc"
