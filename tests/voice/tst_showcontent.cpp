// The voice text editor: inserting placeholders at the caret, saving in the file's own
// encoding and line ending, and the files it refuses.
#include "voice/pShowContent.h"

#include "common/pPublic.h"
#include "platform/pDialogs.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {
// Converts text into bytes of the named encoding, used to build GB18030 files on disk and the
// bytes expected after saving.
QByteArray Encode(const QString &text, const char *encoding) {
  QStringEncoder e(encoding);
  return e(text);
}

// Succeeds only when the file opens and every byte is written, so a fixture cannot be silently cut
// short.
bool WriteBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  return f.write(bytes) == bytes.size();
}

// Gives an empty array when the file cannot be opened.
QByteArray ReadBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The control of w with the given objectName; a missing one ends the test program.
template <class T> T *Child(const QObject *w, const char *name) {
  // findChild searches all descendants by objectName; qFatal stops the program, so callers may use
  // the result without a null check.
  T *child = w->findChild<T *>(QString::fromLatin1(name));
  if (!child) qFatal("no %s named %s", T::staticMetaObject.className(), name);
  return child;
}
// The editor of the form, named "_contenttext".
QPlainTextEdit *Memo(const QObject *w) { return Child<QPlainTextEdit>(w, "_contenttext"); }
QToolButton *Button(const QObject *w, const char *name) { return Child<QToolButton>(w, name); }
} // namespace

class TestShowContent : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void init();
  void cleanupTestCase();

  void controls();
  void insertValue_data();
  void insertValue();
  void buttonsInsertTheirPlaceholder_data();
  void buttonsInsertTheirPlaceholder();
  void save_data();
  void save();
  void missingFileNotOpened();
  void unwritableFile();

private:
  // One temporary folder shared by all tests and removed with the test object; the save rows reuse
  // and overwrite the same file name in it.
  QTemporaryDir FDir;
};

// The script answers every message box with Ok, so no dialog waits for a user, and each message is
// recorded in Dialogs::Log for the tests to inspect.
void TestShowContent::initTestCase() {
  QVERIFY(FDir.isValid());
  Dialogs::SetMessageScript([](const Dialogs::TMessage &) { return QMessageBox::Ok; });
}

// Clearing the log before each test means each test counts only its own messages.
void TestShowContent::init() { Dialogs::ClearLog(); }

// Removes the script so that message boxes shown after the tests are no longer answered
// automatically.
void TestShowContent::cleanupTestCase() { Dialogs::SetMessageScript(nullptr); }

void TestShowContent::controls() {
  TfrmShowContent w;
  QCOMPARE(w.windowTitle(), QStringLiteral("查看编辑语音播报内容"));
  // Object names do not follow the caption order: RzToolButton6 is "插入时间(1)" and RzToolButton5 is
  // the date-and-time button.
  const QList<QPair<const char *, QString>> buttons = {
      {"RzToolButton1", QStringLiteral("保存")},
      {"RzToolButton3", QStringLiteral("插入日期")},
      {"RzToolButton4", QStringLiteral("插入时间")},
      {"RzToolButton6", QStringLiteral("插入时间(1)")},
      {"RzToolButton5", QStringLiteral("插入日期时间")},
      {"RzToolButton2", QStringLiteral("关闭")}};
  for (const auto &[name, caption] : buttons) {
    auto *b = w.findChild<QToolButton *>(QString::fromLatin1(name));
    QVERIFY2(b, name);
    QCOMPARE(b->text(), caption);
  }
  QCOMPARE(Button(&w, "RzToolButton4")->toolTip(), QStringLiteral("hh:nn:ss"));
  QCOMPARE(Button(&w, "RzToolButton6")->toolTip(), QStringLiteral("hh:nn"));
  QVERIFY(w.findChild<QStatusBar *>(QStringLiteral("StatusBar1")));
  QVERIFY(w.findChild<QPlainTextEdit *>(QStringLiteral("_contenttext")));
  // Instance hands back the same object on every call.
  QCOMPARE(&TfrmShowContent::Instance(), &TfrmShowContent::Instance());
}

// anchor and position are character offsets of the selection before inserting; caret is the
// expected cursor position afterwards, that is, the selection start plus the length of the value.
void TestShowContent::insertValue_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("anchor");
  QTest::addColumn<int>("position");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<int>("caret");
  QTest::newRow("empty memo") << QString() << 0 << 0 << QStringLiteral("<datetime>")
                              << QStringLiteral("<datetime>") << 10;
  // The value goes in front of the selected text, which is kept rather than replaced: with 现在
  // before the selection, "<time>" is inserted at 2 and the caret ends at 2 + 6 = 8.
  QTest::newRow("selection kept, value in front")
      << QStringLiteral("现在时间是几点") << 2 << 4 << QStringLiteral("<time>")
      << QStringLiteral("现在<time>时间是几点") << 8;
  // With the anchor after the position, the value still goes at the lower offset, 2.
  QTest::newRow("selection made backwards")
      << QStringLiteral("现在时间是几点") << 4 << 2 << QStringLiteral("<time>")
      << QStringLiteral("现在<time>时间是几点") << 8;
  QTest::newRow("at the end") << QStringLiteral("今天是") << 3 << 3 << QStringLiteral("<date>")
                              << QStringLiteral("今天是<date>") << 9;
  // "第一行\n" is four characters, so offset 4 is the start of the second line, and "<timehhnn>" (10
  // characters) leaves the caret at 14.
  QTest::newRow("second line") << QStringLiteral("第一行\n第二行") << 4 << 4
                               << QStringLiteral("<timehhnn>")
                               << QStringLiteral("第一行\n<timehhnn>第二行") << 14;
}

// InsertValue is static and works on a standalone editor, so no form is needed here.
void TestShowContent::insertValue() {
  QFETCH(QString, text);
  QFETCH(int, anchor);
  QFETCH(int, position);
  QFETCH(QString, value);
  QFETCH(QString, expected);
  QFETCH(int, caret);
  QPlainTextEdit memo;
  memo.setPlainText(text);
  QTextCursor c = memo.textCursor();
  c.setPosition(anchor);
  c.setPosition(position, QTextCursor::KeepAnchor);
  memo.setTextCursor(c);
  TfrmShowContent::InsertValue(&memo, value);
  QCOMPARE(memo.toPlainText(), expected);
  QCOMPARE(memo.textCursor().position(), caret);
  // After inserting, the cursor holds no selection.
  QVERIFY(!memo.textCursor().hasSelection());
}

void TestShowContent::buttonsInsertTheirPlaceholder_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("value");
  QTest::newRow("date") << QStringLiteral("RzToolButton3") << QStringLiteral("<date>");
  QTest::newRow("time") << QStringLiteral("RzToolButton4") << QStringLiteral("<time>");
  QTest::newRow("time (1)") << QStringLiteral("RzToolButton6") << QStringLiteral("<timehhnn>");
  QTest::newRow("datetime") << QStringLiteral("RzToolButton5") << QStringLiteral("<datetime>");
}

// The caret is placed between "a" and "b"; clicking a button must insert its placeholder there and
// nothing else.
void TestShowContent::buttonsInsertTheirPlaceholder() {
  QFETCH(QString, button);
  QFETCH(QString, value);
  TfrmShowContent w;
  Memo(&w)->setPlainText(QStringLiteral("ab"));
  QTextCursor c = Memo(&w)->textCursor();
  c.setPosition(1);
  Memo(&w)->setTextCursor(c);
  w.findChild<QToolButton *>(button)->click();
  QCOMPARE(Memo(&w)->toPlainText(), QStringLiteral("a") + value + QStringLiteral("b"));
}

// original is what lies on disk before opening, edited is what the editor holds when Save is
// clicked, and saved is the exact bytes expected afterwards. The encoding, a BOM and the line
// ending come from the original file; a file with no line break gets CRLF, a final break is always
// added, and an empty editor writes zero bytes.
void TestShowContent::save_data() {
  QTest::addColumn<QByteArray>("original");
  QTest::addColumn<QString>("edited");
  QTest::addColumn<QByteArray>("saved");
  const QString first = QStringLiteral("各位同学：\r\n现在是<time>");
  QTest::newRow("GB18030 with CRLF gets a final CRLF")
      << Encode(first, "GB18030") << QStringLiteral("各位同学：\n现在是<time>")
      << Encode(first + QStringLiteral("\r\n"), "GB18030");
  QTest::newRow("GB18030 edited")
      << Encode(first + QStringLiteral("\r\n"), "GB18030")
      << QStringLiteral("各位同学：\n现在是<timehhnn>，请集合")
      << Encode(QStringLiteral("各位同学：\r\n现在是<timehhnn>，请集合\r\n"), "GB18030");
  QTest::newRow("one line, no break: CRLF")
      << Encode(QStringLiteral("广播通知"), "GB18030") << QStringLiteral("广播通知")
      << Encode(QStringLiteral("广播通知\r\n"), "GB18030");
  QTest::newRow("UTF-8 with LF stays LF")
      << QStringLiteral("第一行\n第二行\n").toUtf8() << QStringLiteral("第一行\n第二行")
      << QStringLiteral("第一行\n第二行\n").toUtf8();
  QTest::newRow("UTF-8 BOM kept") << QByteArray("\xEF\xBB\xBF") +
                                         QStringLiteral("早上好\r\n").toUtf8()
                                  << QStringLiteral("早上好")
                                  << QByteArray("\xEF\xBB\xBF") +
                                         QStringLiteral("早上好\r\n").toUtf8();
  QTest::newRow("empty memo writes an empty file")
      << Encode(QStringLiteral("旧内容\r\n"), "GB18030") << QString() << QByteArray();
}

// The form must report the opened path both through FileName and in the status label, then save
// with a single information message.
void TestShowContent::save() {
  QFETCH(QByteArray, original);
  QFETCH(QString, edited);
  QFETCH(QByteArray, saved);
  const QString path = FDir.filePath(QStringLiteral("通知.txt"));
  QVERIFY(WriteBytes(path, original));
  TfrmShowContent w;
  QVERIFY(w.OpenFile(path));
  QCOMPARE(w.FileName(), path);
  QCOMPARE(Child<QLabel>(&w, "StatusPanel")->text(), path);
  Memo(&w)->setPlainText(edited);
  Button(&w, "RzToolButton1")->click();
  QCOMPARE(ReadBytes(path), saved);
  QCOMPARE(Dialogs::Log().size(), 1);
  QCOMPARE(Dialogs::Log().first().Text, QStringLiteral("完成保存，请确认"));
  QCOMPARE(Dialogs::Log().first().Title, QStringLiteral("提示"));
  QCOMPARE(Dialogs::Log().first().Kind, Dialogs::Icon::Information);
  // Opening it again shows what was saved, without the final break as a new line.
  TfrmShowContent again;
  QVERIFY(again.OpenFile(path));
  // The final break written on save reads back as one trailing '\n'. The empty case is skipped
  // because its file has no break.
  if (!edited.isEmpty()) QCOMPARE(Memo(&again)->toPlainText(), edited + QLatin1Char('\n'));
}

// A failed open returns false, shows no message, creates no file and keeps the file name of the
// last successful open.
void TestShowContent::missingFileNotOpened() {
  TfrmShowContent w;
  const QString kept = FDir.filePath(QStringLiteral("kept.txt"));
  QVERIFY(WriteBytes(kept, "kept"));
  QVERIFY(w.OpenFile(kept));
  const QString missing = FDir.filePath(QStringLiteral("gone.txt"));
  QVERIFY(!w.OpenFile(missing));
  // An empty path is refused like a missing file.
  QVERIFY(!w.OpenFile(QString()));
  QVERIFY(!w.OpenFile(FDir.path())); // a folder is not a text file
  QVERIFY(Dialogs::Log().isEmpty());
  QVERIFY(!QFile::exists(missing));
  QCOMPARE(w.FileName(), kept);
}

// Deleting the folder after opening makes the save fail. The form must show one error message,
// stay open with the edited text, and not recreate the file or its folder.
void TestShowContent::unwritableFile() {
  const QString folder = FDir.filePath(QStringLiteral("items"));
  QVERIFY(QDir().mkpath(folder));
  const QString path = folder + QStringLiteral("/a.txt");
  QVERIFY(WriteBytes(path, "old\r\n"));
  TfrmShowContent w;
  QVERIFY(w.OpenFile(path));
  // The form is shown so that the isVisible checks can tell whether a failed save closed it.
  w.show();
  QVERIFY(QDir(folder).removeRecursively()); // the folder is gone
  Memo(&w)->setPlainText(QStringLiteral("新的内容"));
  Button(&w, "RzToolButton1")->click();
  QCOMPARE(Dialogs::Log().size(), 1);
  QCOMPARE(Dialogs::Log().first().Kind, Dialogs::Icon::Error);
  QVERIFY(!Dialogs::Log().first().Text.isEmpty());
  QVERIFY(w.isVisible());
  QCOMPARE(Memo(&w)->toPlainText(), QStringLiteral("新的内容"));
  QVERIFY(!QFile::exists(path));
  // The close button hides the form.
  Button(&w, "RzToolButton2")->click();
  QVERIFY(!w.isVisible());
}

// Full application main, since the form's widgets need an application object.
QTEST_MAIN(TestShowContent)
#include "tst_showcontent.moc"
