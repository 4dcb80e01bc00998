// The program's Chinese whatever the desktop's language: started as on an English desktop
// (LC_ALL=C.UTF-8), Qt's system time format, the default locale and Qt's own texts are
// Chinese, and the C library keeps the desktop's locale.
#include "common/pChineseLocale.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QTest>
#include <clocale>

class TestChineseLocale : public QObject {
  Q_OBJECT
public:
  bool FTranslated = false;

private slots:
  void qtTextsAndFormats() {
    QVERIFY2(FTranslated, "qtbase_zh_CN.qm (qt6-translations-l10n) is installed and loaded");
    QCOMPARE(QLocale().language(), QLocale::Chinese);
    QCOMPARE(QLocale().territory(), QLocale::China);
    // The file dialog's dates ("13 Dec 2026 23:26:06" before).
    const QDateTime t(QDate(2026, 12, 13), QTime(23, 26, 6));
    QCOMPARE(QLocale::system().toString(t, QLocale::ShortFormat),
             QStringLiteral("2026/12/13 23:26"));
    QCOMPARE(QLocale().toString(t.date(), QLocale::LongFormat),
             QStringLiteral("2026年12月13日星期日"));
    // Qt's own words: the file dialog's type column and the standard buttons.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"),
             QStringLiteral("文件夹"));
    QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "%1 File").arg("MP3"),
             QStringLiteral("MP3 文件"));
    QCOMPARE(QCoreApplication::translate("QFileSystemModel", "Date Modified"),
             QStringLiteral("修改日期"));
    // The C library's locale is the desktop's.
    QCOMPARE(QByteArray(std::setlocale(LC_ALL, nullptr)), QByteArray("C.UTF-8"));
  }
};

int main(int argc, char **argv) {
  qputenv("LC_ALL", "C.UTF-8");
  qunsetenv("LC_TIME");
  ChineseLocale::PrepareBeforeApplication();
  QCoreApplication app(argc, argv);
  TestChineseLocale test;
  test.FTranslated = ChineseLocale::Install(app);
  return QTest::qExec(&test, argc, argv);
}

#include "tst_chineselocale.moc"
