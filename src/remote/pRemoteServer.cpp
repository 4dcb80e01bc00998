/*
 * Serves the remote control page over HTTP, or HTTPS when given a certificate and key, together
 * with its JSON API and a WebSocket for live status. TRemoteHttp copies each request into a
 * TRequest and Handle routes it: static files, then login, then a session cookie check, with a
 * CSRF token required for POSTs. Sessions are random tokens kept in FSessions with their last use
 * and dropped after kIdleMs idle, and failed logins lock an address out for a while. Password
 * checks and play log reads run on single-thread pools and answer later through watchers. Engine
 * signals reach live sockets through a single-shot timer that merges bursts into one push.
 */
#include "remote/pRemoteServer.h"
#include "remote/pRemoteAnnouncer.h"

#include "data/pPlayLog.h"
#include "data/pSettings.h"
#include "engine/pBroadcastEngine.h"
#include "engine/pStateText.h"
#include "platform/pClock.h"
#include "services/pDateCn.h"
#include "services/pPassword.h"
#include "voice/pVoice.h"

#include <QAbstractHttpServer>
#include <QFile>
#include <QFutureWatcher>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtConcurrent>
#include <sodium.h>

// What a handler needs of a request, copied out of Qt's request (which lives only during the
// call) so that an answer may follow later.
struct TRemoteServer::TRequest {
  QByteArray Method;
  QString Path;
  QUrlQuery Query;
  QList<QPair<QByteArray, QByteArray>> Headers;
  QByteArray Body;
  QHostAddress Client;
  // A QPointer so that an answer sent after the socket is gone sees null, which Reply passes over.
  QPointer<QTcpSocket> Socket;
  // Header names are compared without regard to case. The first match wins, and an empty value
  // means the header is absent.
  QByteArray Header(const QByteArray &name) const {
    for (const auto &[key, value] : Headers)
      if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
  }
};

// The HTTP side: Qt's server hands each parsed request over.
class TRemoteHttp : public QAbstractHttpServer {
public:
  explicit TRemoteHttp(TRemoteServer &owner) : FOwner(owner) {}

protected:
  // Every request is taken over by Handle and true is returned, so Qt's missingHandler only runs
  // for requests this override never sees.
  bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override {
    TRemoteServer::TRequest r;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
      r.Method = "GET";
      break;
    case QHttpServerRequest::Method::Head:
      r.Method = "HEAD";
      break;
    case QHttpServerRequest::Method::Post:
      r.Method = "POST";
      break;
    default:
      // Methods other than GET, HEAD and POST become "OTHER" and then meet a 405, or a 404 for
      // unknown paths.
      r.Method = "OTHER";
      break;
    }
    r.Path = request.url().path();
    r.Query = request.query();
    r.Headers = request.headers();
    r.Body = request.body();
    r.Client = request.remoteAddress();
    r.Socket = socket;
    FOwner.Handle(r);
    return true;
  }
  void missingHandler(const QHttpServerRequest &, QTcpSocket *socket) override {
    FOwner.ReplyJson(socket, 404, QStringLiteral("没有这个地址"));
  }

private:
  TRemoteServer &FOwner;
};

namespace {
// The phrases for the statuses this server sends; any other status gets the generic "Status".
QByteArray ReasonPhrase(int status) {
  switch (status) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  case 401:
    return "Unauthorized";
  case 403:
    return "Forbidden";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 409:
    return "Conflict";
  case 413:
    return "Payload Too Large";
  case 429:
    return "Too Many Requests";
  case 500:
    return "Internal Server Error";
  case 503:
    return "Service Unavailable";
  }
  return "Status";
}

// 32 random bytes from libsodium, written as unpadded base64url (43 characters), which can go into
// cookies and headers without escaping.
QByteArray RandomToken() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

bool SameSecret(const QByteArray &a, const QByteArray &b) {
  // An empty value never matches, so a missing header fails. Lengths are compared first because
  // sodium_memcmp compares a fixed number of bytes.
  return !a.isEmpty() && a.size() == b.size() &&
         sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// The address as the log names it: an IPv4 client on a dual-stack socket without its prefix.
QString AddressText(const QHostAddress &address) {
  bool v4 = false;
  const quint32 ip4 = address.toIPv4Address(&v4);
  return v4 ? QHostAddress(ip4).toString() : address.toString();
}

// Splits the header on ';' and finds name followed by '='. For "a=1; b=xyz" and name "b" it
// returns "xyz"; "ab=..." does not match "b".
QByteArray CookieValue(const QByteArray &header, const QByteArray &name) {
  for (const QByteArray &part : header.split(';')) {
    const QByteArray pair = part.trimmed();
    if (pair.startsWith(name + '=')) return pair.mid(name.size() + 1);
  }
  return {};
}

qint64 NowMs() { return Clock::now().toMSecsSinceEpoch(); }

struct TLoginCheck {
  bool Matches = false;
  // Matches reports whether the typed password was right.
  QString Hash; // a plain-text password that matched: its hash, to replace it
};
} // namespace

TRemoteServer::TRemoteServer(TBroadcastEngine &engine, const QString &dbFile, QObject *parent)
    : QObject(parent), FEngine(engine), FDbFile(dbFile), FAnnouncer(new TRemoteAnnouncer(this)),
      FPasswordPool(std::make_unique<QThreadPool>()), FLogPool(std::make_unique<QThreadPool>()) {
  // One password check at a time: a flood of logins queues instead of taking the machine.
  FPasswordPool->setMaxThreadCount(1);
  // Log reads are also run one at a time.
  FLogPool->setMaxThreadCount(1);
  FPushTimer = new QTimer(this);
  // Single-shot: the first engine signal starts the timer and later ones while it runs are
  // absorbed, so a burst gives one push kPushDelayMs later.
  FPushTimer->setSingleShot(true);
  FPushTimer->setInterval(kPushDelayMs);
  connect(FPushTimer, &QTimer::timeout, this, &TRemoteServer::Push);
  FSweepTimer = new QTimer(this);
  FSweepTimer->setInterval(60 * 1000);
  connect(FSweepTimer, &QTimer::timeout, this, &TRemoteServer::Sweep);
  TBroadcastEngine *e = &FEngine;
  // These signals share a signature, so member pointers to them can be walked in one list.
  for (auto signal : {&TBroadcastEngine::ScheduleChanged, &TBroadcastEngine::StatusChanged,
                      &TBroadcastEngine::ControlsChanged, &TBroadcastEngine::TracksChanged,
                      &TBroadcastEngine::AnnouncementChanged})
    connect(e, signal, this, &TRemoteServer::SchedulePush);
  connect(e, &TBroadcastEngine::RowStateChanged, this, &TRemoteServer::SchedulePush);
  connect(e, &TBroadcastEngine::PlayCaptionChanged, this, &TRemoteServer::SchedulePush);
  connect(e, &TBroadcastEngine::NowPlayingChanged, this, &TRemoteServer::SchedulePush);
  connect(FAnnouncer, &TRemoteAnnouncer::Finished, this, &TRemoteServer::SchedulePush);
  // The page's clock follows the play clock's tick.
  connect(e, &TBroadcastEngine::Ticked, this, &TRemoteServer::SchedulePush);
}

// Waits up to 5 seconds on each pool so a password check or log read still running does not
// outlive the server it reports to.
TRemoteServer::~TRemoteServer() {
  Stop();
  FPasswordPool->waitForDone(5000);
  FLogPool->waitForDone(5000);
}

// Replaces any running listener. The new server is built in a local and moved into FHttp only once
// listen succeeds, so any failure leaves the server stopped with the reason in *error.
bool TRemoteServer::Start(const TRemoteConfig &config, QString *error) {
  Stop();
  const auto fail = [error](const QString &text) {
    if (error) *error = text;
    return false;
  };
  QHostAddress address;
  if (!address.setAddress(config.Address))
    return fail(QStringLiteral("监听地址无效: ") + config.Address);
  auto http = std::make_unique<TRemoteHttp>(*this);
  // TLS is used only when both a certificate and a key are configured; one alone gives plain HTTP.
  const bool secure = !config.Certificate.isEmpty() && !config.Key.isEmpty();
  if (secure) {
    QFile certFile(config.Certificate), keyFile(config.Key);
    if (!certFile.open(QIODevice::ReadOnly))
      return fail(QStringLiteral("无法读取证书文件: ") + config.Certificate);
    if (!keyFile.open(QIODevice::ReadOnly))
      return fail(QStringLiteral("无法读取私钥文件: ") + config.Key);
    const QSslCertificate cert(&certFile, QSsl::Pem);
    // The key is tried as RSA first. If that fails, the file is rewound, because the first attempt
    // consumed it, and read again as EC.
    QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) {
      keyFile.seek(0);
      key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
    }
    if (cert.isNull()) return fail(QStringLiteral("证书文件无效: ") + config.Certificate);
    if (key.isNull()) return fail(QStringLiteral("私钥文件无效: ") + config.Key);
    http->sslSetup(cert, key);
  }
  connect(http.get(), &QAbstractHttpServer::newWebSocketConnection, this,
          &TRemoteServer::NewLiveConnection);
  // listen returns the bound port, or 0 on failure; a configured port of 0 lets the system choose,
  // and FPort records the choice.
  const quint16 port = http->listen(address, config.Port);
  if (port == 0)
    return fail(QStringLiteral("无法在 %1:%2 上监听").arg(config.Address).arg(config.Port));
  FHttp = std::move(http);
  FPort = port;
  FSecure = secure;
  FSweepTimer->start();
  return true;
}

// Logs everyone out, forgets failures and lockouts, and destroying FHttp closes the listener.
void TRemoteServer::Stop() {
  EndSessions();
  FFailures.clear();
  FLockedUntil.clear();
  FSweepTimer->stop();
  FPushTimer->stop();
  FHttp.reset();
  FPort = 0;
}

bool TRemoteServer::Listening() const { return FHttp != nullptr; }

void TRemoteServer::EndSessions() {
  FSessions.clear();
  // FLive is emptied before any socket is closed, and each socket is disconnected from this
  // server, so a disconnected handler cannot edit the list while it is being walked.
  const QList<TLive> live = std::exchange(FLive, {});
  for (const TLive &l : live) {
    l.Socket->disconnect(this);
    l.Socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("logged out"));
    l.Socket->deleteLater();
  }
}

TPlayEvent TRemoteServer::RemoteEvent(const QString &what, const QHostAddress &client) {
  TPlayEvent e;
  e.AtMs = NowMs();
  e.Kind = TPlayEventKind::Remote;
  e.What = what;
  e.Detail = QStringLiteral("远程 ") + AddressText(client);
  return e;
}

void TRemoteServer::Log(const QString &what, const QHostAddress &client) {
  emit PlayEvent(RemoteEvent(what, client));
}

// ---- answers ----

void TRemoteServer::Reply(QTcpSocket *socket, int status, const QByteArray &body,
                          const QByteArray &type,
                          const QList<QPair<QByteArray, QByteArray>> &headers) {
  // Answered is emitted even when the client has gone and nothing can be written.
  emit Answered(status);
  if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
  // The response is written by hand: status line, length, no caching, and headers that keep the
  // page out of frames and other sites; HSTS is sent only over TLS.
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
  out += "Content-Type: " + type + "\r\n";
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\n";
  out += "Content-Security-Policy: default-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
         "form-action 'self'\r\n";
  out += "X-Frame-Options: DENY\r\n";
  out += "X-Content-Type-Options: nosniff\r\n";
  out += "Referrer-Policy: no-referrer\r\n";
  if (FSecure) out += "Strict-Transport-Security: max-age=31536000\r\n";
  for (const auto &[key, value] : headers)
    out += key + ": " + value + "\r\n";
  out += "\r\n";
  socket->write(out);
  socket->write(body);
}

void TRemoteServer::ReplyJson(QTcpSocket *socket, int status, const QString &error) {
  // ok is true only for 200, for example {"ok":false,"error":"请先登录"} for a 401.
  QJsonObject o{{QStringLiteral("ok"), status == 200}};
  if (!error.isEmpty()) o.insert(QStringLiteral("error"), error);
  Reply(socket, status, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QByteArray TRemoteServer::SessionCookie(const QByteArray &token, bool clear) const {
  // Over TLS the cookie takes the __Host- prefix, which browsers accept only with Secure, Path=/
  // and no Domain. clear adds Max-Age=0, so the browser drops the cookie.
  QByteArray c =
      (FSecure ? "__Host-sonavel=" : "sonavel=") + token + "; Path=/; HttpOnly; SameSite=Strict";
  if (FSecure) c += "; Secure";
  if (clear) c += "; Max-Age=0";
  return c;
}

// Finds the session named by the cookie and refreshes its last use. A session idle longer than
// kIdleMs is erased here instead of being returned. The pointer stays valid only until FSessions
// next changes.
TRemoteServer::TSession *TRemoteServer::SessionOf(const QByteArray &cookieHeader,
                                                  QByteArray *token) {
  const QByteArray t = CookieValue(cookieHeader, FSecure ? "__Host-sonavel" : "sonavel");
  if (t.isEmpty()) return nullptr;
  auto it = FSessions.find(t);
  if (it == FSessions.end()) return nullptr;
  const qint64 now = NowMs();
  if (now - it->LastUseMs > kIdleMs) {
    FSessions.erase(it);
    return nullptr;
  }
  it->LastUseMs = now;
  if (token) *token = t;
  return &*it;
}

// ---- requests ----

void TRemoteServer::Handle(const TRequest &r) {
  QTcpSocket *socket = r.Socket;
  // The WebSocket handshake is answered by Qt's WebSocket server (NewLiveConnection).
  if (r.Header("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0) return;
  bool lengthOk = true;
  // The declared Content-Length is checked as well as the body received. A header that does not
  // parse leaves only the body's own size to check.
  const qlonglong declared = r.Header("Content-Length").trimmed().toLongLong(&lengthOk);
  if (r.Body.size() > kMaxBodyBytes || (lengthOk && declared > kMaxBodyBytes))
    return ReplyJson(socket, 413, QStringLiteral("请求内容过大"));
  const bool get = r.Method == "GET" || r.Method == "HEAD";
  const bool post = r.Method == "POST";

  // The page itself: no data in it, so no session needed.
  if (r.Path == QLatin1String("/") || r.Path == QLatin1String("/index.html"))
    return get ? ServeFile(r, QStringLiteral("index.html"), "text/html; charset=utf-8")
               : ReplyJson(socket, 405, QStringLiteral("方法不允许"));
  if (r.Path == QLatin1String("/app.js"))
    return get ? ServeFile(r, QStringLiteral("app.js"), "text/javascript; charset=utf-8")
               : ReplyJson(socket, 405, QStringLiteral("方法不允许"));
  if (r.Path == QLatin1String("/style.css"))
    return get ? ServeFile(r, QStringLiteral("style.css"), "text/css; charset=utf-8")
               : ReplyJson(socket, 405, QStringLiteral("方法不允许"));
  if (!r.Path.startsWith(QLatin1String("/api/")))
    return ReplyJson(socket, 404, QStringLiteral("没有这个地址"));

  // Login is the only API path reachable without a session.
  if (r.Path == QLatin1String("/api/login")) {
    if (!post) return ReplyJson(socket, 405, QStringLiteral("方法不允许"));
    return HandleLogin(r);
  }

  QByteArray token;
  TSession *session = SessionOf(r.Header("Cookie"), &token);
  if (!session) return ReplyJson(socket, 401, QStringLiteral("请先登录"));
  // Only POSTs change anything, so only they must echo the session's CSRF token, which the page
  // got in the login answer.
  if (post && !SameSecret(r.Header("X-CSRF-Token"), session->Csrf))
    return ReplyJson(socket, 403, QStringLiteral("CSRF 令牌无效"));

  // A body that is not a JSON object gives an empty object, and the handlers below then refuse it
  // for its missing fields.
  const QJsonObject body = post ? QJsonDocument::fromJson(r.Body).object() : QJsonObject();
  if (r.Path == QLatin1String("/api/status")) {
    if (!get) return ReplyJson(socket, 405, QStringLiteral("方法不允许"));
    return Reply(socket, 200, StatusJson());
  }
  if (r.Path == QLatin1String("/api/log")) {
    if (!get) return ReplyJson(socket, 405, QStringLiteral("方法不允许"));
    return HandleLog(r);
  }
  // Everything after this point is a command, so only POST is allowed.
  if (!post) return ReplyJson(socket, 405, QStringLiteral("方法不允许"));
  if (r.Path == QLatin1String("/api/logout")) {
    FSessions.remove(token);
    // Walked backwards because takeAt shifts the later entries. Only this session's live sockets
    // are closed; other sessions keep theirs.
    for (qsizetype i = FLive.size() - 1; i >= 0; --i) {
      if (FLive[i].Token != token) continue;
      QWebSocket *ws = FLive.takeAt(i).Socket;
      ws->disconnect(this);
      ws->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("logged out"));
      ws->deleteLater();
    }
    Log(QStringLiteral("退出登录"), r.Client);
    return Reply(socket, 200, R"({"ok":true})", "application/json; charset=utf-8",
                 {{"Set-Cookie", SessionCookie("", true)}});
  }
  if (r.Path == QLatin1String("/api/autoplay")) {
    const QJsonValue on = body.value(QStringLiteral("on"));
    if (!on.isBool()) return ReplyJson(socket, 400, QStringLiteral("缺少 on (true 或 false)"));
    // The engine's one command toggles; asked for the state it is in, nothing changes.
    const bool running = !FEngine.AutoPlayStopped();
    if (on.toBool() != running) FEngine.ToggleAutoPlay();
    Log(on.toBool() ? QStringLiteral("开始自动播音") : QStringLiteral("停止自动播音"), r.Client);
    SchedulePush();
    return Reply(socket, 200, StatusJson());
  }
  if (r.Path == QLatin1String("/api/stop")) {
    // Both the remote announcement and the engine's current programme are stopped; the log text
    // names whichever was actually running.
    const bool announcing = FAnnouncer->Stop();
    const bool playing = FEngine.StopEnabled();
    if (playing) FEngine.StopCurrent();
    Log(announcing ? QStringLiteral("停止远程播报")
        : playing  ? QStringLiteral("停止播放")
                   : QStringLiteral("停止播放(没有在播放的节目)"),
        r.Client);
    SchedulePush();
    return Reply(socket, 200, StatusJson());
  }
  if (r.Path == QLatin1String("/api/announce")) return HandleAnnounce(r);
  return ReplyJson(socket, 404, QStringLiteral("没有这个地址"));
}

void TRemoteServer::ServeFile(const TRequest &r, const QString &name, const QByteArray &type) {
  QFile file(QStringLiteral(":/remote/") + name);
  if (!file.open(QIODevice::ReadOnly)) return ReplyJson(r.Socket, 500, QStringLiteral("页面缺失"));
  // The files come from Qt resources under ":/remote/". HEAD gets the same headers with an empty
  // body.
  Reply(r.Socket, 200, r.Method == "HEAD" ? QByteArray() : file.readAll(), type);
}

// A lockout expires lazily: an expired entry is erased the first time it is asked about.
bool TRemoteServer::FailedRecently(const QHostAddress &client) {
  const QString key = AddressText(client);
  const auto it = FLockedUntil.find(key);
  if (it == FLockedUntil.end()) return false;
  if (NowMs() < *it) return true;
  FLockedUntil.erase(it);
  return false;
}

// Keeps a sliding window of failure times per address. Once kMaxFailures fall inside
// kFailureWindowMs, the address is locked for kLockoutMs and its count starts again.
void TRemoteServer::LoginFailed(const QHostAddress &client) {
  const QString key = AddressText(client);
  const qint64 now = NowMs();
  QList<qint64> &times = FFailures[key];
  times.removeIf([now](qint64 t) { return now - t >= kFailureWindowMs; });
  times << now;
  if (times.size() >= kMaxFailures) {
    times.clear();
    FLockedUntil.insert(key, now + kLockoutMs);
    Log(QStringLiteral("登录失败%1次,该地址暂停登录一分钟").arg(kMaxFailures), client);
  }
}

// A locked-out address is refused before its body is read. Otherwise the typed password is checked
// on the password pool, and the watcher answers on this server's thread.
void TRemoteServer::HandleLogin(const TRequest &r) {
  if (FailedRecently(r.Client))
    return Reply(r.Socket, 429, R"({"ok":false,"error":"登录失败次数过多,请一分钟后再试"})",
                 "application/json; charset=utf-8", {{"Retry-After", "60"}});
  const QJsonValue password =
      QJsonDocument::fromJson(r.Body).object().value(QStringLiteral("password"));
  if (!password.isString()) return ReplyJson(r.Socket, 400, QStringLiteral("缺少密码"));
  QString stored;
  // Having no stored password also counts as a failed login, so guessing against a server without
  // one is limited in the same way.
  if (!ReadStoredPassword(&stored) || stored.isEmpty()) {
    // No password: no login (the page is switched on only with one).
    LoginFailed(r.Client);
    return ReplyJson(r.Socket, 401, QStringLiteral("密码错误"));
  }
  const QString typed = password.toString();
  auto *watcher = new QFutureWatcher<TLoginCheck>(this);
  // The socket may be gone by the time the check finishes; Reply then passes over it.
  const QPointer<QTcpSocket> socket = r.Socket;
  const QHostAddress client = r.Client;
  connect(watcher, &QFutureWatcher<TLoginCheck>::finished, this,
          [this, watcher, socket, client, stored] {
            watcher->deleteLater();
            const TLoginCheck check = watcher->result();
            if (!check.Matches) {
              LoginFailed(client);
              return ReplyJson(socket, 401, QStringLiteral("密码错误"));
            }
            // A stored plain-text password that matched is replaced by its hash. Whether the
            // replacement succeeded does not change the answer.
            if (!check.Hash.isEmpty()) (void)Settings().ReplacePassword(stored, check.Hash);
            // The session token goes only into the HttpOnly cookie, while the separate CSRF value
            // is returned in the body for the page's script to send back.
            const QByteArray token = RandomToken();
            TSession session{RandomToken(), NowMs()};
            FSessions.insert(token, session);
            // A successful login clears that address's failure history.
            FFailures.remove(AddressText(client));
            Log(QStringLiteral("登录"), client);
            const QJsonObject o{{QStringLiteral("ok"), true},
                                {QStringLiteral("csrf"), QString::fromLatin1(session.Csrf)}};
            Reply(socket, 200, QJsonDocument(o).toJson(QJsonDocument::Compact),
                  "application/json; charset=utf-8", {{"Set-Cookie", SessionCookie(token, false)}});
          });
  watcher->setFuture(QtConcurrent::run(FPasswordPool.get(), [stored, typed] {
    TLoginCheck check;
    check.Matches = PasswordMatches(stored, typed);
    if (check.Matches && !IsPasswordHash(stored)) check.Hash = HashPassword(typed);
    return check;
  }));
}

void TRemoteServer::SetPlayLog(TPlayLogWriter *writer) { FPlayLog = writer; }

// Answers the play log of one day, either as JSON rows or as a CSV download, with the database
// read done off this thread.
void TRemoteServer::HandleLog(const TRequest &r) {
  const QString dateText = r.Query.queryItemValue(QStringLiteral("date"));
  const QDate day = dateText.isEmpty() ? Clock::now().date()
                                       : QDate::fromString(dateText, QStringLiteral("yyyy-MM-dd"));
  // A date not in yyyy-MM-dd form gives 400. With no date given, the clock's current day is used.
  if (!day.isValid()) return ReplyJson(r.Socket, 400, QStringLiteral("日期无效(格式 YYYY-MM-DD)"));
  const bool csv = r.Query.queryItemValue(QStringLiteral("format")) == QLatin1String("csv");
  const QString dbFile = FDbFile;
  auto *watcher = new QFutureWatcher<std::optional<QList<TPlayEvent>>>(this);
  const QPointer<QTcpSocket> socket = r.Socket;
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, socket, csv, day] {
    watcher->deleteLater();
    const std::optional<QList<TPlayEvent>> rows = watcher->result();
    // An empty optional means the day could not be read.
    if (!rows) return ReplyJson(socket, 500, QStringLiteral("无法读取播放日志"));
    if (csv) {
      // For example, the file name is "playlog-" followed by the day in ISO form and ".csv".
      const QByteArray name = "playlog-" + day.toString(Qt::ISODate).toLatin1() + ".csv";
      return Reply(socket, 200, PlayLogCsv(*rows), "text/csv; charset=utf-8",
                   {{"Content-Disposition", "attachment; filename=\"" + name + '"'}});
    }
    QJsonArray list;
    for (const TPlayEvent &e : *rows)
      list.append(QJsonObject{{QStringLiteral("time"), PlayLogTimeText(e.AtMs)},
                              {QStringLiteral("item"), e.ItemName},
                              {QStringLiteral("what"), e.What},
                              {QStringLiteral("kind"), PlayEventKindText(e.Kind)},
                              {QStringLiteral("reason"), PlayEventReasonText(e.Reason)},
                              {QStringLiteral("detail"), e.Detail}});
    const QJsonObject o{{QStringLiteral("ok"), true},
                        {QStringLiteral("date"), day.toString(Qt::ISODate)},
                        {QStringLiteral("rows"), list}};
    Reply(socket, 200, QJsonDocument(o).toJson(QJsonDocument::Compact));
  });
  // The watcher is this server's child: whenever read runs, the server is there.
  const auto read = [this, watcher, dbFile, day] {
    watcher->setFuture(
        QtConcurrent::run(FLogPool.get(), [dbFile, day] { return ReadPlayLogOfDay(dbFile, day); }));
  };
  if (!FPlayLog) return read();
  // What the writer still holds is written first, on its thread, so that the page sees the
  // latest rows; the day is read when it answers.
  const quint64 token = FPlayLog->RequestFlush();
  // The connection is held in a shared_ptr so the lambda can disconnect itself after its first
  // match. The watcher is its context, so the connection ends with the watcher.
  auto done = std::make_shared<QMetaObject::Connection>();
  *done =
      connect(FPlayLog, &TPlayLogWriter::Flushed, watcher, [done, token, read](quint64 answered) {
        if (answered != token) return;
        QObject::disconnect(*done);
        read();
      });
}

// Missing fields have defaults: 1 repetition, the first Chinese voice (or voice 0 when there is
// none) and a chime. Range and availability checks are left to TRemoteAnnouncer::Start.
void TRemoteServer::HandleAnnounce(const TRequest &r) {
  const QJsonObject body = QJsonDocument::fromJson(r.Body).object();
  const QJsonValue text = body.value(QStringLiteral("text"));
  if (!text.isString()) return ReplyJson(r.Socket, 400, QStringLiteral("缺少播报内容 text"));
  const int repeat = body.value(QStringLiteral("repeat")).toInt(1);
  // Without a voice named: the first Chinese one.
  int chinese = 0;
  const QList<TVoiceToken> voices = AnnouncementVoice().GetVoices();
  for (qsizetype i = 0; i < voices.size(); ++i)
    if (voices[i].Chinese) {
      chinese = int(i);
      break;
    }
  const int voice = body.value(QStringLiteral("voice")).toInt(chinese);
  const bool chime = body.value(QStringLiteral("chime")).toBool(true);
  const QString refused = FAnnouncer->Start(text.toString(), voice, repeat, chime);
  if (!refused.isEmpty()) {
    Log(QStringLiteral("即时播报未开始: ") + refused, r.Client);
    // Any refusal from the announcer, such as one already running or the floor being held, is
    // answered as 409 with its text.
    return ReplyJson(r.Socket, 409, refused);
  }
  // Only the first 200 characters of the text go into the log.
  Log(QStringLiteral("即时播报(%1次): ").arg(repeat) + text.toString().trimmed().left(200),
      r.Client);
  SchedulePush();
  Reply(r.Socket, 200, StatusJson());
}

// ---- the status and its live updates ----

QByteArray TRemoteServer::StatusJson() const {
  const QDateTime now = Clock::now();
  const TBroadcastEngine &e = FEngine;
  QJsonArray items;
  const QString nowText = now.toString(QStringLiteral("hh:mm:ss"));
  std::optional<QJsonObject> next;
  for (qsizetype row = 0; row < e.Items().size(); ++row) {
    const TScheduleItem &it = e.Items().at(row);
    const TRowState state = e.RowState(int(row));
    items.append(QJsonObject{
        {QStringLiteral("id"), it.Id},
        {QStringLiteral("name"), it.Name},
        {QStringLiteral("start"), it.StartTime},
        {QStringLiteral("end"), it.EndTime},
        {QStringLiteral("type"), StateText::ItemType(it)},
        {QStringLiteral("mode"), StateText::PlayMode(it)},
        {QStringLiteral("duration"), StateText::Duration(it)},
        {QStringLiteral("state"), StateText::RowState(state)},
        {QStringLiteral("playing"), state == TRowState::Playing || state == TRowState::Trial}});
    // The next item is the first valid one, in schedule order, whose start is later than now,
    // ignoring the item in progress and everything while auto play is stopped. The comparison is
    // textual against hh:mm:ss, so "09:00:00" comes after "08:59:59".
    if (!next && it.Valid && !e.AutoPlayStopped() && it.StartTime > nowText &&
        it.Id != e.ItemInProgress())
      next =
          QJsonObject{{QStringLiteral("name"), it.Name}, {QStringLiteral("start"), it.StartTime}};
  }
  QJsonArray voices;
  for (const QString &v : e.VoiceNames())
    voices.append(v);
  QJsonObject o{
      {QStringLiteral("ok"), true},
      {QStringLiteral("time"), nowText},
      {QStringLiteral("date"), DateLineText(now)},
      {QStringLiteral("sheet"), StateText::TodaySheet(e.SheetId(), e.SheetName())},
      {QStringLiteral("status"), StateText::Status(e.Status())},
      {QStringLiteral("autoStopped"), e.AutoPlayStopped()},
      {QStringLiteral("autoButton"), StateText::AutoPlayButton(e.AutoPlayStopped())},
      {QStringLiteral("caption"), StateText::PlayCaption(e.PlayCaption())},
      {QStringLiteral("nowPlaying"), StateText::NowPlaying(e.NowPlaying())},
      {QStringLiteral("stopEnabled"), e.StopEnabled() || FAnnouncer->Active()},
      {QStringLiteral("position"), e.ProgressEnabled() ? double(e.Position()) : 0.0},
      {QStringLiteral("length"), e.ProgressEnabled() ? double(e.Length()) : 0.0},
      {QStringLiteral("announcing"), FAnnouncer->Active()},
      {QStringLiteral("voices"), voices},
      {QStringLiteral("items"), items},
  };
  if (next) o.insert(QStringLiteral("next"), *next);
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Takes every pending WebSocket and keeps it under this server. A socket is kept only when its
// path is /api/live, its Origin is empty or this server's own scheme plus Host, and its cookie
// names a live session.
void TRemoteServer::NewLiveConnection() {
  while (FHttp && FHttp->hasPendingWebSocketConnections()) {
    std::unique_ptr<QWebSocket> owned = FHttp->nextPendingWebSocketConnection();
    QWebSocket *ws = owned.release();
    ws->setParent(this);
    const QNetworkRequest request = ws->request();
    QByteArray token;
    const bool pathOk = ws->requestUrl().path() == QLatin1String("/api/live");
    // A browser names the page that opened the socket: it must be this server's own.
    const QString origin = ws->origin();
    const QByteArray host = request.rawHeader("Host");
    const bool originOk = origin.isEmpty() ||
                          origin == QString::fromLatin1((FSecure ? "https://" : "http://") + host);
    TSession *session =
        pathOk && originOk ? SessionOf(request.rawHeader("Cookie"), &token) : nullptr;
    if (!session) {
      ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unauthorized"));
      ws->deleteLater();
      continue;
    }
    FLive.append({ws, token});
    // A socket that drops leaves FLive and is freed later, outside its own signal.
    connect(ws, &QWebSocket::disconnected, this, [this, ws] {
      FLive.removeIf([ws](const TLive &l) { return l.Socket == ws; });
      ws->deleteLater();
    });
    // The status follows the client's first message (what comes right after the handshake
    // may be lost by a client still reading it), and any later one.
    connect(ws, &QWebSocket::textMessageReceived, this,
            [this, ws] { ws->sendTextMessage(QString::fromUtf8(StatusJson())); });
  }
}

// No live sockets means nothing to push, and a timer that is already running will push this change
// too.
void TRemoteServer::SchedulePush() {
  if (!FLive.isEmpty() && !FPushTimer->isActive()) FPushTimer->start();
}

// Every live socket gets the same status text, built once per push.
void TRemoteServer::Push() {
  if (FLive.isEmpty()) return;
  const QString status = QString::fromUtf8(StatusJson());
  for (const TLive &l : std::as_const(FLive))
    l.Socket->sendTextMessage(status);
}

// Runs every minute while listening. It drops idle sessions, closes live sockets whose session is
// gone, and forgets addresses whose last failure is older than kFailureWindowMs; lockouts expire
// in FailedRecently instead.
void TRemoteServer::Sweep() {
  const qint64 now = NowMs();
  FSessions.removeIf([now](const QHash<QByteArray, TSession>::iterator it) {
    return now - it->LastUseMs > kIdleMs;
  });
  for (qsizetype i = FLive.size() - 1; i >= 0; --i) {
    if (FSessions.contains(FLive[i].Token)) continue;
    QWebSocket *ws = FLive.takeAt(i).Socket;
    ws->disconnect(this);
    ws->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("session ended"));
    ws->deleteLater();
  }
  FFailures.removeIf([now](QHash<QString, QList<qint64>>::iterator it) {
    return it->isEmpty() || now - it->last() >= kFailureWindowMs;
  });
}
