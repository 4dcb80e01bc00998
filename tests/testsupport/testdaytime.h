#pragma once
// A Daytime server on 127.0.0.1 for the tests, answering each connection as told: a reply
// followed by closing, after a delay or at once; a huge reply; or a connection that is held
// open forever.
#include <QByteArray>
#include <QObject>
#include <QTcpServer>

namespace TestSupport {

class TDaytimeServer : public QObject {
  Q_OBJECT
public:
  enum class TMode { Reply, Huge, NeverEnding };
  explicit TDaytimeServer(QObject *parent = nullptr);
  bool Listen(); // on 127.0.0.1, a free port
  quint16 Port() const { return FServer.serverPort(); }
  // "127.0.0.1:<port>", the parameter store's form.
  QString Setting() const;
  // The next connections get this; Reply sends reply and closes after delayMs.
  void Answer(TMode mode, const QByteArray &reply = {}, int delayMs = 0);
  int Connections() const { return FConnections; }
  // A port on 127.0.0.1 where nothing listens.
  static quint16 ClosedPort();

private:
  void Serve();
  QTcpServer FServer;
  TMode FMode = TMode::Reply;
  QByteArray FReply;
  int FDelayMs = 0;
  int FConnections = 0;
};

} // namespace TestSupport
