// The main window's system services on a private system bus and a loopback Daytime server:
// the shutdown banner, the next plan, the countdown with "取消关机" and a power-off that the
// stand-in logind records (or refuses); the shutdown after the day's play sheet; the password
// on "系统设置" and on leaving; "同步网络时间" and the start-up synchronisation. Nothing powers
// off, the clock is never set, the autostart folder is a temporary one.
#include "app/pMain.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "data/pSettings.h"
#include "engine/pBroadcastEngine.h"
#include "platform/pClock.h"
#include "platform/pDialogs.h"
#include "services/pCheckPassword.h"
#include "services/pDaytime.h"
#include "services/pPassword.h"
#include "services/pShutdown.h"
#include "services/pSysConfig.h"
#include "station/pStation.h"
#include "testsupport/testbus.h"
#include "testsupport/testdaytime.h"
#include "testsupport/testsupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <memory>

using TestSupport::TDaytimeServer;
using TestSupport::TTestBus;

namespace {
const QByteArray kReply = "\n60369 24-02-29 23:59:59 00 0 0 123.4 UTC(NIST) * \n";
QDateTime At(const char *time) {
  return QDateTime(QDate(2024, 5, 6), QTime::fromString(QString::fromLatin1(time)));
}
} // namespace

class TestMainSystem : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  std::unique_ptr<TTestBus> FBus;
  TDaytimeServer *FServer = nullptr;
  QList<Dialogs::TMessage> FShown;
  QMessageBox::StandardButton FAnswer = QMessageBox::Yes;

  template <class T> static T *Child(QObject *w, const char *name) {
    return w->findChild<T *>(QString::fromLatin1(name));
  }
  // One tick of the play clock at the test clock's time (the shutdown schedule runs on it).
  static void Tick(TfrmMain *w) { w->Engine()._TimerTimer(); }
  // One second later on the test clock, and its tick.
  static void Second(TfrmMain *w) {
    Clock::advance(1000);
    Tick(w);
  }
  // The main window on its station, started after the parameters were set (the station reads
  // them at start).
  static std::unique_ptr<TfrmMain> Make() {
    auto w = std::make_unique<TfrmMain>();
    frmMain = w.get();
    w->Station().Start();
    // Today's rows are read off the window thread.
    if (!QTest::qWaitFor([&w] { return !w->Engine().DayLoading(); }, 10000))
      qFatal("today's rows were not read");
    return w;
  }
  // Runs fn on the next modal window of class T once it is up.
  template <class T> void WhenModal(std::function<void(T *)> fn) {
    auto *poll = new QTimer(this);
    poll->setInterval(10);
    connect(poll, &QTimer::timeout, this, [poll, fn] {
      if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget())) {
        poll->stop();
        poll->deleteLater();
        fn(w);
      }
    });
    poll->start();
  }
  // Answers the next password window with typed (or cancels it); a wrong password leaves it
  // open, and it is then cancelled.
  void AnswerPassword(const QString &typed, bool cancel = false) {
    WhenModal<TfrmCheckPassword>([typed, cancel](TfrmCheckPassword *w) {
      if (cancel) return w->reject();
      w->findChild<QLineEdit *>(QStringLiteral("_password"))->setText(typed);
      w->RzButton1Click();
      if (w->isVisible()) w->reject();
    });
  }

private slots:
  void initTestCase() {
    qputenv("SONAVEL_AUDIOSINK", "fakesink");
    qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toUtf8());
    FBus = std::make_unique<TTestBus>();
    QVERIFY(FBus->Ok());
    FServer = new TDaytimeServer(this);
    QVERIFY(FServer->Listen());
    TestSupport::MakeDatabase(FDir.path());
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
    Dialogs::SetMessageScript([this](const Dialogs::TMessage &m) {
      FShown << m;
      return m.Buttons & QMessageBox::Yes ? FAnswer : QMessageBox::Ok;
    });
  }
  void init() {
    FBus->Reset();
    FShown.clear();
    FAnswer = QMessageBox::Yes;
    Clock::setFake(At("12:30:00"));
    for (int code : {102, 103, 104, 105, 106, 108})
      SetParameter(code,
                   code == 102 || code == 108 ? QStringLiteral("0") : QStringLiteral("0,06:00:00"));
    SetParameter(TSettings::kTimeServer, FServer->Setting());
    StorePassword(QString());
  }
  void cleanupTestCase() {
    Clock::clearFake();
    FBus.reset();
  }

  void bannerNextPlanAndPowerOff() {
    SetParameter(103, QStringLiteral("1,17:30:00"));
    SetParameter(104, QStringLiteral("1,12:00:00"));
    SetParameter(105, QStringLiteral("1,25:99:00")); // not a time: loads as 22:00:00
    SetParameter(106, QStringLiteral("1,06:00:00")); // the restart: shown, never done
    SetParameter(108, QStringLiteral("1"));
    auto w = Make();
    QWidget *panel = Child<QWidget>(w.get(), "PanelShutDown");
    QVERIFY(!panel->isHidden());
    QCOMPARE(Child<QLabel>(w.get(), "PanelShutDownCaption")->text(),
             QStringLiteral("    [启用了定时关机]  定时关机时间:17:30:00  定时关机时间:12:00:00"
                            "  定时关机时间:22:00:00  定时重启时间:06:00:00"
                            "  播完一天播放单后，自动关机."));
    auto *label = Child<QLabel>(w.get(), "lbltimedelay");
    auto *abort = Child<QPushButton>(w.get(), "btn_abort");
    const TShutdownSchedule &schedule = w->Station().ShutdownSchedule();
    QCOMPARE(abort->text(), QStringLiteral("取消关机"));
    QVERIFY(!abort->isEnabled());
    Tick(w.get());
    QCOMPARE(label->text(), QStringLiteral("下一个关机计划:17:30:00 当前时间:12:30:00"));
    Clock::setFake(At("17:29:59"));
    Tick(w.get());
    QVERIFY(!schedule.CountingDown());
    QCOMPARE(label->text(), QStringLiteral("下一个关机计划:17:30:00 当前时间:17:29:59"));
    Second(w.get());
    QVERIFY(schedule.CountingDown());
    QVERIFY(abort->isEnabled());
    QCOMPARE(label->text(), QStringLiteral("离关机时间还有: 30秒"));
    QCOMPARE(schedule.Next(), QTime(22, 0));
    for (int left = 29; left >= 1; --left) {
      Second(w.get());
      QCOMPARE(label->text(), QStringLiteral("离关机时间还有: %1秒").arg(left));
    }
    QVERIFY(FBus->LoginCalls().isEmpty());
    Second(w.get());
    QVERIFY(!label->isEnabled());
    QVERIFY(!schedule.CountingDown());
    QTRY_COMPARE(label->text(), QStringLiteral("系统即将关机."));
    const auto calls = FBus->LoginCalls();
    QCOMPARE(calls.size(), 1); // one PowerOff, not interactive; nothing restarts
    QCOMPARE(calls.first().Member, QStringLiteral("PowerOff"));
    QCOMPARE(calls.first().Args, QVariantList{false});
  }

  void cancelStopsTheCountdown() {
    SetParameter(103, QStringLiteral("1,12:30:01"));
    SetParameter(104, QStringLiteral("1,13:00:00"));
    auto w = Make();
    auto *abort = Child<QPushButton>(w.get(), "btn_abort");
    Tick(w.get());
    Second(w.get());
    Second(w.get());
    Second(w.get());
    QCOMPARE(Child<QLabel>(w.get(), "lbltimedelay")->text(),
             QStringLiteral("离关机时间还有: 28秒"));
    abort->click();
    QVERIFY(!w->Station().ShutdownSchedule().CountingDown());
    QVERIFY(!abort->isEnabled());
    // The schedule goes on: the next time shows again, and nothing was asked of the system.
    QCOMPARE(Child<QLabel>(w.get(), "lbltimedelay")->text(),
             QStringLiteral("下一个关机计划:13:00:00 当前时间:12:30:03"));
    for (int i = 0; i < 40; ++i)
      Second(w.get());
    QCOMPARE(FBus->LoginCalls().size(), 0);
  }

  void refusedPowerOffEndsTheCountdown_data() {
    QTest::addColumn<bool>("present");
    QTest::newRow("no right") << true;
    QTest::newRow("no logind") << false;
  }
  void refusedPowerOffEndsTheCountdown() {
    QFETCH(bool, present);
    FBus->RefusePowerOff(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                         QStringLiteral("Permission denied"));
    FBus->SetLogindPresent(present);
    SetParameter(108, QStringLiteral("1"));
    auto w = Make();
    auto *label = Child<QLabel>(w.get(), "lbltimedelay");
    const TShutdownSchedule &schedule = w->Station().ShutdownSchedule();
    Tick(w.get());
    emit w->Engine().DayEnded(); // the day's last item ended at its end time
    QVERIFY(schedule.CountingDown());
    for (int i = 0; i < 30; ++i)
      Second(w.get());
    QTRY_VERIFY(label->text().startsWith(QStringLiteral("关机失败: ")));
    if (present) QCOMPARE(label->text(), QStringLiteral("关机失败: Permission denied"));
    QVERIFY(label->isEnabled());
    QVERIFY(!schedule.CountingDown());
    QVERIFY(!Child<QPushButton>(w.get(), "btn_abort")->isEnabled());
    // The schedule stays off until the settings are saved again.
    emit w->Engine().DayEnded();
    QVERIFY(!schedule.CountingDown());
    QCOMPARE(FBus->LoginCalls().size(), present ? 1 : 0);
  }

  void afterTheDayOnly() {
    SetParameter(108, QStringLiteral("1"));
    auto w = Make();
    QVERIFY(!Child<QWidget>(w.get(), "PanelShutDown")->isHidden());
    Tick(w.get());
    QCOMPARE(Child<QLabel>(w.get(), "lbltimedelay")->text(), QString());
    QVERIFY(!w->Station().ShutdownSchedule().CountingDown());
  }

  void noScheduleNoBanner() {
    auto w = Make();
    QVERIFY(Child<QWidget>(w.get(), "PanelShutDown")->isHidden());
  }

  void passwordGuardsSettingsAndExit() {
    QVERIFY(StorePassword(QStringLiteral("门'\"1")));
    auto w = Make();
    auto *reset = Child<QToolButton>(w.get(), "_reset");
    // "注销登录" is shown by its tool bar action (the button itself may sit in the overflow).
    auto *bar = Child<QToolBar>(w.get(), "_ObjectToolbar");
    QAction *shown = nullptr;
    for (QAction *a : bar->actions())
      if (bar->widgetForAction(a) == reset) shown = a;
    QVERIFY(shown);
    QVERIFY(!shown->isVisible());
    // Cancelled: the settings window does not open.
    AnswerPassword({}, true);
    Child<QAction>(w.get(), "N27")->trigger();
    QVERIFY(!w->findChild<TfrmSysConfig *>());
    QVERIFY(!shown->isVisible());
    // The right password: the settings window opens; "注销登录" shows.
    AnswerPassword(QStringLiteral("门'\"1"));
    WhenModal<TfrmSysConfig>([](TfrmSysConfig *s) { s->reject(); });
    Child<QToolButton>(w.get(), "RzToolButton2")->click();
    QVERIFY(w->findChild<TfrmSysConfig *>());
    QVERIFY(shown->isVisible());
    // Leaving while unlocked: only the exit question; No keeps the program and the unlock.
    w->SetCloseConfirmed(false);
    FAnswer = QMessageBox::No;
    QVERIFY(!w->close());
    QCOMPARE(FShown.last().Text, QStringLiteral("是否退出软件?"));
    QVERIFY(shown->isVisible());
    // "注销登录": locked again; leaving asks for the password first.
    reset->click();
    QVERIFY(!shown->isVisible());
    FShown.clear();
    AnswerPassword(QStringLiteral("wrong"));
    QVERIFY(!w->close());
    QCOMPARE(FShown.size(), 1); // the wrong-password message, no exit question
    QCOMPARE(FShown.first().Text, QStringLiteral("密码不正确，请重新输入."));
    w->SetCloseConfirmed(true);
  }

  // Every guarded command asks first; cancelled, its window never opens.
  void guardedCommandsAsk_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("window");
    QTest::newRow("播放单设定") << "RzToolButton6"
                                << "frmFormList";
    QTest::newRow("播放计划设定") << "RzToolButton7"
                                  << "frmFormPlan";
    QTest::newRow("歌曲列表管理...") << "N29"
                                     << "frmSelectList";
    QTest::newRow("系统设置") << "N27"
                              << "frmSysConfig";
  }
  void guardedCommandsAsk() {
    QFETCH(QString, command);
    QFETCH(QString, window);
    QVERIFY(StorePassword(QStringLiteral("x")));
    auto w = Make();
    AnswerPassword({}, true);
    if (auto *a = w->findChild<QAction *>(command))
      a->trigger();
    else
      w->findChild<QToolButton *>(command)->click();
    QVERIFY(w->findChild<TfrmCheckPassword *>()); // asked
    QVERIFY(!w->findChild<QWidget *>(window));    // and nothing opened
  }

  // What the start finds wrong stays on the status line while the day plays: a password row
  // that is missing or damaged (the guards then open, said once), a database locked by
  // another program (no waiting for it).
  void startNotices_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("shown");
    QTest::newRow("password row missing") << "missing"
                                          << "数据库中没有密码参数";
    QTest::newRow("password damaged") << "damaged"
                                      << "数据库中的密码已损坏";
    QTest::newRow("database locked") << "locked"
                                     << "数据库被其他程序锁定";
  }
  void startNotices() {
    QFETCH(QString, trouble);
    QFETCH(QString, shown);
    TQuery q;
    if (trouble == QLatin1String("missing"))
      q.Exec(QStringLiteral("delete from _Parameter where NM=2"));
    if (trouble == QLatin1String("damaged"))
      q.Exec(QStringLiteral("update _Parameter set ParaValue='$argon2id$broken' where NM=2"));
    QSqlDatabase other =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(FDir.filePath(QStringLiteral("Data/Data.db")));
    QVERIFY(other.open());
    QSqlQuery holder(other);
    if (trouble == QLatin1String("locked")) QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
    auto w = Make();
    holder.exec(QStringLiteral("ROLLBACK"));
    holder = QSqlQuery();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    auto *notice = Child<QLabel>(w.get(), "_StartNotice");
    QVERIFY(notice);
    QVERIFY2(notice->text().startsWith(shown), qPrintable(notice->text()));
    QVERIFY(FShown.isEmpty()); // no box at start
    Second(w.get());           // the play clock runs
    if (trouble == QLatin1String("locked")) return;
    // The guarded command opens, and says why once.
    WhenModal<TfrmSysConfig>([](TfrmSysConfig *s) { s->reject(); });
    Child<QAction>(w.get(), "N27")->trigger();
    QVERIFY(!w->findChild<TfrmCheckPassword *>());
    QVERIFY(w->findChild<QWidget *>(QStringLiteral("frmSysConfig")));
    QCOMPARE(FShown.size(), 1);
    QVERIFY(FShown.first().Text.startsWith(shown));
    SetParameter(TSettings::kPassword, QString());
  }

  void syncFromTheMenu_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("ok");
    QTest::newRow("good") << kReply << true;
    QTest::newRow("garbage") << QByteArray("<html>nothing</html>") << false;
  }
  void syncFromTheMenu() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, ok);
    FServer->Answer(TDaytimeServer::TMode::Reply, reply);
    auto w = Make();
    auto *n34 = Child<QAction>(w.get(), "N34");
    QVERIFY(n34->isEnabled());
    n34->trigger();
    QCOMPARE(FShown.first().Text, QStringLiteral("将本地时间与网络时间进行同步?"));
    QTRY_COMPARE(FShown.size(), 2);
    const Dialogs::TMessage &m = FShown.at(1);
    QCOMPARE(m.Title, QStringLiteral("提示"));
    if (ok) {
      QVERIFY(m.Text.startsWith(QStringLiteral("完成网络时间同步.时间:")));
      QCOMPARE(m.Kind, Dialogs::Icon::Information);
      QCOMPARE(FBus->TimeCalls().size(), 1);
    } else {
      // The failing step first; the network is not blamed for a reply it carried.
      QVERIFY2(m.Text.startsWith(QStringLiteral("同步失败: 时间服务器的回复无法识别")),
               qPrintable(m.Text));
      QVERIFY(!m.Text.contains(QStringLiteral("网络")));
      QCOMPARE(m.Kind, Dialogs::Icon::Warning);
      QVERIFY(FBus->TimeCalls().isEmpty());
    }
    QVERIFY(n34->isEnabled());
  }

  void declinedQuestionConnectsNowhere() {
    const int before = FServer->Connections();
    auto w = Make();
    FAnswer = QMessageBox::No;
    Child<QAction>(w.get(), "N34")->trigger();
    QCOMPARE(FShown.size(), 1);
    QCOMPARE(FServer->Connections(), before);
  }

  void startUpSynchronisation_data() {
    QTest::addColumn<bool>("on");
    QTest::newRow("102 on") << true;
    QTest::newRow("102 off") << false;
  }
  void startUpSynchronisation() {
    QFETCH(bool, on);
    SetParameter(102, on ? QStringLiteral("1") : QStringLiteral("0"));
    FServer->Answer(TDaytimeServer::TMode::Reply, kReply);
    const int before = FServer->Connections();
    auto w = Make();
    if (on) QTRY_COMPARE(FBus->TimeCalls().size(), 1);
    QTest::qWait(0);
    QCOMPARE(FServer->Connections() - before, on ? 1 : 0);
    QVERIFY(FShown.isEmpty()); // nothing is shown at start either way
  }
};

QTEST_MAIN(TestMainSystem)
#include "tst_mainsystem.moc"
