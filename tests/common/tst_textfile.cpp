#include "common/pTextFile.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

class TestTextFile : public QObject {
  Q_OBJECT
private slots:
  // Each kind of file a Windows machine may hand over reads to the same text and is
  // written back byte for byte as it came.
  void roundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    const QString text = QStringLiteral("现在是<time>\r\n请注意安全\r\n");
    QStringEncoder gb("GB18030");
    QStringEncoder le(QStringConverter::Utf16LE);
    QStringEncoder be(QStringConverter::Utf16BE);
    QTest::newRow("utf-8") << text.toUtf8() << int(TTextFile::Utf8);
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF") + text.toUtf8()
                               << int(TTextFile::Utf8Bom);
    QTest::newRow("utf-16le bom") << QByteArray("\xFF\xFE") + QByteArray(le(text))
                                  << int(TTextFile::Utf16LE);
    QTest::newRow("utf-16be bom") << QByteArray("\xFE\xFF") + QByteArray(be(text))
                                  << int(TTextFile::Utf16BE);
    QTest::newRow("gb18030") << QByteArray(gb(text)) << int(TTextFile::Gb18030);
  }
  void roundTrip() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    const TTextFile f = DecodeText(bytes);
    QCOMPARE(int(f.Encoding), encoding);
    QCOMPARE(f.Text, QStringLiteral("现在是<time>\n请注意安全\n"));
    QCOMPARE(f.LineEnding, QStringLiteral("\r\n"));
    QCOMPARE(EncodeText(f), bytes);
  }

  void unixLineEndingsKept() {
    const TTextFile f = DecodeText(QByteArray("a\nb\n"));
    QCOMPARE(f.LineEnding, QStringLiteral("\n"));
    QCOMPARE(EncodeText(f), QByteArray("a\nb\n"));
  }

  void writeFailsCleanly() {
    QTemporaryDir dir;
    TTextFile f;
    f.Text = QStringLiteral("x");
    QString error;
    QVERIFY(!WriteTextFile(dir.filePath(QStringLiteral("gone/x.txt")), f, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(WriteTextFile(dir.filePath(QStringLiteral("x.txt")), f, &error));
    TTextFile back;
    QVERIFY(ReadTextFile(dir.filePath(QStringLiteral("x.txt")), back));
    QCOMPARE(back.Text, QStringLiteral("x"));
    QVERIFY(!ReadTextFile(dir.filePath(QStringLiteral("missing.txt")), back, &error));
  }
};

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
