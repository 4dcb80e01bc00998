// The Update window against a loopback HTTP server, on copies of the program folder: a signed
// newer program replaces the copy's and is offered to start; every refusal and failure says
// why and leaves the copy's program byte for byte as it was.
#include "common/pAppFolders.h"
#include "updatefixture.h"
#include "updater/pUpdate.h"
#include "updater/pUpdateCore.h"
#include "version.h"

#include <QAbstractButton>
#include <QLabel>
#include <QNetworkProxy>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <unistd.h>

using namespace UpdateTest;

namespace {
struct TShown {
  QString Text, Title;
  QMessageBox::Icon Icon;
};
} // namespace

class TestUpdate : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void init();
  void cleanup();

  void replacesTheRealProgramAndOffersToStartIt();
  void comparesNumberByNumber();
  void upToDate_data();
  void upToDate();
  void checkFailures_data();
  void checkFailures();
  void refusals_data();
  void refusals();
  void readOnlyFolder();
  void noServerSet();
  void mainProgramMissing();
  void installedBySystem();
  void cancelDuringDownload();
  void restartsTheMainProgram_data();
  void restartsTheMainProgram();
  void messageBoxes_data();
  void messageBoxes();

private:
  // Starts the window on the copy and waits until its work has ended.
  // Runs the update to its end. The short time limits keep the cases of a silent server quick;
  // a case that moves the real program (tens of megabytes) uses the program's own.
  std::unique_ptr<TfrmUpdate> Run(const QString &server = {}, bool shortLimits = true);
  QString Label(TfrmUpdate *w, const char *name) const;
  QString GridStatus(TfrmUpdate *w) const;
  void Publish(const QByteArray &program, const QString &version);
  bool Downloaded() const;

  std::unique_ptr<QTemporaryDir> FDir;
  std::unique_ptr<TTestHttpServer> FServer;
  TKeyPair FKeys;
  QString FMain;
  QByteArray FInstalled;
  QList<TShown> FShown;
  QMessageBox::StandardButton FAnswer = QMessageBox::No;
  QStringList FStarted;
};

void TestUpdate::initTestCase() {
  QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
  Update::MessageHook() = [this](const QString &text, const QString &title, QMessageBox::Icon icon,
                                 QMessageBox::StandardButtons buttons) {
    FShown.append({text, title, icon});
    return buttons.testFlag(QMessageBox::Yes) ? FAnswer : QMessageBox::Ok;
  };
  Update::StartHook() = [this](const QString &program) {
    FStarted << program;
    return true;
  };
}

// A copy of the program folder: the main program (a small stamped file for most cases), the
// updater and the test's own public key.
void TestUpdate::init() {
  FDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FDir->isValid());
  FMain = FDir->filePath("Sonavel");
  FInstalled = ProgramFile("6.0.0.1", "installed");
  QVERIFY(WriteAll(FMain, FInstalled));
  QVERIFY(QFile::copy(SONAVEL_APP_DIR "/Update", FDir->filePath("Update")));
  QVERIFY(WriteAll(FDir->filePath("update.pub"), FKeys.Public.toBase64() + "\n"));
  FServer = std::make_unique<TTestHttpServer>();
  QVERIFY(FServer->Listen());
  FShown.clear();
  FStarted.clear();
  FAnswer = QMessageBox::No;
}

void TestUpdate::cleanup() {
  FServer.reset();
  FDir.reset();
}

std::unique_ptr<TfrmUpdate> TestUpdate::Run(const QString &server, bool shortLimits) {
  auto w = std::make_unique<TfrmUpdate>(FDir->path(), server.isNull() ? FServer->Base() : server);
  if (shortLimits) w->SetTimeouts(1000, 3000);
  QSignalSpy ended(w.get(), &TfrmUpdate::WorkEnded);
  w->show();
  if (!ended.wait(60000)) qWarning("the update did not end");
  return w;
}

QString TestUpdate::Label(TfrmUpdate *w, const char *name) const {
  return w->findChild<QLabel *>(QString::fromLatin1(name))->text();
}

QString TestUpdate::GridStatus(TfrmUpdate *w) const {
  auto *grid = w->findChild<QTableWidget *>("_StringGrid");
  return grid->item(0, 1) ? grid->item(0, 1)->text() : QString();
}

void TestUpdate::Publish(const QByteArray &program, const QString &version) {
  FServer->Set(Update::kVersionPath, version.toLatin1());
  FServer->Set(Update::kProgramPath, program);
  FServer->Set(Update::kSignaturePath, FKeys.SignatureText(program));
}

bool TestUpdate::Downloaded() const {
  return FServer->Requests.contains("GET " + Update::kProgramPath);
}

// The real main program, its stamp raised by one: it replaces the copy's program, which then
// reads the new version, and closing offers to start it.
void TestUpdate::replacesTheRealProgramAndOffersToStartIt() {
  QByteArray real = ReadAll(SONAVEL_APP_DIR "/Sonavel");
  QVERIFY(!real.isEmpty());
  const QByteArray stamp = QByteArray(kVersionMarker) + SONAVEL_VERSION + '\0';
  const qsizetype at = real.indexOf(stamp);
  QVERIFY(at >= 0);
  QList<quint32> n;
  QVERIFY(Update::ParseVersion(SONAVEL_VERSION, &n));
  const QString newer = QStringLiteral("%1.%2.%3.%4").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3] + 1);
  QCOMPARE(newer.size(), QString(SONAVEL_VERSION).size()); // the test patches in place
  real.replace(at + qsizetype(strlen(kVersionMarker)), newer.size(), newer.toLatin1());
  QFile::remove(FMain);
  QVERIFY(QFile::copy(SONAVEL_APP_DIR "/Sonavel", FMain));
  Publish(real, newer + "\r\n");

  auto w = Run({}, false);
  QVERIFY(w->Finished());
  QCOMPARE(GetVersionText(FMain), newer);
  QCOMPARE(ReadAll(FMain), real);
  QVERIFY(QFileInfo(FMain).isExecutable());
  QVERIFY(!QFile::exists(w->TempFile()));
  QCOMPARE(Label(w.get(), "_Title"), QStringLiteral("执行在线升级完毕."));
  QCOMPARE(GridStatus(w.get()), QStringLiteral("完成"));
  QCOMPARE(w->findChild<QPushButton *>("_Cancel")->text(), QStringLiteral("完成"));
  const QString row = w->findChild<QTableWidget *>("_StringGrid")->item(0, 0)->text();
  QVERIFY2(row.startsWith("Marlune定时播音软件 " + newer + " 文件大小:("), qPrintable(row));
  QVERIFY2(row.endsWith("MB)"), qPrintable(row));
  QVERIFY(FShown.isEmpty());
  QCOMPARE(FServer->Requests,
           QStringList({"GET " + Update::kVersionPath, "HEAD " + Update::kProgramPath,
                        "GET " + Update::kSignaturePath, "GET " + Update::kProgramPath}));

  FAnswer = QMessageBox::Yes;
  w->findChild<QPushButton *>("_Cancel")->click();
  QVERIFY(!w->isVisible());
  QCOMPARE(FShown.size(), 1);
  QCOMPARE(FShown[0].Text, QStringLiteral("在线升级完成，是否现在运行\"Marlune定时播音软件\"?"));
  QCOMPARE(FShown[0].Title, QStringLiteral("在线升级"));
  QCOMPARE(FStarted, QStringList{FMain});
}

// 6.0.0.10 is newer than 6.0.0.9.
void TestUpdate::comparesNumberByNumber() {
  QVERIFY(WriteAll(FMain, ProgramFile("6.0.0.9")));
  const QByteArray fresh = ProgramFile("6.0.0.10");
  Publish(fresh, "6.0.0.10");
  auto w = Run();
  QCOMPARE(GridStatus(w.get()), QStringLiteral("完成"));
  QCOMPARE(GetVersionText(FMain), QStringLiteral("6.0.0.10"));
  FAnswer = QMessageBox::No;
  w->close();
  QVERIFY(FStarted.isEmpty());
}

void TestUpdate::upToDate_data() {
  QTest::addColumn<QByteArray>("remote");
  QTest::newRow("same") << QByteArray("6.0.0.1");
  QTest::newRow("same with a line break") << QByteArray("6.0.0.1\r\n");
  QTest::newRow("same with blanks") << QByteArray("  6.0.0.1  ");
  QTest::newRow("older (a downgrade is never offered)") << QByteArray("6.0.0.0");
}

void TestUpdate::upToDate() {
  QFETCH(QByteArray, remote);
  Publish(ProgramFile(QString::fromLatin1(remote).trimmed()), QString::fromLatin1(remote));
  auto w = Run();
  QTRY_VERIFY(!w->isVisible());
  QVERIFY(!Downloaded());
  QCOMPARE(ReadAll(FMain), FInstalled);
  QCOMPARE(FShown[0].Text, QStringLiteral("您的计算机的Marlune定时播音软件及组件都是最新的，"
                                          "没有可升级文件．"));
  QCOMPARE(FShown[0].Title, QStringLiteral("在线升级"));
  QCOMPARE(FShown[0].Icon, QMessageBox::Information);
  QCOMPARE(Label(w.get(), "_Title"), QStringLiteral("感谢使用Marlune定时播音软件-在线升级．"));
  // Nothing was installed: nothing is called done, and no question follows.
  QCOMPARE(FShown.size(), 1);
  QCOMPARE(w->findChild<QPushButton *>("_Cancel")->text(), QStringLiteral("关闭"));
}

// A failed check is a failure, never "up to date"; nothing is downloaded.
void TestUpdate::checkFailures_data() {
  // 0 body, 1 version missing, 2 unreachable, 3 no stamp, 4 program missing on the server
  QTest::addColumn<int>("kind");
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("reason");
  QTest::newRow("letters") << 0 << QByteArray("6.0.0.2a") << "版本信息\"6.0.0.2a\"无效";
  QTest::newRow("five parts") << 0 << QByteArray("6.0.0.2.1") << "无效";
  QTest::newRow("empty body") << 0 << QByteArray() << "版本信息为空";
  QTest::newRow("html page") << 0 << QByteArray("<html><body>404</body></html>") << "无效";
  QTest::newRow("markup shown as it is") << 0 << QByteArray("<b>6</b>") << "\"<b>6</b>\"无效";
  QTest::newRow("very long body") << 0 << QByteArray(100000, '6') << "过长";
  QTest::newRow("version resource missing") << 1 << QByteArray() << "HTTP 404";
  QTest::newRow("server unreachable") << 2 << QByteArray() << "无法获取服务器的版本信息";
  QTest::newRow("program missing on the server")
      << 4 << QByteArray("6.0.0.2") << "无法获取更新文件的信息,服务器返回错误 HTTP 404";
  QTest::newRow("installed program without stamp")
      << 3 << QByteArray("6.0.0.2") << "无法读取主程序的版本信息";
}

void TestUpdate::checkFailures() {
  QFETCH(int, kind);
  QFETCH(QByteArray, body);
  QFETCH(QString, reason);
  if (kind != 1) FServer->Set(Update::kVersionPath, body);
  if (kind == 3) {
    FInstalled = "a program without a version stamp";
    QVERIFY(WriteAll(FMain, FInstalled));
  }
  QString server;
  if (kind == 2) {
    QTcpServer closed; // a port that nobody listens on any more
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    server = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
  }
  auto w = Run(server);
  QTRY_VERIFY(!w->isVisible());
  QVERIFY(!Downloaded());
  QCOMPARE(ReadAll(FMain), FInstalled);
  QVERIFY(FShown.size() >= 1);
  QVERIFY2(FShown[0].Text.contains(reason), qPrintable(FShown[0].Text));
  QVERIFY(!FShown[0].Text.contains(QStringLiteral("最新")));
  QCOMPARE(FShown[0].Title, QStringLiteral("在线升级"));
  QCOMPARE(Label(w.get(), "_Title"), QStringLiteral("在线升级检查失败．"));
  // The server's words are shown as they are, never as markup.
  QVERIFY(Label(w.get(), "_MsgCaption").contains(reason));
  for (const char *name : {"_Title", "_MsgCaption"})
    QCOMPARE(w->findChild<QLabel *>(name)->textFormat(), Qt::PlainText);
  QVERIFY(!FShown.last().Text.contains(QStringLiteral("完成")));
}

// Every refusal says why and leaves the copy's program byte for byte.
void TestUpdate::refusals_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("reason");
  QTest::newRow("tampered") << "tampered"
                            << "数字签名验证失败";
  QTest::newRow("unsigned") << "unsigned"
                            << "无法下载更新文件的数字签名";
  QTest::newRow("signature of the wrong length") << "short signature"
                                                 << "数字签名格式无效";
  QTest::newRow("signature not base64") << "garbage signature"
                                        << "数字签名格式无效";
  QTest::newRow("signed by another key") << "other key"
                                         << "数字签名验证失败";
  QTest::newRow("stamp differs from the server's") << "mismatch"
                                                   << "不符";
  QTest::newRow("no public key in the folder") << "no key"
                                               << "update.pub";
  QTest::newRow("connection dropped half way") << "truncated"
                                               << "";
  QTest::newRow("stalls") << "stall"
                          << "下载超时";
  QTest::newRow("oversized") << "oversized"
                             << "超过200MB";
  QTest::newRow("temporary file cannot be made") << "blocked"
                                                 << "无法创建临时文件Sonavel.tmp~";
}

void TestUpdate::refusals() {
  QFETCH(QString, kind);
  QFETCH(QString, reason);
  const QByteArray fresh = ProgramFile("6.0.0.2", "fresh");
  Publish(fresh, "6.0.0.2");
  using R = TResource;
  if (kind == "tampered") FServer->Set(Update::kProgramPath, ProgramFile("6.0.0.2", "evil!"));
  if (kind == "unsigned") FServer->Set(Update::kSignaturePath, R{R::Reply, "404 Not Found", {}});
  if (kind == "short signature")
    FServer->Set(Update::kSignaturePath, FKeys.Sign(fresh).left(63).toBase64());
  if (kind == "garbage signature") FServer->Set(Update::kSignaturePath, "not a signature!");
  if (kind == "other key") FServer->Set(Update::kSignaturePath, TKeyPair().SignatureText(fresh));
  if (kind == "mismatch") {
    const QByteArray other = ProgramFile("6.0.0.3");
    FServer->Set(Update::kProgramPath, other);
    FServer->Set(Update::kSignaturePath, FKeys.SignatureText(other));
  }
  if (kind == "no key") QFile::remove(FDir->filePath("update.pub"));
  if (kind == "truncated") FServer->Set(Update::kProgramPath, R{R::Truncate, "200 OK", fresh});
  if (kind == "stall") FServer->Set(Update::kProgramPath, R{R::Stall, "200 OK", fresh});
  if (kind == "oversized") FServer->Set(Update::kProgramPath, R{R::Oversized, "200 OK", {}});
  if (kind == "blocked") QVERIFY(QDir(FDir->path()).mkpath("Sonavel.tmp~/in-use"));

  auto w = Run();
  QVERIFY(w->Finished());
  QCOMPARE(ReadAll(FMain), FInstalled);
  QCOMPARE(GetVersionText(FMain), QStringLiteral("6.0.0.1"));
  if (kind != "blocked") QVERIFY(!QFile::exists(w->TempFile()));
  const QString status = GridStatus(w.get());
  QVERIFY2(status.startsWith(QStringLiteral("失败-")), qPrintable(status));
  QVERIFY2(status.contains(reason), qPrintable(status));
  QCOMPARE(Label(w.get(), "_Title"), QStringLiteral("在线升级失败,原程序保持不变."));
  QCOMPARE(w->findChild<QPushButton *>("_Cancel")->text(), QStringLiteral("关闭"));
  QCOMPARE(FShown.size(), 1);
  QVERIFY(FShown[0].Text.contains(status.mid(3)));
  QCOMPARE(FShown[0].Icon, QMessageBox::Warning);
}

void TestUpdate::readOnlyFolder() {
  if (::geteuid() == 0) QSKIP("a read-only folder does not stop the superuser");
  Publish(ProgramFile("6.0.0.2"), "6.0.0.2");
  QFile::setPermissions(FDir->path(), QFile::ReadOwner | QFile::ExeOwner);
  auto w = Run();
  QFile::setPermissions(FDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QVERIFY(GridStatus(w.get()).contains(QStringLiteral("无法创建临时文件")));
  QCOMPARE(ReadAll(FMain), FInstalled);
}

void TestUpdate::noServerSet() {
  TfrmUpdate w(FDir->path(), QString());
  w.show();
  QTRY_VERIFY(!w.isVisible());
  QCOMPARE(FShown.size(), 1);
  QCOMPARE(FShown[0].Text, QStringLiteral("没有设置升级服务器地址,无法执行在线升级."));
  QCOMPARE(FShown[0].Title, QStringLiteral("错误"));
  QVERIFY(FServer->Requests.isEmpty());
}

void TestUpdate::mainProgramMissing() {
  QFile::remove(FMain);
  Publish(ProgramFile("6.0.0.2"), "6.0.0.2");
  TfrmUpdate w(FDir->path(), FServer->Base());
  w.show();
  QTRY_VERIFY(!w.isVisible());
  QCOMPARE(FShown.size(), 1); // no question to start a program that is not there
  QCOMPARE(FShown[0].Text, QStringLiteral("未找到主程序,无法运行升级程序"));
  QCOMPARE(FShown[0].Title, QStringLiteral("错误"));
  QCOMPARE(FShown[0].Icon, QMessageBox::Warning);
  QVERIFY(FServer->Requests.isEmpty());
  QVERIFY(!QFile::exists(FMain));
}

// The package manager's program (under /usr, here through a link): nothing is asked of the
// server, nothing is replaced, and the updater says who upgrades it.
void TestUpdate::installedBySystem() {
  QFile::remove(FMain);
  QVERIFY(QFile::link(QStringLiteral("/usr/bin/env"), FMain));
  Publish(ProgramFile("6.0.0.2"), "6.0.0.2");
  TfrmUpdate w(FDir->path(), FServer->Base());
  w.show();
  QTRY_VERIFY(!w.isVisible());
  QCOMPARE(FShown.size(), 1);
  QCOMPARE(FShown[0].Text, kSystemUpgradeText);
  QVERIFY(FServer->Requests.isEmpty());
  QCOMPARE(QFileInfo(FMain).symLinkTarget(), QStringLiteral("/usr/bin/env"));
}

// Closing during the download gives it up: no temporary file stays, the program is untouched.
void TestUpdate::cancelDuringDownload() {
  const QByteArray fresh = ProgramFile("6.0.0.2");
  Publish(fresh, "6.0.0.2");
  FServer->Set(Update::kProgramPath, TResource{TResource::Stall, "200 OK", fresh});
  auto w = std::make_unique<TfrmUpdate>(FDir->path(), FServer->Base());
  w->show();
  QTRY_VERIFY(QFile::exists(w->TempFile()));
  w->findChild<QPushButton *>("_Cancel")->click();
  QVERIFY(!w->isVisible());
  QVERIFY(!QFile::exists(w->TempFile()));
  QCOMPARE(ReadAll(FMain), FInstalled);
  QVERIFY(FShown.isEmpty()); // not finished: no question
}

// Started by the main program (which ended for it), the updater starts it again whenever it
// closes without having installed a new one, and the newly installed one when the operator
// says yes; the start waits until the process that ended is gone, so the new one is not
// refused as a second copy. The main program is a stand-in script in the test's folder that
// notes its start; the one that ended is a process of the test's.
void TestUpdate::restartsTheMainProgram_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QByteArray>("startedCopy");
  QTest::newRow("up to date") << "up to date" << QByteArray("old\n");
  QTest::newRow("check failed") << "check failed" << QByteArray("old\n");
  QTest::newRow("address refused") << "address refused" << QByteArray("old\n");
  QTest::newRow("download refused") << "download refused" << QByteArray("old\n");
  QTest::newRow("cancelled during the download") << "cancelled" << QByteArray("old\n");
  QTest::newRow("installed, started on yes") << "installed" << QByteArray("new\n");
}

void TestUpdate::restartsTheMainProgram() {
  QFETCH(QString, kind);
  QFETCH(QByteArray, startedCopy);
  const auto standIn = [](const char *version, const QByteArray &name) {
    return "#!/bin/sh\necho " + name + " >> \"$0.started\"\nexit 0\n" + QByteArray(kVersionMarker) +
           version + '\0';
  };
  QVERIFY(WriteAll(FMain, standIn("6.0.0.1", "old")));
  QVERIFY(QFile::setPermissions(FMain, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString started = FMain + QStringLiteral(".started");
  const QByteArray fresh = standIn("6.0.0.2", "new");
  Publish(fresh, "6.0.0.2");
  QString server = FServer->Base();
  using R = TResource;
  if (kind == "up to date") FServer->Set(Update::kVersionPath, "6.0.0.1");
  if (kind == "check failed") FServer->Set(Update::kVersionPath, R{R::Reply, "404 Not Found", {}});
  if (kind == "address refused") server = QStringLiteral("ftp://127.0.0.1/");
  if (kind == "download refused") FServer->Set(Update::kProgramPath, standIn("6.0.0.2", "evil"));
  if (kind == "cancelled") FServer->Set(Update::kProgramPath, R{R::Stall, "200 OK", fresh});
  FAnswer = QMessageBox::Yes;
  // The real start, of the stand-in.
  const Update::TStartHook hook = Update::StartHook();
  Update::StartHook() = nullptr;
  const auto restore = qScopeGuard([&hook] { Update::StartHook() = hook; });

  QProcess ended; // the main program that ended for the update, still on its way out
  ended.start(QStringLiteral("cat"), QStringList());
  QVERIFY(ended.waitForStarted());
  auto w = std::make_unique<TfrmUpdate>(FDir->path(), server);
  w->SetMainProcess(ended.processId());
  w->show();
  if (kind == "cancelled") {
    QTRY_VERIFY(QFile::exists(w->TempFile()));
    w->findChild<QPushButton *>("_Cancel")->click();
  } else if (kind == "download refused" || kind == "installed") {
    QTRY_VERIFY_WITH_TIMEOUT(w->Finished(), 30000);
    w->findChild<QPushButton *>("_Cancel")->click();
  }
  QTRY_VERIFY(!w->isVisible());
  QCOMPARE(ReadAll(FMain), kind == "installed" ? fresh : standIn("6.0.0.1", "old"));
  // Not while the old one is still there...
  QVERIFY(!QFile::exists(started));
  ended.closeWriteChannel();
  QVERIFY(ended.waitForFinished(10000));
  // ... but as soon as it is gone, once.
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);
  QCOMPARE(ReadAll(started), startedCopy);
}

// The updater's boxes: Chinese buttons, and the text (which may carry the server's words) as
// plain text.
void TestUpdate::messageBoxes_data() {
  QTest::addColumn<int>("buttons");
  QTest::addColumn<QStringList>("texts");
  QTest::newRow("ok") << int(QMessageBox::Ok) << QStringList{QStringLiteral("确定")};
  QTest::newRow("yes and no") << int(QMessageBox::Yes | QMessageBox::No)
                              << QStringList{QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")};
}

void TestUpdate::messageBoxes() {
  QFETCH(int, buttons);
  QFETCH(QStringList, texts);
  const std::unique_ptr<QMessageBox> box =
      Update::MakeMessageBox(nullptr, QStringLiteral("<b>6.0.0.2</b>"), QStringLiteral("在线升级"),
                             QMessageBox::Question, QMessageBox::StandardButtons(buttons));
  QCOMPARE(box->textFormat(), Qt::PlainText);
  QCOMPARE(box->text(), QStringLiteral("<b>6.0.0.2</b>"));
  QStringList shown;
  for (QAbstractButton *b : box->buttons())
    shown << b->text();
  shown.sort();
  texts.sort();
  QCOMPARE(shown, texts);
}

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
