// The announcement player on real players (a fakesink that keeps time) and the real voice: the
// chime before each repetition, or none when it cannot be played; every repetition reported and
// the end once; a stop that cuts a speech off reports the end when the voice lets it go, a
// cancel reports nothing; a scheduled announcement waits for the speech floor.
#include "common/pPublic.h"
#include "platform/pMediaPlayer.h"
#include "testsupport/testaudio.h"
#include "voice/pAnnouncementPlayer.h"
#include "voice/pSpeechFloor.h"
#include "voice/pTPlayVoice.h"
#include "voice/pVoice.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
const QString kShort = QStringLiteral("请注意。");
const QString kLong =
    QStringLiteral("这是一条比较长的通知，请全体同学注意，今天下午三点在操场集合。");

struct TPlayers {
  std::unique_ptr<IMediaPlayer> Chime = CreateMediaPlayer();
  std::unique_ptr<IMediaPlayer> Music = CreateMediaPlayer();
};
} // namespace

class TestAnnouncementPlayer : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;

  TAnnouncementSettings Settings(int repetitions, bool chime = false) const {
    TAnnouncementSettings s;
    s.Repetitions = repetitions;
    s.Chime = chime;
    s.HeadStartMs = 300;
    return s;
  }

private slots:
  void initTestCase() {
    qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
    QVERIFY(FDir.isValid());
    AppPath = FDir.path() + QLatin1Char('/');
    SharePath = AppPath;
    QString error;
    QVERIFY2(AnnouncementVoice().Init(&error), qPrintable(error));
  }
  void cleanup() {
    QFile::remove(TAnnouncementPlayer::ChimeFile());
    QVERIFY(TSpeechFloor::Instance().Holder() == TSpeechFloor::THolder::None);
  }

  // Each repetition begins with the chime when it can be played; the speech follows it, or
  // follows at once when the chime is missing or damaged.
  void chimeBeforeEachRepetition_data() {
    QTest::addColumn<QString>("chime"); // what sound.wav is
    QTest::addColumn<bool>("sounds");
    QTest::newRow("a playable chime") << "tone" << true;
    QTest::newRow("a damaged chime") << "garbage" << false;
    QTest::newRow("no chime file") << "none" << false;
  }
  void chimeBeforeEachRepetition() {
    QFETCH(QString, chime);
    QFETCH(bool, sounds);
    const QString file = TAnnouncementPlayer::ChimeFile();
    if (chime == QLatin1String("tone")) {
      QVERIFY(TestAudio::WriteTone(file, TestAudio::Format::Wav, 500));
    } else if (chime == QLatin1String("garbage")) {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(4096, 'x'));
    }
    TPlayers players;
    TAnnouncementPlayer a(*players.Chime, *players.Music, TSpeechFloor::THolder::Instant);
    QSignalSpy chimes(&a, &TAnnouncementPlayer::ChimeStarted);
    QSignalSpy started(&a, &TAnnouncementPlayer::RepetitionStarted);
    QSignalSpy ended(&a, &TAnnouncementPlayer::RepetitionEnded);
    QSignalSpy finished(&a, &TAnnouncementPlayer::Finished);
    a.Start(kShort, Settings(2, true));
    QVERIFY(a.Active());
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(started.size(), 2);
    QCOMPARE(ended.size(), 2);
    QCOMPARE(started.at(1).at(0).toInt(), 2); // number
    QCOMPARE(started.at(1).at(1).toInt(), 2); // of
    QCOMPARE(chimes.size(), sounds ? 2 : 0);
    QVERIFY(!a.Active());
    QCOMPARE(a.Done(), 2);
    QVERIFY(!players.Chime->IsOpen()); // silenced at the end
  }

  // While a repetition speaks, the chime of the next one is prerolled on the chime player's
  // spare pipeline, so that it sounds at once.
  void nextChimePrerolledDuringSpeech() {
    const QString file = TAnnouncementPlayer::ChimeFile();
    QVERIFY(TestAudio::WriteTone(file, TestAudio::Format::Wav, 300));
    TPlayers players;
    TAnnouncementPlayer a(*players.Chime, *players.Music, TSpeechFloor::THolder::Instant);
    QSignalSpy started(&a, &TAnnouncementPlayer::RepetitionStarted);
    a.Start(kLong, Settings(2, true));
    QVERIFY(started.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(players.Chime->Preloaded(file), 10000);
    QCOMPARE(started.size(), 1); // still the first repetition
    a.Cancel();
  }

  // A stop during the speech reports the end once the voice let it go; a cancel reports nothing,
  // also not when the cut-off speech's worker reports.
  void stopAndCancel_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("stop") << false;
    QTest::newRow("cancel") << true;
  }
  void stopAndCancel() {
    QFETCH(bool, cancel);
    TPlayers players;
    TAnnouncementPlayer a(*players.Chime, *players.Music, TSpeechFloor::THolder::Schedule);
    QSignalSpy started(&a, &TAnnouncementPlayer::RepetitionStarted);
    QSignalSpy finished(&a, &TAnnouncementPlayer::Finished);
    QSignalSpy stale(&a, &TAnnouncementPlayer::StaleReport);
    TAnnouncementSettings s = Settings(3);
    s.Background =
        TestAudio::MakeTone(FDir.path(), QStringLiteral("music"), TestAudio::Format::Wav, 20000);
    a.Start(kLong, s);
    QCOMPARE(started.size(), 1);
    QVERIFY(a.SpeechPending());
    QTRY_COMPARE_WITH_TIMEOUT(players.Music->Mode(), IMediaPlayer::mpPlaying, 5000);
    if (cancel) {
      a.Cancel();
      QVERIFY(!a.Active());
      QVERIFY(!players.Music->IsOpen());
      QTRY_COMPARE_WITH_TIMEOUT(stale.size(), 1, 10000); // the cut-off speech reported
      QCOMPARE(finished.size(), 0);
    } else {
      QVERIFY(a.Stop());
      QVERIFY(!players.Music->IsOpen());
      QVERIFY(finished.wait(10000));
      QCOMPARE(finished.size(), 1);
      QVERIFY(!a.Active());
    }
    QCOMPARE(started.size(), 1);
    QCOMPARE(a.Workers().Running(), 0);
  }

  // A scheduled announcement that falls due while the instant broadcast holds the floor waits
  // and starts once the floor is released; it gives the floor back after each repetition.
  void waitsForTheFloor() {
    TSpeechFloor &floor = TSpeechFloor::Instance();
    QVERIFY(floor.TryTake(TSpeechFloor::THolder::Instant));
    TPlayers players;
    TAnnouncementPlayer a(*players.Chime, *players.Music, TSpeechFloor::THolder::Schedule);
    QSignalSpy waiting(&a, &TAnnouncementPlayer::WaitingForFloorChanged);
    QSignalSpy started(&a, &TAnnouncementPlayer::RepetitionStarted);
    QSignalSpy ended(&a, &TAnnouncementPlayer::RepetitionEnded);
    QSignalSpy finished(&a, &TAnnouncementPlayer::Finished);
    a.Start(kShort, Settings(2));
    QVERIFY(a.WaitingForFloor());
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(started.size(), 0);
    floor.Release(TSpeechFloor::THolder::Instant);
    QVERIFY(started.wait(5000));
    QVERIFY(!a.WaitingForFloor());
    QVERIFY(floor.HeldBy(TSpeechFloor::THolder::Schedule));
    QSignalSpy released(&floor, &TSpeechFloor::Released);
    QVERIFY(finished.wait(30000));
    QCOMPARE(started.size(), 2);
    QCOMPARE(ended.size(), 2);
    QVERIFY(floor.Holder() == TSpeechFloor::THolder::None);
    // Given back after each of the two repetitions.
    QTRY_COMPARE_WITH_TIMEOUT(released.size(), 2, 5000);
  }
};

QTEST_MAIN(TestAnnouncementPlayer)
#include "tst_announcementplayer.moc"
