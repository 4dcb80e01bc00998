// A machine without espeak-ng data: the main window shows one message at start, then voice
// items play only their chime and end at their end time.
#include "platform/pSpeechEngine.h"
#include "voice/pVoice.h"
#include "windowfixture.h"

#include <QFile>
#include <QTest>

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
    f.Show();
    QVERIFY(!VoiceAvailable());
    QCOMPARE(Dialogs::Log().size(), 1);
    const QStringList lines = Dialogs::Log()[0].Text.split(QLatin1Char('\n'));
    QCOMPARE(
        lines[0],
        QStringLiteral("提示:检测到本机未安装语音库,请安装.(没有语音库将无法使用语音播报功能)"));
    QVERIFY(lines[1].startsWith(QStringLiteral("可到Marlune官网")) &&
            lines[1].endsWith(QStringLiteral("下载安装")));
    QVERIFY(lines[2].startsWith(QStringLiteral("Err:")) && lines[2].size() > 4);
    QCOMPARE(Dialogs::Log()[0].Title, QStringLiteral("提示"));
    QVERIFY(Dialogs::Log()[0].Kind == Dialogs::Icon::Warning);

    f.Step(); // 08:00:01: the chime plays, nothing is spoken
    QCOMPARE(f.RowCaption(id), QStringLiteral("播放中"));
    QCOMPARE(f.E->MediaPlayer()->FileName, f.Path(QStringLiteral("sound.wav")));
    QCOMPARE(f.Count(QStringLiteral("speak ")), 0);
    f.RunTo(QStringLiteral("08:00:04"));
    QCOMPARE(f.RowCaption(id), QStringLiteral("播放中"));
    f.Step(); // 08:00:05: its end time ends it
    QCOMPARE(f.RowCaption(id), QStringLiteral("待播中"));
    QCOMPARE(f.Count(QStringLiteral("speak ")), 0);
    QCOMPARE(Dialogs::Log().size(), 1); // no message per repetition
  }
};

QTEST_MAIN(TestNoVoiceData)
#include "tst_novoicedata.moc"
