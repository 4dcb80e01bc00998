/*
 * Checks the one-line date banner: the Gregorian date with zero-padded month and day, the weekday
 * name, then 农历 and the lunar text. Past the table the lunar part is empty, but the space after 农历
 * remains.
 */
#include "services/pDateCn.h"

#include <QTest>

class TestDateLine : public QObject {
  Q_OBJECT
private slots:
  void text_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("line");
    QTest::newRow("2014-05-28") << QDateTime(QDate(2014, 5, 28), QTime(8, 0))
                                << QStringLiteral("2014年05月28日 星期三 农历 四月三十");
    // The time of day plays no part; 23:59:59 still yields that date's lunar text.
    QTest::newRow("sunday, leap month") << QDateTime(QDate(2023, 3, 26), QTime(23, 59, 59))
                                        << QStringLiteral("2023年03月26日 星期天 农历 闰二初五");
    QTest::newRow("beyond the table") << QDateTime(QDate(2051, 1, 1), QTime(0, 0))
                                      << QStringLiteral("2051年01月01日 星期天 农历 ");
  }
  void text() {
    QFETCH(QDateTime, now);
    QFETCH(QString, line);
    QCOMPARE(DateLineText(now), line);
  }
};

QTEST_GUILESS_MAIN(TestDateLine)
#include "tst_dateline.moc"
