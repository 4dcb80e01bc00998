#pragma once
// A static file server for tests: HTTP/1.1 GET of the files under one folder, on 127.0.0.1 on
// a free port, one request per connection. It can be closed and listen again on the same port.
#include <QString>
#include <QTcpServer>

namespace TestSupport {

class TTestFileServer : public QObject {
public:
  explicit TTestFileServer(const QString &root, QObject *parent = nullptr);
  // Listens (on the port it had before, if it listened already); false when it cannot.
  bool Start();
  void Stop() { FServer.close(); }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(FPort); }
  int Requests() const { return FRequests; }

private:
  void Serve(QTcpSocket *socket);
  QString FRoot;
  QTcpServer FServer;
  quint16 FPort = 0;
  int FRequests = 0;
};

} // namespace TestSupport
