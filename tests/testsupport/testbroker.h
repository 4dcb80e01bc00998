#pragma once
// A private Mosquitto broker for tests and benchmarks: listening on 127.0.0.1 on a free port,
// with users (a password file made by mosquitto_passwd), an ACL file and persistence in a
// temporary folder. It can be stopped and started again on the same port with the same data.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

class TTestBroker {
public:
  struct TUser {
    QString Name, Password;
    QStringList Read, Write, ReadWrite; // topic patterns of the ACL
  };

  TTestBroker() = default;
  ~TTestBroker() { Stop(); }
  TTestBroker(const TTestBroker &) = delete;
  TTestBroker &operator=(const TTestBroker &) = delete;

  // Empty when mosquitto and mosquitto_passwd are installed; else what is missing.
  static QString Missing();
  // Writes the configuration and starts the broker; false with the reason.
  bool Start(const QList<TUser> &users, QString *error);
  // Starts the broker again after Stop (same port, same users, the persisted messages).
  bool Restart(QString *error);
  // Ends the broker as its service would be stopped (it saves what it holds).
  void Stop();
  bool Running() const { return FProcess.state() != QProcess::NotRunning; }
  int Port() const { return FPort; }
  QString Url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(FPort); }
  qint64 Pid() const { return FProcess.processId(); }
  QString Output() const { return FOutput; }

private:
  bool Launch(QString *error);
  QTemporaryDir FDir;
  QProcess FProcess;
  QString FOutput;
  int FPort = 0;
};

} // namespace TestSupport
