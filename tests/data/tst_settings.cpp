// The typed settings over the parameter store, on a real database file: what each stored
// text reads as (defaults for missing rows and invalid values), what each setter stores, a
// write the database refuses or a value that is not valid storing nothing, the changed
// signals (once, and only for a real change), and batches that store and announce all or
// nothing.
#include "data/pADOMain.h"
#include "data/pSettings.h"
#include "testsupport/testsupport.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {
// One setting as the tests see it: its code and its value as a QVariant. A shutdown time is
// the text "switch,hh:mm:ss" of its TShutdownTime; a password row that is missing is the
// null QVariant.
struct TAccessor {
  int Code;
  std::function<QVariant()> Get;
  std::function<TSettingWrite(const QVariant &)> Set;
};

QString ShutdownText(const TShutdownTime &t) {
  return (t.On ? QStringLiteral("1,") : QStringLiteral("0,")) +
         t.Time.toString(QStringLiteral("HH:mm:ss"));
}

TShutdownTime ShutdownOf(const QString &text) {
  return {text.startsWith(QLatin1Char('1')),
          QTime::fromString(text.mid(2), QStringLiteral("HH:mm:ss"))};
}

TAccessor Switch(int code, bool (TSettings::*get)() const, TSettingWrite (TSettings::*set)(bool)) {
  return {code, [get] { return QVariant((Settings().*get)()); },
          [set](const QVariant &v) { return (Settings().*set)(v.toBool()); }};
}

TAccessor Shutdown(TShutdownSlot slot) {
  return {
      TSettings::ShutdownCode(slot),
      [slot] { return QVariant(ShutdownText(Settings().Shutdown(slot))); },
      [slot](const QVariant &v) { return Settings().SetShutdown(slot, ShutdownOf(v.toString())); }};
}

const QMap<QString, TAccessor> &Accessors() {
  static const QMap<QString, TAccessor> m = {
      {QStringLiteral("monthlyPlan"),
       Switch(TSettings::kPlanMode, &TSettings::MonthlyPlan, &TSettings::SetMonthlyPlan)},
      {QStringLiteral("password"),
       {TSettings::kPassword,
        [] {
          const std::optional<QString> p = Settings().Password();
          return p ? QVariant(*p) : QVariant();
        },
        [](const QVariant &v) { return Settings().SetPassword(v.toString()); }}},
      {QStringLiteral("autoStart"),
       Switch(TSettings::kAutoStart, &TSettings::AutoStart, &TSettings::SetAutoStart)},
      {QStringLiteral("startMinimised"),
       Switch(TSettings::kStartMinimised, &TSettings::StartMinimised,
              &TSettings::SetStartMinimised)},
      {QStringLiteral("timeSync"),
       Switch(TSettings::kTimeSync, &TSettings::TimeSync, &TSettings::SetTimeSync)},
      {QStringLiteral("shutdown1"), Shutdown(TShutdownSlot::Shutdown1)},
      {QStringLiteral("shutdown2"), Shutdown(TShutdownSlot::Shutdown2)},
      {QStringLiteral("shutdown3"), Shutdown(TShutdownSlot::Shutdown3)},
      {QStringLiteral("restart"), Shutdown(TShutdownSlot::Restart)},
      {QStringLiteral("shutdownWarning"),
       Switch(TSettings::kShutdownWarning, &TSettings::ShutdownWarning,
              &TSettings::SetShutdownWarning)},
      {QStringLiteral("shutdownAfterDay"),
       Switch(TSettings::kShutdownAfterDay, &TSettings::ShutdownAfterDay,
              &TSettings::SetShutdownAfterDay)},
      {QStringLiteral("serverBase"),
       {TSettings::kServerBase, [] { return QVariant(Settings().ServerBase()); },
        [](const QVariant &v) { return Settings().SetServerBase(v.toString()); }}},
      {QStringLiteral("timeServer"),
       {TSettings::kTimeServer, [] { return QVariant(Settings().TimeServer()); },
        [](const QVariant &v) { return Settings().SetTimeServer(v.toString()); }}},
      {QStringLiteral("playLogDays"),
       {TSettings::kPlayLogDays, [] { return QVariant(Settings().PlayLogDays()); },
        [](const QVariant &v) { return Settings().SetPlayLogDays(v.toInt()); }}},
      {QStringLiteral("remoteListen"),
       {TSettings::kRemoteListen, [] { return QVariant(Settings().RemoteListen()); },
        [](const QVariant &v) { return Settings().SetRemoteListen(v.toString()); }}},
      {QStringLiteral("remoteCertificate"),
       {TSettings::kRemoteCertificate, [] { return QVariant(Settings().RemoteCertificate()); },
        [](const QVariant &v) { return Settings().SetRemoteCertificate(v.toString()); }}},
      {QStringLiteral("remoteKey"),
       {TSettings::kRemoteKey, [] { return QVariant(Settings().RemoteKey()); },
        [](const QVariant &v) { return Settings().SetRemoteKey(v.toString()); }}},
      {QStringLiteral("siteBroker"),
       {TSettings::kSiteBroker, [] { return QVariant(Settings().SiteBroker()); },
        [](const QVariant &v) { return Settings().SetSiteBroker(v.toString()); }}},
      {QStringLiteral("siteId"),
       {TSettings::kSiteId, [] { return QVariant(Settings().SiteId()); },
        [](const QVariant &v) { return Settings().SetSiteId(v.toString()); }}},
      {QStringLiteral("siteGroups"),
       {TSettings::kSiteGroups,
        [] { return QVariant(Settings().SiteGroups().join(QLatin1Char('|'))); },
        [](const QVariant &v) {
          return Settings().SetSiteGroups(v.toString().split(QLatin1Char('|')));
        }}},
  };
  return m;
}

// The stored text of code; "-" when its row is missing.
QString Stored(int code) {
  TQuery q;
  q.Exec(QStringLiteral("select ParaValue from _Parameter where NM=?"), {code});
  return q.Eof() ? QStringLiteral("-") : q.Value(0).toString();
}

// Stores text as it is ("-": deletes the row), past the settings.
void Store(int code, const QString &text) {
  TQuery q;
  if (text == QLatin1String("-"))
    q.Exec(QStringLiteral("delete from _Parameter where NM=?"), {code});
  else
    q.Exec(QStringLiteral("insert into _Parameter (NM, ParaValue) values (?, ?) on conflict (NM) "
                          "do update set ParaValue=excluded.ParaValue"),
           {code, text});
}

QList<int> Codes(const QSignalSpy &spy) {
  QList<int> codes;
  for (const QList<QVariant> &args : spy)
    codes << args.at(0).toInt();
  return codes;
}
} // namespace

class TestSettings : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  QString FShipped;
  int FCount = 0;

private slots:
  // Every test starts from a copy of the shipped database.
  void initTestCase() {
    FShipped = TestSupport::MakeDatabase(FDir.filePath(QStringLiteral("shipped")));
  }
  void init() {
    const QString path = FDir.filePath(QStringLiteral("%1.db").arg(++FCount));
    QVERIFY(QFile::copy(FShipped, path));
    ADOMain().Open(path);
  }
  void cleanupTestCase() { ADOMain().Close(); }

  // What a stored text reads as; "-" is a missing row.
  void reads_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QVariant>("value");
    const auto row = [](const char *setting, const char *stored, const QVariant &value) {
      QTest::addRow("%s %s", setting, stored)
          << QString::fromLatin1(setting) << QString::fromUtf8(stored) << value;
    };
    row("monthlyPlan", "1", true);
    row("monthlyPlan", " 1 ", true);
    row("monthlyPlan", "0", false);
    row("monthlyPlan", "7", false);
    row("monthlyPlan", "-", false);
    row("password", "", QString());
    row("password", "$argon2id$v=19$x", QStringLiteral("$argon2id$v=19$x"));
    row("password", "-", QVariant());
    row("autoStart", "1", true);
    row("autoStart", "0", false);
    row("autoStart", " 1", false);
    row("startMinimised", "yes please", false);
    row("startMinimised", "-", false);
    row("timeSync", "1", true);
    row("shutdownWarning", "1", true);
    row("shutdownAfterDay", "1", true);
    row("shutdownAfterDay", "", false);
    row("shutdown1", "1,07:45:00", QStringLiteral("1,07:45:00"));
    row("shutdown1", "0,07:45:00", QStringLiteral("0,07:45:00"));
    row("shutdown1", "-", QStringLiteral("0,17:30:00"));
    row("shutdown1", "1", QStringLiteral("0,17:30:00"));
    row("shutdown1", "1,7:45:00", QStringLiteral("1,17:30:00"));
    row("shutdown1", "1,17:30:00,x", QStringLiteral("1,17:30:00"));
    row("shutdown2", "0,25:99:00", QStringLiteral("0,18:00:00"));
    row("shutdown3", "1,garbage", QStringLiteral("1,22:00:00"));
    row("restart", "", QStringLiteral("0,06:00:00"));
    row("restart", "1,06:30:00", QStringLiteral("1,06:30:00"));
    row("serverBase", " http://example.org/a/ ", QStringLiteral("http://example.org/a/"));
    row("serverBase", "-", QString());
    row("timeServer", "127.0.0.1:1313", QStringLiteral("127.0.0.1:1313"));
    row("timeServer", "-", QString());
    row("playLogDays", "30", 30);
    row("playLogDays", "0", 400);
    row("playLogDays", "一年", 400);
    row("playLogDays", "-", 400);
    row("remoteListen", "-", QStringLiteral("0.0.0.0:8750"));
    row("remoteListen", "192.168.1.5:80", QStringLiteral("192.168.1.5:80"));
    row("remoteListen", "[::]:8750", QStringLiteral("[::]:8750"));
    row("remoteListen", "::1:8750", QStringLiteral("0.0.0.0:8750"));
    row("remoteListen", "0.0.0.0:70000", QStringLiteral("0.0.0.0:8750"));
    row("remoteListen", "0.0.0.0:0", QStringLiteral("0.0.0.0:8750"));
    row("remoteListen", "8750", QStringLiteral("0.0.0.0:8750"));
    row("remoteListen", "a b:8750", QStringLiteral("0.0.0.0:8750"));
    row("remoteCertificate", " /etc/ssl/a.pem ", QStringLiteral("/etc/ssl/a.pem"));
    row("remoteKey", "-", QString());
    row("siteBroker", " mqtt://127.0.0.1:1883 ", QStringLiteral("mqtt://127.0.0.1:1883"));
    row("siteId", "east-1", QStringLiteral("east-1"));
    row("siteId", "east/#", QString());
    row("siteId", "-", QString());
    row("siteGroups", "a, b ,a", QStringLiteral("a|b"));
    row("siteGroups", "a,+/x,c", QStringLiteral("a|c"));
    row("siteGroups", "", QString());
  }
  void reads() {
    QFETCH(QString, setting);
    QFETCH(QString, stored);
    QFETCH(QVariant, value);
    const TAccessor &a = Accessors()[setting];
    Store(a.Code, stored);
    QCOMPARE(a.Get(), value);
  }

  // Each setter stores its text with one row per code, also when the row was missing, and
  // reads back as written; the changed signal comes once, with the code.
  void roundTrip_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QVariant>("reads");
    const auto row = [](const char *setting, const QVariant &value, const char *stored,
                        const QVariant &reads) {
      QTest::addRow("%s %s", setting, stored)
          << QString::fromLatin1(setting) << value << QString::fromUtf8(stored) << reads;
    };
    row("monthlyPlan", true, "1", true);
    row("password", QStringLiteral("it's ' ; drop table _List; --"),
        "it's ' ; drop table _List; --", QStringLiteral("it's ' ; drop table _List; --"));
    row("autoStart", true, "1", true);
    row("startMinimised", true, "1", true);
    row("timeSync", true, "1", true);
    row("shutdown1", QStringLiteral("1,07:45:00"), "1,07:45:00", QStringLiteral("1,07:45:00"));
    row("shutdown2", QStringLiteral("1,12:05:09"), "1,12:05:09", QStringLiteral("1,12:05:09"));
    row("shutdown3", QStringLiteral("1,23:59:59"), "1,23:59:59", QStringLiteral("1,23:59:59"));
    row("restart", QStringLiteral("1,00:00:00"), "1,00:00:00", QStringLiteral("1,00:00:00"));
    row("shutdownWarning", true, "1", true);
    row("shutdownAfterDay", true, "1", true);
    row("serverBase", QStringLiteral(" http://example.org/ "), "http://example.org/",
        QStringLiteral("http://example.org/"));
    row("timeServer", QStringLiteral("localhost:1313"), "localhost:1313",
        QStringLiteral("localhost:1313"));
    row("playLogDays", 1, "1", 1);
    row("remoteListen", QStringLiteral(" 127.0.0.1:9000 "), "127.0.0.1:9000",
        QStringLiteral("127.0.0.1:9000"));
    row("remoteCertificate", QStringLiteral("/c.pem"), "/c.pem", QStringLiteral("/c.pem"));
    row("remoteKey", QStringLiteral("/k.pem"), "/k.pem", QStringLiteral("/k.pem"));
    row("siteId", QStringLiteral(" campus_2 "), "campus_2", QStringLiteral("campus_2"));
    row("siteGroups", QStringLiteral("district| east |district"), "district,east",
        QStringLiteral("district|east"));
  }
  void roundTrip() {
    QFETCH(QString, setting);
    QFETCH(QVariant, value);
    QFETCH(QString, stored);
    QFETCH(QVariant, reads);
    const TAccessor &a = Accessors()[setting];
    QSignalSpy changed(&Settings(), &TSettings::Changed);
    const TSettingWrite w = a.Set(value);
    QVERIFY2(w.Ok, qPrintable(w.Error));
    QCOMPARE(Stored(a.Code), stored);
    QCOMPARE(a.Get(), reads);
    QCOMPARE(Codes(changed), QList<int>{a.Code});
    // The same value again: nothing written, nothing announced.
    QVERIFY(a.Set(value).Ok);
    QCOMPARE(changed.count(), 1);
    // A missing row is written anew (the password's row is not: see missingPasswordRow).
    if (a.Code == TSettings::kPassword) return;
    Store(a.Code, QStringLiteral("-"));
    QVERIFY(a.Set(value).Ok);
    QCOMPARE(Stored(a.Code), stored);
    QCOMPARE(Codes(changed), (QList<int>{a.Code, a.Code}));
    TQuery q;
    q.Exec(QStringLiteral("select count(*) from _Parameter where NM=?"), {a.Code});
    QCOMPARE(q.Value(0).toInt(), 1);
  }

  // A value that is not valid, or a write the database refuses, stores nothing, says why
  // and announces nothing.
  void failedWrites_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("refused"); // by the database rather than by the setter
    QTest::newRow("shutdown time not valid")
        << "shutdown1" << QVariant(QStringLiteral("1,25:00:00")) << false;
    QTest::newRow("no days kept") << "playLogDays" << QVariant(0) << false;
    QTest::newRow("negative days") << "playLogDays" << QVariant(-5) << false;
    QTest::newRow("listen without port")
        << "remoteListen" << QVariant(QStringLiteral("0.0.0.0")) << false;
    QTest::newRow("listen port out of range")
        << "remoteListen" << QVariant(QStringLiteral("0.0.0.0:65536")) << false;
    QTest::newRow("site id with a topic level")
        << "siteId" << QVariant(QStringLiteral("a/b")) << false;
    QTest::newRow("site id with a wildcard") << "siteId" << QVariant(QStringLiteral("a#")) << false;
    QTest::newRow("group with a wildcard")
        << "siteGroups" << QVariant(QStringLiteral("ok|+")) << false;
    QTest::newRow("switch refused") << "timeSync" << QVariant(true) << true;
    QTest::newRow("shutdown refused")
        << "restart" << QVariant(QStringLiteral("1,06:30:00")) << true;
    QTest::newRow("password refused") << "password" << QVariant(QStringLiteral("x")) << true;
  }
  void failedWrites() {
    QFETCH(QString, setting);
    QFETCH(QVariant, value);
    QFETCH(bool, refused);
    const TAccessor &a = Accessors()[setting];
    if (refused) {
      TQuery q;
      q.Exec(QStringLiteral("create trigger refuse before update on _Parameter begin select "
                            "raise(abort, 'disk says no'); end"));
    }
    const QString before = Stored(a.Code);
    QSignalSpy changed(&Settings(), &TSettings::Changed);
    const TSettingWrite w = a.Set(value);
    QVERIFY(!w.Ok);
    QVERIFY(!w.Error.isEmpty());
    if (refused) QVERIFY2(w.Error.contains(QStringLiteral("disk says no")), qPrintable(w.Error));
    QCOMPARE(Stored(a.Code), before);
    QCOMPARE(changed.count(), 0);
  }

  // The password's row is written only where it exists: a missing row means no password can
  // pass, and storing one must not make it pass. A replacement happens only while the row
  // still holds the text that was checked.
  void passwordRow() {
    QSignalSpy changed(&Settings(), &TSettings::Changed);
    QVERIFY(Settings().SetPassword(QStringLiteral("plain")).Ok);
    QVERIFY(Settings().ReplacePassword(QStringLiteral("other"), QStringLiteral("$argon2id$a")).Ok);
    QCOMPARE(Stored(TSettings::kPassword), QStringLiteral("plain"));
    QVERIFY(Settings().ReplacePassword(QStringLiteral("plain"), QStringLiteral("$argon2id$a")).Ok);
    QCOMPARE(Stored(TSettings::kPassword), QStringLiteral("$argon2id$a"));
    QCOMPARE(changed.count(), 2);
    Store(TSettings::kPassword, QStringLiteral("-"));
    QVERIFY(!Settings().SetPassword(QStringLiteral("x")).Ok);
    QVERIFY(Settings().ReplacePassword(QString(), QStringLiteral("x")).Ok); // nothing to replace
    QCOMPARE(Stored(TSettings::kPassword), QStringLiteral("-"));
    QCOMPARE(changed.count(), 2);
  }

  // The remote page's switch: refused while no password is set (the password is its login),
  // stored once one is; switching it off needs none.
  void remoteSwitchNeedsAPassword() {
    QSignalSpy remote(&Settings(), &TSettings::RemoteChanged);
    const TSettingWrite refused = Settings().SetRemoteEnabled(true);
    QVERIFY(!refused.Ok);
    QCOMPARE(refused.Error, QStringLiteral("请先设置密码"));
    QVERIFY(!Settings().RemoteEnabled());
    QCOMPARE(remote.count(), 0);
    QVERIFY(Settings().SetPassword(QStringLiteral("$argon2id$x")).Ok);
    QVERIFY(Settings().SetRemoteEnabled(true).Ok);
    QVERIFY(Settings().RemoteEnabled());
    QVERIFY(Settings().SetPassword(QString()).Ok);
    QVERIFY(Settings().SetRemoteEnabled(false).Ok);
    QVERIFY(!Settings().RemoteEnabled());
    QCOMPARE(remote.count(), 2);
  }

  // The typed signals: the shutdown schedule's codes and the plan mode, and nothing else.
  void typedSignals() {
    QSignalSpy schedule(&Settings(), &TSettings::ShutdownScheduleChanged);
    QSignalSpy plan(&Settings(), &TSettings::PlanModeChanged);
    QVERIFY(Settings().SetTimeSync(true).Ok);
    QVERIFY(Settings().SetServerBase(QStringLiteral("http://example.org/")).Ok);
    QCOMPARE(schedule.count(), 0);
    QVERIFY(Settings().SetShutdown2({true, QTime(12, 0)}).Ok);
    QVERIFY(Settings().SetShutdownAfterDay(true).Ok);
    QVERIFY(Settings().SetShutdownWarning(true).Ok);
    QVERIFY(Settings().SetShutdownWarning(true).Ok);
    QCOMPARE(schedule.count(), 3);
    QVERIFY(Settings().SetMonthlyPlan(true).Ok);
    QVERIFY(Settings().SetMonthlyPlan(false).Ok);
    QCOMPARE(plan.count(), 2);
    QCOMPARE(plan.at(0).at(0).toBool(), true);
    QCOMPARE(plan.at(1).at(0).toBool(), false);
    QCOMPARE(schedule.count(), 3);
  }

  // A batch is stored and announced together on Commit, each changed code once; a value
  // written back to what it was is no change.
  void batchCommits() {
    QSignalSpy changed(&Settings(), &TSettings::Changed);
    QSignalSpy schedule(&Settings(), &TSettings::ShutdownScheduleChanged);
    {
      TSettings::TBatch batch(Settings());
      QVERIFY(batch.Status().Ok);
      QVERIFY(Settings().SetAutoStart(true).Ok);
      QVERIFY(Settings().SetShutdown1({true, QTime(8, 0)}).Ok);
      QVERIFY(Settings().SetShutdown1({true, QTime(9, 0)}).Ok);
      QVERIFY(Settings().SetTimeSync(true).Ok);
      QVERIFY(Settings().SetTimeSync(false).Ok); // back to the stored "0"
      QCOMPARE(changed.count(), 0);
      QVERIFY(batch.Commit().Ok);
    }
    QCOMPARE(Codes(changed), (QList<int>{TSettings::kAutoStart, TSettings::kShutdown1}));
    QCOMPARE(schedule.count(), 1);
    QVERIFY(Settings().AutoStart());
    QCOMPARE(Settings().Shutdown1(), (TShutdownTime{true, QTime(9, 0)}));
  }

  // A failed write in a batch, or a batch left without Commit, stores and announces nothing,
  // also of the writes made before it; a batch inside a batch fails them both.
  void batchRollsBack_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("failed write") << "failed write";
    QTest::newRow("not committed") << "not committed";
    QTest::newRow("nested") << "nested";
  }
  void batchRollsBack() {
    QFETCH(QString, how);
    QSignalSpy changed(&Settings(), &TSettings::Changed);
    {
      TSettings::TBatch batch(Settings());
      QVERIFY(Settings().SetAutoStart(true).Ok);
      QVERIFY(Settings().SetPlayLogDays(30).Ok);
      if (how == QLatin1String("failed write")) {
        QVERIFY(!Settings().SetShutdown3({true, QTime()}).Ok);
        QVERIFY(!batch.Status().Ok);
        QVERIFY(!Settings().SetTimeSync(true).Ok); // nothing more is written
        QVERIFY(!batch.Commit().Ok);
      } else if (how == QLatin1String("nested")) {
        TSettings::TBatch inner(Settings());
        QVERIFY(!inner.Status().Ok);
        QVERIFY(!inner.Commit().Ok);
        QVERIFY(!batch.Commit().Ok);
      }
    }
    QCOMPARE(Stored(TSettings::kAutoStart), QStringLiteral("0"));
    QCOMPARE(Stored(TSettings::kPlayLogDays), QStringLiteral("-"));
    QCOMPARE(Stored(TSettings::kTimeSync), QStringLiteral("0"));
    QCOMPARE(changed.count(), 0);
    // The settings work as before afterwards.
    QVERIFY(Settings().SetAutoStart(true).Ok);
    QCOMPARE(Codes(changed), QList<int>{TSettings::kAutoStart});
  }

  // The process's settings never wait for a database that another connection holds locked:
  // each getter answers with what was last read or stored, and reads the store again as soon as
  // it is free (a value written past the settings is seen at once).
  void lockedDatabaseAnswersWhatIsKnown() {
    Store(TSettings::kSiteUser, QStringLiteral("user")); // before the first read of this file
    QVERIFY(Settings().SetTimeServer(QStringLiteral("a.example.cn")).Ok);
    Store(TSettings::kTimeServer, QStringLiteral("b.example.cn"));
    QCOMPARE(Settings().TimeServer(), QStringLiteral("b.example.cn"));
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("o"));
    other.setDatabaseName(ADOMain().FilePath);
    QVERIFY(other.open());
    {
      QSqlQuery lock(other);
      QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
      QVERIFY(lock.exec(QStringLiteral("update _Parameter set ParaValue='c.example.cn' where "
                                       "NM=201")));
      QCOMPARE(Settings().TimeServer(), QStringLiteral("b.example.cn"));
      QCOMPARE(Settings().SiteUser(), QStringLiteral("user")); // known since the first read
      QVERIFY(!Settings().AutoStart());
      QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    }
    QCOMPARE(Settings().TimeServer(), QStringLiteral("c.example.cn"));
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("o"));
  }

  // Settings over a connection of their own (a worker's) store a batch there and announce it
  // only to themselves; handed to the process's settings, it is announced and known there.
  void anotherConnectionStoresAndIsAnnounced() {
    QSqlDatabase own = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("w"));
    own.setDatabaseName(ADOMain().FilePath);
    QVERIFY(own.open());
    QSignalSpy processChanged(&Settings(), &TSettings::Changed);
    QSignalSpy processSchedule(&Settings(), &TSettings::ShutdownScheduleChanged);
    QList<std::pair<int, QString>> stored;
    {
      TSettings worker(QStringLiteral("w"));
      QSignalSpy workerChanged(&worker, &TSettings::Changed);
      TSettings::TBatch batch(worker);
      QVERIFY(worker.SetShutdown2({true, QTime(12, 0)}).Ok);
      QVERIFY(worker.SetTimeSync(false).Ok);      // as stored: no change
      QVERIFY(!worker.SetRemoteEnabled(true).Ok); // no password in the worker's database either
      QVERIFY(!batch.Commit().Ok);
      QVERIFY(Settings().SetPassword(QStringLiteral("$argon2id$x")).Ok);
      TSettings::TBatch again(worker);
      QVERIFY(worker.SetShutdown2({true, QTime(12, 0)}).Ok);
      QVERIFY(worker.SetRemoteEnabled(true).Ok);
      QVERIFY(again.Commit().Ok);
      stored = again.Stored();
      QCOMPARE(Codes(workerChanged),
               (QList<int>{TSettings::kShutdown2, TSettings::kRemoteEnabled}));
    }
    own.close();
    own = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("w"));
    QCOMPARE(stored, (QList<std::pair<int, QString>>{{TSettings::kShutdown2, "1,12:00:00"},
                                                     {TSettings::kRemoteEnabled, "1"}}));
    QCOMPARE(Stored(TSettings::kShutdown2), QStringLiteral("1,12:00:00"));
    QCOMPARE(Codes(processChanged), QList<int>{TSettings::kPassword});
    for (const auto &[code, value] : stored)
      Settings().AnnounceStored(code, value);
    QCOMPARE(Codes(processChanged),
             (QList<int>{TSettings::kPassword, TSettings::kShutdown2, TSettings::kRemoteEnabled}));
    QCOMPARE(processSchedule.count(), 1);
    QVERIFY(Settings().RemoteEnabled());
  }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
