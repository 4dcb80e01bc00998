// The words of the engine's states, character for character as the main window shows them.
#include "common/pPublic.h"
#include "engine/pStateText.h"

#include <QTest>

// These declarations let QTest data columns hold TPlayCaption and TNowPlaying by value. Without
// them, addColumn and QFETCH for these types would not compile.
Q_DECLARE_METATYPE(TPlayCaption)
Q_DECLARE_METATYPE(TNowPlaying)

class TestStateText : public QObject {
  Q_OBJECT
private slots:
  void status_data();
  void status();
  void playCaption_data();
  void playCaption();
  void nowPlaying_data();
  void nowPlaying();
  void rowCaptions_data();
  void rowCaptions();
  void buttonsAndTab();
  void operatorMessages();
};

// Rows store the status as an int and status() casts it back to TBroadcastStatus, so each row
// covers one enum value. None is the one status whose text is empty.
void TestStateText::status_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("text");
  QTest::newRow("none") << int(TBroadcastStatus::None) << "";
  QTest::newRow("no play today") << int(TBroadcastStatus::NoPlayToday) << "今日不播音";
  QTest::newRow("automatic") << int(TBroadcastStatus::Automatic) << "自动播音中";
  QTest::newRow("stopped") << int(TBroadcastStatus::Stopped) << "已停止自动播音";
  QTest::newRow("trial") << int(TBroadcastStatus::Trial) << "试播中";
  QTest::newRow("insert music") << int(TBroadcastStatus::InsertMusic) << "插播音乐中";
  QTest::newRow("insert voice") << int(TBroadcastStatus::InsertVoice) << "插播语音中";
  // The expected text is compared character for character, including its ASCII comma. Any change
  // of punctuation in StateText fails this row.
  QTest::newRow("waiting for the floor")
      << int(TBroadcastStatus::WaitingForFloor) << "即时播报中,定时语音等待播报";
  QTest::newRow("output lost") << int(TBroadcastStatus::OutputLost) << "声音输出设备不可用";
}

void TestStateText::status() {
  QFETCH(int, status);
  QFETCH(QString, text);
  // QCOMPARE requires an exact match, so trailing spaces or a different colon in the returned text
  // fail the row.
  QCOMPARE(StateText::Status(TBroadcastStatus(status)), text);
}

// The rows fill TPlayCaption positionally as kind, sheet name and planned time. A row passes {}
// for each field that its kind's text does not use.
void TestStateText::playCaption_data() {
  QTest::addColumn<TPlayCaption>("caption");
  QTest::addColumn<QString>("text");
  const QString name = QStringLiteral("上课铃");
  QTest::newRow("list") << TPlayCaption{TPlayCaption::List, {}, {}} << "播放列表";
  // ListStopped differs from List only by the trailing colon.
  QTest::newRow("list, stopped") << TPlayCaption{TPlayCaption::ListStopped, {}, {}} << "播放列表:";
  QTest::newRow("playing") << TPlayCaption{TPlayCaption::Playing, name, {}}
                           << "正在播放单 [上课铃] 中的内容:";
  QTest::newRow("trial") << TPlayCaption{TPlayCaption::Trial, name, {}}
                         << "正在试播播放单 [上课铃] 中的内容:";
  // Next is the one kind here that uses the third field. The name goes in brackets and the time
  // follows "计划:".
  QTest::newRow("next") << TPlayCaption{TPlayCaption::Next, name, QStringLiteral("08:00:00")}
                        << "下一个要播放的播放单: [上课铃] 计划:08:00:00";
  QTest::newRow("day done") << TPlayCaption{TPlayCaption::DayDone, {}, {}} << "今日已播完.";
}

void TestStateText::playCaption() {
  QFETCH(TPlayCaption, caption);
  QFETCH(QString, text);
  QCOMPARE(StateText::PlayCaption(caption), text);
}

// The rows fill TNowPlaying positionally: a flag, a type index, a mode index, a field left empty
// in every row, and the file name. Type 0/1/2 gives 单曲/歌曲列表/文件夹.
void TestStateText::nowPlaying_data() {
  QTest::addColumn<TNowPlaying>("nowPlaying");
  QTest::addColumn<QString>("text");
  // A default TNowPlaying yields an empty string, so the caption is blank when nothing is playing.
  QTest::newRow("nothing") << TNowPlaying{} << "";
  QTest::newRow("a single file") << TNowPlaying{true, 0, 0, {}, QStringLiteral("a.mp3")}
                                 << "类型:单曲  模式:单曲播放 当前正在播放:a.mp3";
  // With type 1, mode 2 gives 顺序循环. The fields are separated by two spaces after the type and one
  // space before 当前正在播放.
  QTest::newRow("a song list in order") << TNowPlaying{true, 1, 2, {}, QStringLiteral("b.wav")}
                                        << "类型:歌曲列表  模式:顺序循环 当前正在播放:b.wav";
  // Mode 0 gives 随机播放 here but 单曲播放 for type 0, so the mode text depends on the type as well. An
  // empty file name still leaves the prefix ending in a colon.
  QTest::newRow("a folder, no file")
      << TNowPlaying{true, 2, 0, {}, {}} << "类型:文件夹  模式:随机播放 当前正在播放:";
}

void TestStateText::nowPlaying() {
  QFETCH(TNowPlaying, nowPlaying);
  QFETCH(QString, text);
  QCOMPARE(StateText::NowPlaying(nowPlaying), text);
}

// All columns fill one TScheduleItem in rowCaptions, and all three captions are read from that
// same item.
void TestStateText::rowCaptions_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("end");
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("untilDone");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<QString>("duration");
  QTest::addColumn<QString>("typeText");
  QTest::addColumn<QString>("modeText");
  // 08:45:00 − 08:00:00 = 2700 s = 45 minutes. Zero hour and second parts are omitted, which
  // leaves "45分钟".
  QTest::newRow("45 minutes") << "08:00:00"
                              << "08:45:00" << 0 << false << true << "45分钟"
                              << "单曲"
                              << "单曲播放";
  // 09:01:30 − 08:00:00 = 3690 s = 1 h 1 min 30 s. The parts appear in hour, minute, second order
  // with no separators.
  QTest::newRow("hours, minutes and seconds")
      << "08:00:00"
      << "09:01:30" << 1 << false << true << "1小时1分钟30秒"
      << "歌曲列表"
      << "随机播放";
  QTest::newRow("30 seconds") << "08:00:00"
                              << "08:00:30" << 2 << false << true << "30秒"
                              << "文件夹"
                              << "随机播放";
  // With StopAfterSpeech set, the duration text is fixed even though EndTime is empty. Type 3's
  // mode text embeds the PlayCount of "3" set in rowCaptions.
  QTest::newRow("ends by itself") << "08:00:00"
                                  << "" << 3 << true << true << "播报完停止"
                                  << "语音播报"
                                  << "播报3次";
  // Valid is false and the hours are out of range, so Duration returns empty, while the type and
  // mode texts are still produced.
  QTest::newRow("malformed: no length") << "25:00:00"
                                        << "26:00:00" << 0 << false << false << ""
                                        << "单曲"
                                        << "单曲播放";
}

void TestStateText::rowCaptions() {
  QFETCH(QString, start);
  QFETCH(QString, end);
  QFETCH(int, type);
  QFETCH(bool, untilDone);
  QFETCH(bool, valid);
  QFETCH(QString, duration);
  QFETCH(QString, typeText);
  QFETCH(QString, modeText);
  TScheduleItem item;
  item.StartTime = start;
  item.EndTime = end;
  item.Type = type;
  item.StopAfterSpeech = untilDone;
  item.Valid = valid;
  // PlayCount is "3" for every row, but only the type-3 row's mode text shows it.
  item.PlayCount = QStringLiteral("3");
  QCOMPARE(StateText::Duration(item), duration);
  QCOMPARE(StateText::ItemType(item), typeText);
  QCOMPARE(StateText::PlayMode(item), modeText);
}

// Waiting and Missing share the same text. For TodaySheet, a first argument of 0 gives 今日不播音
// whatever the name is, and a true third argument appends (特殊日期).
void TestStateText::buttonsAndTab() {
  QCOMPARE(StateText::RowState(TRowState::Waiting), QStringLiteral("待播中"));
  QCOMPARE(StateText::RowState(TRowState::Missing), QStringLiteral("待播中"));
  QCOMPARE(StateText::RowState(TRowState::Playing), QStringLiteral("播放中"));
  QCOMPARE(StateText::RowState(TRowState::Trial), QStringLiteral("试播中"));
  QCOMPARE(StateText::RowState(TRowState::Invalid), QStringLiteral("时间有误"));
  QCOMPARE(StateText::StopButton(true), QStringLiteral("停止播报"));
  QCOMPARE(StateText::StopButton(false), QStringLiteral("停止播放"));
  QCOMPARE(StateText::AutoPlayButton(true), QStringLiteral("开始自动播音"));
  QCOMPARE(StateText::AutoPlayButton(false), QStringLiteral("停止自动播音"));
  QCOMPARE(StateText::TodaySheet(4, QStringLiteral("平日")), QStringLiteral("今日播放单:平日"));
  QCOMPARE(StateText::TodaySheet(0, QString()), QStringLiteral("今日播放单:今日不播音"));
  QCOMPARE(StateText::TodaySheet(4, QStringLiteral("考试"), true),
           QStringLiteral("今日播放单:考试(特殊日期)"));
}

// ServerBase is a global read when each message is built, so it must be set before these calls.
void TestStateText::operatorMessages() {
  ServerBase = QStringLiteral("http://example.invalid/");
  QCOMPARE(StateText::PlayErrorMessage(QStringLiteral("/a/b.mp3"), QStringLiteral("坏了")),
           QStringLiteral("无法播放文件 /a/b.mp3\n坏了"));
  QCOMPARE(StateText::VoiceUnavailableMessage(QStringLiteral("no data")),
           QStringLiteral("提示:检测到本机未安装语音库,请安装.(没有语音库将无法使用语音播报功能)\n"
                          "可到Marlune官网http://example.invalid/下载安装\nErr:no data"));
  QCOMPARE(StateText::VoiceErrorMessage(QStringLiteral("x")),
           QStringLiteral("无法正常加载语音库,请安装语音库.\n可到Marlune官网http://example.invalid/"
                          "下载安装\nErr2:x"));
  // Clearing ServerBase keeps later tests in this process from seeing the value.
  ServerBase.clear();
}

// QTEST_GUILESS_MAIN runs these slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestStateText)
#include "tst_statetext.moc"
