// The remote control page's API over loopback, against a real station (engine, speech, as-run
// log) on a database of its own: nothing listens while the setting is off; without a session
// every call answers 401; the login with the program's password, a wrong one, and the lockout
// after five; the CSRF token on every command; an oversized body; the session's end after 12
// hours idle, on logout and on a password change; each command's effect on the station and
// its row in the as-run log; the log as JSON and CSV; the live updates.
#include "data/pADOMain.h"
#include "data/pPlayLog.h"
#include "data/pSettings.h"
#include "engine/pBroadcastEngine.h"
#include "platform/pClock.h"
#include "remote/pRemoteAnnouncer.h"
#include "remote/pRemoteServer.h"
#include "services/pPassword.h"
#include "station/pStation.h"
#include "testsupport/testsupport.h"
#include "voice/pSpeechFloor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <memory>

namespace {
// The program password stored before the page is enabled; with Chinese characters and a space, the
// login body carries non-ASCII UTF-8 JSON. The password-change test stores it again so that the
// tests after it can still log in.
const QString kPassword = QStringLiteral("广播 Pass-1");

// One finished reply captured by value. Status stays 0 when no HTTP status arrived, for example on
// a refused connection or a timeout. Json is an empty object whenever the body is not a JSON
// object.
struct TAnswer {
  int Status = 0;
  QByteArray Body;
  QJsonObject Json;
  QList<QNetworkReply::RawHeaderPair> Headers;
  // Header names are compared without case, as HTTP treats them; a missing header gives a null
  // QByteArray, so a contains or compare check on it fails cleanly.
  QByteArray Header(const QByteArray &name) const {
    for (const auto &[k, v] : Headers)
      if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
  }
};

// One browser: its own cookie jar.
class TClient {
public:
  // Every request goes to loopback on the given port. Each TClient owns its own
  // QNetworkAccessManager and therefore its own cookie jar, so two clients behave as two separate
  // browser sessions.
  explicit TClient(quint16 port) : FBase(QStringLiteral("http://127.0.0.1:%1").arg(port)) {}
  // Sends the request and returns at once; Answer waits for its reply.
  QNetworkReply *Begin(const QByteArray &method, const QString &path, const QByteArray &body = {},
                       const QByteArray &csrf = {}) {
    QNetworkRequest request(QUrl(FBase + path));
    // A stalled transfer is aborted after 20 s, inside Answer's 30 s wait, so a hung server yields
    // a failed reply rather than one that never finishes.
    request.setTransferTimeout(20000);
    // A default QByteArray is null, so GET requests send no Content-Type; QByteArray("") is not
    // null and still gets one.
    if (!body.isNull())
      request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // A null csrf sends no header at all, while an empty but non-null token sends an empty
    // X-CSRF-Token header; the "missing" and "empty" CSRF cases rely on this difference.
    if (!csrf.isNull()) request.setRawHeader("X-CSRF-Token", csrf);
    // sendCustomRequest lets the data-driven tests send either GET or POST to any path through one
    // call.
    return FNet.sendCustomRequest(request, method, body);
  }
  TAnswer Send(const QByteArray &method, const QString &path, const QByteArray &body = {},
               const QByteArray &csrf = {}) {
    return Answer(Begin(method, path, body, csrf));
  }
  static TAnswer Answer(QNetworkReply *reply) {
    // The spy is connected before isFinished is checked, so a finished signal delivered while the
    // event loop runs is not lost. A reply that has already finished skips the wait.
    QSignalSpy done(reply, &QNetworkReply::finished);
    // A timeout is not reported here; it shows up later as a Status of 0 or an empty Body in the
    // caller's checks.
    if (!reply->isFinished()) done.wait(30000);
    TAnswer a;
    a.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.Body = reply->readAll();
    a.Json = QJsonDocument::fromJson(a.Body).object();
    a.Headers = reply->rawHeaderPairs();
    // TAnswer already holds copies of everything it needs, so the reply is freed the next time the
    // event loop runs.
    reply->deleteLater();
    return a;
  }
  TAnswer Login(const QString &password) {
    const TAnswer a = Send("POST", QStringLiteral("/api/login"),
                           QJsonDocument(QJsonObject{{QStringLiteral("password"), password}})
                               .toJson(QJsonDocument::Compact));
    // The token is stored only after a successful login, so a failed attempt leaves the previous
    // token in place; the JSON string is turned into Latin-1 bytes for the header.
    if (a.Status == 200) Csrf = a.Json.value(QStringLiteral("csrf")).toString().toLatin1();
    return a;
  }
  TAnswer Command(const QString &path, const QJsonObject &body = {}) {
    // An empty QJsonObject serialises to "{}", which is never null, so every command carries a
    // JSON Content-Type and the stored token.
    return Send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), Csrf);
  }
  // Returns the session cookie as name=value. The WebSocket handshake does not use this client's
  // jar, so the caller builds its Cookie header by hand from this.
  QByteArray SessionCookie() const {
    for (const QNetworkCookie &c : FNet.cookieJar()->cookiesForUrl(QUrl(FBase)))
      if (c.name() == "sonavel") return c.toRawForm(QNetworkCookie::NameAndValueOnly);
    return {};
  }
  // Token from the latest successful login; empty until one succeeds.
  QByteArray Csrf;

private:
  QString FBase;
  QNetworkAccessManager FNet;
};

// Listens on port 0 so the OS picks a free loopback port, then releases it when probe is destroyed
// so the station can bind it; returns 0 if listening fails.
quint16 FreePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost)) return 0;
  return probe.serverPort();
}

// Filters today's as-run log down to remote-control rows; "today" is taken from the test clock,
// not the wall clock.
QList<TPlayEvent> RemoteRows() {
  QList<TPlayEvent> rows;
  for (const TPlayEvent &e : PlayLogOfDay(Clock::now().date()))
    if (e.Kind == TPlayEventKind::Remote) rows << e;
  return rows;
}
} // namespace

// QTest runs the private slots in declaration order, and the tests depend on it: the first test
// stores the password and starts listening, and the last one switches the server off.
class TestRemote : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  // Created in initTestCase only after the listen address is saved, and destroyed in
  // cleanupTestCase before the database closes.
  std::unique_ptr<TStation> FStation;
  quint16 FPort = 0;

  // Both accessors dereference FStation, so they are valid only between initTestCase and
  // cleanupTestCase.
  TRemoteServer &Server() const { return *FStation->Remote(); }
  TBroadcastEngine &Engine() const { return FStation->Engine(); }

  // The log row of the latest remote command is written (a moment after it).
  bool Logged(const QString &what) {
    // Flushing first puts the row that the last request queued into the database before
    // PlayLogOfDay reads it.
    FStation->PlayLog().Flush();
    for (const TPlayEvent &e : RemoteRows())
      if (e.What.startsWith(what) && e.Detail == QStringLiteral("远程 127.0.0.1")) return true;
    return false;
  }

private slots:
  void initTestCase() {
    // Set before the station exists, so playback goes to a GStreamer fakesink that still keeps to
    // the clock instead of to a sound device.
    qputenv("SONAVEL_AUDIOSINK", "fakesink sync=true");
    QVERIFY(FDir.isValid());
    TestSupport::MakeDatabase(FDir.path());
    QVERIFY(ADOMain().DataModuleCreate(FDir.path()));
    // Today's sheet with two items later in the day.
    Clock::setFake(QDateTime(QDate::currentDate(), QTime(9, 0, 0)));
    TQuery q;
    // The group name "remote" becomes the sheet name that the login test expects in its status
    // reply.
    q.Exec(QStringLiteral("insert into _Group (GroupName) values ('remote')"));
    const int sheet = q.LastInsertId().toInt();
    q.Exec(QStringLiteral("update _Parameter set ParaValue='0' where NM=1"));
    // Every week-plan row points at the new sheet, so it is today's sheet whatever the weekday.
    q.Exec(QStringLiteral("update _PlanWeeks set ugroup=?"), {sheet});
    // Each item lasts one minute: a start of 10:00:00 gets an end of 10:01:00. Its file path does
    // not exist.
    for (const char *start : {"10:00:00", "11:00:00"})
      q.Exec(QStringLiteral("insert into _List (ugroup, name, stime, etime, ntype, playmode, "
                            "value, Isetime) values (?, ?, ?, ?, 0, 1, '/nonexistent.wav', 0)"),
             {sheet, QStringLiteral("item ") + QLatin1String(start), QLatin1String(start),
              QTime::fromString(QLatin1String(start))
                  .addSecs(60)
                  .toString(QStringLiteral("hh:mm:ss"))});
    FPort = FreePort();
    QVERIFY(FPort != 0);
    // The listen address is saved before TStation is built, yet the first test expects nothing to
    // listen until remote control is enabled.
    QVERIFY(Settings().SetRemoteListen(QStringLiteral("127.0.0.1:%1").arg(FPort)));
    FStation = std::make_unique<TStation>();
    FStation->Start();
    // Today's rows are read off the window thread.
    QVERIFY(QTest::qWaitFor([this] { return !Engine().DayLoading(); }, 10000));
  }

  void cleanupTestCase() {
    // The station goes first, then the database connection it was using, then the fake clock.
    FStation.reset();
    ADOMain().Close();
    Clock::clearFake();
  }

  // It leaves kPassword stored and the server listening, which every later test needs.
  void nothingListensWhileOffAndNoPasswordRefuses() {
    QVERIFY(!Server().Listening());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, FPort);
    QVERIFY(!probe.waitForConnected(5000));
    // The password is the page's login: without one it cannot be switched on.
    const TSettingWrite refused = Settings().SetRemoteEnabled(true);
    QVERIFY(!refused);
    QCOMPARE(refused.Error, QStringLiteral("请先设置密码"));
    QVERIFY(!Settings().RemoteEnabled());

    QVERIFY(StorePassword(kPassword));
    // The spy exists before enabling, so exactly one RemoteStateChanged(true) is expected.
    QSignalSpy state(FStation.get(), &TStation::RemoteStateChanged);
    QVERIFY(Settings().SetRemoteEnabled(true));
    // Listening may start only once the event loop runs, hence the polling check.
    QTRY_VERIFY_WITH_TIMEOUT(Server().Listening(), 5000);
    QCOMPARE(state.size(), 1);
    QVERIFY(state.at(0).at(0).toBool());
    QCOMPARE(Server().Port(), FPort);
  }

  // Each row calls an endpoint with no session. The POST rows carry a body that would stop
  // autoplay if it were accepted.
  void withoutSessionEveryCallIs401_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("status") << QByteArray("GET") << QStringLiteral("/api/status");
    QTest::newRow("log") << QByteArray("GET") << QStringLiteral("/api/log");
    QTest::newRow("log csv") << QByteArray("GET") << QStringLiteral("/api/log?format=csv");
    QTest::newRow("autoplay") << QByteArray("POST") << QStringLiteral("/api/autoplay");
    QTest::newRow("stop") << QByteArray("POST") << QStringLiteral("/api/stop");
    QTest::newRow("announce") << QByteArray("POST") << QStringLiteral("/api/announce");
    QTest::newRow("logout") << QByteArray("POST") << QStringLiteral("/api/logout");
  }
  void withoutSessionEveryCallIs401() {
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    TClient c(FPort);
    // The engine state is recorded first, so the final check proves the rejected call changed
    // nothing, whatever earlier tests left behind.
    const bool stopped = Engine().AutoPlayStopped();
    const TAnswer a =
        c.Send(method, path, method == "POST" ? QByteArray(R"({"on":false})") : QByteArray());
    QCOMPARE(a.Status, 401);
    // "items" is the list in the status payload; its absence shows that no status data leaked with
    // the 401.
    QVERIFY(!a.Body.contains("items"));
    QCOMPARE(Engine().AutoPlayStopped(), stopped);
  }

  void pageAndSecurityHeaders() {
    TClient c(FPort);
    const TAnswer page = c.Send("GET", QStringLiteral("/"));
    QCOMPARE(page.Status, 200);
    QVERIFY(page.Body.contains("远程控制"));
    // Both the page and an unauthenticated 401 from the API must carry the same security headers.
    for (const TAnswer &a : {page, c.Send("GET", QStringLiteral("/api/status"))}) {
      QVERIFY(a.Header("Content-Security-Policy").contains("default-src 'self'"));
      QVERIFY(a.Header("Content-Security-Policy").contains("frame-ancestors 'none'"));
      QCOMPARE(a.Header("X-Frame-Options"), QByteArray("DENY"));
      QCOMPARE(a.Header("X-Content-Type-Options"), QByteArray("nosniff"));
    }
    QCOMPARE(c.Send("GET", QStringLiteral("/app.js")).Status, 200);
    QCOMPARE(c.Send("GET", QStringLiteral("/nothing")).Status, 404);
  }

  void loginSetsCookieAndToken() {
    TClient c(FPort);
    // A wrong password gives 401 and must not leave a session behind, which the next status call
    // confirms.
    QCOMPARE(c.Login(QStringLiteral("wrong")).Status, 401);
    QCOMPARE(c.Send("GET", QStringLiteral("/api/status")).Status, 401);
    const TAnswer a = c.Login(kPassword);
    QCOMPARE(a.Status, 200);
    // The CSRF token must be at least 32 bytes long.
    QVERIFY(c.Csrf.size() >= 32);
    const QByteArray cookie = a.Header("Set-Cookie");
    QVERIFY2(cookie.contains("HttpOnly") && cookie.contains("SameSite=Strict") &&
                 cookie.contains("Path=/"),
             cookie.constData());
    QVERIFY(!cookie.contains("Secure")); // plain HTTP
    // The token is not the cookie.
    QVERIFY(!cookie.contains(c.Csrf));
    const TAnswer status = c.Send("GET", QStringLiteral("/api/status"));
    QCOMPARE(status.Status, 200);
    // The sheet title is a fixed prefix plus the group name, and the next item is 10:00 because
    // the clock stands at 09:00.
    QCOMPARE(status.Json.value(QStringLiteral("sheet")).toString(),
             QStringLiteral("今日播放单:remote"));
    QCOMPARE(status.Json.value(QStringLiteral("items")).toArray().size(), 2);
    QCOMPARE(status.Json.value(QStringLiteral("next")).toObject().value(QStringLiteral("start")),
             QStringLiteral("10:00:00"));
    // A successful login writes its own remote row to the as-run log.
    QVERIFY(Logged(QStringLiteral("登录")));
  }

  void commandsNeedTheCsrfToken_data() {
    QTest::addColumn<QByteArray>("token");
    // The null QByteArray sends no header, while the empty one sends an empty header (see Begin).
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("wrong") << QByteArray("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    QTest::newRow("empty") << QByteArray("");
  }
  void commandsNeedTheCsrfToken() {
    QFETCH(QByteArray, token);
    TClient c(FPort);
    QCOMPARE(c.Login(kPassword).Status, 200);
    const bool stopped = Engine().AutoPlayStopped();
    // Logout is included so that a rejected logout is shown to leave the session alive, which the
    // last line checks.
    for (const QString &path : {QStringLiteral("/api/autoplay"), QStringLiteral("/api/stop"),
                                QStringLiteral("/api/logout")}) {
      const TAnswer a = c.Send("POST", path, QByteArray(R"({"on":false})"), token);
      QCOMPARE(a.Status, 403);
    }
    QCOMPARE(Engine().AutoPlayStopped(), stopped);
    QCOMPARE(c.Send("GET", QStringLiteral("/api/status")).Status, 200); // still logged in
  }

  void oversizedBodyIs413() {
    TClient c(FPort);
    QCOMPARE(c.Login(kPassword).Status, 200);
    // The JSON wrapper adds 9 bytes before and 2 bytes after the payload, so the body is
    // kMaxBodyBytes + 11 bytes and over the limit.
    const QByteArray big = "{\"text\":\"" + QByteArray(TRemoteServer::kMaxBodyBytes, 'a') + "\"}";
    QCOMPARE(c.Send("POST", QStringLiteral("/api/announce"), big, c.Csrf).Status, 413);
    // Login is refused on size too, with no session and before any password is checked.
    QCOMPARE(c.Send("POST", QStringLiteral("/api/login"), big).Status, 413);
    QVERIFY(!Server().Announcer().Active());
  }

  void autoplayAndStopReachTheStation() {
    TClient c(FPort);
    QCOMPARE(c.Login(kPassword).Status, 200);
    // Precondition: earlier tests left autoplay running.
    QVERIFY(!Engine().AutoPlayStopped());
    TAnswer a = c.Command(QStringLiteral("/api/autoplay"), {{QStringLiteral("on"), false}});
    QCOMPARE(a.Status, 200);
    QVERIFY(Engine().AutoPlayStopped());
    QCOMPARE(a.Json.value(QStringLiteral("status")).toString(), QStringLiteral("已停止自动播音"));
    QVERIFY(Logged(QStringLiteral("停止自动播音")));
    // Asked again for the state it is in: it stays.
    QCOMPARE(c.Command(QStringLiteral("/api/autoplay"), {{QStringLiteral("on"), false}}).Status,
             200);
    QVERIFY(Engine().AutoPlayStopped());
    a = c.Command(QStringLiteral("/api/autoplay"), {{QStringLiteral("on"), true}});
    QCOMPARE(a.Status, 200);
    QVERIFY(!Engine().AutoPlayStopped());
    QCOMPARE(a.Json.value(QStringLiteral("status")).toString(), QStringLiteral("自动播音中"));
    QVERIFY(Logged(QStringLiteral("开始自动播音")));
    // A body without "on" is a bad request.
    QCOMPARE(c.Command(QStringLiteral("/api/autoplay"), {}).Status, 400);

    QCOMPARE(c.Command(QStringLiteral("/api/stop")).Status, 200);
    QVERIFY(Logged(QStringLiteral("停止播放")));
  }

  void announcementTakesTheFloorAndIsStopped() {
    TClient c(FPort);
    QCOMPARE(c.Login(kPassword).Status, 200);
    // An empty announcement text is expected to be refused with 409 rather than 400.
    QCOMPARE(
        c.Command(QStringLiteral("/api/announce"), {{QStringLiteral("text"), QString()}}).Status,
        409);
    // While another speaker holds the floor it does not start.
    QVERIFY(TSpeechFloor::Instance().TryTake(TSpeechFloor::THolder::Schedule));
    TAnswer a = c.Command(QStringLiteral("/api/announce"),
                          {{QStringLiteral("text"), QStringLiteral("开会")}});
    QCOMPARE(a.Status, 409);
    TSpeechFloor::Instance().Release(TSpeechFloor::THolder::Schedule);

    // The spy is made before the announcement starts so that its Finished signal is counted.
    QSignalSpy finished(&Server().Announcer(), &TRemoteAnnouncer::Finished);
    a = c.Command(QStringLiteral("/api/announce"),
                  {{QStringLiteral("text"), QStringLiteral("请各位老师到会议室开会")},
                   {QStringLiteral("repeat"), 3},
                   {QStringLiteral("chime"), false}});
    QCOMPARE(a.Status, 200);
    QVERIFY(a.Json.value(QStringLiteral("announcing")).toBool());
    QVERIFY(Server().Announcer().Active());
    QVERIFY(TSpeechFloor::Instance().HeldBy(TSpeechFloor::THolder::Instant));
    // The log text carries the repeat count and the announced text.
    QVERIFY(Logged(QStringLiteral("即时播报(3次): 请各位老师到会议室开会")));
    // The stop command ends it and gives the floor back.
    QCOMPARE(c.Command(QStringLiteral("/api/stop")).Status, 200);
    // Checked without waiting: Finished must already have fired by the time the stop reply
    // arrives.
    QCOMPARE(finished.size(), 1);
    QVERIFY(!Server().Announcer().Active());
    QVERIFY(TSpeechFloor::Instance().HeldBy(TSpeechFloor::THolder::None));
    QVERIFY(Logged(QStringLiteral("停止远程播报")));

    // Spoken to its end once: the floor is free again.
    a = c.Command(QStringLiteral("/api/announce"), {{QStringLiteral("text"), QStringLiteral("好")},
                                                    {QStringLiteral("chime"), false}});
    QCOMPARE(a.Status, 200);
    // The spy already holds one entry; wait() returns only on a new Finished, after this short
    // text without a chime has been spoken.
    QVERIFY(finished.wait(30000));
    QVERIFY(TSpeechFloor::Instance().HeldBy(TSpeechFloor::THolder::None));
  }

  void logAsJsonAndCsv() {
    TClient c(FPort);
    QCOMPARE(c.Login(kPassword).Status, 200);
    // The stop command makes sure the day's last row is a fresh remote row.
    QCOMPARE(c.Command(QStringLiteral("/api/stop")).Status, 200);
    const TAnswer json =
        c.Send("GET", QStringLiteral("/api/log?date=") + Clock::now().date().toString(Qt::ISODate));
    QCOMPARE(json.Status, 200);
    const QJsonArray rows = json.Json.value(QStringLiteral("rows")).toArray();
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.last().toObject().value(QStringLiteral("kind")).toString(),
             QStringLiteral("远程"));
    QCOMPARE(rows.last().toObject().value(QStringLiteral("detail")).toString(),
             QStringLiteral("远程 127.0.0.1"));
    const TAnswer csv = c.Send("GET", QStringLiteral("/api/log?format=csv"));
    QCOMPARE(csv.Status, 200);
    QVERIFY(csv.Header("Content-Type").startsWith("text/csv"));
    QVERIFY(csv.Header("Content-Disposition").contains("attachment"));
    QVERIFY(QString::fromUtf8(csv.Body).contains(QStringLiteral("远程 127.0.0.1")));
    // An item named like a formula downloads as text, as the log window exports it.
    TPlayEvent formula;
    formula.AtMs = Clock::now().toMSecsSinceEpoch();
    formula.ItemId = 1;
    formula.ItemName = QStringLiteral("=1+1");
    // Add only queues the event, so the CSV request must cause the write itself.
    FStation->PlayLog().Add(formula); // written when the log is asked for
    const QString named =
        QString::fromUtf8(c.Send("GET", QStringLiteral("/api/log?format=csv")).Body);
    // The cell comes back quoted and prefixed with an apostrophe, so a spreadsheet reads it as
    // text.
    QVERIFY2(named.contains(QStringLiteral(",\"'=1+1\",")), qPrintable(named));
    // An impossible month and day in the date parameter give 400.
    QCOMPARE(c.Send("GET", QStringLiteral("/api/log?date=2024-13-40")).Status, 400);
  }

  // Another program holds the database locked when the log is asked for: the writer waits for
  // the lock on its own thread while the station's thread answers the next request (the
  // writer has not even given up yet); once the lock goes, the page gets the day with the row
  // added just before it asked.
  void logWhileLockedHoldsNothing() {
    TClient c(FPort);
    QCOMPARE(c.Login(kPassword).Status, 200);
    QSignalSpy failed(&FStation->PlayLog(), &TPlayLogWriter::Failed);
    // A second, separately named connection to the same SQLite file stands in for the other
    // program.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("o"));
    other.setDatabaseName(ADOMain().FilePath);
    QVERIFY(other.open());
    {
      QSqlQuery lock(other);
      // BEGIN EXCLUSIVE keeps every other connection from reading or writing until COMMIT.
      QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));
      TPlayEvent added;
      added.AtMs = Clock::now().toMSecsSinceEpoch();
      added.ItemId = 7;
      added.ItemName = QStringLiteral("锁定时加入");
      FStation->PlayLog().Add(added);
      // Begin, not Send, so the log request stays pending while the status call is made.
      QNetworkReply *log = c.Begin("GET", QStringLiteral("/api/log"));
      QCOMPARE(c.Send("GET", QStringLiteral("/api/status")).Status, 200);
      // The log reply is still blocked by the lock, yet status answered, and the writer has
      // reported no failure.
      QVERIFY(!log->isFinished());
      QVERIFY(failed.isEmpty());
      QVERIFY(lock.exec(QStringLiteral("COMMIT")));
      // Answer now waits for the log request released by COMMIT.
      const TAnswer a = TClient::Answer(log);
      QCOMPARE(a.Status, 200);
      QCOMPARE(a.Json.value(QStringLiteral("rows"))
                   .toArray()
                   .last()
                   .toObject()
                   .value(QStringLiteral("item")),
               QStringLiteral("锁定时加入"));
    }
    QVERIFY(failed.isEmpty());
    other.close();
    // The handle is cleared before removeDatabase; Qt warns if a connection is removed while a
    // QSqlDatabase still refers to it.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("o"));
  }

  void liveUpdatesNeedASession() {
    TClient c(FPort);
    QCOMPARE(c.Login(kPassword).Status, 200);
    const QUrl url(QStringLiteral("ws://127.0.0.1:%1/api/live").arg(FPort));
    // Without the cookie: closed at once.
    QWebSocket stranger;
    QSignalSpy strangerClosed(&stranger, &QWebSocket::disconnected);
    // This socket carries no cookie.
    stranger.open(url);
    QVERIFY(strangerClosed.wait(10000));

    QWebSocket live;
    QSignalSpy messages(&live, &QWebSocket::textMessageReceived);
    QNetworkRequest request(url);
    // QWebSocket does not share the client's cookie jar, so the session cookie is copied into the
    // handshake by hand.
    request.setRawHeader("Cookie", c.SessionCookie());
    QSignalSpy connected(&live, &QWebSocket::connected);
    live.open(request);
    QVERIFY(connected.wait(10000));
    // Sending "status" prompts an immediate status message, whose text is checked below.
    live.sendTextMessage(QStringLiteral("status"));
    QVERIFY(messages.wait(10000));
    QCOMPARE(QJsonDocument::fromJson(messages.at(0).at(0).toByteArray())
                 .object()
                 .value(QStringLiteral("status"))
                 .toString(),
             QStringLiteral("自动播音中"));
    // A command from another browser reaches it within a second.
    messages.clear();
    QCOMPARE(c.Command(QStringLiteral("/api/autoplay"), {{QStringLiteral("on"), false}}).Status,
             200);
    // Other updates may arrive too, so only the latest message must show the stopped state, and
    // within 1000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty() &&
                                 QJsonDocument::fromJson(messages.last().at(0).toByteArray())
                                         .object()
                                         .value(QStringLiteral("status"))
                                         .toString() == QStringLiteral("已停止自动播音"),
                             1000);
    // Autoplay is switched back on so the station is left running.
    QCOMPARE(c.Command(QStringLiteral("/api/autoplay"), {{QStringLiteral("on"), true}}).Status,
             200);
    // Logout ends the session and its live connection.
    QSignalSpy closed(&live, &QWebSocket::disconnected);
    QCOMPARE(c.Command(QStringLiteral("/api/logout")).Status, 200);
    // The disconnect may already have been delivered while the logout reply was awaited, hence the
    // isEmpty check before waiting.
    QVERIFY(!closed.isEmpty() || closed.wait(10000));
    QCOMPARE(c.Send("GET", QStringLiteral("/api/status")).Status, 401);
  }

  void sessionEndsWhenIdleOrPasswordChanges() {
    TClient c(FPort);
    QCOMPARE(c.Login(kPassword).Status, 200);
    // Just under the idle limit the session still works, and that request restarts the idle time.
    Clock::advance(TRemoteServer::kIdleMs - 1000);
    QCOMPARE(c.Send("GET", QStringLiteral("/api/status")).Status, 200); // idle time restarts
    // Measured from the previous request, the session is now past the limit, so it has ended.
    Clock::advance(TRemoteServer::kIdleMs + 1);
    QCOMPARE(c.Send("GET", QStringLiteral("/api/status")).Status, 401);

    QCOMPARE(c.Login(kPassword).Status, 200);
    // Storing a new password ends the session, and afterwards the old password no longer logs in.
    QVERIFY(StorePassword(QStringLiteral("new-one")));
    QCOMPARE(c.Send("GET", QStringLiteral("/api/status")).Status, 401);
    QCOMPARE(c.Login(kPassword).Status, 401);
    QCOMPARE(c.Login(QStringLiteral("new-one")).Status, 200);
    // The original password is restored for the tests that follow.
    QVERIFY(StorePassword(kPassword));
  }

  void fiveFailuresLockTheAddressOut() {
    TClient c(FPort);
    // Exactly kMaxFailures wrong guesses each still get 401.
    for (int i = 0; i < TRemoteServer::kMaxFailures; ++i)
      QCOMPARE(c.Login(QStringLiteral("guess%1").arg(i)).Status, 401);
    // Locked out for a minute, even with the right password.
    const TAnswer locked = c.Login(kPassword);
    QCOMPARE(locked.Status, 429);
    // The lockout is announced in whole seconds.
    QCOMPARE(locked.Header("Retry-After"), QByteArray("60"));
    QVERIFY(Logged(QStringLiteral("登录失败5次")));
    // One second before the lockout ends, it still holds; at its end the right password works
    // again.
    Clock::advance(TRemoteServer::kLockoutMs - 1000);
    QCOMPARE(c.Login(kPassword).Status, 429);
    Clock::advance(1000);
    QCOMPARE(c.Login(kPassword).Status, 200);
    // Failures spread over more than a minute do not add up.
    for (int i = 0; i < TRemoteServer::kMaxFailures + 1; ++i) {
      QCOMPARE(c.Login(QStringLiteral("slow%1").arg(i)).Status, 401);
      Clock::advance(TRemoteServer::kFailureWindowMs / 4);
    }
  }

  void switchedOffNothingListens() {
    // Runs last; switching off must close the port, so a connection attempt fails.
    QVERIFY(Settings().SetRemoteEnabled(false));
    QTRY_VERIFY_WITH_TIMEOUT(!Server().Listening(), 5000);
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, FPort);
    QVERIFY(!probe.waitForConnected(5000));
  }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRemote)
#include "tst_remote.moc"
