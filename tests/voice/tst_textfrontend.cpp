// The Chinese text front end: dates, times and numbers as a Chinese listener expects them,
// everything else untouched; what espeak-ng's Mandarin voice makes of the results once the
// front end is its text filter; and the announcement voice that has it installed.
#include "platform/pEspeakVoice.h"
#include "voice/pTextFrontEnd.h"
#include "voice/pVoice.h"

#include <QtTest>

class TestTextFrontEnd : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void speechText_data();
  void speechText();
  void wholeNumber_data();
  void wholeNumber();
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
  row("with gaps", "1000200", "一百万零二百");
  row("hundred million", "100000001", "一亿零一");
  row("leading zero", "0571", "零五七一");
  row("telephone", "电话13800138000", "电话一三八零零一三八零零零");
  row("decimal", "3.14", "三点一四");
  row("decimal below one", "0.5", "零点五");
  row("percent", "50%", "百分之五十");
  row("decimal percent", "12.5%", "百分之十二点五");
  row("version", "1.2.3", "一.二.三");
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
  row("1234567890", "一二三四五六七八九零");
  row("007", "零零七");
  row("12a", "12a");
}

void TestTextFrontEnd::wholeNumber() {
  QFETCH(QString, digits);
  QFETCH(QString, expected);
  QCOMPARE(ChineseWholeNumber(digits), expected);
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
