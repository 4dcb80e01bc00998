// Two sites and their office over a real Mosquitto broker on 127.0.0.1: each site is the real
// program (`Sonavel --headless`) in a program folder of its own with a private sound server;
// the office is the real SonavelOffice. The office's announcement is heard at both sites;
// messages that are not the office's, replayed, older or out of time are refused and logged;
// status and every as-run row reach the office, also across a broker outage and a restart of
// the sites, none lost and none twice. The office's bundle (its own play sheets with their
// sound files, served by a static file server) is fetched and applied by both sites at its
// start time, also by a site restarted before that time, and heard; a bundle that is not the
// office's or whose file differs is refused; an older bundle published again rolls back.
#include "data/pADOMain.h"
#include "data/pPlayLog.h"
#include "data/pSettings.h"
#include "mqtt/pBundle.h"
#include "mqtt/pMqttClient.h"
#include "mqtt/pSigned.h"
#include "mqtt/pSiteMessages.h"
#include "platform/pSecretBox.h"
#include "testsupport/testaudio.h"
#include "testsupport/testbroker.h"
#include "testsupport/testfileserver.h"
#include "testsupport/testpulse.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using TestSupport::TTestBroker;

namespace {
const QString kGroup = QStringLiteral("school");
const QString kOfficePassword = QStringLiteral("office-pw-1");

QString Program() { return QStringLiteral(SONAVEL_APP_DIR "/Sonavel"); }
QString Office() { return QStringLiteral(SONAVEL_APP_DIR "/SonavelOffice"); }

// One site: its program folder, sound server, running program and what it wrote.
struct TSite {
  QString Id;
  QTemporaryDir Dir;
  TestSupport::TPrivatePulse Pulse;
  QString PulseServer;
  QProcess Process;
  QString Err;
  QProcess Recorder;
  QByteArray Pcm;

  QString Folder() const { return Dir.path(); }
  int Count(const QString &text) const { return int(Err.count(text)); }
  // Sound above the noise floor in what was recorded from byte offset `from`.
  bool HeardSince(qint64 from) const {
    const qint64 window = 8000 * 2 / 10; // 100 ms
    for (qint64 at = from; at + window <= Pcm.size(); at += window)
      if (TestSupport::PcmRms(Pcm, at, at + window) > 300) return true;
    return false;
  }
};
} // namespace

class TestSites : public QObject {
  Q_OBJECT
  QTemporaryDir FWork;
  TTestBroker FBroker;
  QList<std::shared_ptr<TSite>> FSites;
  QString FKey, FPublicKey;

  QString PasswordFile() const { return FWork.filePath(QStringLiteral("office.pw")); }
  QString Store() const { return FWork.filePath(QStringLiteral("office.db")); }

  QStringList Common() const {
    return {QStringLiteral("--broker"),        FBroker.Url(),
            QStringLiteral("--user"),          QStringLiteral("office"),
            QStringLiteral("--password-file"), PasswordFile(),
            QStringLiteral("--store"),         Store()};
  }

  // Runs SonavelOffice to its end: its exit code and standard output.
  int RunOffice(const QStringList &args, QByteArray *out = nullptr, QString *err = nullptr) {
    QProcess p;
    p.start(Office(), args);
    if (!p.waitForFinished(60000)) return -1;
    if (out) *out = p.readAllStandardOutput();
    const QString e = QString::fromUtf8(p.readAllStandardError());
    if (err) *err = e;
    if (p.exitCode() != 0) qWarning().noquote() << "SonavelOffice" << args.first() << e;
    return p.exitCode();
  }

  QProcessEnvironment SiteEnvironment(const TSite &site) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("PULSE_SERVER"), site.PulseServer);
    env.insert(QStringLiteral("SONAVEL_AUDIOSINK"), QStringLiteral("pulsesink"));
    return env;
  }

  void StartSite(TSite &site, const QStringList &extra = {}) {
    site.Err.clear();
    site.Process.setProcessEnvironment(SiteEnvironment(site));
    QObject::disconnect(&site.Process, nullptr, nullptr, nullptr);
    connect(&site.Process, &QProcess::readyReadStandardError, this,
            [&site] { site.Err += QString::fromUtf8(site.Process.readAllStandardError()); });
    site.Process.start(site.Folder() + QStringLiteral("/Sonavel"),
                       QStringList{QStringLiteral("--headless")} + extra);
    QVERIFY(site.Process.waitForStarted(30000));
  }

  void StopSite(TSite &site) {
    if (site.Process.state() == QProcess::NotRunning) return;
    ::kill(pid_t(site.Process.processId()), SIGTERM);
    QVERIFY(site.Process.waitForFinished(30000));
    QCOMPARE(site.Process.exitCode(), 0);
  }

  // Publishes a message on a group's topic as the office user (the test stands in for a
  // broken-into broker or a replaying client); waits for the broker's acknowledgement.
  void PublishRaw(const QString &topic, const QByteArray &payload) {
    TMqttClient client(QStringLiteral("test-raw"), true);
    client.SetCredentials(QStringLiteral("office"), kOfficePassword);
    QSignalSpy connected(&client, &TMqttClient::Connected);
    QSignalSpy published(&client, &TMqttClient::Published);
    QVERIFY(client.Connect(FBroker.Url()));
    QVERIFY(connected.wait(20000));
    QVERIFY(client.Publish(topic, payload, 1, false) > 0);
    QVERIFY(published.wait(20000));
  }

  // Records what the site's sound server plays (from now on, if it is not recording yet).
  void Record(TSite &site) {
    if (site.Recorder.state() != QProcess::NotRunning) return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), site.PulseServer);
    site.Recorder.setProcessEnvironment(env);
    QVERIFY(TestSupport::TPrivatePulse::StartRecorder(site.Recorder, &site.Pcm, 8000, 50));
  }

  // The names of the office's play sheets in a site's database (a read-only connection of the
  // test's own), or "error".
  QStringList OfficeSheets(const TSite &site) {
    QStringList names;
    const QString name = QStringLiteral("office-sheets-") + site.Id;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
      db.setDatabaseName(site.Folder() + QStringLiteral("/Data/Data.db"));
      db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
      QSqlQuery q(db);
      if (!db.open() ||
          !q.exec(QStringLiteral("select GroupName from _Group where Uniqid in (select RowId from "
                                 "_OfficeRows where TableName='_Group') order by GroupName")))
        names << QStringLiteral("error");
      while (q.next())
        names << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(name);
    return names;
  }

  // An office program folder of its own whose database has one play sheet `sheet` in every
  // plan day, with one bell of toneMs at `at`; the database's path.
  QString OfficeDatabase(const QString &folder, const QString &sheet, const QTime &at,
                         int toneMs = 600) {
    const QString dir = FWork.filePath(folder);
    if (!QDir().mkpath(dir)) return {};
    TestSupport::MakeDatabase(dir);
    const QString tone =
        TestAudio::MakeTone(dir, QStringLiteral("bell"), TestAudio::Format::Wav, toneMs);
    if (tone.isEmpty() || !ADOMain().DataModuleCreate(dir)) return {};
    {
      TQuery q;
      q.Exec(QStringLiteral("insert into _Group (GroupName) values (?)"), {sheet});
      const int id = q.LastInsertId().toInt();
      q.Exec(QStringLiteral("update _PlanWeeks set ugroup=?"), {id});
      q.Exec(QStringLiteral("update _PlanMonths set ugroup=?"), {id});
      q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, "
                            "value, Isetime) values (?, 'office bell', ?, ?, 0, 1, ?, 0)"),
             {id, at.toString(QStringLiteral("HH:mm:ss")),
              at.addSecs(3).toString(QStringLiteral("HH:mm:ss")), tone});
    }
    ADOMain().Close();
    return dir + QStringLiteral("/Data/Data.db");
  }

  // `SonavelOffice publish` of an office database to the group, its files into the file
  // server's folder; start: "" (at once) or a local time.
  void Publish(const QString &db, const QDateTime &start = {}) {
    QVERIFY(!db.isEmpty());
    QStringList args{QStringLiteral("publish"),
                     QStringLiteral("--group"),
                     kGroup,
                     QStringLiteral("--key"),
                     FKey,
                     QStringLiteral("--db"),
                     db,
                     QStringLiteral("--files-url"),
                     FFiles->Url() + QStringLiteral("bundles"),
                     QStringLiteral("--out"),
                     FWork.filePath(QStringLiteral("web/bundles"))};
    if (start.isValid())
      args << QStringLiteral("--start") << start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QCOMPARE(RunOffice(args + Common()), 0);
  }

  // The time of the site's log line that says `text` last (invalid when there is none).
  static QDateTime LineTime(const TSite &site, const QString &text) {
    const qsizetype at = site.Err.lastIndexOf(text);
    if (at < 0) return {};
    const qsizetype line = site.Err.lastIndexOf(QLatin1Char('\n'), at) + 1;
    return QDateTime::fromString(site.Err.mid(line, 19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  }

  // The staged bundles of a site: the folders under Data/Bundles.
  static QStringList Staged(const TSite &site) {
    return QDir(site.Folder() + QStringLiteral("/Data/Bundles"))
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  }

  // A row count of the site's own as-run log today (read through a connection of its own).
  int SiteRows(const TSite &site) {
    const auto rows =
        ReadPlayLogOfDay(site.Folder() + QStringLiteral("/Data/Data.db"), QDate::currentDate());
    return rows ? int(rows->size()) : -1;
  }

  // The rows of a site at the office today (collected first): the CSV's data lines.
  int OfficeRows(const QString &siteId) {
    QByteArray csv;
    if (RunOffice(QStringList{QStringLiteral("log"), QStringLiteral("--site"), siteId,
                              QStringLiteral("--date"),
                              QDate::currentDate().toString(Qt::ISODate)} +
                      Common(),
                  &csv) != 0)
      return -1;
    return int(csv.count("\r\n")) - 1; // less the header line
  }

private slots:
  void initTestCase() {
    QVERIFY(FWork.isValid());
    QVERIFY2(TTestBroker::Missing().isEmpty(), qPrintable(TTestBroker::Missing()));
    QVERIFY2(TestSupport::TPrivatePulse::Missing().isEmpty(),
             qPrintable(TestSupport::TPrivatePulse::Missing()));
    // The installation's secret key (which seals the broker password) in a folder of the test's.
    qputenv("XDG_CONFIG_HOME", FWork.filePath(QStringLiteral("config")).toUtf8());
    {
      QFile pw(PasswordFile());
      QVERIFY(pw.open(QIODevice::WriteOnly));
      pw.write(kOfficePassword.toUtf8() + '\n');
    }
    // The office's key pair, by the office's own program.
    FKey = FWork.filePath(QStringLiteral("office.key"));
    QByteArray out;
    QCOMPARE(RunOffice({QStringLiteral("keygen"), QStringLiteral("--key"), FKey}, &out), 0);
    FPublicKey = QString::fromLatin1(out.trimmed());
    QCOMPARE(Signed::PublicKeyText(Signed::ReadPublicKey(FKey + QStringLiteral(".pub"))),
             FPublicKey);
    QVERIFY((QFile::permissions(FKey) & (QFile::ReadGroup | QFile::ReadOther)) == 0);

    // The broker: the office reads and writes everything; a site reads its group's topics and
    // writes only its own status and log.
    QList<TTestBroker::TUser> users{
        {QStringLiteral("office"), kOfficePassword, {}, {}, {QStringLiteral("sonavel/#")}}};
    for (const QString &id : {QStringLiteral("site1"), QStringLiteral("site2")})
      users << TTestBroker::TUser{id,
                                  id + QStringLiteral("-pw"),
                                  {QStringLiteral("sonavel/group/%1/#").arg(kGroup)},
                                  {QStringLiteral("sonavel/site/%1/status").arg(id),
                                   QStringLiteral("sonavel/site/%1/log").arg(id)},
                                  {}};
    QString error;
    QVERIFY2(FBroker.Start(users, &error), qPrintable(error));
    // The office's first collection makes its queue at the broker: from then on the broker keeps
    // every row for it.
    QCOMPARE(RunOffice(QStringList{QStringLiteral("status")} + Common()), 0);

    for (const QString &id : {QStringLiteral("site1"), QStringLiteral("site2")}) {
      auto site = std::make_shared<TSite>();
      site->Id = id;
      QVERIFY(site->Dir.isValid());
      QVERIFY2(site->Pulse.Start(&error), qPrintable(error));
      site->PulseServer = QStringLiteral("unix:") + site->Pulse.Socket();
      const QString folder = site->Folder();
      QVERIFY(QFile::copy(Program(), folder + QStringLiteral("/Sonavel")));
      QVERIFY(QFile::copy(QStringLiteral(SONAVEL_APP_DIR "/sound.wav"),
                          folder + QStringLiteral("/sound.wav")));
      TestSupport::MakeDatabase(folder);
      const QString password = id + QStringLiteral("-pw");
      if (id == QLatin1String("site2")) {
        // Joined from the command line, as a site without a screen is.
        const QString join = FWork.filePath(id + QStringLiteral(".join"));
        QFile f(join);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("broker=%1\nsite=%2\ngroups=%3\noffice_key=%4\nuser=%2\n"
                               "password=%5\n")
                    .arg(FBroker.Url(), id, kGroup, FPublicKey, password)
                    .toUtf8());
        f.close();
        StartSite(*site, {QStringLiteral("--join"), join});
      } else {
        QVERIFY(ADOMain().DataModuleCreate(folder));
        TSettings &s = Settings();
        QVERIFY(s.SetSiteBroker(FBroker.Url()));
        QVERIFY(s.SetSiteId(id));
        QVERIFY(s.SetSiteGroups({kGroup}));
        QVERIFY(s.SetSiteOfficeKey(FPublicKey));
        QVERIFY(s.SetSiteUser(id));
        QVERIFY(s.SetSitePasswordSealed(SecretBox::Seal(password)));
        ADOMain().Close();
        StartSite(*site);
      }
      FSites << site;
    }
    for (const auto &site : FSites)
      QTRY_VERIFY2_WITH_TIMEOUT(site->Count(QStringLiteral("已连接集中管理服务器")) >= 1,
                                qPrintable(site->Err), 60000);
    // The broker password is nowhere in a site's database or log.
    for (const auto &site : FSites) {
      const QByteArray password = (site->Id + QStringLiteral("-pw")).toUtf8();
      for (const char *file : {"/Data/Data.db", "/Data/Data.db-wal", "/Data/Sites.db"}) {
        QFile db(site->Folder() + QString::fromLatin1(file));
        if (db.open(QIODevice::ReadOnly)) QVERIFY(!db.readAll().contains(password));
      }
      QVERIFY(!site->Err.contains(QString::fromUtf8(password)));
    }
  }

  void cleanupTestCase() {
    for (const auto &site : FSites) {
      TestSupport::TPrivatePulse::StopRecorder(site->Recorder);
      StopSite(*site);
    }
  }

  // The office's announcement to the group is spoken at both sites and logged at each.
  void announcementHeardAtEverySite() {
    QList<qint64> from;
    for (const auto &site : FSites) {
      Record(*site);
      from << site->Pcm.size();
    }
    QCOMPARE(
        RunOffice(QStringList{QStringLiteral("announce"), QStringLiteral("--group"), kGroup,
                              QStringLiteral("--key"), FKey, QStringLiteral("全体师生请注意")} +
                  Common()),
        0);
    for (int i = 0; i < FSites.size(); ++i) {
      TSite &site = *FSites[i];
      QTRY_VERIFY2_WITH_TIMEOUT(site.Count(QStringLiteral("集中播报")) >= 1, qPrintable(site.Err),
                                20000);
      QVERIFY(site.Err.contains(QStringLiteral("全体师生请注意")));
      QTRY_VERIFY_WITH_TIMEOUT(site.HeardSince(from[i]), 20000);
    }
  }

  // A message that is not the office's, or that the site has seen, or that is out of its time,
  // changes nothing and leaves a row with the reason in the site's as-run log.
  void refusedMessages_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("signed by another key") << "otherKey"
                                           << "签名无效";
    QTest::newRow("replayed announcement") << "replay"
                                           << "不大于已接受的";
    QTest::newRow("older sequence number") << "older"
                                           << "不大于已接受的";
    QTest::newRow("time far from the site's clock") << "stale"
                                                    << "超出允许范围";
    QTest::newRow("not signed at all") << "garbage"
                                       << "消息格式无效";
  }
  void refusedMessages() {
    QFETCH(QString, how);
    QFETCH(QString, reason);
    const QString topic = SiteMessages::GroupTopic(kGroup, QStringLiteral("announce"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString text = QStringLiteral("不该播出的") + how;
    QJsonObject body{{QStringLiteral("kind"), QStringLiteral("announce")},
                     {QStringLiteral("group"), kGroup},
                     {QStringLiteral("seq"), now + 3600 * 1000},
                     {QStringLiteral("time"), now},
                     {QStringLiteral("text"), text}};
    QByteArray payload;
    if (how == QLatin1String("otherKey")) {
      const QString other = FWork.filePath(QStringLiteral("other.key"));
      if (!QFile::exists(other))
        QVERIFY(Signed::MakeKeyPair(other, other + QStringLiteral(".pub"), nullptr));
      payload = Signed::Seal(body, Signed::ReadSecretKey(other));
    } else if (how == QLatin1String("replay")) {
      // The office's own message, caught on the wire and sent again.
      TMqttClient spy(QStringLiteral("test-spy"), true);
      spy.SetCredentials(QStringLiteral("office"), kOfficePassword);
      QSignalSpy connected(&spy, &TMqttClient::Connected);
      QSignalSpy subscribed(&spy, &TMqttClient::Subscribed);
      QSignalSpy received(&spy, &TMqttClient::MessageReceived);
      QVERIFY(spy.Connect(FBroker.Url()));
      QVERIFY(connected.wait(20000));
      QVERIFY(spy.Subscribe(topic, 1));
      QVERIFY(subscribed.wait(20000));
      for (const auto &site : FSites)
        site->Err.clear();
      QCOMPARE(RunOffice(QStringList{QStringLiteral("announce"), QStringLiteral("--group"), kGroup,
                                     QStringLiteral("--key"), FKey, QStringLiteral("原始播报")} +
                         Common()),
               0);
      QTRY_VERIFY_WITH_TIMEOUT(received.size() >= 1, 20000);
      payload = received.first().at(1).toByteArray();
      for (const auto &site : FSites)
        QTRY_VERIFY_WITH_TIMEOUT(site->Count(QStringLiteral("原始播报")) >= 1, 20000);
    } else if (how == QLatin1String("older")) {
      body[QStringLiteral("seq")] = 5;
      payload = Signed::Seal(body, Signed::ReadSecretKey(FKey));
    } else if (how == QLatin1String("stale")) {
      body[QStringLiteral("seq")] = now + 7200 * 1000;
      body[QStringLiteral("time")] = now - 10 * 60 * 1000;
      payload = Signed::Seal(body, Signed::ReadSecretKey(FKey));
    } else {
      payload = "{\"body\":\"e30=\"}";
    }
    for (const auto &site : FSites)
      site->Err.clear();
    PublishRaw(topic, payload);
    for (const auto &site : FSites) {
      QTRY_VERIFY2_WITH_TIMEOUT(site->Count(QStringLiteral("已拒绝")) >= 1, qPrintable(site->Err),
                                20000);
      QVERIFY2(site->Err.contains(reason), qPrintable(site->Err));
      QVERIFY2(!site->Err.contains(text), qPrintable(site->Err));
    }
    // The refusal is in the site's own as-run log.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          const auto rows = ReadPlayLogOfDay(FSites[0]->Folder() + QStringLiteral("/Data/Data.db"),
                                             QDate::currentDate());
          if (!rows) return false;
          for (const TPlayEvent &e : *rows)
            if (e.Detail.contains(QStringLiteral("已拒绝")) && e.Detail.contains(reason))
              return true;
          return false;
        }(),
        20000);
  }

  // The office's table shows both sites online; each site's as-run rows reach the office.
  void statusAndRowsAtTheOffice() {
    QByteArray out;
    QCOMPARE(RunOffice(QStringList{QStringLiteral("status")} + Common(), &out), 0);
    const QString table = QString::fromUtf8(out);
    for (const auto &site : FSites) {
      const QString line = table.section(site->Id, 1, 1).section(QLatin1Char('\n'), 0, 0);
      QVERIFY2(!line.isEmpty() && !line.contains(QStringLiteral("离线")), qPrintable(table));
      QVERIFY2(line.contains(QStringLiteral("正常")), qPrintable(table));
    }
    for (const auto &site : FSites)
      QTRY_COMPARE_WITH_TIMEOUT(OfficeRows(site->Id), SiteRows(*site), 60000);
  }

  // The broker goes away while the sites run: they keep playing their day and reconnect when
  // it is back; one of them is restarted meanwhile (its outbox must survive a restart, and it
  // must find the broker that was not there when it started). The office gets every row once.
  void brokerOutageLosesNoRow() {
    const QTime first = QTime::currentTime().addSecs(30);
    for (const auto &site : FSites) {
      StopSite(*site);
      AddBells(*site, first);
      StartSite(*site);
    }
    for (const auto &site : FSites)
      QTRY_VERIFY2_WITH_TIMEOUT(site->Count(QStringLiteral("已连接集中管理服务器")) >= 1,
                                qPrintable(site->Err), 60000);
    FBroker.Stop();
    for (const auto &site : FSites)
      QTRY_VERIFY2_WITH_TIMEOUT(site->Count(QStringLiteral("连接已断开")) >= 1,
                                qPrintable(site->Err), 30000);
    TSite &restarted = *FSites.last();
    StopSite(restarted);
    StartSite(restarted);
    // Both bells start and end at each site while the broker is away.
    for (const auto &site : FSites)
      QTRY_VERIFY2_WITH_TIMEOUT(site->Count(QStringLiteral("日志: 结束")) >= 2,
                                qPrintable(site->Err), 90000);
    QCOMPARE(restarted.Count(QStringLiteral("已连接集中管理服务器")), 0);
    QCOMPARE(FSites.first()->Count(QStringLiteral("已连接集中管理服务器")), 1);
    QString error;
    QVERIFY2(FBroker.Restart(&error), qPrintable(error));
    for (const auto &site : FSites)
      QTRY_VERIFY2_WITH_TIMEOUT(site->Count(QStringLiteral("已连接集中管理服务器")) >=
                                    (site.get() == &restarted ? 1 : 2),
                                qPrintable(site->Err), 60000);
    for (const auto &site : FSites)
      QTRY_COMPARE_WITH_TIMEOUT(OfficeRows(site->Id), SiteRows(*site), 60000);
  }

  // The office's bundle, applied a few seconds after it is published: both sites fetch it and
  // say when it applies; one is restarted meanwhile (the bundle waiting in its state file is
  // applied when due, once). Then both have the office's sheet, its bell is heard at each and
  // the office's table shows the bundle; a site restarted after that takes the broker's
  // retained manifest as no news.
  void bundleAppliedAtItsStart() {
    QVERIFY(QDir().mkpath(FWork.filePath(QStringLiteral("web"))));
    FFiles = std::make_unique<TestSupport::TTestFileServer>(FWork.filePath(QStringLiteral("web")));
    QVERIFY(FFiles->Start());
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime start(
        now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()).addSecs(8));
    FOfficeDb = OfficeDatabase(QStringLiteral("office1"), QStringLiteral("统一作息"),
                               start.time().addSecs(6));
    const QString applied = QStringLiteral("已应用办公室下发的节目包");
    QList<qint64> from;
    for (const auto &site : FSites) {
      Record(*site);
      from << site->Pcm.size();
      QCOMPARE(site->Count(applied), 0);
    }
    Publish(FOfficeDb, start);
    for (const auto &site : FSites)
      QTRY_VERIFY2_WITH_TIMEOUT(site->Count(QStringLiteral("已下载,将于")) >= 1,
                                qPrintable(site->Err), 20000);
    TSite &restarted = *FSites.last();
    StopSite(restarted);
    StartSite(restarted);
    for (int i = 0; i < FSites.size(); ++i) {
      TSite &site = *FSites[i];
      QTRY_COMPARE_WITH_TIMEOUT(OfficeSheets(site), QStringList{QStringLiteral("统一作息")}, 30000);
      QTRY_COMPARE_WITH_TIMEOUT(site.Count(applied), 1, 10000);
      QVERIFY2(LineTime(site, applied) >= start, qPrintable(site.Err));
      QTRY_VERIFY2_WITH_TIMEOUT(site.HeardSince(from[i]) &&
                                    site.Err.contains(QStringLiteral("office bell")),
                                qPrintable(site.Err), 30000);
    }
    const QRegularExpressionMatch seq =
        QRegularExpression(QStringLiteral("节目包 (\\d+)")).match(restarted.Err);
    QVERIFY2(seq.hasMatch(), qPrintable(restarted.Err));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT(RunOffice(QStringList{QStringLiteral("status")} + Common(), &out) ==
                                     0 &&
                                 QString::fromUtf8(out).count(seq.captured(1)) == FSites.size(),
                             20000);
    TSite &again = *FSites.first();
    StopSite(again);
    StartSite(again);
    QTRY_VERIFY2_WITH_TIMEOUT(again.Count(QStringLiteral("taken already")) >= 1,
                              qPrintable(again.Err), 30000);
    QCOMPARE(again.Count(applied), 0);
    QCOMPARE(OfficeSheets(again), QStringList{QStringLiteral("统一作息")});
  }

  // A manifest not signed by the office, naming a file that differs from the one served, older
  // than the last one taken or sent from the future is refused and logged; the site keeps the
  // bundle it has, and nothing of the refused one stays.
  void refusedBundles_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("signed by another key") << "otherKey"
                                           << "签名无效";
    QTest::newRow("changed file") << "changed"
                                  << "与清单不符";
    QTest::newRow("older sequence number") << "older"
                                           << "不大于已接受的";
    QTest::newRow("from the future") << "future"
                                     << "晚于本机时钟";
  }
  void refusedBundles() {
    QFETCH(QString, how);
    QFETCH(QString, reason);
    QVERIFY(FFiles);
    const QByteArray served = "not the office's sound";
    QFile f(FWork.filePath(QStringLiteral("web/bundles/changed.wav")));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(served);
    f.close();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Bundle::TManifest m;
    m.Group = kGroup;
    m.Seq = now; // below what the office sends next
    m.TimeMs = now;
    m.BaseUrl = FFiles->Url() + QStringLiteral("bundles/");
    // The size is right, the content is not.
    m.Files = {{QStringLiteral("changed.wav"), served.size(), QByteArray(64, '0')}};
    m.Tables.insert(
        QStringLiteral("_Group"),
        QJsonArray{QJsonObject{{QStringLiteral("Uniqid"), 1},
                               {QStringLiteral("GroupName"), QStringLiteral("不该有的")}}});
    if (how == QLatin1String("older")) m.Seq = 5;
    if (how == QLatin1String("future")) m.TimeMs = now + 10 * 60 * 1000;
    QString keyFile = FKey;
    if (how == QLatin1String("otherKey")) {
      keyFile = FWork.filePath(QStringLiteral("other-bundle.key"));
      if (!QFile::exists(keyFile))
        QVERIFY(Signed::MakeKeyPair(keyFile, keyFile + QStringLiteral(".pub"), nullptr));
    }
    QList<int> before;
    for (const auto &site : FSites) {
      site->Err.clear();
      before << site->Count(reason);
    }
    PublishRaw(SiteMessages::GroupTopic(kGroup, QStringLiteral("bundle")),
               Signed::Seal(Bundle::ManifestBody(m), Signed::ReadSecretKey(keyFile)));
    for (const auto &site : FSites) {
      QTRY_VERIFY2_WITH_TIMEOUT(site->Count(QStringLiteral("已拒绝")) >= 1 &&
                                    site->Count(reason) > 0,
                                qPrintable(site->Err), 20000);
      QCOMPARE(site->Count(QStringLiteral("已应用")), 0);
      QCOMPARE(OfficeSheets(*site), QStringList{QStringLiteral("统一作息")});
      QTRY_VERIFY2_WITH_TIMEOUT(!Staged(*site).contains(QString::number(m.Seq)),
                                qPrintable(site->Err), 10000);
    }
  }

  // A newer bundle replaces the office's sheet; the office then rolls back (the older bundle,
  // or the older database, published again with a new sequence number) and it applies like any
  // bundle, its files taken from the staged previous bundle. The files of the current and the
  // previous bundle stay staged, older ones go.
  void rollbackToAnOlderBundle_data() {
    QTest::addColumn<bool>("command"); // `SonavelOffice rollback`, else publish of the older db
    QTest::newRow("rollback command") << true;
    QTest::newRow("older database published again") << false;
  }
  void rollbackToAnOlderBundle() {
    QFETCH(bool, command);
    QVERIFY(!FOfficeDb.isEmpty());
    // Another sound than the older bundle's: a file of its own.
    Publish(OfficeDatabase(QStringLiteral("office-newer-%1").arg(command), QStringLiteral("新作息"),
                           QTime::currentTime().addSecs(3600), 700));
    for (const auto &site : FSites)
      QTRY_COMPARE_WITH_TIMEOUT(OfficeSheets(*site), QStringList{QStringLiteral("新作息")}, 20000);
    const int requests = FFiles->Requests();
    if (command) {
      QByteArray out;
      QCOMPARE(RunOffice(QStringList{QStringLiteral("rollback"), QStringLiteral("--group"), kGroup,
                                     QStringLiteral("--key"), FKey} +
                             Common(),
                         &out),
               0);
      QVERIFY2(out.contains("已回滚"), out.constData());
    } else {
      Publish(FOfficeDb);
    }
    for (const auto &site : FSites) {
      QTRY_COMPARE_WITH_TIMEOUT(OfficeSheets(*site), QStringList{QStringLiteral("统一作息")},
                                20000);
      QTRY_COMPARE_WITH_TIMEOUT(Staged(*site).size(), 2, 10000);
    }
    QCOMPARE(FFiles->Requests(), requests);
  }

private:
  std::unique_ptr<TestSupport::TTestFileServer> FFiles;
  QString FOfficeDb; // the first office database published

  // Today's sheet of the site: two short bells 3 s apart from first.
  void AddBells(TSite &site, const QTime &first) {
    const QString tone =
        TestAudio::MakeTone(site.Folder(), QStringLiteral("bell"), TestAudio::Format::Wav, 300);
    QVERIFY(!tone.isEmpty());
    QVERIFY(ADOMain().DataModuleCreate(site.Folder()));
    TQuery q;
    q.Exec(QStringLiteral("insert into _Group (GroupName) values ('day')"));
    const int sheet = q.LastInsertId().toInt();
    q.Exec(QStringLiteral("update _Parameter set ParaValue='0' where NM=1"));
    q.Exec(QStringLiteral("update _PlanWeeks set ugroup=?"), {sheet});
    for (int i = 0; i < 2; ++i) {
      const QTime start = first.addSecs(3 * i);
      q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, "
                            "value, Isetime) values (?, ?, ?, ?, 0, 1, ?, 0)"),
             {sheet, QStringLiteral("bell%1").arg(i), start.toString(QStringLiteral("HH:mm:ss")),
              start.addSecs(2).toString(QStringLiteral("HH:mm:ss")), tone});
    }
    ADOMain().Close();
  }
};

QTEST_GUILESS_MAIN(TestSites)
#include "tst_sites.moc"
