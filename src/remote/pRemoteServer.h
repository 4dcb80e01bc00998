#pragma once
// The remote control page: a small HTTP server (Qt HTTP Server, WebSockets for the live
// updates) that serves the page built into the program and its JSON API to the browsers of the
// school's network. README "Remote control" lists the API.
//
// Security: the password of the program is the login; it is checked against the stored argon2id
// hash on a worker thread of its own. A login sets a random session cookie (HttpOnly,
// SameSite=Strict, Secure over HTTPS) and returns a CSRF token that every command must carry
// in the header X-CSRF-Token. A session ends after kIdleMs without a request, on logout and
// when the password changes. Five failed logins from one address within a minute shut that
// address out (429) for a minute. Without a session every API call answers 401; a request body
// over kMaxBodyBytes answers 413. Every answer carries the security headers (a
// Content-Security-Policy of 'self', frames denied, no sniffing).
//
// Everything runs on the thread that owns it (the window thread) except the password check and
// the reading of a log day, which run on workers and report back. Times come from
// platform/pClock, so that tests move them.
#include "common/pPlayEvent.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QTcpSocket;
class QThreadPool;
class QTimer;
class QWebSocket;
class TBroadcastEngine;
class TPlayLogWriter;
class TRemoteAnnouncer;
class TRemoteHttp;

struct TRemoteConfig {
  QString Address = QStringLiteral("0.0.0.0");
  quint16 Port = 8750;
  QString Certificate; // PEM files; both set: HTTPS only
  QString Key;
};

class TRemoteServer : public QObject {
  Q_OBJECT
public:
  // dbFile: the database file, read by the log's workers through a connection of their own.
  TRemoteServer(TBroadcastEngine &engine, const QString &dbFile, QObject *parent = nullptr);
  ~TRemoteServer() override;
  // The as-run log's writer: a log day is read once what it held at the request is written
  // (asked of its thread, answered by its signal; nothing here waits). None: read at once.
  void SetPlayLog(TPlayLogWriter *writer);

  static constexpr qsizetype kMaxBodyBytes = 64 * 1024;
  static constexpr qint64 kIdleMs = 12LL * 60 * 60 * 1000;
  static constexpr int kMaxFailures = 5;
  static constexpr qint64 kFailureWindowMs = 60 * 1000;
  static constexpr qint64 kLockoutMs = 60 * 1000;
  // The live updates are sent at most this often (and every second for the clock).
  static constexpr int kPushDelayMs = 200;

  // Listens as config says; false (nothing listening) with the reason in *error. A server
  // that listens already is stopped first.
  bool Start(const TRemoteConfig &config, QString *error);
  // Nothing listens any more; every session ends.
  void Stop();
  bool Listening() const;
  quint16 Port() const { return FPort; }
  bool Secure() const { return FSecure; }
  // Every session ends (the password changed); the live connections are closed.
  void EndSessions();

  int Sessions() const { return int(FSessions.size()); }
  int LiveClients() const { return int(FLive.size()); }
  TRemoteAnnouncer &Announcer() const { return *FAnnouncer; }
  // The status as GET /api/status answers it.
  QByteArray StatusJson() const;

  // A command was carried out or refused, a login failed too often: one row for the as-run log.
  static TPlayEvent RemoteEvent(const QString &what, const QHostAddress &client);

signals:
  void PlayEvent(const TPlayEvent &event);
  // A request was answered (status code), for the tests and the benchmark.
  void Answered(int status);

private:
  friend class TRemoteHttp;
  struct TSession {
    QByteArray Csrf;
    qint64 LastUseMs = 0;
  };
  struct TRequest; // what a handler needs of a request

  void Handle(const TRequest &r);
  void HandleLogin(const TRequest &r);
  void HandleLog(const TRequest &r);
  void HandleAnnounce(const TRequest &r);
  void ServeFile(const TRequest &r, const QString &name, const QByteArray &type);
  void Log(const QString &what, const QHostAddress &client);
  // The session of the request's cookie when it is valid (its idle time restarted).
  TSession *SessionOf(const QByteArray &cookieHeader, QByteArray *token = nullptr);
  bool FailedRecently(const QHostAddress &client);
  void LoginFailed(const QHostAddress &client);
  void Reply(QTcpSocket *socket, int status, const QByteArray &body,
             const QByteArray &type = "application/json; charset=utf-8",
             const QList<QPair<QByteArray, QByteArray>> &headers = {});
  void ReplyJson(QTcpSocket *socket, int status, const QString &error);
  QByteArray SessionCookie(const QByteArray &token, bool clear) const;
  void NewLiveConnection();
  void SchedulePush();
  void Push();
  void Sweep();

  TBroadcastEngine &FEngine;
  QString FDbFile;
  QPointer<TPlayLogWriter> FPlayLog;
  std::unique_ptr<TRemoteHttp> FHttp;
  TRemoteAnnouncer *FAnnouncer = nullptr;
  std::unique_ptr<QThreadPool> FPasswordPool;
  std::unique_ptr<QThreadPool> FLogPool;
  QHash<QByteArray, TSession> FSessions;
  QHash<QString, QList<qint64>> FFailures; // by address: failed logins within the window
  QHash<QString, qint64> FLockedUntil;     // by address
  struct TLive {
    QWebSocket *Socket = nullptr;
    QByteArray Token;
  };
  QList<TLive> FLive;
  QTimer *FPushTimer = nullptr;
  QTimer *FSweepTimer = nullptr;
  quint16 FPort = 0;
  bool FSecure = false;
};
