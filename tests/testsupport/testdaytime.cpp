/*
 * Serves a Daytime-like TCP service on loopback for tests. Answer sets the behaviour, and Serve
 * applies it to each new connection as it is accepted, counting connections. Sockets are children
 * of the server object and delete themselves on disconnect.
 */
#include "testsupport/testdaytime.h"

#include <QTcpSocket>
#include <QTimer>

namespace TestSupport {

TDaytimeServer::TDaytimeServer(QObject *parent) : QObject(parent) {
  connect(&FServer, &QTcpServer::newConnection, this, &TDaytimeServer::Serve);
}

bool TDaytimeServer::Listen() { return FServer.listen(QHostAddress::LocalHost, 0); }

QString TDaytimeServer::Setting() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }

void TDaytimeServer::Answer(TMode mode, const QByteArray &reply, int delayMs) {
  FMode = mode;
  FReply = reply;
  FDelayMs = delayMs;
}

// Drains every pending connection, since a single newConnection signal can stand for several.
void TDaytimeServer::Serve() {
  while (QTcpSocket *socket = FServer.nextPendingConnection()) {
    ++FConnections;
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    switch (FMode) {
    case TMode::Reply: {
      const QByteArray reply = FReply;
      // The reply is copied so a later Answer does not change a reply already scheduled. The timer
      // is tied to the socket, so it does nothing once the socket is gone.
      QTimer::singleShot(FDelayMs, socket, [socket, reply] {
        socket->write(reply);
        socket->disconnectFromHost();
      });
      break;
    }
    case TMode::Huge:
      socket->write(QByteArray(1024 * 1024, 'x'));
      socket->disconnectFromHost();
      break;
    case TMode::NeverEnding: {
      // A line that never ends: a character now and then, never closed.
      auto *timer = new QTimer(socket);
      connect(timer, &QTimer::timeout, socket, [socket] { socket->write("6"); });
      timer->start(200);
      break;
    }
    }
  }
}

// Binds a free port and closes it again, so a connection to it right after is refused.
quint16 TDaytimeServer::ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

} // namespace TestSupport
