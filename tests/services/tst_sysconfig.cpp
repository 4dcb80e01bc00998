// The settings window: loading (an invalid stored time shows the default), saving every
// value with the autostart entry in XDG_CONFIG_HOME (a temporary folder), cancel storing
// nothing, and a failed autostart entry leaving everything as it was.
#include "common/pErrorText.h"
#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "data/pSettings.h"
#include "platform/pAutostart.h"
#include "platform/pDialogs.h"
#include "platform/pSecretBox.h"
#include "platform/pTimeEntry.h"
#include "services/pShutdown.h"
#include "services/pSysConfig.h"
#include "testsupport/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

class TestSysConfig : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  QList<Dialogs::TMessage> FShown;

  template <class T> static T *Child(QWidget *w, const char *name) {
    return w->findChild<T *>(QString::fromLatin1(name));
  }
  static QMap<int, QString> Parameters() {
    QMap<int, QString> m;
    for (int code : {100, 101, 102, 103, 104, 105, 106, 107, 108})
      m[code] = GetParameter(code);
    return m;
  }

  // Clicks "确定": a save that starts is waited for (its worker writes the database).
  static void Save(TfrmSysConfig &w) {
    QSignalSpy finished(&w, &TfrmSysConfig::SaveFinished);
    w.RzButton1Click();
    if (w.Saving()) QVERIFY(finished.wait(10000));
  }

private slots:
  void initTestCase() {
    qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toUtf8());
    TestSupport::MakeDatabase(FDir.path());
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
    Dialogs::SetMessageScript([this](const Dialogs::TMessage &m) {
      FShown << m;
      return QMessageBox::Ok;
    });
  }
  void init() {
    FShown.clear();
    QDir(FDir.filePath(QStringLiteral("config"))).removeRecursively();
    SetParameter(100, QStringLiteral("0"));
    SetParameter(103, QStringLiteral("1,07:45:00"));
    SetParameter(104, QStringLiteral("0,25:99:00"));
    SetParameter(105, QStringLiteral("1,garbage"));
    SetParameter(106, QStringLiteral("1,06:30:00"));
    SetParameter(108, QStringLiteral("1"));
  }

  void invalidStoredTimesLoadAsDefaults() {
    const TShutdownPlan s = Settings().ShutdownPlan();
    QCOMPARE(s.Shutdown[0].Time, QTime(7, 45));
    QCOMPARE(s.Shutdown[1].Time, QTime(18, 0));
    QCOMPARE(s.Shutdown[2].Time, QTime(22, 0));
    QVERIFY(s.Shutdown[0].On && !s.Shutdown[1].On && s.Shutdown[2].On && s.Restart.On &&
            s.AfterDay);
    TfrmSysConfig w;
    w.show();
    QCOMPARE(Child<TTimeEdit>(&w, "_dtShutDown1")->time(), QTime(7, 45));
    QCOMPARE(Child<TTimeEdit>(&w, "_dtShutDown2")->time(), QTime(18, 0));
    QCOMPARE(Child<TTimeEdit>(&w, "_dtShutDown3")->time(), QTime(22, 0));
    QVERIFY(Child<TTimeEdit>(&w, "_dtShutDown1")->isEnabled());
    QVERIFY(!Child<TTimeEdit>(&w, "_dtShutDown2")->isEnabled());
    QVERIFY(Child<QCheckBox>(&w, "_chkShutDown3")->isChecked());
    QVERIFY(Child<QCheckBox>(&w, "_shutdown")->isChecked());
    // The restart row and the warning switch are there but hidden.
    QVERIFY(Child<QCheckBox>(&w, "_chkReset")->isHidden());
    QVERIFY(Child<TTimeEdit>(&w, "_dtReset")->isHidden());
    QVERIFY(Child<QCheckBox>(&w, "_shutdown30")->isHidden());
    QCOMPARE(Child<QCheckBox>(&w, "_chkAutoStart")->text(), QStringLiteral("开机时，自动启动软件"));
  }

  // A shutdown time typed as a person types it is stored as meant; one that is not a time is
  // refused with a message naming its row, and nothing is written.
  void typedShutdownTime_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::newRow("17:30") << "17:30"
                           << "1,17:30:00";
    QTest::newRow("1730") << "1730"
                          << "1,17:30:00";
    QTest::newRow("25:00") << "25:00"
                           << "";
    QTest::newRow("erased") << ""
                            << "";
  }
  void typedShutdownTime() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    TfrmSysConfig w;
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    Child<QCheckBox>(&w, "_chkShutDown2")->setChecked(true);
    auto *field = Child<TTimeEdit>(&w, "_dtShutDown2");
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(field->hasFocus(), 2000);
    if (typed.isEmpty())
      QTest::keyClick(field, Qt::Key_Backspace);
    else
      QTest::keyClicks(field, typed.toLatin1().constData());
    const QMap<int, QString> before = Parameters();
    Save(w);
    QCOMPARE(FShown.size(), 1);
    if (stored.isEmpty()) {
      QCOMPARE(FShown.first().Text, TimeEntry::InvalidTimeMessage(QStringLiteral("定时关机2")));
      QVERIFY(w.isVisible());
      QCOMPARE(Parameters(), before);
    } else {
      QCOMPARE(GetParameter(104), stored);
    }
  }

  // The Daytime server (code 201): shown with the default as its placeholder, stored trimmed,
  // an empty field stores empty (the default); a text that is no host is refused.
  void timeServerField_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // null: refused
    QTest::newRow("host") << " time.example.cn "
                          << "time.example.cn";
    QTest::newRow("host and port") << "192.168.1.10:1313"
                                   << "192.168.1.10:1313";
    QTest::newRow("empty: the default") << ""
                                        << "";
    QTest::newRow("a path") << "time.example.cn/x" << QString();
    QTest::newRow("a bad port") << "time.example.cn:70000" << QString();
  }
  void timeServerField() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    SetParameter(201, QStringLiteral("old.example.cn"));
    TfrmSysConfig w;
    w.show();
    auto *field = Child<QLineEdit>(&w, "_timeServer");
    QCOMPARE(field->text(), QStringLiteral("old.example.cn"));
    QCOMPARE(field->placeholderText(), QStringLiteral("time.nist.gov"));
    field->setText(typed);
    Save(w);
    QCOMPARE(FShown.size(), 1);
    if (stored.isNull()) {
      QVERIFY(FShown.first().Text.startsWith(QStringLiteral("\"时间服务器\" 无效")));
      QCOMPARE(GetParameter(201), QStringLiteral("old.example.cn"));
    } else {
      QCOMPARE(GetParameter(201), stored);
      QCOMPARE(Settings().TimeServer(), stored);
    }
  }

  void saveWritesEverything() {
    TfrmSysConfig w;
    w.show();
    Child<QCheckBox>(&w, "_chkAutoStart")->setChecked(true);
    Child<QCheckBox>(&w, "_chktime")->setChecked(true);
    Child<QCheckBox>(&w, "_chkShutDown1")->setChecked(false); // keeps its time
    Child<QCheckBox>(&w, "_chkShutDown2")->setChecked(true);
    QVERIFY(Child<TTimeEdit>(&w, "_dtShutDown2")->isEnabled());
    Child<TTimeEdit>(&w, "_dtShutDown2")->setTime(QTime(12, 5, 9));
    Child<QCheckBox>(&w, "_shutdown")->setChecked(false);
    Save(w);
    QCOMPARE(FShown.size(), 1);
    QCOMPARE(FShown.first().Text, QStringLiteral("设置完成，请确认."));
    QVERIFY(!w.isVisible());
    const QMap<int, QString> p = Parameters();
    QCOMPARE(p[100], QStringLiteral("1"));
    QCOMPARE(p[102], QStringLiteral("1"));
    QCOMPARE(p[103], QStringLiteral("0,07:45:00"));
    QCOMPARE(p[104], QStringLiteral("1,12:05:09"));
    QCOMPARE(p[105], QStringLiteral("1,22:00:00")); // the bad text was replaced on saving
    QCOMPARE(p[106], QStringLiteral("1,06:30:00"));
    QCOMPARE(p[108], QStringLiteral("0"));
    const TShutdownPlan s = Settings().ShutdownPlan();
    QVERIFY(!s.Shutdown[0].On && s.Shutdown[1].On && !s.AfterDay);
    QCOMPARE(s.Shutdown[1].Time, QTime(12, 5, 9));
    QVERIFY(Autostart::IsSet());
    QFile entry(Autostart::EntryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QVERIFY(entry.readAll().contains(
        (QStringLiteral("Exec=\"") + TfrmSysConfig::ProgramPath() + QLatin1Char('"')).toUtf8()));
    // Switched off again: the entry goes.
    w.show();
    Child<QCheckBox>(&w, "_chkAutoStart")->setChecked(false);
    Save(w);
    QVERIFY(!Autostart::IsSet());
  }

  // A program folder whose name needs the entry's escapes (the backslash the desktop refused
  // in Path=): the entry written is read back and starts this program in its folder before
  // "设置完成" is said.
  void entryOfAnyFolderIsChecked() {
    const QString saved = AppPath;
    AppPath = FDir.filePath(QStringLiteral("a\\b \"c\" $d 100%/"));
    TfrmSysConfig w;
    w.show();
    Child<QCheckBox>(&w, "_chkAutoStart")->setChecked(true);
    Save(w);
    AppPath = saved;
    QCOMPARE(FShown.size(), 1);
    QCOMPARE(FShown.first().Text, QStringLiteral("设置完成，请确认."));
    QString error;
    QVERIFY2(Autostart::Check(FDir.filePath(QStringLiteral("a\\b \"c\" $d 100%/Sonavel")), &error),
             qPrintable(error));
  }

  void cancelStoresNothing() {
    const QMap<int, QString> before = Parameters();
    TfrmSysConfig w;
    w.show();
    Child<QCheckBox>(&w, "_chkAutoStart")->setChecked(true);
    Child<QCheckBox>(&w, "_chkShutDown2")->setChecked(true);
    Child<QPushButton>(&w, "RzButton2")->click();
    QCOMPARE(Parameters(), before);
    QVERIFY(!Settings().ShutdownPlan().Shutdown[1].On);
    QVERIFY(!Autostart::IsSet());
    QVERIFY(FShown.isEmpty());
  }

  void failedAutostartStoresNothing() {
    QVERIFY(QDir().mkpath(FDir.filePath(QStringLiteral("config"))));
    QFile blocker(FDir.filePath(QStringLiteral("config/autostart")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QMap<int, QString> before = Parameters();
    TfrmSysConfig w;
    w.show();
    Child<QCheckBox>(&w, "_chkAutoStart")->setChecked(true);
    Child<QCheckBox>(&w, "_chkShutDown2")->setChecked(true);
    Save(w);
    QCOMPARE(FShown.size(), 1);
    QCOMPARE(FShown.first().Kind, Dialogs::Icon::Error);
    QVERIFY(w.isVisible()); // stays open
    QCOMPARE(Parameters(), before);
    QVERIFY(!Settings().ShutdownPlan().Shutdown[1].On);
  }

  // The remote page's login is the password: switched on without one, the save is refused
  // with "请先设置密码" and nothing is stored; with one, it is stored with its address.
  void remoteControlNeedsAPassword() {
    QVERIFY(Settings().SetPassword(QString()).Ok);
    const QMap<int, QString> before = Parameters();
    TfrmSysConfig w;
    w.show();
    Child<QCheckBox>(&w, "_chkRemote")->setChecked(true);
    Child<QLineEdit>(&w, "_edRemoteListen")->setText(QStringLiteral("127.0.0.1:9090"));
    Save(w);
    QCOMPARE(FShown.size(), 1);
    QVERIFY(FShown.first().Text.contains(QStringLiteral("请先设置密码")));
    QCOMPARE(Parameters(), before);
    FShown.clear();
    QVERIFY(Settings().SetPassword(QStringLiteral("$argon2id$x")).Ok);
    Save(w);
    QVERIFY(Settings().RemoteEnabled());
    QCOMPARE(Settings().RemoteListen(), QStringLiteral("127.0.0.1:9090"));
  }

  // "集中管理": the broker password is stored sealed, never shown again (a placeholder says it is
  // kept), and kept when the field is left empty; a site id that is no topic name stores nothing.
  void centralManagementKeepsThePasswordSealed() {
    {
      TfrmSysConfig w;
      w.show();
      Child<QLineEdit>(&w, "_edSiteBroker")->setText(QStringLiteral("mqtt://127.0.0.1:1883"));
      Child<QLineEdit>(&w, "_edSiteId")->setText(QStringLiteral("east/#"));
      Child<QLineEdit>(&w, "_edSitePassword")->setText(QStringLiteral("pw-123"));
      Save(w);
      QCOMPARE(FShown.size(), 1);
      QVERIFY(FShown.first().Text.contains(QStringLiteral("站点编号")));
      QVERIFY(Settings().SiteBroker().isEmpty());
      QVERIFY(Settings().SitePasswordSealed().isEmpty());
      FShown.clear();
      Child<QLineEdit>(&w, "_edSiteId")->setText(QStringLiteral("east"));
      Child<QLineEdit>(&w, "_edSiteGroups")->setText(QStringLiteral("district, east"));
      Save(w);
    }
    QCOMPARE(Settings().SiteId(), QStringLiteral("east"));
    QCOMPARE(Settings().SiteGroups(), (QStringList{"district", "east"}));
    const QString sealed = Settings().SitePasswordSealed();
    QVERIFY(!sealed.contains(QStringLiteral("pw-123")));
    QCOMPARE(SecretBox::Open(sealed), std::optional<QString>(QStringLiteral("pw-123")));
    TfrmSysConfig again;
    again.show();
    QLineEdit *password = Child<QLineEdit>(&again, "_edSitePassword");
    QVERIFY(password->text().isEmpty());
    QVERIFY(!password->placeholderText().isEmpty());
    Save(again);
    QCOMPARE(Settings().SitePasswordSealed(), sealed);
  }

  // Another program holds the database locked: the window opens with the stored values, and
  // "确定" returns at once saying "正在保存..." while the window's thread goes on (a timer of
  // it fires, a second click starts nothing, the window cannot be closed). What was changed is
  // stored once the lock goes, and the saved settings are announced. A lock that outlasts the
  // worker's wait stores nothing and says so in Chinese; the values typed stay for a retry.
  void lockedDatabaseNeitherBlocksNorLoses_data() {
    QTest::addColumn<bool>("released");
    QTest::newRow("the lock goes") << true;
    QTest::newRow("the lock stays") << false;
  }
  void lockedDatabaseNeitherBlocksNorLoses() {
    QFETCH(bool, released);
    const int savedWait = TfrmSysConfig::LockWaitMs();
    if (!released) TfrmSysConfig::SetLockWaitMs(300);
    (void)Settings().ShutdownPlan(); // the settings know the stored rows
    QSqlDatabase other =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(ADOMain().FilePath);
    QVERIFY(other.open());
    QSqlQuery lock(other);
    QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    {
      QSignalSpy shutdownChanged(&Settings(), &TSettings::ShutdownScheduleChanged);
      TfrmSysConfig w;
      w.show();
      QVERIFY(Child<QCheckBox>(&w, "_shutdown")->isChecked()); // read while locked
      Child<QCheckBox>(&w, "_chkShutDown2")->setChecked(true);
      QSignalSpy finished(&w, &TfrmSysConfig::SaveFinished);
      w.RzButton1Click();
      QVERIFY(w.Saving());
      QVERIFY(Child<QLabel>(&w, "_lblSaving")->isVisible());
      QCOMPARE(Child<QLabel>(&w, "_lblSaving")->text(), QStringLiteral("正在保存..."));
      bool turned = false;
      QTimer::singleShot(0, &w, [&turned] { turned = true; });
      QTRY_VERIFY_WITH_TIMEOUT(turned, 5000);
      w.RzButton1Click(); // one save at a time
      w.reject();
      QVERIFY(w.isVisible());
      QVERIFY(finished.isEmpty());
      if (released) {
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
      }
      QVERIFY(finished.wait(10000));
      QCOMPARE(finished.size(), 1);
      QCOMPARE(finished.first().first().toBool(), released);
      QVERIFY(!w.Saving());
      QVERIFY(Child<QLabel>(&w, "_lblSaving")->isHidden());
      QCOMPARE(FShown.size(), 1);
      if (released) {
        QCOMPARE(FShown.first().Text, QStringLiteral("设置完成，请确认."));
        QVERIFY(!w.isVisible());
        QVERIFY(!shutdownChanged.isEmpty());
      } else {
        QCOMPARE(FShown.first().Kind, Dialogs::Icon::Error);
        QCOMPARE(FShown.first().Text,
                 QStringLiteral("设置未保存: ") + ErrorText::Sentence(ErrorText::TKind::Locked));
        QVERIFY(w.isVisible());
        QVERIFY(Child<QCheckBox>(&w, "_chkShutDown2")->isChecked()); // kept for a retry
        QVERIFY(shutdownChanged.isEmpty());
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
      }
    }
    TfrmSysConfig::SetLockWaitMs(savedWait);
    lock.finish();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    QCOMPARE(GetParameter(104).startsWith(QLatin1Char('1')), released);
    QCOMPARE(Settings().ShutdownPlan().Shutdown[1].On, released);
  }
};

QTEST_MAIN(TestSysConfig)
#include "tst_sysconfig.moc"
