// The Chinese text front end: dates, times and numbers as a Chinese listener expects them,
// everything else untouched; what espeak-ng's Mandarin voice makes of the results once the
// front end is its text filter; and the announcement voice that has it installed.
#include "platform/pEspeakVoice.h"
#include "voice/pTextFrontEnd.h"
#include "voice/pVoice.h"

#include <QTest>

class TestTextFrontEnd : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void speechText_data();
  void speechText();
  void wholeNumber_data();
  void wholeNumber();
  void announcements_data();
  void announcements();
  void mandarinPhonemes_data();
  void mandarinPhonemes();
  void placeholderDateHasNoEnglishOrMinus();
  void announcementTextByVoice_data();
  void announcementTextByVoice();
  void announcementVoiceHasTheFrontEnd();

private:
  TEspeakVoice FVoice;
  bool FVoiceReady = false;
};

void TestTextFrontEnd::initTestCase() {
  QString error;
  FVoiceReady = FVoice.Init(&error);
  QVERIFY2(FVoiceReady, qPrintable(error));
  QVERIFY(!FVoice.GetVoices().isEmpty());
  QCOMPARE(FVoice.GetVoices().first().EngineName, QStringLiteral("cmn-latn-pinyin"));
  FVoice.SetVoice(0);
  // The front end reaches the engine as the text filter the voice layer installs.
  FVoice.SetTextFilter(&AnnouncementText);
}

void TestTextFrontEnd::speechText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  auto row = [](const char *name, const char *text, const char *expected) {
    QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(expected);
  };
  // The placeholders' formats.
  row("date", "2024-05-01", "二零二四年五月一日");
  row("date two-digit month and day", "2023-12-31", "二零二三年十二月三十一日");
  row("datetime", "2024-05-01 08:30:00", "二零二四年五月一日 八点三十分");
  row("time with seconds", "08:30:15", "八点三十分十五秒");
  row("time zero seconds", "08:30:00", "八点三十分");
  row("hh:nn", "08:30", "八点三十分");
  row("minutes below ten", "08:05", "八点零五分");
  row("on the hour", "08:00", "八点整");
  row("on the hour with seconds", "08:00:00", "八点整");
  row("zero minutes, some seconds", "08:00:09", "八点零分九秒");
  row("two o'clock", "02:15", "两点十五分");
  row("midnight", "00:00:00", "零点整");
  row("evening", "23:59:59", "二十三点五十九分五十九秒");
  row("one-digit hour", "9:45", "九点四十五分");
  row("in a sentence", "今天是2024-05-01，现在时间08:30。",
      "今天是二零二四年五月一日，现在时间八点三十分。");
  // Not a date or time: the numbers are still read as numbers.
  row("invalid date", "2024-02-30", "二千零二十四-零二-三十");
  row("invalid time", "25:10", "二十五:十");
  row("ratio", "3:2", "三:二");
  row("four-part clock", "1:02:03:04", "一:零二:零三:零四");
  // Whole numbers.
  row("zero", "0", "零");
  row("ten", "10", "十");
  row("teen", "15", "十五");
  row("hundreds with gap", "105", "一百零五");
  row("hundred and ten", "110", "一百一十");
  row("thousands", "2000", "二千");
  row("year in a sentence", "2024年5月1日", "二零二四年五月一日");
  row("people", "共1200人", "共一千二百人");
  row("ten thousand and ten", "10010", "一万零一十");
  row("hundred thousand", "100000", "十万");
  row("with gaps", "1000200人", "一百万零二百人");
  row("hundred million", "100000001元", "一亿零一元");
  row("leading zero", "0571", "零五七幺");
  row("telephone", "电话13800138000", "电话幺三八零零幺三八零零零");
  row("decimal", "3.14", "三点一四");
  row("decimal below one", "0.5", "零点五");
  row("percent", "50%", "百分之五十");
  row("decimal percent", "12.5%", "百分之十二点五");
  row("version", "1.2.3", "一点二点三");
  row("full-width", "２０２４－０５－０１ ０８：３０", "二零二四年五月一日 八点三十分");
  row("mixed separators", "2024-05/01", "二千零二十四-零五/零一");
  row("full-width digits", "第３节", "第三节");
  row("mixed with letters", "MP3", "MP三");
  // Everything else stays as it is.
  row("empty", "", "");
  row("blank", "   ", "   ");
  row("no digits", "同学们好！<date>请到操场集合。", "同学们好！<date>请到操场集合。");
  row("english", "Hello, world.", "Hello, world.");
}

void TestTextFrontEnd::speechText() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  QCOMPARE(ChineseSpeechText(text), expected);
}

void TestTextFrontEnd::wholeNumber_data() {
  QTest::addColumn<QString>("digits");
  QTest::addColumn<QString>("expected");
  auto row = [](const char *digits, const char *expected) {
    QTest::newRow(digits) << QString::fromUtf8(digits) << QString::fromUtf8(expected);
  };
  row("1", "一");
  row("20", "二十");
  row("21", "二十一");
  row("99", "九十九");
  row("101", "一百零一");
  row("1001", "一千零一");
  row("1010", "一千零一十");
  row("9999", "九千九百九十九");
  row("10000", "一万");
  row("20000", "二万");
  row("100100", "十万零一百");
  row("110000", "十一万");
  row("1000000", "一百万");
  row("12345678", "一千二百三十四万五千六百七十八");
  row("100010000", "一亿零一万");
  row("999999999", "九亿九千九百九十九万九千九百九十九");
  row("1234567890", "幺二三四五六七八九零");
  row("007", "零零七");
  row("12a", "12a");
}

void TestTextFrontEnd::wholeNumber() {
  QFETCH(QString, digits);
  QFETCH(QString, expected);
  QCOMPARE(ChineseWholeNumber(digits), expected);
}

// Announcement texts as operators write them (school bells, factory shifts, canteen, exams,
// safety drills, holidays), each with the reading a Chinese listener expects. Only numbers,
// dates and times change; every other character stays.
void TestTextFrontEnd::announcements_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  int n = 0;
  auto row = [&n](const char *text, const char *expected) {
    QTest::addRow("%03d %s", ++n, text) << QString::fromUtf8(text) << QString::fromUtf8(expected);
  };
  // Amounts with thousands separators.
  row("本月伙食补助1,000元。", "本月伙食补助一千元。");
  row("今天共有12,345人参加活动。", "今天共有一万二千三百四十五人参加活动。");
  row("本次捐款合计1,234,567元。", "本次捐款合计一百二十三万四千五百六十七元。");
  row("饭卡充值满1,000.50元可获赠品。", "饭卡充值满一千点五零元可获赠品。");
  row("全厂本月产量达到25,000件。", "全厂本月产量达到二万五千件。");
  row("奖金总额为100,000元。", "奖金总额为十万元。");
  row("餐费标准每人15元。", "餐费标准每人十五元。");
  row("本学期图书馆新增图书3500册。", "本学期图书馆新增图书三千五百册。");
  row("共105人报名参加运动会。", "共一百零五人报名参加运动会。");
  row("今年全校共招收新生1200名。", "今年全校共招收新生一千二百名。");
  // Telephone numbers, digit by digit, 1 as 幺.
  row("如有疑问请拨打电话88886666。", "如有疑问请拨打电话八八八八六六六六。");
  row("值班电话：88886666", "值班电话：八八八八六六六六");
  row("报修请拨打13800138000。", "报修请拨打幺三八零零幺三八零零零。");
  row("联系电话0571-88886666。", "联系电话零五七幺-八八八八六六六六。");
  row("发生火情请立即拨打119。", "发生火情请立即拨打幺幺九。");
  row("遇到紧急情况请拨打110报警。", "遇到紧急情况请拨打幺幺零报警。");
  row("急救电话120。", "急救电话幺二零。");
  row("保卫科分机号码8123。", "保卫科分机号码八幺二三。");
  row("心理咨询热线：12355", "心理咨询热线：幺二三五五");
  row("失物招领请联系68001234。", "失物招领请联系六八零零幺二三四。");
  // Room, student, staff and other numbers, digit by digit.
  row("请到302室领取试卷。", "请到三零二室领取试卷。");
  row("请各班班长到行政楼205会议室开会。", "请各班班长到行政楼二零五会议室开会。");
  row("请学号2023015的同学到教务处。", "请学号二零二三零一五的同学到教务处。");
  row("请工号1024的员工到人事部。", "请工号一零二四的员工到人事部。");
  row("请房间1208的客人到前台。", "请房间一二零八的客人到前台。");
  row("请编号A302的设备操作员注意。", "请编号A三零二的设备操作员注意。");
  row("请车牌号尾号为5678的车主挪车。", "请车牌号尾号为五六七八的车主挪车。");
  row("准考证号20240101的考生请到考务室。", "准考证号二零二四零一零一的考生请到考务室。");
  row("请到3号楼305实验室上课。", "请到三号楼三零五实验室上课。");
  row("G1234次列车开始检票。", "G一二三四次列车开始检票。");
  row("请1号考场的考生进入考场。", "请一号考场的考生进入考场。");
  row("请到3楼会议室。", "请到三楼会议室。");
  // Negative numbers.
  row("明天最低温度-5度，请注意保暖。", "明天最低温度零下五度，请注意保暖。");
  row("今晨气温-3℃，路面结冰。", "今晨气温零下三摄氏度，路面结冰。");
  row("冷库温度保持在-18°C以下。", "冷库温度保持在零下十八摄氏度以下。");
  row("本月利润增长率为-2.5%。", "本月利润增长率为负百分之二点五。");
  row("室外温度25℃。", "室外温度二十五摄氏度。");
  row("今天最高气温35度。", "今天最高气温三十五度。");
  // Fractions and percentages.
  row("请同学们把1/2的时间用于复习。", "请同学们把二分之一的时间用于复习。");
  row("已有3/4的员工完成培训。", "已有四分之三的员工完成培训。");
  row("本次考试及格率为98%。", "本次考试及格率为百分之九十八。");
  row("出勤率达到99.5%。", "出勤率达到百分之九十九点五。");
  row("今年产量提高了15%。", "今年产量提高了百分之十五。");
  row("次品率控制在5‰以内。", "次品率控制在千分之五以内。");
  row("折扣为10%-20%。", "折扣为百分之十到百分之二十。");
  row("降雨概率30%到50%。", "降雨概率百分之三十到百分之五十。");
  // Dates in every form.
  row("今天是2024-05-01。", "今天是二零二四年五月一日。");
  row("今天是2024/5/1。", "今天是二零二四年五月一日。");
  row("今天是2024.05.01。", "今天是二零二四年五月一日。");
  row("今天是2024年05月01日。", "今天是二零二四年五月一日。");
  row("今天是2024年5月1日。", "今天是二零二四年五月一日。");
  row("期末考试定于2025年1月10日举行。", "期末考试定于二零二五年一月十日举行。");
  row("国庆节放假时间为10月1日-10月7日。", "国庆节放假时间为十月一日到十月七日。");
  row("劳动节放假时间：5月1日至5月5日。", "劳动节放假时间：五月一日至五月五日。");
  row("春节假期从2025-01-28到2025-02-04。",
      "春节假期从二零二五年一月二十八日到二零二五年二月四日。");
  row("请于12月31日前交齐材料。", "请于十二月三十一日前交齐材料。");
  row("本通知自2024/09/01起执行。", "本通知自二零二四年九月一日起执行。");
  row("元旦放假1月1日，2日正常上班。", "元旦放假一月一日，二日正常上班。");
  row("2024-2025学年第一学期开学典礼。", "二零二四到二零二五学年第一学期开学典礼。");
  row("2024届毕业生请到礼堂集合。", "二零二四届毕业生请到礼堂集合。");
  row("本周五（6月14日）下午停电。", "本周五（六月十四日）下午停电。");
  row("请各位老师在05月20号前提交成绩。", "请各位老师在五月二十号前提交成绩。");
  // Clock times with and without seconds, and ranges.
  row("现在时间08:30。", "现在时间八点三十分。");
  row("现在时间08:30:15。", "现在时间八点三十分十五秒。");
  row("第一节课8:00开始。", "第一节课八点整开始。");
  row("上午第一节课时间8:00-8:45。", "上午第一节课时间八点到八点四十五分。");
  row("午餐时间11:30-12:30。", "午餐时间十一点三十分到十二点三十分。");
  row("早班时间为8:00-16:00，中班16:00-24:00。", "早班时间为八点到十六点，中班十六点到二十四点。");
  row("夜班22:00~6:00。", "夜班二十二点到六点。");
  row("晚自习19:00至21:00。", "晚自习十九点整至二十一点整。");
  row("下午2:00召开全体教职工大会。", "下午两点整召开全体教职工大会。");
  row("请于14:05前到达考场。", "请于十四点零五分前到达考场。");
  row("考试时间为9:00-11:00，共2小时。", "考试时间为九点到十一点，共两小时。");
  row("食堂开放时间6:30-8:00。", "食堂开放时间六点三十分到八点。");
  row("距离考试结束还有15分钟。", "距离考试结束还有十五分钟。");
  row("现在是北京时间12:00:00。", "现在是北京时间十二点整。");
  row("交接班时间7:50:30。", "交接班时间七点五十分三十秒。");
  row("下午2点半开会。", "下午两点半开会。");
  row("请于8点05分到校。", "请于八点零五分到校。");
  row("请在8点-9点之间领取物资。", "请在八点到九点之间领取物资。");
  // Service and hotline numbers (400/800, whole or with dashes or blanks), postcodes and
  // version numbers: digit by digit, and the version's dots as 点.
  row("客服热线400-820-8820。", "客服热线四零零八二零八八二零。");
  row("全国服务电话：400-810-5100，欢迎来电。", "全国服务电话：四零零八幺零五幺零零，欢迎来电。");
  row("请拨打800-810-1818咨询。", "请拨打八零零八幺零幺八幺八咨询。");
  row("售后4008208820转2。", "售后四零零八二零八八二零转二。");
  row("服务热线 800 820 6666。", "服务热线 八零零八二零六六六六。");
  row("邮政编码310000。", "邮政编码三一零零零零。");
  row("学校地址：文一路100号，邮编：310012。", "学校地址：文一路一百号，邮编：三一零零一二。");
  row("请将软件升级到3.2.1版本。", "请将软件升级到三点二点一版本。");
  row("系统版本10.15.7已发布。", "系统版本十点十五点七已发布。");
  row("版本号V2.0.1。", "版本号V二点零点一。");
  row("价格下调3.5元。", "价格下调三点五元。");
  // Ranges of numbers.
  row("本次活动需要3-5天。", "本次活动需要三到五天。");
  row("每组10~20人。", "每组十到二十人。");
  row("每次休息2-3分钟。", "每次休息两到三分钟。");
  row("请每位同学准备2-3个问题。", "请每位同学准备两到三个问题。");
  row("疏散时间约1.5-2分钟。", "疏散时间约一点五到两分钟。");
  row("请3-1班同学到操场。", "请三-一班同学到操场。");
  // 两 before measure words, 二 where speakers say it.
  row("请每班派2个同学到办公室。", "请每班派两个同学到办公室。");
  row("请2名志愿者到门口。", "请两名志愿者到门口。");
  row("每天锻炼2次。", "每天锻炼两次。");
  row("本周安排2节体育课。", "本周安排两节体育课。");
  row("请2位值日生留下。", "请两位值日生留下。");
  row("演练持续2小时。", "演练持续两小时。");
  row("请2年级同学集合。", "请二年级同学集合。");
  row("请到2号门集合。", "请到二号门集合。");
  row("请第2排的同学起立。", "请第二排的同学起立。");
  row("2月份考勤表已公布。", "二月份考勤表已公布。");
  row("请到2楼会议室。", "请到二楼会议室。");
  row("奖励2万元。", "奖励两万元。");
  row("共12个班级参加比赛。", "共十二个班级参加比赛。");
  row("距离开考还有2分钟。", "距离开考还有两分钟。");
  // Safety drills, factory shifts, canteen: mixed.
  row("消防演练将于10:00开始，请全体人员在3分钟内撤离到操场。",
      "消防演练将于十点整开始，请全体人员在三分钟内撤离到操场。");
  row("1号车间的员工请注意，设备将于15:30停机检修。",
      "一号车间的员工请注意，设备将于十五点三十分停机检修。");
  row("今天午餐供应时间11:00-13:00，餐费12元。", "今天午餐供应时间十一点到十三点，餐费十二元。");
  row("请A班员工于7:45前到岗。", "请A班员工于七点四十五分前到岗。");
  row("本月安全生产已达365天。", "本月安全生产已达三百六十五天。");
  row("请各位家长于2024年6月30日下午3点到校。", "请各位家长于二零二四年六月三十日下午三点到校。");
  row("本次演练共疏散1,500人，用时4分30秒。", "本次演练共疏散一千五百人，用时四分三十秒。");
  row("第3节课后进行眼保健操。", "第三节课后进行眼保健操。");
  row("高考倒计时100天。", "高考倒计时一百天。");
  row("请同学们保持1米距离。", "请同学们保持一米距离。");
  row("食堂3号窗口今天供应面条。", "食堂三号窗口今天供应面条。");
  row("版本号1.2.3", "版本号一点二点三");
  row("现在是<datetime>，请注意。", "现在是<datetime>，请注意。");
  // Nothing but digits, punctuation or other scripts.
  row("1234567890123456789012345", "幺二三四五六七八九零幺二三四五六七八九零幺二三四五");
  row("！？。，、；：", "！？。，、；：");
  row("Fire drill at 10:30, gate 3.", "Fire drill at 十点三十分, gate 三.");
  row("注意：<DATE>不是占位符。", "注意：<DATE>不是占位符。");
}

void TestTextFrontEnd::announcements() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  QCOMPARE(ChineseSpeechText(text), expected);
  // What the Mandarin voice speaks: the reading, never English or a dropped sign.
  QVERIFY(FVoiceReady);
  const QString phonemes = FVoice.Phonemes(text);
  QCOMPARE(phonemes, FVoice.Phonemes(expected));
}

// The Mandarin voice reads the text exactly as it reads the Chinese wording.
void TestTextFrontEnd::mandarinPhonemes_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("chinese");
  auto row = [](const char *text, const char *chinese) {
    QTest::newRow(text) << QString::fromUtf8(text) << QString::fromUtf8(chinese);
  };
  row("2024-05-01", "二零二四年五月一日");
  row("08:30:00", "八点三十分");
  row("08:30:15", "八点三十分十五秒");
  row("现在是2024-05-01 08:30:00。", "现在是二零二四年五月一日 八点三十分。");
  row("共105人", "共一百零五人");
}

void TestTextFrontEnd::mandarinPhonemes() {
  QFETCH(QString, text);
  QFETCH(QString, chinese);
  QVERIFY(FVoiceReady);
  const QString phonemes = FVoice.Phonemes(text);
  QVERIFY(!phonemes.isEmpty());
  QCOMPARE(phonemes, FVoice.Phonemes(chinese));
  QVERIFY2(!phonemes.contains(QLatin1String("(en)")), qPrintable(phonemes));
}

// As espeak-ng stands, a date is read "two thousand twenty-four, minus, zero five ...";
// after the front end it is er ling er si nian wu yue yi ri.
void TestTextFrontEnd::placeholderDateHasNoEnglishOrMinus() {
  QVERIFY(FVoiceReady);
  const QString date = FVoice.Phonemes(QStringLiteral("2024-05-01"));
  // The Mandarin syllables 二 零 二 四 年 五 月 一 日, as espeak-ng writes them; tone
  // contours vary with tone sandhi, so they are left out of the comparison.
  auto syllables = [](const QString &phonemes) {
    QStringList list =
        phonemes.split(QRegularExpression(QStringLiteral("[_| !]+")), Qt::SkipEmptyParts);
    for (QString &s : list)
      s.remove(QRegularExpression(QStringLiteral("[0-9]")));
    return list;
  };
  const QStringList expected = {
      QStringLiteral("'@r"),  QStringLiteral("l'iN"),  QStringLiteral("'@r"),
      QStringLiteral("s'i["), QStringLiteral("n'iEn"), QStringLiteral("w'u"),
      QStringLiteral("'yE"),  QStringLiteral("j'i"),   QStringLiteral("z.'i.")};
  QCOMPARE(syllables(date), expected);
  // 八 点 三 十 分
  const QString time = FVoice.Phonemes(QStringLiteral("08:30"));
  QCOMPARE(syllables(time),
           (QStringList{QStringLiteral("p'A"), QStringLiteral("t'iEn"), QStringLiteral("s'an"),
                        QStringLiteral("s.'i."), QStringLiteral("f'@n")}));
}

void TestTextFrontEnd::announcementTextByVoice_data() {
  QTest::addColumn<bool>("chinese");
  QTest::addColumn<QString>("expected");
  QTest::newRow("Chinese voice") << true << QStringLiteral("现在是八点三十分，共一百零五人");
  QTest::newRow("other voice") << false << QStringLiteral("现在是08:30，共105人");
}

void TestTextFrontEnd::announcementTextByVoice() {
  QFETCH(bool, chinese);
  QFETCH(QString, expected);
  TVoiceToken voice;
  voice.Chinese = chinese;
  QCOMPARE(AnnouncementText(QStringLiteral("现在是08:30，共105人"), voice), expected);
}

// The process's shared voice speaks dates the Chinese way once it is reached through
// AnnouncementVoice(), and not before: the engine itself knows no language rules.
void TestTextFrontEnd::announcementVoiceHasTheFrontEnd() {
  auto &shared = dynamic_cast<TEspeakVoice &>(SharedVoice());
  QString error;
  QVERIFY2(shared.Init(&error), qPrintable(error));
  shared.SetVoice(0);
  const QString date = QStringLiteral("2024-05-01");
  const QString words = QStringLiteral("二零二四年五月一日");
  QVERIFY(shared.Phonemes(date) != shared.Phonemes(words));
  QCOMPARE(&AnnouncementVoice(), static_cast<ISpeechVoice *>(&shared));
  QCOMPARE(shared.Phonemes(date), shared.Phonemes(words));
  // An English voice reads the digits by its own rules.
  const QList<TVoiceToken> voices = shared.GetVoices();
  for (int i = 0; i < voices.size(); ++i)
    if (voices.at(i).EngineName == QLatin1String("en")) shared.SetVoice(i);
  QVERIFY(!shared.GetVoices().at(shared.Voice()).Chinese);
  shared.SetTextFilter(nullptr);
  const QString plain = shared.Phonemes(date);
  shared.SetTextFilter(&AnnouncementText);
  QCOMPARE(shared.Phonemes(date), plain);
}

QTEST_GUILESS_MAIN(TestTextFrontEnd)
#include "tst_textfrontend.moc"
