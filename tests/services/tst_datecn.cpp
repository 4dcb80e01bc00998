// Lunar calendar lookup: the year table, known dates and a sweep of the whole range.
#include "services/pDateCn.h"

#include <QTest>
#include <cstdlib>

class TestDateCn : public QObject {
  Q_OBJECT

private slots:
  // Each row pairs a year with its four table bytes as uppercase hex, so a change to any byte in
  // these rows shows up as a text mismatch naming the year.
  void tableRows_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("1901") << 1901 << QByteArray("0B52BA00");
    QTest::newRow("1903") << 1903 << QByteArray("83A93705");
    QTest::newRow("2014") << 2014 << QByteArray("81AAD509");
    QTest::newRow("2020") << 2020 << QByteArray("87BA5504");
    QTest::newRow("2023") << 2023 << QByteArray("8AA6D502");
    QTest::newRow("2050") << 2050 << QByteArray("882AD803");
  }
  void tableRows() {
    QFETCH(int, year);
    QFETCH(QByteArray, bytes);
    // The table is indexed from 1901, so 1901 is row 0 and 2050 is row 149, the last year the
    // lookups cover.
    const unsigned char *row = LunarYearTable[year - 1901];
    const QByteArray got(reinterpret_cast<const char *>(row), 4);
    // toHex yields lowercase digits, hence toUpper before comparing with the uppercase
    // expectations.
    QCOMPARE(got.toHex().toUpper(), bytes);
  }

  // As the rows show, the code is month times 100 plus day, negated for a leap month (-229 is day
  // 29 of leap month 2), and 0 with empty text for an invalid date or one outside 1901-01-01 to
  // 2050-12-31.
  void lunarDate_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("2014-05-28 last day of month 4") << QDate(2014, 5, 28) << 430 << "四月三十";
    QTest::newRow("2014-01-01 first of month 12") << QDate(2014, 1, 1) << 1201 << "蜡月初一";
    QTest::newRow("2023-01-22 new year") << QDate(2023, 1, 22) << 101 << "一月初一";
    QTest::newRow("2023-03-22 leap month 2 begins") << QDate(2023, 3, 22) << -201 << "闰二初一";
    QTest::newRow("2023-04-19 leap month 2 ends") << QDate(2023, 4, 19) << -229 << "闰二廿九";
    QTest::newRow("2023-04-20 month 3 after leap") << QDate(2023, 4, 20) << 301 << "三月初一";
    QTest::newRow("1901-01-01 first day covered") << QDate(1901, 1, 1) << 1111 << "冬月十一";
    QTest::newRow("2033-12-22 leap month 11 begins") << QDate(2033, 12, 22) << -1101 << "闰冬初一";
    QTest::newRow("2034-01-01 leap month 11 runs on") << QDate(2034, 1, 1) << -1111 << "闰冬十一";
    QTest::newRow("2034-01-19 leap month 11 ends") << QDate(2034, 1, 19) << -1129 << "闰冬廿九";
    QTest::newRow("2034-01-20 month 12 after leap") << QDate(2034, 1, 20) << 1201 << "蜡月初一";
    QTest::newRow("2050-12-31 last day covered") << QDate(2050, 12, 31) << 1118 << "冬月十八";
    QTest::newRow("2051-01-01 after the table") << QDate(2051, 1, 1) << 0 << "";
    QTest::newRow("1900-12-31 before the table") << QDate(1900, 12, 31) << 0 << "";
    QTest::newRow("invalid date") << QDate() << 0 << "";
  }
  void lunarDate() {
    QFETCH(QDate, date);
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(LunarDateCode(date), code);
    QCOMPARE(LunarDateText(date), text);
    // The month name followed by the day name must equal the full text, so the three lookups agree
    // for every row, including the empty ones.
    QCOMPARE(LunarMonthName(date) + LunarDayName(date), text);
  }

  void monthAndDayNames() {
    QCOMPARE(LunarMonthName(QDate(1901, 1, 1)), QStringLiteral("冬月"));
    QCOMPARE(LunarMonthName(QDate(2014, 1, 1)), QStringLiteral("蜡月"));
    QCOMPARE(LunarMonthName(QDate(2014, 5, 28)), QStringLiteral("四月"));
    QCOMPARE(LunarMonthName(QDate(2023, 3, 27)), QStringLiteral("闰二"));
    QCOMPARE(LunarDayName(QDate(2023, 3, 27)), QStringLiteral("初六"));
    QCOMPARE(LunarDayName(QDate(2023, 4, 10)), QStringLiteral("二十"));
    QCOMPARE(LunarDayName(QDate(2014, 5, 28)), QStringLiteral("三十"));
    QCOMPARE(LunarDateText(QDate(2023, 3, 26)), QStringLiteral("闰二初五"));
  }

  // Days are counted from 1; the 1900 row checks that a century year not divisible by 400 has no
  // 29 February, so 1 March is day 60 there as in 2023.
  void dayOfYear_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("number");
    QTest::newRow("1 January") << QDate(2023, 1, 1) << 1;
    QTest::newRow("1 March, common year") << QDate(2023, 3, 1) << 60;
    QTest::newRow("1 March, leap year") << QDate(2024, 3, 1) << 61;
    QTest::newRow("29 February") << QDate(2000, 2, 29) << 60;
    QTest::newRow("1 March 1900, no leap day") << QDate(1900, 3, 1) << 60;
    QTest::newRow("31 December, common year") << QDate(2023, 12, 31) << 365;
    QTest::newRow("31 December, leap year") << QDate(2024, 12, 31) << 366;
  }
  void dayOfYear() {
    QFETCH(QDate, date);
    QFETCH(int, number);
    QCOMPARE(DayOfYearNumber(date), number);
  }

  // Every day of the range: the lunar day counts up by one, a month ends after day 29 or
  // 30, months follow in order with a leap month after its namesake, and each new year
  // falls between 21 January and 20 February.
  void wholeRangeIsConsistent() {
    // The first covered day seeds the previous code, which is why the loop starts on the second
    // day.
    int prev = LunarDateCode(QDate(1901, 1, 1));
    int newYears = 0;
    for (QDate d(1901, 1, 2); d <= QDate(2050, 12, 31); d = d.addDays(1)) {
      const int code = LunarDateCode(d);
      // Integer division keeps the sign, so -229 gives month -2, and abs before the remainder
      // gives day 29.
      const int month = code / 100, day = std::abs(code) % 100;
      const int prevMonth = prev / 100, prevDay = std::abs(prev) % 100;
      if (day != 1) {
        if (month != prevMonth || day != prevDay + 1)
          QFAIL(qPrintable(
              QStringLiteral("%1: %2 after %3").arg(d.toString(Qt::ISODate)).arg(code).arg(prev)));
      } else {
        // A leap month must start right after the ordinary month of the same number (-201 after a
        // 2xx code); an ordinary month must follow its predecessor's number wrapped by %12+1, so 1
        // follows 12 and 3 follows leap month -2.
        const bool leapFollows = month < 0 && prevMonth == -month;
        const bool nextMonth = month > 0 && month == std::abs(prevMonth) % 12 + 1;
        // A first day is only allowed after day 29 or day 30, so no month may be shorter or
        // longer.
        if ((prevDay != 29 && prevDay != 30) || !(leapFollows || nextMonth))
          QFAIL(qPrintable(
              QStringLiteral("%1: %2 after %3").arg(d.toString(Qt::ISODate)).arg(code).arg(prev)));
        if (code == 101) {
          ++newYears;
          QVERIFY2(d >= QDate(d.year(), 1, 21) && d <= QDate(d.year(), 2, 20),
                   qPrintable(d.toString(Qt::ISODate)));
        }
      }
      prev = code;
    }
    // One lunar new year is expected for each Gregorian year from 1901 to 2050, 150 in all.
    QCOMPARE(newYears, 150);
  }
};

QTEST_GUILESS_MAIN(TestDateCn)
#include "tst_datecn.moc"
