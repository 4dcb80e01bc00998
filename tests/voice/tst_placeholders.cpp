// Filling in the placeholders of announcement texts.
#include "voice/pPlaceholders.h"

#include <QTest>

// Data-driven test of FillPlaceholders: each row gives a text, a fixed moment and the exact text
// expected back.
class TestPlaceholders : public QObject {
  Q_OBJECT
private slots:
  void fill_data();
  void fill();
};

// Rows use fixed moments such as 2024-05-01 08:30:00, so results never depend on the clock; dates
// come out as yyyy-MM-dd and times as zero-padded 24-hour hh:mm:ss.
void TestPlaceholders::fill_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QDateTime>("now");
  QTest::addColumn<QString>("expected");
  const QDateTime morning(QDate(2024, 5, 1), QTime(8, 30, 0));
  const QDateTime late(QDate(2024, 12, 31), QTime(23, 5, 9));
  QTest::newRow("no placeholder") << QStringLiteral("请同学们到操场集合") << morning
                                  << QStringLiteral("请同学们到操场集合");
  QTest::newRow("empty") << QString() << morning << QString();
  QTest::newRow("date") << QStringLiteral("今天是<date>") << morning
                        << QStringLiteral("今天是2024-05-01");
  QTest::newRow("time") << QStringLiteral("现在<time>") << late << QStringLiteral("现在23:05:09");
  QTest::newRow("datetime") << QStringLiteral("<datetime>") << morning
                            << QStringLiteral("2024-05-01 08:30:00");
  // Seconds are dropped, not rounded: 08:05:59 gives 08:05, not 08:06.
  QTest::newRow("hours and minutes at the end, seconds dropped")
      << QStringLiteral("现在是<timehhnn>") << QDateTime(QDate(2024, 5, 1), QTime(8, 5, 59))
      << QStringLiteral("现在是08:05");
  QTest::newRow("datetime and time together") << QStringLiteral("<datetime>，<time>") << morning
                                              << QStringLiteral("2024-05-01 08:30:00，08:30:00");
  // Each occurrence is replaced, and adjacent placeholders are joined with no separator, so two
  // dates give "2024-05-012024-05-01".
  QTest::newRow("every occurrence") << QStringLiteral("<date><date> <time>") << morning
                                    << QStringLiteral("2024-05-012024-05-01 08:30:00");
  QTest::newRow("all four") << QStringLiteral("<date>|<time>|<datetime>|<timehhnn>") << late
                            << QStringLiteral("2024-12-31|23:05:09|2024-12-31 23:05:09|23:05");
  // A placeholder written in another letter case is the placeholder it plainly is.
  QTest::newRow("capitals") << QStringLiteral("<DATE> <TIME>") << late
                            << QStringLiteral("2024-12-31 23:05:09");
  QTest::newRow("mixed case, hours and minutes")
      << QStringLiteral("<TIMEHHNN> <Date> <timeHHNN>") << morning
      << QStringLiteral("08:30 2024-05-01 08:30");
  // The whole name between the brackets must match, so "<DateTime>" becomes a full date and time
  // and never a date followed by "Time>".
  QTest::newRow("capital datetime is not read as a date")
      << QStringLiteral("<DateTime>|<DATETIME>") << morning
      << QStringLiteral("2024-05-01 08:30:00|2024-05-01 08:30:00");
  // A space inside the brackets, a missing closing bracket, a hyphen or extra letters leave the
  // text exactly as it was.
  QTest::newRow("only the exact names, in any case")
      << QStringLiteral("<DATES> < DATE > <Date <TIME-HHNN> <DATE-TIME> <TIMEHH>") << morning
      << QStringLiteral("<DATES> < DATE > <Date <TIME-HHNN> <DATE-TIME> <TIMEHH>");
  // Only ASCII angle brackets and ASCII letters count; full-width forms stay unchanged.
  QTest::newRow("full-width brackets and letters stay")
      << QStringLiteral("＜DATE＞ <ＤＡＴＥ>") << morning << QStringLiteral("＜DATE＞ <ＤＡＴＥ>");
  QTest::newRow("other angle brackets stay") << QStringLiteral("<b>注意</b> <dat> <time") << morning
                                             << QStringLiteral("<b>注意</b> <dat> <time");
  // Midnight gives hour 00, not 24 or 12.
  QTest::newRow("midnight is 00") << QStringLiteral("<timehhnn>")
                                  << QDateTime(QDate(2024, 1, 2), QTime(0, 0, 0))
                                  << QStringLiteral("00:00");
}

// The moment is passed in rather than read from the clock, which lets every row expect exact
// digits.
void TestPlaceholders::fill() {
  QFETCH(QString, text);
  QFETCH(QDateTime, now);
  QFETCH(QString, expected);
  QCOMPARE(FillPlaceholders(text, now), expected);
}

// The test runs without an application object.
QTEST_APPLESS_MAIN(TestPlaceholders)
#include "tst_placeholders.moc"
