// Ending the program in the middle of an announcement: during the speech, during the chime's
// head start, with music under the speech, with the engine alone or its window. Nothing may run
// after its owner is gone (the sanitizer build catches a use after free), the speech stops,
// and no report of the cut-off speech reaches anything.
#include "app/pMain.h"
#include "common/pLog.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "engine/pBroadcastEngine.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "platform/pMediaPlayer.h"
#include "testsupport/testaudio.h"
#include "testsupport/testsupport.h"
#include "voice/pVoice.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QDateTime kStart(QDate(2024, 5, 6), QTime(8, 0, 0));

// Long enough that the speech is still under way when the program ends.
const QString kText = QStringLiteral(
    "各位老师、各位同学,现在播送一则通知。今天下午三点在学校大礼堂召开全体师生大会,请各班"
    "班主任组织学生准时入场,按指定区域就座,保持会场安静。会后各班按顺序有序离场。");
} // namespace

class TestExit : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  QStringList FLog;
  int FItem = 0;

  // A play sheet for today with one announcement at 08:00:01, repeated five times.
  void Prepare(bool chime, bool background) {
    TQuery q;
    q.Exec(QStringLiteral("delete from _List"));
    q.Exec(QStringLiteral("delete from _ListVoice"));
    q.Exec(QStringLiteral("insert into _Group (GroupName) values ('测试')"));
    const int sheet = q.LastInsertId().toInt();
    q.Exec(QStringLiteral("update _PlanWeeks set ugroup=?"), {sheet});
    const QString text = FDir.filePath(QStringLiteral("notice.txt"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kText.toUtf8());
    f.close();
    q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, value, "
                          "Isetime) values (?, '通知', '08:00:01', '00:00:00', 3, -1, ?, 1)"),
           {sheet, text});
    FItem = q.LastInsertId().toInt();
    const QString music = background ? TestAudio::MakeTone(FDir.path(), QStringLiteral("bg"),
                                                           TestAudio::Format::Wav, 20000)
                                     : QString();
    q.Exec(QStringLiteral("insert into _ListVoice (uList, voice, VoiceVolume, VoiceSpeed, "
                          "PlayCount, IsBGSound, BGSound, IsHintSound) values (?, 0, 100, 0, 5, ?, "
                          "?, ?)"),
           {FItem, background ? 1 : 0, music, chime ? 1 : 0});
    Clock::setFake(kStart);
    FLog.clear();
  }

  // The clock's next second, as its timer would run it.
  static void Step(TBroadcastEngine &e) {
    Clock::advance(1000);
    e._TimerTimer();
    e._StopTimerTimer();
  }

private slots:
  void initTestCase() {
    qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
    QVERIFY(FDir.isValid());
    TestSupport::MakeDatabase(FDir.path());
    QFile::copy(QStringLiteral(SONAVEL_SOURCE_DIR "/assets/sound.wav"),
                FDir.filePath(QStringLiteral("sound.wav")));
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
    Dialogs::SetMessageScript([](const Dialogs::TMessage &) { return QMessageBox::Ok; });
    EngineLogHook() = [this](const QString &line) { FLog << line; };
    QString error;
    QVERIFY2(AnnouncementVoice().Init(&error), qPrintable(error));
  }
  void cleanupTestCase() {
    EngineLogHook() = nullptr;
    Dialogs::SetMessageScript(nullptr);
    ADOMain().Close();
    Clock::clearFake();
  }

  void endDuringAnnouncement_data() {
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("chime");
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("atOnce"); // or once the chime sounds, or the speech (and music) began
    QTest::newRow("window, speaking") << true << false << false << false;
    QTest::newRow("window, speaking over music") << true << false << true << false;
    QTest::newRow("window, during the chime") << true << true << false << false;
    QTest::newRow("window, chime then speech") << true << true << true << false;
    QTest::newRow("engine alone, speaking") << false << false << false << false;
    QTest::newRow("engine alone, at once") << false << false << false << true;
  }
  void endDuringAnnouncement() {
    QFETCH(bool, window);
    QFETCH(bool, chime);
    QFETCH(bool, background);
    QFETCH(bool, atOnce);
    Prepare(chime, background);

    QPointer<TfrmMain> w;
    TBroadcastEngine *engine = nullptr;
    if (window) {
      w = new TfrmMain();
      frmMain = w;
      w->FirstShow();
      engine = &w->Engine();
    } else {
      engine = new TBroadcastEngine();
      QVERIFY(engine->InitVoice());
      engine->Start();
    }
    // Today's rows are read off the window thread.
    QVERIFY(QTest::qWaitFor([engine] { return !engine->DayLoading(); }, 10000));
    Step(*engine); // 08:00:01: the announcement starts
    QCOMPARE(engine->ItemInProgress(), FItem);
    if (!atOnce && chime && !background) {
      // The chime sounds; the speech waits for its head start.
      IMediaPlayer *player = engine->MediaPlayer();
      QTRY_COMPARE(player->Mode(), IMediaPlayer::mpPlaying);
      QVERIFY(player->FileName.endsWith(QStringLiteral("sound.wav")));
      QCOMPARE(FLog.filter(QStringLiteral("speak ")).size(), 0);
    } else if (!atOnce) {
      QTRY_VERIFY(FLog.filter(QStringLiteral("speak 1/5")).size() == 1);
      if (background) QTRY_COMPARE(engine->MediaPlayerBG()->Mode(), IMediaPlayer::mpPlaying);
    }

    // The program ends: the main window goes with everything it owns.
    const qsizetype linesBefore = FLog.size();
    if (window) {
      delete w.data();
      frmMain = nullptr;
    } else {
      delete engine;
    }
    QVERIFY(w.isNull());
    // Whatever was under way had its owner stop it (its threads are joined): what was queued
    // is delivered, and no report, no new repetition, no chime continuation reaches anything.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCOMPARE(FLog.mid(linesBefore), QStringList());
    // The shared voice is free for the next owner: a new speech runs to its end.
    AnnouncementVoice().Disconnect();
    const std::shared_ptr<ISpeech> next = AnnouncementVoice().Speak(QStringLiteral("测试"));
    QVERIFY(next->WaitUntilDone(10000));
    // Nor did anything arrive while it spoke.
    QCoreApplication::processEvents();
    QCOMPARE(FLog.mid(linesBefore), QStringList());
  }
};

QTEST_MAIN(TestExit)
#include "tst_exit.moc"
