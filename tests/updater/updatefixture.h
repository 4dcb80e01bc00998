#pragma once
// What the updater's tests share: a small HTTP server on 127.0.0.1 whose resources the test
// sets one by one (good, missing, stalled, truncated, oversized), a key pair of the test's
// own, and program files that carry a version stamp.
#include "common/pVersion.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <sodium.h>

namespace UpdateTest {

struct TResource {
  enum Mode {
    Reply,     // the whole body
    Stall,     // headers and half of the body, then nothing more
    Truncate,  // headers and half of the body, then the connection is dropped
    Oversized, // announces a body of 300 MB and sends a little of it
  };
  Mode Answer = Reply;
  QByteArray Status = "200 OK";
  QByteArray Body;
};

class TTestHttpServer : public QObject {
public:
  TTestHttpServer() {
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  bool Listen() { return FServer.listen(QHostAddress::LocalHost); }
  QString Base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(FServer.serverPort()); }
  void Set(const QString &path, const TResource &resource) { FResources[path] = resource; }
  void Set(const QString &path, const QByteArray &body) {
    FResources[path] = {TResource::Reply, "200 OK", body};
  }

  QStringList Requests; // "GET /Sonavel/versioninfo.asp", ...

private:
  void Read(QTcpSocket *socket) {
    QByteArray &buffer = FBuffers[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
    buffer.clear();
    const QString method = QString::fromLatin1(line.value(0));
    const QString path = QString::fromLatin1(line.value(1));
    Requests << method + QLatin1Char(' ') + path;
    const bool head = method == QLatin1String("HEAD");
    if (!FResources.contains(path)) {
      socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\n" +
                    QByteArray(head ? "" : "not found"));
      socket->disconnectFromHost();
      return;
    }
    const TResource &r = FResources[path];
    const QByteArray half = r.Body.left(r.Body.size() / 2);
    switch (r.Answer) {
    case TResource::Reply:
      socket->write("HTTP/1.1 " + r.Status +
                    "\r\nContent-Length: " + QByteArray::number(r.Body.size()) +
                    "\r\nConnection: close\r\n\r\n" + (head ? QByteArray() : r.Body));
      socket->disconnectFromHost();
      break;
    case TResource::Stall:
    case TResource::Truncate:
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(r.Body.size()) +
                    "\r\n\r\n" + (head ? QByteArray() : half));
      if (head || r.Answer == TResource::Truncate) {
        socket->flush();
        socket->disconnectFromHost();
      }
      break;
    case TResource::Oversized:
      socket->write("HTTP/1.1 200 OK\r\nContent-Length: 314572800\r\n\r\n" +
                    (head ? QByteArray() : QByteArray(4096, 'x')));
      if (head) socket->disconnectFromHost();
      break;
    }
  }

  QTcpServer FServer;
  QHash<QString, TResource> FResources;
  QHash<QTcpSocket *, QByteArray> FBuffers;
};

struct TKeyPair {
  QByteArray Public, Secret;
  TKeyPair() {
    if (sodium_init() < 0) return;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    Public = QByteArray(reinterpret_cast<const char *>(pk), sizeof pk);
    Secret = QByteArray(reinterpret_cast<const char *>(sk), sizeof sk);
  }
  QByteArray Sign(const QByteArray &bytes) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char *>(bytes.constData()),
                         static_cast<unsigned long long>(bytes.size()),
                         reinterpret_cast<const unsigned char *>(Secret.constData()));
    return QByteArray(reinterpret_cast<const char *>(sig), sizeof sig);
  }
  // The signature resource: base64 on one line.
  QByteArray SignatureText(const QByteArray &bytes) const { return Sign(bytes).toBase64() + "\n"; }
};

// A program file with a version stamp (and some bytes around it).
inline QByteArray ProgramFile(const QString &version, const QByteArray &filler = "program") {
  return QByteArray("\x7f"
                    "ELF ") +
         filler + QByteArray(kVersionMarker) + version.toLatin1() + QByteArray(1, '\0') +
         QByteArray(3000, 'z');
}

inline QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace UpdateTest
