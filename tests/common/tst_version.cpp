/*
 * Checks GetVersionText, which reads the version stamp after kVersionMarker in the running program
 * or in a given file, and yields "0" when there is no stamp or no file.
 */
#include "common/pVersion.h"
#include "version.h"

#include <QTemporaryFile>
#include <QTest>

class TestVersion : public QObject {
  Q_OBJECT
private slots:
  void runningProgram() { QCOMPARE(GetVersionText(), QStringLiteral(SONAVEL_VERSION)); }
  void otherFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    // Built from pieces so that this test program carries no second stamp of its own.
    const QByteArray marker(kVersionMarker);
    // The explicit length keeps the bytes after the zero that ends the version text.
    QTest::newRow("stamped") << QByteArray("\x7f"
                                           "ELF junk ") +
                                    marker + QByteArray("6.0.0.2\0more", 12)
                             << QStringLiteral("6.0.0.2");
    QTest::newRow("no stamp") << QByteArray("plain text") << QStringLiteral("0");
    // The first marker is followed by no version, so the scan goes on to the second marker.
    QTest::newRow("bad stamp then good")
        << marker + QByteArray("x\0", 2) + marker + QByteArray("7.1.0.3\0", 8)
        << QStringLiteral("7.1.0.3");
  }
  void otherFile() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryFile f;
    QVERIFY(f.open());
    f.write(content);
    f.close();
    QCOMPARE(GetVersionText(f.fileName()), expected);
  }
  void missingFile() {
    QCOMPARE(GetVersionText(QStringLiteral("/nonexistent/x")), QStringLiteral("0"));
  }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
