/*
 * Runs a private mosquitto broker for a test. Start picks a free loopback port and writes a
 * password file (through mosquitto_passwd), an ACL file and a config into the temporary folder. It
 * then hands over to Launch, which starts the daemon and waits until it accepts a TCP connection.
 * Restart reuses the same files and port, so data persisted before Stop comes back. FOutput
 * gathers the daemon's merged output so that failure messages can quote it.
 */
#include "testsupport/testbroker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

namespace TestSupport {

// findExecutable searches only the listed system folders here, not PATH. The message names the
// first tool not found, so mosquitto is reported before mosquitto_passwd.
QString TTestBroker::Missing() {
  for (const char *tool : {"mosquitto", "mosquitto_passwd"})
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool),
                                       {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                        QStringLiteral("/sbin"), QStringLiteral("/bin")})
            .isEmpty())
      return QStringLiteral("%1 is not installed (tools/install-deps.sh installs it)")
          .arg(QString::fromLatin1(tool));
  return {};
}

bool TTestBroker::Start(const QList<TUser> &users, QString *error) {
  const QString missing = Missing();
  if (!missing.isEmpty()) {
    *error = missing;
    return false;
  }
  {
    // Listening on port 0 lets the system choose a free port. The probe closes when this block
    // ends, before mosquitto binds the same port.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
      *error = QStringLiteral("no free port");
      return false;
    }
    FPort = probe.serverPort();
  }
  const QString dir = FDir.path();
  const QString passwd = dir + QStringLiteral("/passwd"), acl = dir + QStringLiteral("/acl");
  // mosquitto_passwd -b adds to an existing file, so an empty one is created first. With no users
  // it stays empty.
  QFile(passwd).open(QIODevice::WriteOnly);
  QString aclText;
  for (const TUser &u : users) {
    QProcess p;
    // Each user is added in turn, with the password on the command line; a failure stops Start and
    // returns the tool's output.
    p.start(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), passwd, u.Name, u.Password});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
      *error = QStringLiteral("mosquitto_passwd failed: ") + QString::fromLocal8Bit(p.readAll());
      return false;
    }
    // For example, user "a" with Read {"x/#"} adds "user a", "topic read x/#" and a blank line.
    aclText += QStringLiteral("user %1\n").arg(u.Name);
    for (const QString &t : u.Read)
      aclText += QStringLiteral("topic read %1\n").arg(t);
    for (const QString &t : u.Write)
      aclText += QStringLiteral("topic write %1\n").arg(t);
    for (const QString &t : u.ReadWrite)
      aclText += QStringLiteral("topic readwrite %1\n").arg(t);
    aclText += QLatin1Char('\n');
  }
  QFile a(acl);
  if (!a.open(QIODevice::WriteOnly) || a.write(aclText.toUtf8()) < 0) return false;
  a.close();
  QFile conf(dir + QStringLiteral("/mosquitto.conf"));
  if (!conf.open(QIODevice::WriteOnly)) return false;
  // Only loopback on the probed port, no anonymous clients, and persistence in the temporary
  // folder saved every second, so that Stop and Restart keep queued messages.
  conf.write(QStringLiteral("listener %1 127.0.0.1\n"
                            "allow_anonymous false\n"
                            "password_file %2\n"
                            "acl_file %3\n"
                            "persistence true\n"
                            "persistence_location %4/\n"
                            "autosave_interval 1\n"
                            "max_queued_messages 100000\n"
                            "log_dest stdout\n"
                            "user root\n")
                 .arg(FPort)
                 .arg(passwd, acl, dir)
                 .toUtf8());
  conf.close();
  return Launch(error);
}

bool TTestBroker::Restart(QString *error) {
  Stop();
  return Launch(error);
}

bool TTestBroker::Launch(QString *error) {
  // Dropping the previous readyRead connection before connecting again keeps a Restart from
  // appending each chunk of output twice.
  FOutput.clear();
  FProcess.setProcessChannelMode(QProcess::MergedChannels);
  QObject::disconnect(&FProcess, nullptr, nullptr, nullptr);
  QObject::connect(&FProcess, &QProcess::readyRead,
                   [this] { FOutput += QString::fromLocal8Bit(FProcess.readAll()); });
  const QString program = QStandardPaths::findExecutable(
      QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
  FProcess.start(program, {QStringLiteral("-c"), FDir.path() + QStringLiteral("/mosquitto.conf")});
  if (!FProcess.waitForStarted(10000)) {
    *error = QStringLiteral("mosquitto did not start");
    return false;
  }
  // Ready when it accepts a connection (bounded).
  const QDeadlineTimer deadline(15000);
  // Each try waits up to 200 ms for a connection. The loop ends early when the daemon has exited,
  // and reads its output in between so the error explains why.
  while (!deadline.hasExpired()) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(FPort));
    if (s.waitForConnected(200)) return true;
    if (FProcess.state() == QProcess::NotRunning) break;
    FProcess.waitForReadyRead(100);
  }
  FOutput += QString::fromLocal8Bit(FProcess.readAll());
  *error = QStringLiteral("mosquitto does not listen: ") + FOutput;
  return false;
}

void TTestBroker::Stop() {
  // terminate lets mosquitto save its persistence before exiting; kill follows only after 10 s
  // without an exit.
  if (FProcess.state() == QProcess::NotRunning) return;
  FProcess.terminate();
  if (!FProcess.waitForFinished(10000)) FProcess.kill();
  FProcess.waitForFinished(2000);
}

} // namespace TestSupport
