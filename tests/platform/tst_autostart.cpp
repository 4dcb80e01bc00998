// The autostart entry under XDG_CONFIG_HOME (a temporary folder; never the real one).
#include "platform/pAutostart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestAutostart : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;

  QString Entry() const {
    return FDir.filePath(QStringLiteral("config/autostart/sonavel.desktop"));
  }
  static QString Read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

private slots:
  void init() {
    QDir(FDir.filePath(QStringLiteral("config"))).removeRecursively();
    qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toUtf8());
  }

  void writesAndRemovesTheEntry() {
    QCOMPARE(Autostart::EntryPath(), Entry());
    QString error;
    const QString program = FDir.filePath(QStringLiteral("程序 目录/Sonavel"));
    QVERIFY2(Autostart::Set(true, program, &error), qPrintable(error));
    QVERIFY(Autostart::IsSet());
    const QString text = Read(Entry());
    QVERIFY(text.startsWith(QLatin1String("[Desktop Entry]\n")));
    QVERIFY(text.contains(QLatin1String("\nType=Application\n")));
    QVERIFY(text.contains(QStringLiteral("\nExec=\"") + program + QStringLiteral("\"\n")));
    QVERIFY(text.contains(QStringLiteral("\nName=Marlune定时播音软件-Sonavel\n")));
    QVERIFY(Autostart::Set(false, program, &error));
    QVERIFY(!QFile::exists(Entry()));
    // Removing an entry that is not there is no error.
    QVERIFY(Autostart::Set(false, program, &error));
  }

  void execQuoting_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/sonavel/Sonavel"
                           << "\"/opt/sonavel/Sonavel\"";
    QTest::newRow("blank") << "/opt/my app/Sonavel"
                           << "\"/opt/my app/Sonavel\"";
    QTest::newRow("quote") << "/opt/a\"b/Sonavel"
                           << "\"/opt/a\\\\\"b/Sonavel\"";
    QTest::newRow("dollar") << "/opt/$HOME/Sonavel"
                            << "\"/opt/\\\\$HOME/Sonavel\"";
    QTest::newRow("backtick") << "/opt/`x`/Sonavel"
                              << "\"/opt/\\\\`x\\\\`/Sonavel\"";
    QTest::newRow("backslash") << "/opt/a\\b/Sonavel"
                               << "\"/opt/a\\\\\\\\b/Sonavel\"";
    QTest::newRow("percent") << "/opt/100%/Sonavel"
                             << "\"/opt/100%%/Sonavel\"";
  }
  void execQuoting() {
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(Autostart::ExecQuoted(program), exec);
  }

  void refusesWhatCannotBeAnEntry_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("empty") << QString();
    QTest::newRow("relative") << "Sonavel";
    QTest::newRow("line break") << "/opt/a\nExec=rm/Sonavel";
  }
  void refusesWhatCannotBeAnEntry() {
    QFETCH(QString, program);
    QString error;
    QVERIFY(!Autostart::Set(true, program, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(Entry()));
  }

  void unwritableFolderIsAnError() {
    // The autostart folder's place is taken by a file.
    QVERIFY(QDir().mkpath(FDir.filePath(QStringLiteral("config"))));
    QFile blocker(FDir.filePath(QStringLiteral("config/autostart")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    QVERIFY(!Autostart::Set(true, QStringLiteral("/opt/sonavel/Sonavel"), &error));
    QVERIFY(error.contains(QLatin1String("autostart")));
  }

  void relativeConfigHomeMeansTheHomeFolder() {
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(Autostart::EntryPath(),
             QDir::homePath() + QStringLiteral("/.config/autostart/sonavel.desktop"));
  }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
