// Announcements on the broadcast engine: repetitions with the time of each, the stop button
// (also pressed on the window while it is in the tray), a stop during the chime, stale
// speech-done reports, and bad voice settings.
#include "platform/pDialogs.h"
#include "platform/pSpeechEngine.h"
#include "voice/pFormVoice.h"
#include "voice/pSpeechFloor.h"
#include "voice/pTPlayVoice.h"
#include "voice/pVoice.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

namespace {

// The control of the window w with the given objectName (the form's controls are private); a
// missing one ends the test program.
template <class T> T *Ctl(const QObject *w, const char *name) {
  T *child = w->findChild<T *>(QString::fromLatin1(name));
  if (!child) qFatal("no %s named %s", T::staticMetaObject.className(), name);
  return child;
}
const QDateTime kStart(QDate(2024, 5, 6), QTime(8, 0, 0));

struct TVoiceItem {
  int Count = 1;
  int Voice = 0;
  bool Chime = false;
  bool WithRow = true;
  QString Text = QStringLiteral("现在是<timehhnn>，请注意。");
  bool WriteFile = true;
  QString Background = {};
};
} // namespace

class TestMainVoice : public QObject {
  Q_OBJECT

  int AddVoiceItem(TWindowFixture &f, const QString &stime, const TVoiceItem &v) {
    const QString path = f.Path(
        QStringLiteral("notice%1.txt").arg(stime.left(2) + stime.mid(3, 2) + stime.right(2)));
    if (v.WriteFile) {
      QFile file(path);
      file.open(QIODevice::WriteOnly);
      file.write(v.Text.toUtf8());
    }
    const int id =
        f.AddItem(QStringLiteral("通知") + stime, stime, QStringLiteral("00:00:00"), 3, -1, path);
    TQuery q;
    q.Exec(QStringLiteral("update _List set Isetime=1 where uniqid=?"), {id});
    if (v.WithRow)
      q.Exec(QStringLiteral(
                 "insert into _ListVoice (uList, voice, VoiceVolume, VoiceSpeed, PlayCount, "
                 "IsBGSound, BGSound, IsHintSound) values (?, ?, 100, 10, ?, ?, ?, ?)"),
             {id, v.Voice, v.Count, v.Background.isEmpty() ? 0 : 1, v.Background, v.Chime ? 1 : 0});
    return id;
  }

private slots:
  void initTestCase() {
    qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
    QString error;
    QVERIFY2(SharedVoice().Init(&error), qPrintable(error));
  }

  void threeRepetitionsEachWithItsTime() {
    TWindowFixture f(kStart);
    const int id = AddVoiceItem(f, QStringLiteral("08:00:01"), TVoiceItem{3});
    TBroadcastEngine *e = f.Start();
    QVERIFY(VoiceAvailable());
    f.Step(); // 08:00:01: the item starts and speaks its first repetition
    QVERIFY(f.Playing(id));
    QVERIFY(e->IsAnnouncement()); // the voice panel shows
    QTRY_COMPARE_WITH_TIMEOUT(f.Count(QStringLiteral("speak 1/3")), 1, 10000);
    Clock::advance(60000); // each repetition reads the time current at its start
    QTRY_COMPARE_WITH_TIMEOUT(f.Count(QStringLiteral("speak 2/3")), 1, 20000);
    Clock::advance(60000);
    QTRY_COMPARE_WITH_TIMEOUT(f.Count(QStringLiteral("speak 3/3")), 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.Playing(id), 20000);
    QVERIFY(f.Lines(QStringLiteral("speak 1/3"))[0].contains(QStringLiteral("现在是08:00，")));
    QVERIFY(f.Lines(QStringLiteral("speak 2/3"))[0].contains(QStringLiteral("现在是08:01，")));
    QVERIFY(f.Lines(QStringLiteral("speak 3/3"))[0].contains(QStringLiteral("现在是08:02，")));
    QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
    QVERIFY(!e->IsAnnouncement());    // the voice panel is hidden
    QVERIFY(!e->AnnouncementShown()); // and so is the text
    // Nothing more is spoken.
    QVERIFY(!QTest::qWaitFor([&] { return f.Count(QStringLiteral("speak ")) > 3; }, 1500));
  }

  // The stop during the first of three repetitions ends the item at once; so does the window's
  // stop button pressed while the window is in the tray.
  void stopEndsTheItem_data() {
    QTest::addColumn<bool>("hidden");
    QTest::newRow("engine alone") << false;
    QTest::newRow("window in the tray") << true;
  }
  void stopEndsTheItem() {
    QFETCH(bool, hidden);
    TWindowFixture f(kStart);
    TVoiceItem v{3};
    v.Text = QStringLiteral(
        "这是一条比较长的通知，请全体同学注意，今天下午三点在操场集合，准时参加活动。");
    v.Background = f.Tone(QStringLiteral("background"), 20000);
    const int id = AddVoiceItem(f, QStringLiteral("08:00:01"), v);
    // The tray case needs the window: the engine alone knows nothing of one.
    if (hidden) {
      f.Show();
      f.W->hide();
    } else {
      f.Start();
    }
    TBroadcastEngine *e = f.E;
    f.Step();
    QTRY_COMPARE_WITH_TIMEOUT(f.Count(QStringLiteral("speak 1/3")), 1, 10000);
    QVERIFY(e->StopEnabled());
    QCOMPARE(e->MediaPlayerBG()->FileName, v.Background); // music under the speech
    QTRY_COMPARE_WITH_TIMEOUT(e->MediaPlayerBG()->Mode(), IMediaPlayer::mpPlaying, 5000);
    if (hidden) {
      auto *stop = Child<QPushButton>(f.W, "_StopPlay");
      QVERIFY(stop->isEnabled());
      stop->click();
    } else {
      e->StopCurrent();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!f.Playing(id), 3000);
    QVERIFY(!e->IsAnnouncement());          // the voice panel is hidden
    QVERIFY(!e->MediaPlayerBG()->IsOpen()); // the music stopped with the item
    // Nothing more is spoken.
    QVERIFY(!QTest::qWaitFor([&] { return f.Count(QStringLiteral("speak ")) > 1; }, 2000));
  }

  void stopDuringTheChimeStartsNothingMore() {
    TWindowFixture f(kStart);
    QVERIFY(QFile::copy(QStringLiteral(SONAVEL_SOURCE_DIR "/assets/sound.wav"),
                        f.Path(QStringLiteral("sound.wav"))));
    TVoiceItem v{2};
    v.Chime = true;
    const int id = AddVoiceItem(f, QStringLiteral("08:00:01"), v);
    TBroadcastEngine *e = f.Start();
    f.Step(); // the chime plays; the speech would follow after its second of head start
    QVERIFY(f.Playing(id));
    QTimer::singleShot(300, e, [e] { e->StopCurrent(); }); // the stop comes during the chime
    QTRY_VERIFY_WITH_TIMEOUT(!f.Playing(id), 3000);
    // Nothing more is spoken.
    QVERIFY(!QTest::qWaitFor([&] { return f.Count(QStringLiteral("speak ")) > 0; }, 1500));
  }

  void lateReportChangesNothing() {
    TWindowFixture f(kStart);
    TVoiceItem longer{2};
    longer.Text = QStringLiteral("第一条通知的内容比较长，需要一些时间才能读完，请耐心等待。");
    const int first = AddVoiceItem(f, QStringLiteral("08:00:01"), longer);
    const int second = AddVoiceItem(f, QStringLiteral("08:00:03"), TVoiceItem{2});
    TBroadcastEngine *e = f.Start();
    f.Step();
    QTRY_COMPARE_WITH_TIMEOUT(f.Count(QStringLiteral("speak 1/2")), 1, 10000);
    const quint64 firstSeq = e->VoiceSeq();
    f.Step(2); // 08:00:03: the second item cuts the first short
    QVERIFY(!f.Playing(first));
    QVERIFY(f.Playing(second));
    const int repeat = e->RepeatCount();
    e->SpeechDone(firstSeq); // the cut-off worker's report arrives late
    QCOMPARE(e->RepeatCount(), repeat);
    QVERIFY(f.Playing(second));
    QVERIFY(f.Count(QStringLiteral("late speech-done report ignored")) >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(!f.Playing(second), 30000);
    QCOMPARE(f.Count(QStringLiteral("speak 2/2")), 1); // the second item spoke twice
  }

  // A scheduled announcement that falls due while the instant broadcast window speaks waits,
  // says so, and speaks when the window's broadcast ends; each stop stops its own speech.
  void announcementWaitsForTheInstantBroadcast_data() {
    QTest::addColumn<bool>("stopTheItem");
    QTest::newRow("window stopped: the item speaks") << false;
    QTest::newRow("item stopped: the window speaks on") << true;
  }
  void announcementWaitsForTheInstantBroadcast() {
    QFETCH(bool, stopTheItem);
    TWindowFixture f(kStart);
    const int id = AddVoiceItem(f, QStringLiteral("08:00:01"), TVoiceItem{1});
    TBroadcastEngine *e = f.Start();
    Dialogs::SetMessageScript([](const Dialogs::TMessage &) { return QMessageBox::Yes; });
    TfrmFormVoice w;
    w.show();
    Ctl<QCheckBox>(&w, "_IsHintSound")->setChecked(false);
    Ctl<QSpinBox>(&w, "_PlayCount")->setValue(1);
    Ctl<QPlainTextEdit>(&w, "_contenttext")
        ->setPlainText(QStringLiteral(
            "即时通知：请全体同学注意，今天下午的活动改到体育馆举行，请各班班主任组织好学生。"));
    QSignalSpy windowSpeech(&w, &TfrmFormVoice::SpeechStarted);
    w._playClick();
    QVERIFY(w.Broadcasting());
    QVERIFY(TSpeechFloor::Instance().HeldBy(TSpeechFloor::THolder::Instant));
    QVERIFY(windowSpeech.size() == 1);
    QSignalSpy status(e, &TBroadcastEngine::StatusChanged);
    f.Step(); // 08:00:01: the item falls due and waits
    QVERIFY(f.Playing(id));
    QVERIFY(e->WaitingForFloor());
    QCOMPARE(e->Status(), TBroadcastStatus::WaitingForFloor);
    QVERIFY(!status.isEmpty());
    // Nothing more is spoken.
    QVERIFY(!QTest::qWaitFor([&] { return f.Count(QStringLiteral("speak ")) > 0; }, 500));
    if (stopTheItem) {
      e->StopCurrent(); // the main window's stop: the waiting item ends, the window speaks on
      QTRY_VERIFY_WITH_TIMEOUT(!f.Playing(id), 3000);
      QVERIFY(!e->WaitingForFloor());
      QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
      QVERIFY(w.Broadcasting());
      QVERIFY(w.SpeechWorkers().Running() > 0);
      w._stopClick();
      // Nothing more is spoken.
      QVERIFY(!QTest::qWaitFor([&] { return f.Count(QStringLiteral("speak ")) > 0; }, 500));
    } else {
      w._stopClick(); // the window's stop: its own speech ends, the item starts
      QVERIFY(!w.Broadcasting());
      QTRY_COMPARE_WITH_TIMEOUT(f.Count(QStringLiteral("speak 1/1")), 1, 5000);
      QVERIFY(!e->WaitingForFloor());
      QCOMPARE(e->Status(), TBroadcastStatus::Automatic);
      // While the item speaks the window does not start over it.
      Dialogs::ClearLog();
      w._playClick();
      QVERIFY(!w.Broadcasting());
      QCOMPARE(Dialogs::Log().size(), 1);
      QVERIFY(Dialogs::Log().first().Text.startsWith(QStringLiteral("定时语音正在播报")));
      QTRY_VERIFY_WITH_TIMEOUT(!f.Playing(id), 30000);
      QVERIFY(TSpeechFloor::Instance().Holder() == TSpeechFloor::THolder::None);
    }
    Dialogs::SetMessageScript(nullptr);
    w.close();
  }

  // A text file that holds no text (a sound file renamed, say) is refused with a message
  // and nothing is spoken; the item waits for its end time.
  void binaryTextFileRefused() {
    TWindowFixture f(kStart);
    TVoiceItem v{1};
    v.WriteFile = false;
    const int id = AddVoiceItem(f, QStringLiteral("08:00:01"), v);
    QFile file(f.Path(QStringLiteral("notice080001.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x02", 23));
    file.close();
    f.Start();
    f.Step();
    QVERIFY(f.Playing(id));
    QCOMPARE(f.PlayErrors->count(), 1);
    QVERIFY(
        f.PlayErrors->first().at(1).toString().contains(QStringLiteral("不是文本文件,不能播报.")));
    // Nothing more is spoken.
    QVERIFY(!QTest::qWaitFor([&] { return f.Count(QStringLiteral("speak ")) > 0; }, 500));
  }

  void badSettings_data() {
    QTest::addColumn<int>("voice");
    QTest::addColumn<bool>("withRow");
    QTest::addColumn<bool>("writeFile");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("spoken");
    QTest::addColumn<bool>("endsByItself");
    QTest::newRow("voice index beyond the catalogue") << 999 << true << true << "你好" << 1 << true;
    QTest::newRow("no voice row: once") << 0 << false << true << "你好" << 1 << true;
    QTest::newRow("missing text file") << 0 << true << false << "" << 0 << false;
    QTest::newRow("blank text") << 0 << true << true << " \r\n\t " << 0 << false;
  }
  void badSettings() {
    QFETCH(int, voice);
    QFETCH(bool, withRow);
    QFETCH(bool, writeFile);
    QFETCH(QString, text);
    QFETCH(int, spoken);
    QFETCH(bool, endsByItself);
    TWindowFixture f(kStart);
    TVoiceItem v{1};
    v.Voice = voice;
    v.WithRow = withRow;
    v.WriteFile = writeFile;
    v.Text = text;
    const int id = AddVoiceItem(f, QStringLiteral("08:00:01"), v);
    TBroadcastEngine *e = f.Start();
    f.Step();
    if (voice > 0) QCOMPARE(e->Voice().Voice, 0); // the first voice of the catalogue
    if (endsByItself) {
      QTRY_VERIFY_WITH_TIMEOUT(!f.Playing(id), 15000);
    } else {
      // Waits for its end time: it does not end by itself.
      QVERIFY(!QTest::qWaitFor([&] { return !f.Playing(id); }, 1500));
    }
    QCOMPARE(f.Count(QStringLiteral("speak ")), spoken);
    QCOMPARE(f.Reports(), 0);
  }
};

QTEST_MAIN(TestMainVoice)
#include "tst_mainvoice.moc"
