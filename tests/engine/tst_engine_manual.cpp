// Manual play on the broadcast engine alone (no window), with the real player (GStreamer, a
// fake sink that keeps time) and a test clock: trying out an item, inserting music or voice
// over the schedule (the track pauses and resumes where it was; an item falling due meanwhile
// is held back and started when the insert ends, unless its end time has passed), and the
// stop button's manual cases.
#include "enginefixture.h"

namespace {
const QDate kMonday(2024, 5, 6);
QDateTime At(const char *time) {
  return QDateTime(kMonday,
                   QTime::fromString(QString::fromLatin1(time), QStringLiteral("hh:mm:ss")));
}
} // namespace

class TestEngineManual : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true"); }
  void trialOfASingleFileEndsByItself();
  void trialHoldsTheClockUntilStopped();
  void trialOfAMissingFileEnds();
  void trialEndedByAPendingEndTime();
  void trialOfAMalformedRowIsRefused();
  void insertPausesAndResumesAtTheSamePlace_data();
  void insertPausesAndResumesAtTheSamePlace();
  void itemDueDuringInsert_data();
  void itemDueDuringInsert();
  void itemInProgressEndsDuringInsert();
  void stopButtonLeavesTheMusicItemInProgress();
};

void TestEngineManual::trialOfASingleFileEndsByItself() {
  TEngineFixture f(At("09:00:00"));
  const int id = f.AddItem("单曲", "10:00:00", "10:30:00", 0, 0, f.Tone("a", 600), 70);
  TBroadcastEngine *e = f.Start();
  QSignalSpy trial(e, &TBroadcastEngine::TrialChanged);
  const int row = f.RowOf(id);

  QVERIFY(e->Trial(row));
  QCOMPARE(e->BroadcastState(), 2);
  QCOMPARE(e->Status(), TBroadcastStatus::Trial);
  QCOMPARE(e->PlayCaption(), (TPlayCaption{TPlayCaption::Trial, QStringLiteral("单曲"), {}}));
  QCOMPARE(e->RowState(row), TRowState::Trial);
  QCOMPARE(e->Volume(), 70);
  QCOMPARE(f.Tracks(), 1);
  QVERIFY(e->NowPlaying().Shown);
  QCOMPARE(e->NowPlaying().Type, 0);
  QCOMPARE(e->NowPlaying().Mode, 0);
  QCOMPARE(trial.count(), 1);
  QVERIFY(!e->Trial(row)); // one trial at a time

  // The file plays once; then the trial ends by itself.
  QTRY_VERIFY_WITH_TIMEOUT(!e->TrialRunning(), 5000);
  QCOMPARE(trial.count(), 2);
  QCOMPARE(trial.last().at(0).toBool(), false);
  QCOMPARE(e->BroadcastState(), 0);
  QCOMPARE(e->RowState(row), TRowState::Waiting);
  QCOMPARE(f.Tracks(), 0);
  QCOMPARE(e->PlayCaption(),
           (TPlayCaption{TPlayCaption::Next, QStringLiteral("单曲"), QStringLiteral("10:00:00")}));
  QVERIFY(f.IndexOf(QStringLiteral("trial %1 ended").arg(id)) >= 0);
}

void TestEngineManual::trialHoldsTheClockUntilStopped() {
  TEngineFixture f(At("09:59:58"));
  const QString a = f.Tone("a", 400), b = f.Tone("b", 400);
  f.AddSongList("两首", {a, b});
  const int loop = f.AddItem("顺序循环", "08:00:00", "08:30:00", 1, 2, "两首");
  const int due = f.AddItem("整点", "10:00:00", "10:10:00", 0, 0, a);
  TBroadcastEngine *e = f.Start();
  e->ToggleAutoPlay(); // stopped by the user: the trial returns to this state
  QVERIFY(e->Trial(f.RowOf(loop)));
  f.Step(3); // 10:00:01: the due item does not start during a trial
  QVERIFY(!f.Playing(due));
  QVERIFY(e->TrialRunning()); // an endless mode runs on
  QTRY_VERIFY(f.TracksPlayed().size() >= 2);
  QVERIFY(!f.Playing(due));
  QCOMPARE(f.Count(QStringLiteral("start ")), 0);

  e->StopTrial();
  QCOMPARE(e->BroadcastState(), 1);
  QCOMPARE(e->Status(), TBroadcastStatus::Stopped);
  QCOMPARE(e->RowState(f.RowOf(loop)), TRowState::Waiting);
  QVERIFY(!e->MediaPlayer()->IsOpen());
  QVERIFY(!e->StopEnabled());
}

void TestEngineManual::trialOfAMissingFileEnds() {
  TEngineFixture f(At("09:59:50"));
  const int id = f.AddItem("丢失", "10:00:00", "10:30:00", 0, 0, f.Path("gone.mp3"));
  TBroadcastEngine *e = f.Start();
  QVERIFY(e->Trial(f.RowOf(id)));
  f.Settle(); // the player finds the file missing off the window thread
  QCOMPARE(e->TrackState(0), TTrackState::Missing);
  e->_TrackTimerTimer(); // the track timer's second: the missing file ends the trial
  QVERIFY(!e->TrialRunning());
  QCOMPARE(e->BroadcastState(), 0);
  QCOMPARE(e->RowState(f.RowOf(id)), TRowState::Missing);
  // The schedule goes on: the item still starts at its time (and fails the same way).
  f.RunTo("10:00:00");
  QVERIFY(f.IndexOf(QStringLiteral("start 10:00:00 %1").arg(id)) >= 0);
}

void TestEngineManual::trialEndedByAPendingEndTime() {
  TEngineFixture f(At("09:59:59"));
  const int item = f.AddItem("自动", "10:00:00", "10:00:03", 0, 1, f.Tone("a", 5000));
  const int other = f.AddItem("试播", "11:00:00", "11:30:00", 0, 1, f.Tone("b", 5000));
  TBroadcastEngine *e = f.Start();
  f.Step(); // 10:00:00
  QVERIFY(f.Playing(item));
  QVERIFY(e->Trial(f.RowOf(other)));
  f.Step(2); // 10:00:02
  QVERIFY(e->TrialRunning());
  f.Step(); // 10:00:03: the automatic item's end time ends the trial as well
  QVERIFY(!e->TrialRunning());
  QCOMPARE(e->BroadcastState(), 0);
  QCOMPARE(e->RowState(f.RowOf(other)), TRowState::Waiting);
}

void TestEngineManual::trialOfAMalformedRowIsRefused() {
  TEngineFixture f(At("09:00:00"));
  const int bad = f.AddItemUnchecked("坏", "25:00:00", "26:00:00", 0, 0, f.Tone("a", 300));
  TBroadcastEngine *e = f.Start();
  QVERIFY(!e->Trial(f.RowOf(bad)));
  QVERIFY(!e->Trial(-1));
  QVERIFY(!e->Trial(99));
  QCOMPARE(e->BroadcastState(), 0);
  QVERIFY(!e->TrialRunning());
}

void TestEngineManual::insertPausesAndResumesAtTheSamePlace_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("status");
  QTest::newRow("music") << int(TInsertKind::Music) << int(TBroadcastStatus::InsertMusic);
  QTest::newRow("voice") << int(TInsertKind::Voice) << int(TBroadcastStatus::InsertVoice);
}

void TestEngineManual::insertPausesAndResumesAtTheSamePlace() {
  QFETCH(int, kind);
  QFETCH(int, status);
  TEngineFixture f(At("09:59:59"));
  const int id = f.AddItem("音乐", "10:00:00", "10:30:00", 0, 0, f.Tone("a", 20000));
  TBroadcastEngine *e = f.Start();
  QSignalSpy statusSpy(e, &TBroadcastEngine::StatusChanged);
  f.Step(); // 10:00:00
  QVERIFY(f.Playing(id));
  IMediaPlayer *p = e->MediaPlayer();
  QCOMPARE(p->Mode(), IMediaPlayer::mpPlaying);
  QTRY_VERIFY(p->Position() >= 300); // some music

  e->PauseForInsert(TInsertKind(kind));
  QVERIFY(e->Inserting());
  QCOMPARE(int(e->Status()), status);
  QCOMPARE(p->Mode(), IMediaPlayer::mpPaused);
  const qint64 pausedAt = p->Position();
  QVERIFY(pausedAt > 0);
  f.Step(3); // the clock goes on; the track stays where it was
  QCOMPARE(p->Mode(), IMediaPlayer::mpPaused);
  QCOMPARE(p->Position(), pausedAt);
  QVERIFY(f.Playing(id));

  e->ResumeAfterInsert();
  QVERIFY(!e->Inserting());
  QCOMPARE(e->BroadcastState(), 0);
  QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
  QCOMPARE(p->Mode(), IMediaPlayer::mpPlaying);
  QVERIFY(qAbs(p->Position() - pausedAt) < 100);
  QVERIFY(e->TrackTimer()->isActive());
  QVERIFY(statusSpy.count() >= 2);
  QVERIFY(f.IndexOf(QStringLiteral("resumed ")) >= 0);
}

void TestEngineManual::itemDueDuringInsert_data() {
  QTest::addColumn<QString>("endTime");   // of the item falling due at 10:00:02
  QTest::addColumn<int>("insertSeconds"); // how long the insert lasts from 10:00:01
  QTest::addColumn<bool>("autoStopped");  // automatic play stopped by the user
  QTest::addColumn<bool>("started");      // the held item starts when the insert ends
  QTest::newRow("ends later: starts after the insert") << "10:05:00" << 3 << false << true;
  QTest::newRow("end time passed: skipped") << "10:00:03" << 4 << false << false;
  QTest::newRow("automatic play off: nothing held") << "10:05:00" << 3 << true << false;
}

void TestEngineManual::itemDueDuringInsert() {
  QFETCH(QString, endTime);
  QFETCH(int, insertSeconds);
  QFETCH(bool, autoStopped);
  QFETCH(bool, started);
  TEngineFixture f(At("09:59:59"));
  const int first = f.AddItem("先", "10:00:00", "10:30:00", 0, 0, f.Tone("a", 20000));
  const int due = f.AddItem("后", "10:00:02", endTime, 0, 0, f.Tone("b", 20000));
  TBroadcastEngine *e = f.Start();
  QSignalSpy skipped(e, &TBroadcastEngine::ItemSkipped);
  if (autoStopped) {
    e->ToggleAutoPlay();
    f.Step(); // 10:00:00: nothing starts
  } else {
    f.Step(); // 10:00:00
    QVERIFY(f.Playing(first));
  }
  f.Step(); // 10:00:01
  e->PauseForInsert(TInsertKind::Music);
  f.Step(insertSeconds);
  QVERIFY(!f.Playing(due)); // held back while the insert's window is open
  QCOMPARE(e->HeldBackItem(), autoStopped ? -1 : due);
  e->ResumeAfterInsert();
  f.Settle();
  QCOMPARE(f.Playing(due), started);
  QCOMPARE(e->BroadcastState(), autoStopped ? 1 : 0);
  if (started) {
    QVERIFY(f.IndexOf(QStringLiteral("held back by the insert since 10:00:02")) >= 0);
    QVERIFY(!f.Playing(first)); // the later start cuts the paused item short
    QCOMPARE(e->MediaPlayer()->Mode(), IMediaPlayer::mpPlaying);
    QCOMPARE(e->MediaPlayer()->FileName, f.Path("b.wav"));
  } else if (!autoStopped) {
    QVERIFY(f.IndexOf(QStringLiteral("passed during the insert")) >= 0);
    QCOMPARE(skipped.count(), 1);
    QCOMPARE(skipped.at(0).at(0).toInt(), due);
    QVERIFY(f.Playing(first)); // the paused item goes on where it was
    QCOMPARE(e->MediaPlayer()->Mode(), IMediaPlayer::mpPlaying);
  }
}

void TestEngineManual::itemInProgressEndsDuringInsert() {
  TEngineFixture f(At("09:59:59"));
  const int id = f.AddItem("短", "10:00:00", "10:00:02", 0, 0, f.Tone("a", 20000));
  TBroadcastEngine *e = f.Start();
  f.Step(); // 10:00:00
  e->PauseForInsert(TInsertKind::Music);
  f.Step(3); // its end time comes during the insert: the item ends, the insert goes on
  QVERIFY(!f.Playing(id));
  QCOMPARE(e->Status(), TBroadcastStatus::InsertMusic);
  QVERIFY(!e->MediaPlayer()->IsOpen());
  e->ResumeAfterInsert();
  QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
  QVERIFY(!e->MediaPlayer()->IsOpen()); // nothing to resume
}

void TestEngineManual::stopButtonLeavesTheMusicItemInProgress() {
  TEngineFixture f(At("09:59:59"));
  const int id = f.AddItem("音乐", "10:00:00", "10:00:05", 0, 0, f.Tone("a", 20000));
  TBroadcastEngine *e = f.Start();
  f.Step(); // 10:00:00
  QVERIFY(e->StopEnabled());
  e->StopCurrent();
  QVERIFY(!e->MediaPlayer()->IsOpen());
  QVERIFY(!e->StopEnabled());
  QVERIFY(f.Playing(id)); // the row keeps "播放中" until the item's end time
  QCOMPARE(e->BroadcastState(), 0);
  f.RunTo("10:00:05");
  QVERIFY(!f.Playing(id));
}

QTEST_MAIN(TestEngineManual)
#include "tst_engine_manual.moc"
