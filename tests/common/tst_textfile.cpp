/*
 * Checks the text file helpers. DecodeText turns raw bytes into a TTextFile that holds the
 * detected Encoding, the Text with each line break as \n, the LineEnding found and a Binary flag.
 * EncodeText turns that record back into bytes, which must equal the input. ReadTextFile and
 * WriteTextFile apply the same work to files on disk and report a failure through an optional
 * message string.
 */
#include "common/pTextFile.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

class TestTextFile : public QObject {
  Q_OBJECT
private slots:
  // Each kind of file a Windows machine may hand over reads to the same text and is
  // written back byte for byte as it came.
  void roundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    // The same text with CRLF breaks is encoded five ways, and every row must decode back to it.
    const QString text = QStringLiteral("现在是<time>\r\n请注意安全\r\n");
    QStringEncoder gb("GB18030");
    QStringEncoder le(QStringConverter::Utf16LE);
    QStringEncoder be(QStringConverter::Utf16BE);
    QTest::newRow("utf-8") << text.toUtf8() << int(TTextFile::Utf8);
    // The mark is prepended by hand, so the detected encoding has to remember it for EncodeText to
    // write it back.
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
    // Text holds bare \n, while LineEnding keeps "\r\n" so that EncodeText can restore the
    // original bytes.
    QCOMPARE(f.Text, QStringLiteral("现在是<time>\n请注意安全\n"));
    QCOMPARE(f.LineEnding, QStringLiteral("\r\n"));
    QCOMPARE(EncodeText(f), bytes);
  }

  // What a file holds decides its encoding, short texts included.
  void detection_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("text");
    QStringEncoder gb("GB18030");
    QStringEncoder le(QStringConverter::Utf16LE);
    QStringEncoder be(QStringConverter::Utf16BE);
    QStringEncoder big5("Big5");
    const QString notice = QStringLiteral("通知");
    const QString drill = QStringLiteral("请各位同学听到警报后有序撤离到操场集合，注意安全。");
    QTest::newRow("short gbk") << QByteArray(gb(notice)) << int(TTextFile::Gb18030) << notice;
    QTest::newRow("short utf-8") << notice.toUtf8() << int(TTextFile::Utf8) << notice;
    QTest::newRow("gbk sentence") << QByteArray(gb(drill)) << int(TTextFile::Gb18030) << drill;
    QTest::newRow("utf-8 sentence") << drill.toUtf8() << int(TTextFile::Utf8) << drill;
    const QString drillTraditional =
        QStringLiteral("請各位同學聽到警報後有序撤離到操場集合，注意安全。");
    QTest::newRow("big5 sentence")
        << QByteArray(big5(drillTraditional)) << int(TTextFile::Big5) << drillTraditional;
    QTest::newRow("ascii") << QByteArray("Fire drill at 10:30.") << int(TTextFile::Utf8)
                           << QStringLiteral("Fire drill at 10:30.");
    // UTF-16 without a byte order mark gets its own Bare encodings, so writing back adds no mark
    // and the round trip at the end of detection() holds.
    QTest::newRow("utf-16le, no mark")
        << QByteArray(le(notice)) << int(TTextFile::Utf16LEBare) << notice;
    QTest::newRow("utf-16be, no mark")
        << QByteArray(be(notice)) << int(TTextFile::Utf16BEBare) << notice;
    QTest::newRow("utf-16le mixed, no mark")
        << QByteArray(le(QStringLiteral("8:00 开会"))) << int(TTextFile::Utf16LEBare)
        << QStringLiteral("8:00 开会");
    // Empty input counts as UTF-8 text, not as binary.
    QTest::newRow("empty") << QByteArray() << int(TTextFile::Utf8) << QString();
    // A trailing DOS end mark is kept in Text and written back, and it does not make the file
    // binary.
    QTest::newRow("dos end mark") << QByteArray("abc\x1A") << int(TTextFile::Utf8)
                                  << QStringLiteral("abc\x1A");
  }
  void detection() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(QString, text);
    const TTextFile f = DecodeText(bytes);
    QVERIFY(!f.Binary);
    QCOMPARE(int(f.Encoding), encoding);
    QCOMPARE(f.Text, text);
    QCOMPARE(EncodeText(f), bytes);
  }

  // Bytes that are no text are refused with a message, never decoded into noise.
  void binaryRefused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("elf header") << QByteArray("\x7F"
                                              "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03",
                                              17);
    // Five bytes cannot be UTF-16, so the zero byte here marks the data as binary.
    QTest::newRow("odd length with zeros") << QByteArray("ab\0cd", 5);
    QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    QTest::newRow("png") << png;
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
      noise.append(char((i * 7919 + 13) % 256));
    QTest::newRow("noise") << noise;
  }
  void binaryRefused() {
    QFETCH(QByteArray, bytes);
    QVERIFY(DecodeText(bytes).Binary);
    QTemporaryDir dir;
    // The file name appears in the expected refusal message below.
    const QString path = dir.filePath(QStringLiteral("sound.txt"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    TTextFile f;
    // Text is preset so the check at the end can show that a refused read leaves the output record
    // as it was.
    f.Text = QStringLiteral("kept");
    QString error;
    QVERIFY(!ReadTextFile(path, f, &error));
    QCOMPARE(error, QStringLiteral("文件 sound.txt 不是文本文件,不能播报."));
    QCOMPARE(f.Text, QStringLiteral("kept"));
  }

  // A text of a megabyte reads whole.
  void largeText() {
    QStringEncoder gb("GB18030");
    const QString line = QStringLiteral("请全体员工于08:30到三号车间开会，会议时长1小时。\r\n");
    QString text;
    // Each QChar is a two-byte UTF-16 unit, so lines are added until the text reaches at least 1
    // MiB in that form, that is 524288 units.
    while (text.size() * 2 < 1024 * 1024)
      text += line;
    const TTextFile f = DecodeText(QByteArray(gb(text)));
    QCOMPARE(int(f.Encoding), int(TTextFile::Gb18030));
    // Decoding drops each \r of the CRLF pairs, so a whole read is shorter by exactly that count.
    QCOMPARE(f.Text.size(), text.size() - text.count(QLatin1Char('\r')));
  }

  void unixLineEndingsKept() {
    // With LF-only input LineEnding stays "\n", so EncodeText adds no \r.
    const TTextFile f = DecodeText(QByteArray("a\nb\n"));
    QCOMPARE(f.LineEnding, QStringLiteral("\n"));
    QCOMPARE(EncodeText(f), QByteArray("a\nb\n"));
  }

  void writeFailsCleanly() {
    QTemporaryDir dir;
    TTextFile f;
    f.Text = QStringLiteral("x");
    QString error;
    // The subdirectory "gone" does not exist, so the write fails and fills error.
    QVERIFY(!WriteTextFile(dir.filePath(QStringLiteral("gone/x.txt")), f, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(WriteTextFile(dir.filePath(QStringLiteral("x.txt")), f, &error));
    TTextFile back;
    // The message pointer is optional here.
    QVERIFY(ReadTextFile(dir.filePath(QStringLiteral("x.txt")), back));
    QCOMPARE(back.Text, QStringLiteral("x"));
    QVERIFY(!ReadTextFile(dir.filePath(QStringLiteral("missing.txt")), back, &error));
    QVERIFY(error.startsWith(QStringLiteral("无法打开文件")));
  }
};

QTEST_GUILESS_MAIN(TestTextFile)
#include "tst_textfile.moc"
