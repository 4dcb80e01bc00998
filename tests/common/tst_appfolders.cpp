// Where the program finds its files and keeps the operator's data: a portable program folder
// keeps everything beside the program, an installed one keeps the data in $XDG_DATA_HOME.
#include "common/pAppFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// One temporary folder, FDir, lasts for the whole run; resolve builds its own tree for each row,
// and systemFiles uses FDir only for the row that needs a symbolic link.
class TestAppFolders : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;

private slots:
  // Every later use of FDir, such as the link made in systemFiles, needs this folder to exist.
  void initTestCase() { QVERIFY(FDir.isValid()); }

  // Each row lays out a tree under a temporary folder: the files to make, the program's folder,
  // $XDG_DATA_HOME and $HOME ("<t>" is the temporary folder), and the folders expected.
  void resolve_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("home");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("data");
    QTest::newRow("portable: Data/ beside the program")
        << QStringList{"p/bin/Data/Data.db"} << "p/bin"
        << "<t>/xdg"
        << "<t>/home" << false << "p/bin/"
        << "p/bin/Data/";
    QTest::newRow("portable: Data/ beside an installed-looking program")
        << QStringList{"q/lib/sonavel/Data/Data.db", "q/share/sonavel/schema.sql"}
        << "q/lib/sonavel"
        << "<t>/xdg"
        << "<t>/home" << false << "q/lib/sonavel/"
        << "q/lib/sonavel/Data/";
    // The rows show how the kind is chosen: Data/Data.db beside the program makes it portable even
    // when a shared schema.sql exists (previous row). Here there is neither Data/ nor a
    // share/…/schema.sql, so it also stays portable, with Data/ expected beside the program
    // although no database exists there.
    QTest::newRow("no Data/ and no shared files: portable, its database missing")
        << QStringList{"r/lib/sonavel/Sonavel"} << "r/lib/sonavel"
        << ""
        << "<t>/home" << false << "r/lib/sonavel/"
        << "r/lib/sonavel/Data/";
    // No Data/ beside the program but a schema.sql under share/ two levels up makes it installed,
    // and the data then goes under $XDG_DATA_HOME.
    QTest::newRow("installed, XDG_DATA_HOME set")
        << QStringList{"usr/lib/sonavel/Sonavel", "usr/share/sonavel/schema.sql"}
        << "usr/lib/sonavel"
        << "<t>/xdg"
        << "<t>/home" << true << "usr/share/sonavel/"
        << "xdg/sonavel/";
    QTest::newRow("installed, XDG_DATA_HOME unset")
        << QStringList{"usr/lib/sonavel/Sonavel", "usr/share/sonavel/schema.sql"}
        << "usr/lib/sonavel"
        << ""
        << "<t>/home" << true << "usr/share/sonavel/"
        << "home/.local/share/sonavel/";
    // A relative $XDG_DATA_HOME is ignored just like an unset one, so the data falls back to
    // $HOME/.local/share.
    QTest::newRow("installed, XDG_DATA_HOME relative (not used)")
        << QStringList{"usr/lib/sonavel/Sonavel", "usr/share/sonavel/schema.sql"}
        << "usr/lib/sonavel"
        << "xdg"
        << "<t>/home" << true << "usr/share/sonavel/"
        << "home/.local/share/sonavel/";
    // Trailing slashes on the program folder and $XDG_DATA_HOME are normalised: the expected paths
    // are the same as in the row without them.
    QTest::newRow("installed, program folder given with a trailing slash")
        << QStringList{"usr/lib/sonavel/Sonavel", "usr/share/sonavel/schema.sql"}
        << "usr/lib/sonavel/"
        << "<t>/xdg/"
        << "<t>/home" << true << "usr/share/sonavel/"
        << "xdg/sonavel/";
  }
  void resolve() {
    QFETCH(QStringList, files);
    QFETCH(QString, program);
    QFETCH(QString, xdg);
    QFETCH(QString, home);
    QFETCH(bool, installed);
    QFETCH(QString, share);
    QFETCH(QString, data);
    // Each row gets a fresh tree, so files made for one row cannot make another row look portable
    // or installed.
    const QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    // at swaps "<t>" for the tree's root, e.g. "<t>/xdg" becomes root + "/xdg". Empty and relative
    // values pass through unchanged, which is how the unset and relative rows reach
    // ResolveAppFolders.
    const auto at = [&](QString s) { return s.replace(QStringLiteral("<t>"), root); };
    for (const QString &f : files) {
      // QFile::open does not create folders, so the parents are made first. An empty file is
      // enough because only whether a file exists is tested.
      QVERIFY(QDir().mkpath(QFileInfo(root + QLatin1Char('/') + f).path()));
      QFile file(root + QLatin1Char('/') + f);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const TAppFolders folders =
        ResolveAppFolders(root + QLatin1Char('/') + program, at(xdg), at(home));
    QCOMPARE(folders.Installed, installed);
    // Program is expected as the cleaned path plus exactly one '/', so "usr/lib/sonavel/" and
    // "usr/lib/sonavel" give the same value.
    QCOMPARE(folders.Program,
             QDir::cleanPath(root + QLatin1Char('/') + program) + QLatin1Char('/'));
    QCOMPARE(folders.Share, root + QLatin1Char('/') + share);
    QCOMPARE(folders.Data, root + QLatin1Char('/') + data);
    // Data and Share end in '/', so Database() and Schema() are just a file name appended to them.
    QCOMPARE(folders.Database(), folders.Data + QStringLiteral("Data.db"));
    QCOMPARE(folders.Schema(), folders.Share + QStringLiteral("schema.sql"));
  }

  // The updater leaves the package manager's files alone, also through a link to them.
  void systemFiles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("system");
    QTest::newRow("/usr/lib") << "/usr/lib/sonavel/Sonavel" << true;
    QTest::newRow("/usr/bin") << "/usr/bin/sonavel" << true;
    // Only paths below /usr count, not /usr itself.
    QTest::newRow("/usr itself is no file") << "/usr" << false;
    // The /usr test works on whole path components, so a folder whose name merely starts with
    // "usr" does not match.
    QTest::newRow("/usrlocal") << "/usrlocal/Sonavel" << false;
    // The path is normalised before the test, so ".." that leaves /usr gives false.
    QTest::newRow("climbing out of /usr") << "/usr/../opt/Sonavel" << false;
    QTest::newRow("a home folder") << "/home/op/sonavel/Sonavel" << false;
    QTest::newRow("a link to /usr") << "<link>" << true;
  }
  void systemFiles() {
    QFETCH(QString, path);
    QFETCH(bool, system);
    // The link in FDir points at /usr/bin/env and is expected to count as a system file, so
    // IsSystemFile judges where a link leads. FDir outlives the row, and QFile::link fails if the
    // name already exists, so any leftover link is removed first.
    if (path == QLatin1String("<link>")) {
      path = FDir.filePath(QStringLiteral("Sonavel-link"));
      QFile::remove(path);
      QVERIFY(QFile::link(QStringLiteral("/usr/bin/env"), path));
    }
    QCOMPARE(IsSystemFile(path), system);
  }
};

// QTEST_GUILESS_MAIN runs these tests with a plain core application, with no GUI.
QTEST_GUILESS_MAIN(TestAppFolders)
#include "tst_appfolders.moc"
