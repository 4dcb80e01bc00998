// The main window's small commands: the maker's web pages and feedback, the calculator, the
// about box, the colour scheme and "在线升级". The shell is faked: nothing opens or starts.
#include "app/pAbout.h"
#include "app/pMain.h"
#include "app/pScrollText.h"
#include "common/pAppFolders.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "platform/pDialogs.h"
#include "platform/pShell.h"
#include "station/pStation.h"
#include "testsupport/testsupport.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

class TestCommands : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  // The button every scripted message box returns; init sets it back to No, so a test that wants a
  // question accepted must set Yes itself.
  QMessageBox::StandardButton FAnswer = QMessageBox::No;
  QList<QUrl> FOpened;
  QList<QStringList> FStarted; // program followed by its arguments
  TfrmMain *FMain = nullptr;

  // findChild by object name gives null when no action has that name, and the callers trigger the
  // result unchecked.
  QAction *Action(const char *name) {
    return FMain->findChild<QAction *>(QString::fromLatin1(name));
  }

private slots:
  void initTestCase() {
    qputenv("SONAVEL_AUDIOSINK", "fakesink");
    TestSupport::MakeDatabase(FDir.path());
    // The script reads FAnswer when each box is asked, not when it is installed, so a test changes
    // the answer just by assigning FAnswer.
    Dialogs::SetMessageScript([this](const Dialogs::TMessage &) { return FAnswer; });
    ShellOpenHook() = [this](const QUrl &url) { FOpened << url; };
    // Nothing is started: the program and its arguments are stored as one list and success is
    // reported, so a test compares FStarted[0] with the expected command line.
    ShellStartHook() = [this](const QString &program, const QStringList &args) {
      FStarted << (QStringList{program} + args);
      return true;
    };
    // A failed QVERIFY in initTestCase skips every later test function, so none of them runs
    // without a database.
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
    FMain = new TfrmMain();
    // frmMain is set as well, because cleanupTestCase deletes the window through it.
    frmMain = FMain;
    FMain->SetCloseConfirmed(false);
  }
  void init() {
    FOpened.clear();
    FStarted.clear();
    Dialogs::ClearLog();
    FAnswer = QMessageBox::No;
    ServerBase = QStringLiteral("http://www.example.com:8080/tips/");
  }
  void cleanupTestCase() { delete frmMain.data(); }

  void everyCommandIsEnabled_data() {
    QTest::addColumn<QString>("name");
    for (const char *n : {"N4", "K1", "N5", "U1", "A1", "C1", "N32", "N36"})
      QTest::newRow(n) << QString::fromLatin1(n);
  }
  // A missing name fails at QVERIFY(a) instead of crashing on a null pointer.
  void everyCommandIsEnabled() {
    QFETCH(QString, name);
    QAction *a = FMain->findChild<QAction *>(name);
    QVERIFY(a);
    QVERIFY(a->isEnabled());
  }
  void upgradeButtonEnabled() {
    auto *b = FMain->findChild<QToolButton *>(QStringLiteral("RzToolButton3"));
    QVERIFY(b && b->isEnabled());
    QCOMPARE(b->text(), QStringLiteral("在线升级"));
  }

  void webPages_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("url");
    QTest::newRow("online help") << "N4"
                                 << "http://www.example.com:8080/HelpQZ";
    QTest::newRow("home page") << "K1"
                               << "http://www.example.com:8080/";
    QTest::newRow("more voices") << "N32"
                                 << "http://www.example.com:8080/IndexQZ.htm";
    QTest::newRow("more music") << "N36"
                                << "http://www.example.com:8080/IndexQZ.htm";
  }
  // Each action must open exactly its one URL and show no message box.
  void webPages() {
    QFETCH(QString, action);
    QFETCH(QString, url);
    Action(action.toLatin1().constData())->trigger();
    QCOMPARE(FOpened, QList<QUrl>{QUrl(url)});
    QVERIFY(Dialogs::Log().isEmpty());
  }
  // With no address there is one message and nothing opens.
  void webPagesWithoutServer() {
    ServerBase.clear();
    Action("N4")->trigger();
    QVERIFY(FOpened.isEmpty());
    QCOMPARE(Dialogs::Log().size(), 1);
    QCOMPARE(Dialogs::Log()[0].Text, QStringLiteral("没有设置Marlune官网地址,无法打开网页."));
  }
  void feedbackMail() {
    Action("N5")->trigger();
    QCOMPARE(FOpened.size(), 1);
    QCOMPARE(FOpened[0].scheme(), QStringLiteral("mailto"));
    // The recipient is the URL's path; the subject is fully decoded before its ending is compared.
    QCOMPARE(FOpened[0].path(), kMakerMail);
    QVERIFY(QUrlQuery(FOpened[0])
                .queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded)
                .endsWith(QStringLiteral("意见反馈")));
  }

  // PATH is narrowed to an empty temporary folder, so the first trigger finds no calculator and
  // only says so; then an executable script named galculator is put there, and the second trigger
  // must start it by its full path with no arguments.
  void calculator() {
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir bin;
    qputenv("PATH", bin.path().toLocal8Bit());
    Action("C1")->trigger();
    QVERIFY(FStarted.isEmpty());
    QCOMPARE(Dialogs::Log().size(), 1);
    QVERIFY(Dialogs::Log()[0].Text.startsWith(QStringLiteral("本机没有安装计算器程序")));
    QFile calc(bin.filePath(QStringLiteral("galculator")));
    QVERIFY(calc.open(QIODevice::WriteOnly));
    calc.write("#!/bin/sh\n");
    calc.close();
    // Owner execute permission is set because the second trigger is expected to find and start
    // this file.
    calc.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Action("C1")->trigger();
    // PATH is restored before the checks that follow, so a failing comparison there leaves it as
    // it was.
    qputenv("PATH", path);
    QCOMPARE(FStarted.size(), 1);
    QCOMPARE(FStarted[0], QStringList{bin.filePath(QStringLiteral("galculator"))});
  }

  // The about box is modal, so trigger() returns only once it closes; the zero timer runs inside
  // the box's own event loop, reads it and closes it.
  void aboutBox() {
    QString version;
    bool frameless = false, owned = false;
    QTimer::singleShot(0, this, [&] {
      auto *about = qobject_cast<TfrmAbout *>(QApplication::activeModalWidget());
      QVERIFY(about);
      version = about->findChild<QLabel *>(QStringLiteral("_Version"))->text();
      frameless = about->windowFlags().testFlag(Qt::FramelessWindowHint);
      owned = about->parent() == FMain;
      // A click on any label closes it.
      QTest::mouseClick(about->findChild<QLabel *>(QStringLiteral("lblMail")), Qt::LeftButton);
    });
    Action("A1")->trigger();
    QCOMPARE(version, QStringLiteral("版本：") + AppVersion);
    QVERIFY(frameless);
    QVERIFY(owned);
    // Ctrl+W closes it too; the same box is shown again.
    TfrmAbout *first = FMain->findChild<TfrmAbout *>();
    QTimer::singleShot(0, this, [&] {
      QWidget *about = QApplication::activeModalWidget();
      QCOMPARE(about, static_cast<QWidget *>(first));
      QTest::keyClick(about, Qt::Key_W, Qt::ControlModifier);
    });
    Action("A1")->trigger();
    // Ctrl+W only hides the box: first is still a live object here.
    QVERIFY(!first->isVisible());
  }

  // The menu is grabbed offscreen and sampled a quarter of the way down: 6 px from the left lies
  // in the icon bar, 4 px from the right in the item area.
  void colourScheme() {
    auto *menu = FMain->findChild<QMenu *>(QStringLiteral("N3"));
    QVERIFY(menu);
    menu->ensurePolished();
    menu->adjustSize();
    const QImage image = menu->grab().toImage();
    const int y = image.height() / 4;
    QCOMPARE(QColor(image.pixel(6, y)), QColor(233, 238, 238));                 // icon bar
    QCOMPARE(QColor(image.pixel(image.width() - 4, y)), QColor(246, 246, 246)); // menu
  }

  // The tips line shows line 1 of the tips file as plain text, cut to a length the status bar
  // can scroll; the detail is kept as the line's hint and not shown.
  void tipsLine() {
    QFile file(TipsFileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<b>" + QByteArray(1024 * 1024, 'x') + "</b>\r\nA<BR>B\r\n");
    file.close();
    ServerBase.clear(); // nothing is fetched: the file of the last download shows
    // Starting the station's encoder timer at interval 0 makes it fire on the next event loop
    // pass; the check that it is no longer active shows it stops itself after one run.
    QTimer *encoder = FMain->Station().findChild<QTimer *>(QStringLiteral("_TimerEncoder"));
    encoder->start(0);
    auto *tips = FMain->findChild<TScrollText *>(QStringLiteral("_Status_TBATips"));
    QTRY_VERIFY(tips->text().startsWith(QStringLiteral("<b>xxx")));
    QVERIFY(!encoder->isActive());
    QCOMPARE(tips->text().size(), 500);
    QCOMPARE(tips->property("hint").toString(), QStringLiteral("A\r\nB"));
    QVERIFY(tips->toolTip().isEmpty());
    QFile::remove(TipsFileName);
  }

  // An address Update would refuse is refused here, before the program ends for it.
  void upgradeRefusedServer_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("said");
    QTest::newRow("none") << QString()
                          << QStringLiteral("没有设置升级服务器地址,无法执行在线升级.");
    QTest::newRow("not http") << QStringLiteral("ftp://www.example.com/")
                              << QStringLiteral("升级服务器地址\"ftp://www.example.com/\"无效,"
                                                "无法执行在线升级.");
    QTest::newRow("no scheme") << QStringLiteral("www.example.com")
                               << QStringLiteral("升级服务器地址\"www.example.com\"无效,"
                                                 "无法执行在线升级.");
  }
  void upgradeRefusedServer() {
    QFETCH(QString, server);
    QFETCH(QString, said);
    // Yes is given so that only the address check can stop the upgrade; the single logged message
    // shows the address is refused before the question is asked.
    FAnswer = QMessageBox::Yes;
    ServerBase = server; // init sets it again for the next test
    FMain->findChild<QToolButton *>(QStringLiteral("RzToolButton3"))->click();
    QCOMPARE(Dialogs::Log().size(), 1);
    QCOMPARE(Dialogs::Log()[0].Text, said);
    QVERIFY(FStarted.isEmpty());
  }
  void upgradeDeclined() {
    // FAnswer is No from init: the question is the only message and nothing starts.
    Action("U1")->trigger();
    QCOMPARE(Dialogs::Log().size(), 1);
    QCOMPARE(Dialogs::Log()[0].Text, QStringLiteral("是否要执行在线升级?"));
    QCOMPARE(Dialogs::Log()[0].Title, QStringLiteral("在线升级"));
    QVERIFY(FStarted.isEmpty());
  }
  // An installed copy is the package manager's: no question, no updater started.
  void upgradeOfAnInstalledCopy() {
    FAnswer = QMessageBox::Yes;
    InstalledCopy = true;
    // The guard resets InstalledCopy on every way out of this function, a failed comparison
    // included, so later tests see an ordinary copy.
    const auto restore = qScopeGuard([] { InstalledCopy = false; });
    Action("U1")->trigger();
    QCOMPARE(Dialogs::Log().size(), 1);
    QCOMPARE(Dialogs::Log()[0].Text, kSystemUpgradeText);
    QVERIFY(FStarted.isEmpty());
  }
  void upgradeWithoutUpdater() {
    FAnswer = QMessageBox::Yes;
    // With the updater file gone, the question is answered Yes and a second message follows it.
    QFile::remove(AppPath + QStringLiteral("Update"));
    Action("U1")->trigger();
    QCOMPARE(Dialogs::Log().size(), 2);
    QCOMPARE(Dialogs::Log()[1].Text, QStringLiteral("未找到升级程序Update,无法执行在线升级."));
    QVERIFY(FStarted.isEmpty());
  }
  // Last: the window ends itself, without the exit question.
  void upgradeStartsTheUpdaterAndEnds() {
    FAnswer = QMessageBox::Yes;
    // The window is shown first, so its being hidden at the end shows the upgrade closed it.
    FMain->show();
    QFile updater(AppPath + QStringLiteral("Update"));
    // An empty file is enough: the start hook only records the command and runs nothing.
    QVERIFY(updater.open(QIODevice::WriteOnly));
    updater.close();
    Action("U1")->trigger();
    // The server's address and this process, which the updater starts again when it installs
    // nothing.
    const QStringList expected = {AppPath + QStringLiteral("Update"),
                                  QStringLiteral("http://www.example.com:8080/tips/"),
                                  QString::number(QCoreApplication::applicationPid())};
    QCOMPARE(FStarted.size(), 1);
    QCOMPARE(FStarted[0], expected);
    QCOMPARE(Dialogs::Log().size(), 1); // only the question: no exit question
    QVERIFY(!FMain->isVisible());
  }
};

// QTest runs the private slots in declaration order, which keeps upgradeStartsTheUpdaterAndEnds
// last.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
