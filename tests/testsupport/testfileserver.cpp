/*
 * Serves files below a root folder over minimal HTTP on loopback for tests. Each connection gets
 * one answer to its first request line: the whole file with status 200, or 404. The connection is
 * then closed.
 */
#include "testfileserver.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QUrl>

namespace TestSupport {

TTestFileServer::TTestFileServer(const QString &root, QObject *parent)
    : QObject(parent), FRoot(QDir(root).canonicalPath()) {
  // readyRead can fire several times per connection; Serve itself keeps it to one answer.
  connect(&FServer, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket *socket = FServer.nextPendingConnection()) {
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
    }
  });
}

bool TTestFileServer::Start() {
  // FPort keeps the port of the last successful Start, so a later Start asks for that same port
  // again.
  if (!FServer.listen(QHostAddress::LocalHost, FPort)) return false;
  FPort = FServer.serverPort();
  return true;
}

void TTestFileServer::Serve(QTcpSocket *socket) {
  // Waits until a full request line has arrived; the "served" property stops a second answer on
  // the same socket.
  if (!socket->canReadLine() || socket->property("served").toBool()) return;
  socket->setProperty("served", true);
  ++FRequests;
  const QList<QByteArray> line = socket->readLine().trimmed().split(' ');
  // For example, "GET /a%20b.wav?x=1 HTTP/1.1" gives the path "/a b.wav"; a line without three
  // parts gives an empty path and a 404.
  const QString path = line.size() == 3
                           ? QUrl::fromPercentEncoding(line[1]).section(QLatin1Char('?'), 0, 0)
                           : QString();
  // The path is prefixed with a slash and cleaned before it is joined to the root.
  const QString file = QDir(FRoot).canonicalPath() + QDir::cleanPath(QLatin1Char('/') + path);
  QFile f(file);
  QByteArray response;
  if (line.size() == 3 && line[0] == "GET" && f.open(QIODevice::ReadOnly)) {
    const QByteArray body = f.readAll();
    response = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  } else {
    response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  socket->write(response);
  socket->disconnectFromHost();
}

} // namespace TestSupport
