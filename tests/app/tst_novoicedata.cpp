// A machine without espeak-ng data: the main window says so once, as a notice (no box waits
// for a click), then voice items play only their chime and end at their end time.
#include "platform/pSpeechEngine.h"
#include "station/pNotices.h"
#include "station/pStation.h"
#include "voice/pVoice.h"
#include "windowfixture.h"

#include <QDialog>
#include <QFile>
#include <QListView>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

class TestNoVoiceData : public QObject {
  Q_OBJECT
  QTemporaryDir FEmpty;

private slots:
  void initTestCase() {
    qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
    // Before anything loads the engine in this process.
    qputenv("SONAVEL_ESPEAK_DATA", FEmpty.path().toLocal8Bit());
  }

  void voiceItemsPlayOnlyTheChime() {
    TWindowFixture f(QDateTime(QDate(2024, 5, 6), QTime(8, 0, 0)));
    QVERIFY(QFile::copy(QStringLiteral(SONAVEL_SOURCE_DIR "/assets/sound.wav"),
                        f.Path(QStringLiteral("sound.wav"))));
    const QString text = f.Path(QStringLiteral("notice.txt"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("请注意");
    file.close();
    const int id = f.AddItem(QStringLiteral("通知"), QStringLiteral("08:00:01"),
                             QStringLiteral("08:00:05"), 3, -1, text);
    TQuery q;
    q.Exec(QStringLiteral("insert into _ListVoice (uList, voice, VoiceVolume, VoiceSpeed, "
                          "PlayCount, IsHintSound) "
                          "values (?, 0, 100, 0, 2, 1)"),
           {id});
    TfrmMain *w = f.Show();
    QVERIFY(!VoiceAvailable());
    // Said without a box: a notice, its count on the status bar, the text on the status line.
    QVERIFY(Dialogs::Log().isEmpty());
    TNotices &notices = w->Station().Notices();
    QCOMPARE(notices.Count(), 1);
    QVERIFY(notices.At(0).Text.startsWith(QStringLiteral("语音库无法使用")));
    QVERIFY(!notices.At(0).Detail.isEmpty());
    auto *button = Child<QToolButton>(w, "_Notices");
    QVERIFY(button->isVisibleTo(w));
    QCOMPARE(button->text(), QStringLiteral("提示 1"));
    QCOMPARE(w->statusBar()->currentMessage(), notices.At(0).Text);
    // The list opens beside the window and waits for nobody.
    button->click();
    auto *list = w->findChild<QDialog *>(QStringLiteral("TfrmNoticeList"));
    QVERIFY(list && list->isVisible() && !list->isModal());
    QCOMPARE(Child<QListView>(list, "_List")->model()->rowCount(), 1);

    f.Step(); // 08:00:01: the chime plays, nothing is spoken
    QCOMPARE(f.RowCaption(id), QStringLiteral("播放中"));
    QCOMPARE(f.E->MediaPlayer()->FileName, f.Path(QStringLiteral("sound.wav")));
    QCOMPARE(f.Count(QStringLiteral("speak ")), 0);
    f.RunTo(QStringLiteral("08:00:04"));
    QCOMPARE(f.RowCaption(id), QStringLiteral("播放中"));
    f.Step(); // 08:00:05: its end time ends it
    QCOMPARE(f.RowCaption(id), QStringLiteral("待播中"));
    QCOMPARE(f.Count(QStringLiteral("speak ")), 0);
    QVERIFY(Dialogs::Log().isEmpty());
    QCOMPARE(notices.Count(), 1); // no notice per repetition
  }
};

QTEST_MAIN(TestNoVoiceData)
#include "tst_novoicedata.moc"
