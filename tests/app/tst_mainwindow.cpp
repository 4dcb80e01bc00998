// The main window as the operator meets it: caption, menus, tool bars, timers, the date
// line, closing, start minimised, and an error that escapes a handler.
#include "app/pApplication.h"
#include "app/pLoginShow.h"
#include "app/pMain.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "platform/pDialogs.h"
#include "station/pStation.h"
#include "testsupport/testsupport.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {
// The child of w with the given objectName; a missing one ends the test program, since every
// check after it would be about nothing.
template <class T> T *Child(const QObject *w, const char *name) {
  // findChild searches all descendants, not only direct children, so controls nested inside
  // layouts, tool bars or tab pages are found as well.
  T *child = w->findChild<T *>(QString::fromLatin1(name));
  // The message names the class taken from the type's meta-object, so a failure says both what
  // kind of child was wanted and which objectName was looked for.
  if (!child) qFatal("no %s named %s", T::staticMetaObject.className(), name);
  return child;
}

// An object whose handler throws on a user event; escapedErrorShowsBoxAndCarriesOn posts it one
// such event and then checks that the error ends up as an error message while the main window
// still exists.
class TThrower : public QObject {
public:
  using QObject::QObject;
  // Any event other than QEvent::User goes on to QObject::event, so the object is otherwise an
  // ordinary QObject.
  bool event(QEvent *e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("boom in a handler");
    return QObject::event(e);
  }
};
} // namespace

class TestMainWindow : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  // The message script set in initTestCase returns this answer for every message box, so a test
  // sets it before any action that asks a question; driverRepairCommand puts it back to No when it
  // is done.
  QMessageBox::StandardButton FAnswer = QMessageBox::No;

  // Storing the window in frmMain lets cleanup delete it after each test, and lets code that
  // reaches the window through frmMain see this one.
  TfrmMain *Make() {
    auto *w = new TfrmMain();
    frmMain = w;
    return w;
  }

private slots:
  // The audio sink variable is set before the data module is created, and the message script is
  // installed first as well, so any message shown while the database opens is answered by FAnswer
  // rather than waiting for a click.
  void initTestCase() {
    qputenv("SONAVEL_AUDIOSINK", "fakesink");
    TestSupport::MakeDatabase(FDir.path());
    Dialogs::SetMessageScript([this](const Dialogs::TMessage &) { return FAnswer; });
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
  }
  // QtTest calls this after every test function and after every data row, so each test starts
  // without a main window and with an empty message log.
  void cleanup() {
    delete frmMain.data();
    Dialogs::ClearLog();
  }

  void captionAndStatus() {
    TfrmMain *w = Make();
    QCOMPARE(w->windowTitle(),
             QStringLiteral("Marlune定时播音软件-Sonavel V") + AppVersion.left(3));
    QCOMPARE(AppVersion, QStringLiteral("6.0.0.1"));
    QCOMPARE(w->windowTitle(), QStringLiteral("Marlune定时播音软件-Sonavel V6.0"));
    QCOMPARE(Child<QSystemTrayIcon>(w, "RzTrayIcon")->toolTip(), w->windowTitle());
    QCOMPARE(Child<QLabel>(w, "_VersionStatus")->text(), QStringLiteral("版本:6.0.0.1"));
    QCOMPARE(TipsFileName, AppPath + QStringLiteral("QZTIPS.txt"));
    auto *date = Child<QLabel>(w, "lbldatetime");
    QVERIFY(date->text().startsWith(QStringLiteral("今天是:")));
    QVERIFY(date->text().contains(QStringLiteral(" 农历 ")));
  }

  // Each row pairs an action's objectName with its exact text, ampersand mnemonics included.
  void commands_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("N10") << "N10"
                         << "设置密码";
    QTest::newRow("N27") << "N27"
                         << "系统设置";
    QTest::newRow("X1") << "X1"
                        << "退出(&X)";
    QTest::newRow("N22") << "N22"
                         << "播放单设定";
    QTest::newRow("N23") << "N23"
                         << "播放计划设定";
    QTest::newRow("N25") << "N25"
                         << "即时语音播报";
    QTest::newRow("N32") << "N32"
                         << "下载更多语音库...";
    QTest::newRow("N29") << "N29"
                         << "歌曲列表管理...";
    QTest::newRow("N36") << "N36"
                         << "下载更多音乐素材...";
    QTest::newRow("C1") << "C1"
                        << "计算器(&C)";
    QTest::newRow("N34") << "N34"
                         << "同步网络时间";
    QTest::newRow("SQLCE1") << "SQLCE1"
                            << "安装SQL CE动态库(dll)...";
    QTest::newRow("N4") << "N4"
                        << "联机帮助(&H)";
    QTest::newRow("K1") << "K1"
                        << "官方网站(&K)";
    QTest::newRow("N5") << "N5"
                        << "意见反馈(&F)";
    QTest::newRow("U1") << "U1"
                        << "在线升级(&U)";
    QTest::newRow("A1") << "A1"
                        << "关于(&A)...";
  }
  void commands() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    TfrmMain *w = Make();
    // A missing action is reported through QVERIFY2 with its name rather than ending the program,
    // so the other rows still run.
    auto *a = w->findChild<QAction *>(name);
    QVERIFY2(a, qPrintable(name));
    QCOMPARE(a->text(), caption);
  }

  void menusAndToolbars() {
    TfrmMain *w = Make();
    QStringList menus;
    for (QAction *a : w->menuBar()->actions())
      menus << a->text();
    // The list comparison checks the order of the top menus as well as their texts.
    QCOMPARE(menus, (QStringList{"文件(&F)", "播放管理(&P)", "语音播报(&V)", "歌曲列表(&M)",
                                 "工具(&T)", "帮助(&H)"}));
    const QList<QPair<QString, QString>> buttons = {{"RzToolButton6", "播放单设定"},
                                                    {"RzToolButton7", "播放计划设定"},
                                                    {"RzToolButton1", "即时语音播报"},
                                                    {"RzToolButton5", "设置密码"},
                                                    {"RzToolButton2", "系统设置"},
                                                    {"RzToolButton3", "在线升级"},
                                                    {"_reset", "注销登录"},
                                                    {"RzToolButton4", "退出"},
                                                    {"_StopAutoPlay", "停止自动播音"},
                                                    {"_TryPlay", "试播播放单"},
                                                    {"_InsertPlay", "插播音乐"},
                                                    {"_InsertPlayVoice", "插播语音"},
                                                    {"_ViewVoice", "查看编辑语音播报内容"},
                                                    {"RzToolButton8", "打开文件位置"}};
    for (const auto &[name, caption] : buttons) {
      auto *b = w->findChild<QToolButton *>(name);
      QVERIFY2(b, qPrintable(name));
      QCOMPARE(b->text(), caption);
    }
    QVERIFY(Child<QAction>(w, "X1")->isEnabled());
    QVERIFY(Child<QAction>(w, "SQLCE1")->isEnabled());
    // At start the voice-view button is disabled, while the exit and driver-repair actions are
    // enabled.
    QVERIFY(!Child<QToolButton>(w, "_ViewVoice")->isEnabled());
    QStringList tray;
    for (QAction *a : Child<QMenu>(w, "_PopupMenuTray")->actions())
      tray << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(tray, (QStringList{"显示主界面", "-", "退出软件"}));
  }

  void timers() {
    TfrmMain *w = Make();
    // The window's own clock display; the play clock is the engine's and the tips timer the
    // station's (the shutdown schedule runs on the play clock).
    const QList<QPair<QString, bool>> expected = {{"_Timer", false},
                                                  {"_StopTimer", false},
                                                  {"_TrackTimer", false},
                                                  {"_DateTimer", true},
                                                  {"_TimerEncoder", false}};
    // A timer is looked for on the window first and then on its station object, since not all of
    // the timers belong to the window.
    const auto find = [w](const QString &name) {
      auto *t = w->findChild<QTimer *>(name);
      return t ? t : w->Station().findChild<QTimer *>(name);
    };
    for (const auto &[name, active] : expected) {
      auto *t = find(name);
      QVERIFY2(t, qPrintable(name));
      QCOMPARE(t->isActive(), active);
      // _Timer's interval is left unchecked; each of the other four must tick once a second.
      if (name != QLatin1String("_Timer")) QCOMPARE(t->interval(), 1000);
    }
    // Before FirstShow only _DateTimer runs; afterwards _Timer must run, and the encoder timer
    // must run unless ServerBase is empty.
    w->FirstShow();
    QVERIFY(find(QStringLiteral("_Timer"))->isActive());
    QVERIFY(find(QStringLiteral("_TimerEncoder"))->isActive() || ServerBase.isEmpty());
    QCOMPARE(Child<QTabWidget>(w, "_RzPageControl")->currentIndex(), 0);
  }

  void closeAsksFirst() {
    TfrmMain *w = Make();
    w->show();
    FAnswer = QMessageBox::No;
    // With the answer No, close() returns false and the window stays shown; the last logged
    // message is the quit question with its title and icon.
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(Dialogs::Log().constLast().Text, QStringLiteral("是否退出软件?"));
    QCOMPARE(Dialogs::Log().constLast().Title, QStringLiteral("提示"));
    QVERIFY(Dialogs::Log().constLast().Kind == Dialogs::Icon::Question);
    // The tray's quit entry asks the same question.
    Child<QMenu>(w, "_PopupMenuTray")->actions().constLast()->trigger();
    QVERIFY(w->isVisible());
    FAnswer = QMessageBox::Yes;
    // Turned off so that the accepted close below cannot delete the window while w is still used
    // to check its visibility.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
  }

  void builtInPictures() {
    TfrmLoginShow splash;
    auto *picture = splash.findChild<QLabel *>(QStringLiteral("Image1"));
    QVERIFY(picture && !picture->pixmap().isNull());
    // The splash must keep its built-in picture and its 467 by 307 size.
    QCOMPARE(splash.size(), QSize(467, 307));
    Make();
    QVERIFY(!QApplication::windowIcon().isNull());
  }

  void startMinimised() {
    // Parameter 101 is set to "1" before the splash is shown, so the main window that the splash
    // creates should come up minimised or hidden; it is set back to "0" at the end so that later
    // tests start normally.
    SetParameter(101, QStringLiteral("1"));
    auto *splash = new TfrmLoginShow();
    splash->show();
    QTRY_VERIFY_WITH_TIMEOUT(frmMain, 5000);
    QTRY_VERIFY(frmMain->isMinimized() || !frmMain->isVisible());
    frmMain->RestoreFromTray();
    QVERIFY(frmMain->isVisible());
    QVERIFY(!frmMain->isMinimized());
    SetParameter(101, QStringLiteral("0"));
  }

  void driverRepairCommand() {
    TfrmMain *w = Make();
    Dialogs::ClearLog();
    FAnswer = QMessageBox::No;
    auto *repair = Child<QAction>(w, "SQLCE1");
    repair->trigger();
    // With the answer No, only the question is logged; with Yes, two more messages follow, the
    // last of them the success notice, giving three in all.
    QCOMPARE(Dialogs::Log().size(), 1);
    QCOMPARE(Dialogs::Log()[0].Text, QStringLiteral("是否要安装 SQL CE 驱动?"));
    FAnswer = QMessageBox::Yes;
    repair->trigger();
    QCOMPARE(Dialogs::Log().size(), 3);
    QCOMPARE(Dialogs::Log()[2].Text,
             QStringLiteral("成功安装 SQL CE 驱动,请重新运行Marlune定时播音软件-Sonavel."));
    QVERIFY(ADOMain().IsOpen()); // the open connection is not touched
    FAnswer = QMessageBox::No;
  }

  void escapedErrorShowsBoxAndCarriesOn() {
    Make();
    TThrower thrower;
    // postEvent only queues the event; QTRY_VERIFY runs the event loop, which delivers it and lets
    // the thrown error be handled.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTRY_VERIFY(!Dialogs::Log().isEmpty());
    QVERIFY(Dialogs::Log().constLast().Text.startsWith(QStringLiteral("boom in a handler")));
    QVERIFY(Dialogs::Log().constLast().Kind == Dialogs::Icon::Error);
    QVERIFY(frmMain); // still running
  }
};

// The test runs under the application's own TApplication class instead of a plain QApplication,
// which is why this main is written out rather than generated by QTEST_MAIN.
int main(int argc, char **argv) {
  TApplication app(argc, argv);
  // Closing or hiding the test windows must not ask the application to quit between tests.
  QApplication::setQuitOnLastWindowClosed(false);
  TestMainWindow t;
  return QTest::qExec(&t, argc, argv);
}
#include "tst_mainwindow.moc"
