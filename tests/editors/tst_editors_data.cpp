// The editors' window-free helpers: the texts of the item list and the delete question, and
// the audio files taken from dropped paths. Their database work is the schedule repository's
// (tests/data/tst_schedule.cpp).
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "editors/pEditorsData.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Editors;

// Each test function gets its own database in a new temporary directory. The helpers under test
// are called directly, with no window shown.
class TestEditorsData : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void deleteQuestion_data();
  void deleteQuestion();
  void durationText_data();
  void durationText();
  void audioFilesOfDroppedPaths();

private:
  // Owns the temporary directory that holds the test database. Resetting it removes the directory
  // and everything in it.
  std::unique_ptr<QTemporaryDir> FDir;
};

void TestEditorsData::init() {
  FDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FDir->isValid());
  // The database is made inside the temporary directory and opened for every test, so no test sees
  // rows left by another.
  ADOMain().Open(TestSupport::MakeDatabase(FDir->path()));
}

void TestEditorsData::cleanup() {
  // The database is closed before the directory is released, so its file is no longer in use when
  // the directory is removed.
  ADOMain().Close();
  FDir.reset();
}

// With one item, the question names it and appends the suffix as given; an empty suffix adds
// nothing. With three items, the question gives the count and leaves the name and the suffix out:
// the row passes " ?", yet the expected text ends in "项?" with no second mark.
void TestEditorsData::deleteQuestion_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("suffix");
  QTest::addColumn<QString>("expected");
  QTest::newRow("one") << 1 << QStringLiteral(" ?") << QStringLiteral("是否要删除: 早操 ?");
  QTest::newRow("one, no suffix") << 1 << QString() << QStringLiteral("是否要删除: 早操");
  QTest::newRow("three") << 3 << QStringLiteral(" ?") << QStringLiteral("是否要删除选中的 3 个项?");
}

void TestEditorsData::deleteQuestion() {
  QFETCH(int, count);
  QFETCH(QString, suffix);
  QFETCH(QString, expected);
  QCOMPARE(DeleteQuestion(count, QStringLiteral("早操"), suffix), expected);
}

// The text is the span from start to end. For example, 08:00:00 to 09:01:05 is 3665 seconds, shown
// as 1 hour, 1 minute and 5 seconds. The stop-when-done text appears only when type is 3 and the
// flag is set; the same flag on type 0 still gives the span. A start that is not in HH:MM:SS form
// gives an empty text.
void TestEditorsData::durationText_data() {
  QTest::addColumn<QString>("s");
  QTest::addColumn<QString>("e");
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("isetime");
  QTest::addColumn<QString>("expected");
  QTest::newRow("half hour") << "08:00:00"
                             << "08:30:00" << 0 << false << "30分钟";
  QTest::newRow("mixed") << "08:00:00"
                         << "09:01:05" << 1 << false << "1小时1分钟5秒";
  QTest::newRow("voice stops when done") << "08:00:00"
                                         << "00:00:00" << 3 << true << "播报完停止";
  QTest::newRow("voice with end") << "08:00:00"
                                  << "08:00:30" << 3 << false << "30秒";
  QTest::newRow("flag on other type") << "08:00:00"
                                      << "08:00:30" << 0 << true << "30秒";
  QTest::newRow("bad time") << "8:00"
                            << "08:00:30" << 0 << false << "";
}

void TestEditorsData::durationText() {
  QFETCH(QString, s);
  QFETCH(QString, e);
  QFETCH(int, type);
  QFETCH(bool, isetime);
  QFETCH(QString, expected);
  QCOMPARE(ItemDurationText(s, e, type, isetime), expected);
}

// The dropped paths mix a folder, an audio file, a text file and a path that does not exist.
void TestEditorsData::audioFilesOfDroppedPaths() {
  QDir dir(FDir->path());
  dir.mkpath(QStringLiteral("music"));
  for (const char *n : {"music/a.mp3", "music/b.WAV", "music/notes.txt", "c.wma", "d.txt"}) {
    QFile f(dir.filePath(QString::fromLatin1(n)));
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  // The folder is expanded to the audio files inside it, with the extension matched regardless of
  // case. Text files and the missing path are dropped.
  const QStringList files =
      AudioFilesOf({dir.filePath(QStringLiteral("music")), dir.filePath(QStringLiteral("c.wma")),
                    dir.filePath(QStringLiteral("d.txt")), dir.filePath(QStringLiteral("gone"))});
  QCOMPARE(files.size(), 3);
  QVERIFY(files.contains(dir.filePath(QStringLiteral("music/a.mp3"))));
  QVERIFY(files.contains(dir.filePath(QStringLiteral("music/b.WAV"))));
  // The dropped file comes after the folder's files, as in the dropped order. Within the folder
  // only membership is checked, not order.
  QCOMPARE(files.last(), dir.filePath(QStringLiteral("c.wma")));
  const TSongEntry e = EntryOfFile(dir.filePath(QStringLiteral("c.wma")));
  QCOMPARE(e.FileName, QStringLiteral("c.wma"));
  // The folder part keeps its trailing separator, so joining the two parts gives back the full
  // path.
  QCOMPARE(e.FilePath + e.FileName, dir.filePath(QStringLiteral("c.wma")));
}

// No window is made here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestEditorsData)
#include "tst_editors_data.moc"
