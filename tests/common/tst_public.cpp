/*
 * Checks the shared helpers: splitting text on a delimiter, the audio file masks and how file
 * names match them, listing a folder's files, duration and weekday texts, the colours of alternate
 * rows, and a random integer between two bounds. Each data function feeds rows of input and
 * expected output to the test function of the same name.
 */
#include "common/pPublic.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

class TestPublic : public QObject {
  Q_OBJECT
private slots:
  void splitText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("parts");
    // Empty parts are kept: an empty text gives one empty part rather than none, and a trailing
    // delimiter adds an empty last part.
    QTest::newRow("empty") << "" << QStringList{""};
    QTest::newRow("one delimiter") << "a;b" << QStringList{"a", "b"};
    QTest::newRow("trailing delimiter") << "a;b;" << QStringList{"a", "b", ""};
    QTest::newRow("duplicates kept") << "x;x" << QStringList{"x", "x"};
  }
  void splitText() {
    QFETCH(QString, text);
    QFETCH(QStringList, parts);
    QCOMPARE(SplitText(text, QLatin1Char(';')), parts);
  }
  void audioMasks() {
    // Every format the player plays is offered, for single files as for folders.
    const QStringList masks = SplitText(kAudioMasks, QLatin1Char(';'));
    for (const char *ext : {"mp3", "wav", "wma", "ogg", "oga", "opus", "flac", "m4a", "aac"})
      QVERIFY2(masks.contains(QStringLiteral("*.") + QLatin1String(ext)), ext);
    // Building a set from the masks and comparing sizes catches any mask listed twice.
    QCOMPARE(QSet<QString>(masks.begin(), masks.end()).size(), masks.size());
  }

  void durationText_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("text");
    QTest::newRow("1h30") << "08:00:00"
                          << "09:30:00"
                          << "1小时30分钟";
    // The duration is the absolute difference, so the order of the two times does not matter.
    QTest::newRow("either order") << "09:30:00"
                                  << "08:00:00"
                                  << "1小时30分钟";
    // Units that are zero are left out: 2 h 0 min 5 s has no minutes part, and a zero duration
    // gives an empty string.
    QTest::newRow("2h5s") << "08:00:00"
                          << "10:00:05"
                          << "2小时5秒";
    QTest::newRow("45s") << "12:30:00"
                         << "12:30:45"
                         << "45秒";
    QTest::newRow("45min") << "08:00:00"
                           << "08:45:00"
                           << "45分钟";
    QTest::newRow("zero") << "08:00:00"
                          << "08:00:00"
                          << "";
  }
  void durationText() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, text);
    const QString fmt = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    // Both times share one fixed date, so only the time of day differs between them.
    QCOMPARE(DurationText(QDateTime::fromString("2014-01-01 " + a, fmt),
                          QDateTime::fromString("2014-01-01 " + b, fmt)),
             text);
  }

  void rowColor() {
    // Index 6 gives the same colour as index 0, and 0 and 5 are the two opaque colours shown
    // above.
    QCOMPARE(RowColor(6), RowColor(0));
    // Opaque ARGB: (240, 255, 240) and (255, 240, 255).
    QCOMPARE(RowColor(0), 0xFFF0FFF0u);
    QCOMPARE(RowColor(5), 0xFFFFF0FFu);
  }

  void weekDays() {
    // Maps a numbering where Sunday is 1 to one where Monday is 1: 2 becomes 1 and 1 becomes 7.
    QCOMPARE(WeekDayNumber(2), 1); // Monday
    QCOMPARE(WeekDayNumber(1), 7); // Sunday
    QCOMPARE(WeekDayName(QDate(2014, 6, 1)), QStringLiteral("星期天"));
    QCOMPARE(WeekDayName(QDate(2014, 5, 28)), QStringLiteral("星期三"));
    QCOMPARE(WeekDayName(QDate(2024, 4, 29)), QStringLiteral("星期一"));
  }

  void masks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("audio");
    QTest::newRow("mp3") << "a.mp3" << true;
    // Matching ignores case, and "d.asfx" matches because one mask carries a wildcard after "asf".
    QTest::newRow("upper case") << "c.WAV" << true;
    QTest::newRow("asf star") << "d.asfx" << true;
    QTest::newRow("text") << "b.txt" << false;
    // A mask must match the end of the name: ".mp3" in the middle of "a.mp3.txt" does not count.
    QTest::newRow("mp3 inside") << "a.mp3.txt" << false;
  }
  void masks() {
    QFETCH(QString, name);
    QFETCH(bool, audio);
    bool any = false;
    for (const QString &m : SplitText(kAudioMasks, QLatin1Char(';')))
      any = any || MatchesMask(name, m);
    QCOMPARE(any, audio);
  }

  void folderFiles() {
    QTemporaryDir dir;
    for (const char *n : {"a.mp3", "b.txt", "c.WAV", ".hidden.mp3"}) {
      QFile f(dir.filePath(QString::fromLatin1(n)));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.mp3")));
    QStringList plain = GetFolderFiles(dir.path(), QStringLiteral("*.*"));
    // Appending "/ " to the folder gives the same list as the bare path.
    QStringList slash = GetFolderFiles(dir.path() + QStringLiteral("/ "), QStringLiteral("*.*"));
    QCOMPARE(plain, slash);
    plain.sort();
    // The hidden file and the subfolder named sub.mp3 are left out even though "*.*" matches them.
    // The list's order is not fixed, hence the sort.
    QCOMPARE(plain, (QStringList{"a.mp3", "b.txt", "c.WAV"}));
    // A folder that does not exist gives an empty list.
    QVERIFY(GetFolderFiles(dir.filePath(QStringLiteral("gone")), QStringLiteral("*.*")).isEmpty());
  }

  void randomBetween() {
    bool seen[3] = {false, false, false};
    for (int i = 0; i < 300; ++i) {
      // The bounds may come in either order: (2, 0) gives 0 to 2 inclusive. 300 draws make it near
      // certain that each of the three values appears, and equal bounds give that value.
      const int r = RandomBetween(2, 0);
      QVERIFY(r >= 0 && r <= 2);
      seen[r] = true;
    }
    QVERIFY(seen[0] && seen[1] && seen[2]);
    QCOMPARE(RandomBetween(4, 4), 4);
  }
};

QTEST_MAIN(TestPublic)
#include "tst_public.moc"
