// The autostart entry under XDG_CONFIG_HOME (a temporary folder; never the real one). What is
// written is read back by GLib's key file reader and shell parser, as GLib-based desktops read
// autostart entries.
#include "platform/pAutostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <glib.h>

namespace {
// The entry as GLib reads it: the command's arguments and the folder, or false with GLib's
// error.
bool GLibReads(const QString &path, QStringList *args, QString *folder, QString *error) {
  GKeyFile *file = g_key_file_new();
  GError *e = nullptr;
  bool ok =
      g_key_file_load_from_file(file, QFile::encodeName(path).constData(), G_KEY_FILE_NONE, &e);
  // Path is read only if Exec was found, and Exec only if loading succeeded. A failed step leaves
  // e set and a null pointer, so later steps are skipped.
  gchar *exec = ok ? g_key_file_get_string(file, "Desktop Entry", "Exec", &e) : nullptr;
  gchar *dir = exec ? g_key_file_get_string(file, "Desktop Entry", "Path", &e) : nullptr;
  // A non-null dir implies exec is non-null as well.
  if (dir) {
    // Field codes first ("%%" is a literal "%"), then the shell's quoting.
    const QByteArray command = QByteArray(exec).replace("%%", "%");
    gchar **argv = nullptr;
    if (g_shell_parse_argv(command.constData(), nullptr, &argv, &e)) {
      // g_shell_parse_argv returns a NULL-terminated vector, so the loop stops at the null entry.
      for (gchar **a = argv; *a; ++a)
        *args << QString::fromUtf8(*a);
      g_strfreev(argv);
      *folder = QString::fromUtf8(dir);
    } else {
      ok = false;
    }
  } else {
    // A missing Exec or Path counts as failure even when the file itself loaded.
    ok = false;
  }
  // Any of the steps may have set e; its message becomes the one error reported.
  if (e) *error = QString::fromUtf8(e->message);
  g_clear_error(&e);
  // g_free accepts null, so these calls are fine on every path.
  g_free(exec);
  g_free(dir);
  g_key_file_free(file);
  return ok;
}
} // namespace

class TestAutostart : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;

  // The expected path follows the XDG_CONFIG_HOME that init() sets to FDir's config folder.
  QString Entry() const {
    return FDir.filePath(QStringLiteral("config/autostart/sonavel.desktop"));
  }
  static QString Read(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

private slots:
  // init() runs before each test, so every test starts with no config folder and with
  // XDG_CONFIG_HOME pointing inside FDir.
  void init() {
    QDir(FDir.filePath(QStringLiteral("config"))).removeRecursively();
    qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toUtf8());
  }

  void writesAndRemovesTheEntry() {
    QCOMPARE(Autostart::EntryPath(), Entry());
    QString error;
    // The path holds Chinese characters and a blank to exercise quoting in the written Exec line.
    const QString program = FDir.filePath(QStringLiteral("程序 目录/Sonavel"));
    QVERIFY2(Autostart::Set(true, program, &error), qPrintable(error));
    QVERIFY(Autostart::IsSet());
    const QString text = Read(Entry());
    QVERIFY(text.startsWith(QLatin1String("[Desktop Entry]\n")));
    QVERIFY(text.contains(QLatin1String("\nType=Application\n")));
    // Exec holds the whole program path in double quotes, with nothing after it.
    QVERIFY(text.contains(QStringLiteral("\nExec=\"") + program + QStringLiteral("\"\n")));
    QVERIFY(text.contains(QStringLiteral("\nName=Marlune定时播音软件-Sonavel\n")));
    QVERIFY(Autostart::Set(false, program, &error));
    QVERIFY(!QFile::exists(Entry()));
    // Removing an entry that is not there is no error.
    QVERIFY(Autostart::Set(false, program, &error));
  }

  // The expected values are C++ literals of key-file text. Each ", $, ` and backslash gets a shell
  // backslash, which the key file's own escaping then doubles again. For example, a\b becomes four
  // backslashes between a and b.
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
    // "%" is doubled so that the "%" in the path is not read as a field code.
    QTest::newRow("percent") << "/opt/100%/Sonavel"
                             << "\"/opt/100%%/Sonavel\"";
    // A tab becomes the key file's \t escape rather than a shell escape.
    QTest::newRow("tab") << "/opt/a\tb/Sonavel"
                         << "\"/opt/a\\tb/Sonavel\"";
  }
  void execQuoting() {
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(Autostart::ExecQuoted(program), exec);
  }

  // Whatever the program's folder is called, the entry GLib reads starts this program in its
  // folder, and the entry's own check agrees.
  void entryReadsBack_data() {
    QTest::addColumn<QString>("folder"); // under the temporary folder
    QTest::newRow("plain") << "opt";
    QTest::newRow("blanks") << "my  app";
    QTest::newRow("backslash") << "a\\b";
    // In a key file \s reads as a space, so this backslash must be escaped or GLib would see "x ".
    QTest::newRow("backslash before s") << "x\\s";
    QTest::newRow("quotes") << "a\"b'c";
    QTest::newRow("shell characters") << "$HOME`id`;|&<>*?#()~";
    // An undoubled "%f" would be taken as a field code.
    QTest::newRow("percent") << "100%f";
    QTest::newRow("tab") << "a\tb";
    QTest::newRow("equals and brackets") << "k=v[1]";
    QTest::newRow("Chinese") << "广播 程序";
  }
  void entryReadsBack() {
    QFETCH(QString, folder);
    // The folder is never created, so Set and Check work from the path alone.
    const QString program = FDir.filePath(folder) + QStringLiteral("/Sonavel");
    QString error;
    QVERIFY2(Autostart::Set(true, program, &error), qPrintable(error));
    QVERIFY2(Autostart::Check(program, &error), qPrintable(error));
    QStringList args;
    QString dir;
    QVERIFY2(GLibReads(Entry(), &args, &dir, &error), qPrintable(error));
    // GLib must split Exec into exactly one argument, equal to the program path.
    QCOMPARE(args, QStringList{program});
    QCOMPARE(dir, FDir.filePath(folder));
    // Another program is not this entry's.
    QVERIFY(!Autostart::Check(program + QStringLiteral("2"), &error));
  }

  // Entries that break the rules (as the one whose Path held a bare backslash did) fail the
  // check, naming why.
  void checkRefusesBrokenEntries_data() {
    QTest::addColumn<QByteArray>("text");
    // head holds the Type and Name lines as Set writes them, so rows differ mainly in their Exec
    // and Path lines.
    const QByteArray head = "[Desktop Entry]\nType=Application\nName=Marlune定时播音软件-Sonavel\n";
    // "\b" is not a key-file escape, so the bare backslash makes Path unreadable.
    QTest::newRow("bare backslash in Path")
        << head + "Exec=\"/opt/a\\\\b/Sonavel\"\nPath=/opt/a\\b\n";
    QTest::newRow("unquoted blank in Exec") << head + "Exec=/opt/a b/Sonavel\nPath=/opt/a b\n";
    QTest::newRow("open quote") << head + "Exec=\"/opt/Sonavel\nPath=/opt\n";
    QTest::newRow("field code") << head + "Exec=\"/opt/Sonavel\" %f\nPath=/opt\n";
    QTest::newRow("dollar unescaped in quotes")
        << head + "Exec=\"/opt/$x/Sonavel\"\nPath=/opt/$x\n";
    QTest::newRow("key twice") << head + "Exec=\"/opt/Sonavel\"\nPath=/opt\nPath=/opt\n";
    QTest::newRow("no group") << QByteArray("Exec=\"/opt/Sonavel\"\nPath=/opt\n");
    // The 0xff bytes make the file invalid UTF-8.
    QTest::newRow("not UTF-8") << head + "Exec=\"/opt/\xff/Sonavel\"\nPath=/opt/\xff\n";
    QTest::newRow("other program") << head + "Exec=\"/opt/Other\"\nPath=/opt\n";
    QTest::newRow("other folder") << head + "Exec=\"/opt/Sonavel\"\nPath=/tmp\n";
    QTest::newRow("no Type") << QByteArray("[Desktop Entry]\nName=Marlune定时播音软件-Sonavel\n"
                                           "Exec=\"/opt/Sonavel\"\nPath=/opt\n");
  }
  void checkRefusesBrokenEntries() {
    QFETCH(QByteArray, text);
    QVERIFY(QDir().mkpath(QFileInfo(Entry()).absolutePath()));
    QFile f(Entry());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    QString error;
    QVERIFY(!Autostart::Check(QStringLiteral("/opt/Sonavel"), &error));
    // The error names the entry's path.
    QVERIFY(error.contains(Entry()));
    // The same entry made right passes.
    QVERIFY(Autostart::Set(true, QStringLiteral("/opt/Sonavel"), &error));
    QVERIFY2(Autostart::Check(QStringLiteral("/opt/Sonavel"), &error), qPrintable(error));
  }

  void refusesWhatCannotBeAnEntry_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("empty") << QString();
    QTest::newRow("relative") << "Sonavel";
    // A newline in the path would start a new key line. Set refuses it before writing, so no file
    // exists afterwards.
    QTest::newRow("line break") << "/opt/a\nExec=rm/Sonavel";
    QTest::newRow("carriage return") << "/opt/a\rb/Sonavel";
    QTest::newRow("control character") << "/opt/a\x01b/Sonavel";
  }
  void refusesWhatCannotBeAnEntry() {
    QFETCH(QString, program);
    QString error;
    QVERIFY(!Autostart::Set(true, program, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(Entry()));
  }

  // A regular file named autostart stops the folder from being created, and the error mentions
  // "autostart".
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

  // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
  void relativeConfigHomeMeansTheHomeFolder() {
    qputenv("XDG_CONFIG_HOME", "relative/config");
    QCOMPARE(Autostart::EntryPath(),
             QDir::homePath() + QStringLiteral("/.config/autostart/sonavel.desktop"));
  }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
