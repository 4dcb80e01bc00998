// The updater's window-free checks: version texts compared number by number, the size text,
// key and signature texts, the server's addresses, the signing tool, and putting a
// downloaded program in place (or refusing to).
#include "common/pAppFolders.h"
#include "common/pUpdateServer.h"
#include "updatefixture.h"
#include "updater/pUpdateCore.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace UpdateTest;

// Qt Test runs each private slot as a test function; a slot with a "_data" twin runs once for
// every row that the twin adds, and reads the row's columns with QFETCH.
class TestUpdateCore : public QObject {
  Q_OBJECT
private slots:
  void parseVersion_data();
  void parseVersion();
  void compareVersions_data();
  void compareVersions();
  void sizeText_data();
  void sizeText();
  void resourceUrl_data();
  void resourceUrl();
  void keyText_data();
  void keyText();
  void signingToolAgreesWithTheUpdater();
  void install_data();
  void install();
  void installBlockedRename();
  void installRefusesSystemFile();
};

// The rows expect exactly four dot-separated non-negative numbers, with only whitespace around
// them, and that may include a trailing CR LF. A single "0", HTML around a valid version, a second
// line, a minus sign, and three or five parts all fail.
void TestUpdateCore::parseVersion_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("valid");
  QTest::newRow("plain") << "6.0.0.1" << true;
  QTest::newRow("line break after") << "6.0.0.1\r\n" << true;
  QTest::newRow("blanks around") << "  6.0.0.10 \t" << true;
  QTest::newRow("letters") << "6.0.0.1a" << false;
  QTest::newRow("five parts") << "6.0.0.1.2" << false;
  QTest::newRow("three parts") << "6.0.1" << false;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("blanks only") << " \r\n" << false;
  QTest::newRow("no version stamp") << "0" << false;
  QTest::newRow("html") << "<html>6.0.0.2</html>" << false;
  QTest::newRow("two lines") << "6.0.0.1\n6.0.0.2" << false;
  QTest::newRow("negative") << "6.0.0.-1" << false;
}

void TestUpdateCore::parseVersion() {
  QFETCH(QString, text);
  QFETCH(bool, valid);
  // Only the truth value of ParseVersion's result is compared, so a row says nothing about the
  // numbers it parsed.
  QCOMPARE(Update::ParseVersion(text), valid);
}

void TestUpdateCore::compareVersions_data() {
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("b");
  QTest::addColumn<int>("sign");
  QTest::newRow("equal") << "6.0.0.1"
                         << "6.0.0.1" << 0;
  QTest::newRow("newer last number") << "6.0.0.2"
                                     << "6.0.0.1" << 1;
  QTest::newRow("10 after 9") << "6.0.0.10"
                              << "6.0.0.9" << 1;
  QTest::newRow("9 before 10") << "6.0.0.9"
                               << "6.0.0.10" << -1;
  QTest::newRow("first number wins") << "10.0.0.0"
                                     << "9.9.9.9" << 1;
  QTest::newRow("line break trimmed") << "6.0.0.1\r\n"
                                      << "6.0.0.1" << 0;
  QTest::newRow("blanks trimmed") << " 6.0.0.1 "
                                  << "6.0.0.2" << -1;
  QTest::newRow("leading zeros") << "6.0.0.01"
                                 << "6.0.0.1" << 0;
  QTest::newRow("second number") << "6.1.0.0"
                                 << "6.0.9.9" << 1;
}

void TestUpdateCore::compareVersions() {
  QFETCH(QString, a);
  QFETCH(QString, b);
  QFETCH(int, sign);
  const int r = Update::CompareVersions(a, b);
  // CompareVersions may return any magnitude; (r > 0) - (r < 0) folds it to -1, 0 or 1, so a
  // return of 7 counts as 1 and only the sign is checked.
  QCOMPARE((r > 0) - (r < 0), sign);
  // Swapping the arguments must flip the sign, and equal pairs must give 0 both ways, so the
  // comparison is checked to be antisymmetric.
  QCOMPARE(-((r > 0) - (r < 0)), [&] {
    const int s = Update::CompareVersions(b, a);
    return (s > 0) - (s < 0);
  }());
}

// The rows expect 1024-based units with two decimals in parentheses: 870912 / 1024 = 850.50 KB and
// 12939428 / 1048576 = 12.34 MB. The switch to MB comes at 1048576 exactly, so 1048575 bytes stay
// in KB and round up to 1024.00KB rather than 1.00MB; zero gives 0.00KB.
void TestUpdateCore::sizeText_data() {
  QTest::addColumn<qint64>("bytes");
  QTest::addColumn<QString>("text");
  QTest::newRow("KB") << qint64(870912) << "(850.50KB)";
  QTest::newRow("just below 1 MB") << qint64(1048575) << "(1024.00KB)";
  QTest::newRow("1 MB") << qint64(1048576) << "(1.00MB)";
  QTest::newRow("MB") << qint64(12939428) << "(12.34MB)";
  QTest::newRow("empty") << qint64(0) << "(0.00KB)";
}

void TestUpdateCore::sizeText() {
  QFETCH(qint64, bytes);
  QFETCH(QString, text);
  QCOMPARE(Update::SizeText(bytes), text);
}

// One rule for the main program and Update: an address gives the resources' addresses, or
// the reason both programs give for refusing it.
void TestUpdateCore::resourceUrl_data() {
  QTest::addColumn<QString>("base");
  QTest::addColumn<QString>("url");
  QTest::addColumn<QString>("problem");
  const QString unset = QStringLiteral("没有设置升级服务器地址,无法执行在线升级.");
  const auto invalid = [](const char *base) {
    return QStringLiteral("升级服务器地址\"%1\"无效,无法执行在线升级.").arg(QLatin1String(base));
  };
  QTest::newRow("http") << "http://www.example.com/"
                        << "http://www.example.com/Sonavel/versioninfo.asp" << QString();
  // The base's own path is dropped and the resource path is put at the host's root, while scheme
  // and port are kept.
  QTest::newRow("https with port and path")
      << "https://update.example.com:8443/tips/"
      << "https://update.example.com:8443/Sonavel/versioninfo.asp" << QString();
  QTest::newRow("blanks") << " http://127.0.0.1:8080 "
                          << "http://127.0.0.1:8080/Sonavel/versioninfo.asp" << QString();
  QTest::newRow("empty") << ""
                         << "" << unset;
  QTest::newRow("only blanks") << "   "
                               << "" << unset;
  // Only http and https with a host are accepted; a bare host name, ftp and file are all refused.
  QTest::newRow("no scheme") << "www.example.com"
                             << "" << invalid("www.example.com");
  QTest::newRow("ftp") << "ftp://www.example.com/"
                       << "" << invalid("ftp://www.example.com/");
  QTest::newRow("file") << "file:///tmp/"
                        << "" << invalid("file:///tmp/");
  QTest::newRow("no host") << " http:// "
                           << "" << invalid("http://");
}

void TestUpdateCore::resourceUrl() {
  QFETCH(QString, base);
  QFETCH(QString, url);
  QFETCH(QString, problem);
  const QUrl u = Update::ResourceUrl(base, Update::kVersionPath);
  // A refused base yields an invalid QUrl, compared here as an empty string. Both functions are
  // checked on the same base, so a row fails if the address and the refusal reason disagree.
  QCOMPARE(u.isValid() ? u.toString() : QString(), url);
  QCOMPARE(UpdateServerProblem(base), problem);
}

// DecodeKeyText is expected to return exactly the requested number of bytes or nothing. 64 bytes
// are 88 base64 characters, and 63 or 65 bytes decode to the wrong length. A trailing line break
// is allowed, but a break inside the text, a character outside base64 or an empty text is refused.
void TestUpdateCore::keyText_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("valid");
  const QByteArray sig(64, '\x5a');
  QTest::newRow("signature") << sig.toBase64() << 64 << true;
  QTest::newRow("signature with line break") << sig.toBase64() + "\r\n" << 64 << true;
  QTest::newRow("wrong length") << QByteArray(63, 'a').toBase64() << 64 << false;
  QTest::newRow("too long") << QByteArray(65, 'a').toBase64() << 64 << false;
  QTest::newRow("not base64") << QByteArray("this is not base64 at all!!") << 64 << false;
  QTest::newRow("base64 with a bad character") << sig.toBase64().replace(10, 1, "*") << 64 << false;
  QTest::newRow("two lines") << sig.toBase64().insert(20, "\n") << 64 << false;
  QTest::newRow("empty") << QByteArray() << 64 << false;
  QTest::newRow("public key") << QByteArray(32, '\x01').toBase64() << 32 << true;
}

void TestUpdateCore::keyText() {
  QFETCH(QByteArray, text);
  QFETCH(int, size);
  QFETCH(bool, valid);
  // A refused text must give an empty array, not a partial decode, since the expected size is then
  // 0.
  QCOMPARE(Update::DecodeKeyText(text, size).size(), valid ? size : 0);
}

// The maker's tool makes a key pair and signs; the updater verifies what it signed.
void TestUpdateCore::signingToolAgreesWithTheUpdater() {
  // The tool is found through the SONAVEL_APP_DIR macro, and the test fails at once if the tool is
  // not at that path.
  const QString tool = QStringLiteral(SONAVEL_APP_DIR "/../tools/sonavel_sign");
  QVERIFY(QFileInfo::exists(tool));
  QTemporaryDir dir;
  const QString pub = dir.filePath("update.pub"), sec = dir.filePath("release.sec"),
                program = dir.filePath("Sonavel"), sig = dir.filePath("Sonavel.sig");
  QCOMPARE(QProcess::execute(tool, {"keygen", pub, sec}), 0);
  // Masking the secret key's permissions with group and other read must leave no flag, so only the
  // owner may read it.
  QCOMPARE(QFileInfo(sec).permissions() & (QFile::ReadGroup | QFile::ReadOther),
           QFile::Permissions());
  QCOMPARE(QProcess::execute(tool, {"keygen", pub, sec}), 1); // never overwrites a secret key
  QVERIFY(WriteAll(program, ProgramFile("6.0.0.2")));
  QCOMPARE(QProcess::execute(tool, {"sign", sec, program, sig}), 0);
  // The updater reads the public key file itself and must get 32 raw bytes; the signature file is
  // decoded from the one-line base64 text the tool wrote.
  const QByteArray key = Update::ReadPublicKey(pub);
  QCOMPARE(key.size(), 32);
  const QByteArray signature = Update::DecodeKeyText(ReadAll(sig), 64);
  QVERIFY(Update::VerifyFileSignature(program, signature, key));
  // Same version stamp, other filler: the signature made over the earlier bytes must now fail,
  // both in the updater and in the tool's own verify, which exits with 1.
  QVERIFY(WriteAll(program, ProgramFile("6.0.0.2", "tampered")));
  QVERIFY(!Update::VerifyFileSignature(program, signature, key));
  QCOMPARE(QProcess::execute(tool, {"verify", pub, program, sig}), 1);
}

// The signature column picks how the test signs: 0 with the trusted key over the installed bytes,
// 1 with the trusted key over other bytes, 2 with a second, untrusted key. The reason column is a
// fragment that the refusal reason must contain; empty means success. A valid signature alone is
// not enough: a stamp older than or equal to the installed version is refused.
void TestUpdateCore::install_data() {
  QTest::addColumn<QString>("fileVersion");
  QTest::addColumn<QString>("serverVersion");
  QTest::addColumn<QString>("installed");
  QTest::addColumn<int>("signature"); // 0 good, 1 other bytes, 2 other key
  QTest::addColumn<QString>("reason");
  QTest::newRow("newer, signed") << "6.0.0.2"
                                 << "6.0.0.2"
                                 << "6.0.0.1" << 0 << "";
  // The server's version text keeps a line break in this row, which must be trimmed before it is
  // compared with the file's stamp.
  QTest::newRow("10 after 9") << "6.0.0.10"
                              << "6.0.0.10\n"
                              << "6.0.0.9" << 0 << "";
  QTest::newRow("tampered") << "6.0.0.2"
                            << "6.0.0.2"
                            << "6.0.0.1" << 1 << "数字签名验证失败";
  QTest::newRow("other key") << "6.0.0.2"
                             << "6.0.0.2"
                             << "6.0.0.1" << 2 << "数字签名验证失败";
  QTest::newRow("stamp differs from the server's")
      << "6.0.0.3"
      << "6.0.0.2"
      << "6.0.0.1" << 0 << "与服务器的版本信息(6.0.0.2)不符";
  QTest::newRow("no stamp") << ""
                            << "6.0.0.2"
                            << "6.0.0.1" << 0 << "不符";
  QTest::newRow("downgrade, validly signed") << "6.0.0.0"
                                             << "6.0.0.0"
                                             << "6.0.0.1" << 0 << "不比已安装的版本(6.0.0.1)新";
  QTest::newRow("same version") << "6.0.0.1"
                                << "6.0.0.1"
                                << "6.0.0.1" << 0 << "不比已安装的版本";
}

void TestUpdateCore::install() {
  QFETCH(QString, fileVersion);
  QFETCH(QString, serverVersion);
  QFETCH(QString, installed);
  QFETCH(int, signature);
  QFETCH(QString, reason);
  QTemporaryDir dir;
  const QString main = dir.filePath("Sonavel"), temp = dir.filePath("Sonavel.tmp~");
  const QByteArray old = ProgramFile(installed, "old");
  QVERIFY(WriteAll(main, old));
  // The old program gets owner read, write and execute; after a successful install the new file
  // must still be executable.
  QFile::setPermissions(main, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // An empty file version writes bytes without any version marker, for the "no stamp" row.
  const QByteArray fresh =
      fileVersion.isEmpty() ? QByteArray("no stamp here") : ProgramFile(fileVersion, "new");
  QVERIFY(WriteAll(temp, fresh));
  // These are two independent libsodium key pairs. Only keys.Public is passed as trusted, so a
  // signature made with other fails.
  const TKeyPair keys, other;
  const QByteArray sig = signature == 0   ? keys.Sign(fresh)
                         : signature == 1 ? keys.Sign(fresh + "x")
                                          : other.Sign(fresh);
  const Update::TInstallResult r =
      Update::InstallProgram(temp, main, sig, keys.Public, serverVersion, installed);
  // The temporary download is removed whether the install succeeded or was refused.
  QVERIFY(!QFile::exists(temp));
  if (reason.isEmpty()) {
    // On success the main program holds exactly the new bytes, its stamp reads as the file
    // version, and it is executable.
    QVERIFY2(r.Ok, qPrintable(r.Reason));
    QVERIFY(r.Replaced);
    QCOMPARE(ReadAll(main), fresh);
    QCOMPARE(GetVersionText(main), fileVersion);
    QVERIFY(QFileInfo(main).isExecutable());
  } else {
    QVERIFY(!r.Ok);
    QVERIFY(!r.Replaced);
    QVERIFY2(r.Reason.contains(reason), qPrintable(r.Reason));
    // Every refusal also carries the common refusal phrase, whatever its specific reason.
    QVERIFY(r.Reason.contains(QStringLiteral("拒绝安装")));
    QCOMPARE(ReadAll(main), old); // byte for byte as it was
  }
}

// The rename is the last step: when it cannot happen, the old program stays and the reason
// names the step.
void TestUpdateCore::installBlockedRename() {
  // Everything before the rename passes here (a valid signature and a matching, newer stamp). The
  // non-empty folder at the target path therefore makes the rename the only step that fails.
  QTemporaryDir dir;
  const QString main = dir.filePath("Sonavel"), temp = dir.filePath("Sonavel.tmp~");
  QVERIFY(QDir(dir.path()).mkpath("Sonavel/keep")); // a folder with content cannot be replaced
  const QByteArray fresh = ProgramFile("6.0.0.2");
  QVERIFY(WriteAll(temp, fresh));
  const TKeyPair keys;
  const Update::TInstallResult r =
      Update::InstallProgram(temp, main, keys.Sign(fresh), keys.Public, "6.0.0.2", "6.0.0.1");
  QVERIFY(!r.Ok);
  QVERIFY(!r.Replaced);
  QVERIFY2(r.Reason.startsWith(QStringLiteral("替换主程序失败")), qPrintable(r.Reason));
  QVERIFY(QFileInfo(main).isDir());
  QVERIFY(!QFile::exists(temp));
}

// A program under /usr (here reached through a link) is the package manager's: even a valid,
// newer release is not put in its place.
void TestUpdateCore::installRefusesSystemFile() {
  QTemporaryDir dir;
  const QString main = dir.filePath("Sonavel"), temp = dir.filePath("Sonavel.tmp~");
  // The link lies in the test's folder but resolves under /usr, so the check has to follow the
  // link to its target.
  QVERIFY(QFile::link(QStringLiteral("/usr/bin/env"), main));
  const QByteArray fresh = ProgramFile("6.0.0.2");
  QVERIFY(WriteAll(temp, fresh));
  const TKeyPair keys;
  const Update::TInstallResult r =
      Update::InstallProgram(temp, main, keys.Sign(fresh), keys.Public, "6.0.0.2", "6.0.0.1");
  QVERIFY(!r.Ok);
  QVERIFY(!r.Replaced);
  QCOMPARE(r.Reason, kSystemUpgradeText);
  // The link still points at the same target, so it was neither replaced by the new file nor
  // removed.
  QCOMPARE(QFileInfo(main).symLinkTarget(), QStringLiteral("/usr/bin/env"));
  QVERIFY(!QFile::exists(temp));
}

// The tests run with a QCoreApplication, since none of them needs widgets. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestUpdateCore)
#include "tst_updatecore.moc"
