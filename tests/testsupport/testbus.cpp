#include "testsupport/testbus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace TestSupport {

namespace {
// Shared between the stand-ins (on their own thread) and the test.
struct TRecord {
  // Mutable so that the const readers (LoginCalls, TimeCalls, Ntp, the NTP property) can lock it.
  mutable QMutex Lock;
  QList<TBusCall> Login, Time;
  QString PowerOffError, PowerOffMessage;
  QString SetTimeError, SetTimeMessage;
  QString SetNtpError, SetNtpMessage;
  // Unset refuses SetNTP in both directions; true or false refuses only a switch to that value.
  std::optional<bool> SetNtpRefusedTo;
  bool Ntp = false;
};

// Q_CLASSINFO gives the exported slots the logind manager interface name. QDBusContext provides
// sendErrorReply for the call being handled.
class TLoginStandIn : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
  explicit TLoginStandIn(TRecord *r) : FRecord(r) {}
public slots:
  // The call is recorded even when refused. sendErrorReply replaces the normal empty reply with
  // the stored error name and message.
  void PowerOff(bool interactive) {
    QMutexLocker lock(&FRecord->Lock);
    FRecord->Login.append({QStringLiteral("PowerOff"), {interactive}});
    if (!FRecord->PowerOffError.isEmpty())
      sendErrorReply(FRecord->PowerOffError, FRecord->PowerOffMessage);
  }
  void Reboot(bool interactive) {
    QMutexLocker lock(&FRecord->Lock);
    FRecord->Login.append({QStringLiteral("Reboot"), {interactive}});
  }

private:
  TRecord *FRecord;
};

class TTimeStandIn : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.timedate1")
  Q_PROPERTY(bool NTP READ NTP)
public:
  explicit TTimeStandIn(TRecord *r) : FRecord(r) {}
  bool NTP() const {
    QMutexLocker lock(&FRecord->Lock);
    return FRecord->Ntp;
  }
public slots:
  void SetNTP(bool on, bool interactive) {
    QMutexLocker lock(&FRecord->Lock);
    FRecord->Time.append({QStringLiteral("SetNTP"), {on, interactive}});
    // For example, with SetNtpError set and SetNtpRefusedTo true, SetNTP(true) gets the error,
    // while SetNTP(false) succeeds and sets Ntp to false. A refused call leaves Ntp unchanged.
    if (!FRecord->SetNtpError.isEmpty() &&
        (!FRecord->SetNtpRefusedTo || *FRecord->SetNtpRefusedTo == on))
      sendErrorReply(FRecord->SetNtpError, FRecord->SetNtpMessage);
    else
      FRecord->Ntp = on;
  }
  void SetTime(qlonglong usecUtc, bool relative, bool interactive) {
    QMutexLocker lock(&FRecord->Lock);
    FRecord->Time.append({QStringLiteral("SetTime"), {usecUtc, relative, interactive}});
    if (!FRecord->SetTimeError.isEmpty())
      sendErrorReply(FRecord->SetTimeError, FRecord->SetTimeMessage);
  }

private:
  TRecord *FRecord;
};

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kTime = QStringLiteral("org.freedesktop.timedate1");
const QString kConnection = QStringLiteral("sonavel-test-standins");
} // namespace

struct TTestBus::TPrivate {
  QTemporaryDir Dir;
  QProcess Daemon;
  QString Address;
  TRecord Record;
  // Calls are delivered on the thread that owns the objects. Moving them here lets them answer
  // while the test's thread blocks in a synchronous call to them.
  QThread Thread; // the stand-ins answer here, whatever the test's thread is doing
  TLoginStandIn *Login = nullptr;
  TTimeStandIn *Time = nullptr;
  bool Ok = false;
};

// Each early return leaves Ok false; Address stays empty if the daemon printed no address.
TTestBus::TTestBus() : d(std::make_unique<TPrivate>()) {
  const QString config = d->Dir.filePath(QStringLiteral("bus.conf"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(
      QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>system</type>\n"
                     "  <listen>unix:path=%1</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow user=\"*\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "    <allow send_destination=\"*\"/>\n"
                     "    <allow receive_sender=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n")
          .arg(d->Dir.filePath(QStringLiteral("system_bus_socket")))
          .toUtf8());
  file.close();
  d->Daemon.setProgram(QStringLiteral("dbus-daemon"));
  d->Daemon.setArguments({QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1")});
  d->Daemon.start();
  if (!d->Daemon.waitForStarted(5000)) return;
  // --print-address=1 writes the bus address as one line on standard output. This waits, 5 s per
  // read, until a whole line has arrived.
  while (!d->Daemon.canReadLine() && d->Daemon.waitForReadyRead(5000)) {
  }
  d->Address = QString::fromUtf8(d->Daemon.readLine()).trimmed();
  if (d->Address.isEmpty()) return;
  // Set before anything opens the system bus, because the process keeps the address of its first
  // connection.
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", d->Address.toUtf8());
  // Never the session bus of the machine either.
  qputenv("DBUS_SESSION_BUS_ADDRESS", d->Address.toUtf8());

  d->Login = new TLoginStandIn(&d->Record);
  d->Time = new TTimeStandIn(&d->Record);
  d->Login->moveToThread(&d->Thread);
  d->Time->moveToThread(&d->Thread);
  d->Thread.start();
  QDBusConnection c = QDBusConnection::connectToBus(d->Address, kConnection);
  if (!c.isConnected()) return;
  const auto flags = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
  // Ok is true only when both objects are exported and both service names are owned.
  d->Ok = c.registerObject(QStringLiteral("/org/freedesktop/login1"), d->Login, flags) &&
          c.registerObject(QStringLiteral("/org/freedesktop/timedate1"), d->Time, flags) &&
          c.registerService(kLogin) && c.registerService(kTime);
}

// The connection is dropped first so no further calls arrive. The thread is stopped before the
// objects living on it are deleted, and the daemon goes last.
TTestBus::~TTestBus() {
  QDBusConnection::disconnectFromBus(kConnection);
  d->Thread.quit();
  d->Thread.wait(5000);
  delete d->Login;
  delete d->Time;
  d->Daemon.terminate();
  if (!d->Daemon.waitForFinished(5000)) d->Daemon.kill();
  d->Daemon.waitForFinished(5000);
}

bool TTestBus::Ok() const { return d->Ok; }
QString TTestBus::Address() const { return d->Address; }

QList<TBusCall> TTestBus::LoginCalls() const {
  QMutexLocker lock(&d->Record.Lock);
  return d->Record.Login;
}
QList<TBusCall> TTestBus::TimeCalls() const {
  QMutexLocker lock(&d->Record.Lock);
  return d->Record.Time;
}
void TTestBus::ClearCalls() {
  QMutexLocker lock(&d->Record.Lock);
  d->Record.Login.clear();
  d->Record.Time.clear();
}
void TTestBus::RefusePowerOff(const QString &errorName, const QString &message) {
  QMutexLocker lock(&d->Record.Lock);
  d->Record.PowerOffError = errorName;
  d->Record.PowerOffMessage = message;
}
void TTestBus::RefuseSetTime(const QString &errorName, const QString &message) {
  QMutexLocker lock(&d->Record.Lock);
  d->Record.SetTimeError = errorName;
  d->Record.SetTimeMessage = message;
}
void TTestBus::RefuseSetNtp(const QString &errorName, const QString &message,
                            std::optional<bool> onlyTo) {
  QMutexLocker lock(&d->Record.Lock);
  d->Record.SetNtpError = errorName;
  d->Record.SetNtpMessage = message;
  d->Record.SetNtpRefusedTo = onlyTo;
}
void TTestBus::SetNtp(bool on) {
  QMutexLocker lock(&d->Record.Lock);
  d->Record.Ntp = on;
}
bool TTestBus::Ntp() const {
  QMutexLocker lock(&d->Record.Lock);
  return d->Record.Ntp;
}
// Releasing the name makes calls to logind fail as if the service were absent; the exported object
// stays registered, so registering again restores it.
void TTestBus::SetLogindPresent(bool present) {
  QDBusConnection c(kConnection);
  if (present)
    c.registerService(kLogin);
  else
    c.unregisterService(kLogin);
}
void TTestBus::SetTimedatedPresent(bool present) {
  QDBusConnection c(kConnection);
  if (present)
    c.registerService(kTime);
  else
    c.unregisterService(kTime);
}
// Each refusal is cleared by an empty error name; presence is restored before the recorded calls
// are cleared.
void TTestBus::Reset() {
  RefusePowerOff({});
  RefuseSetTime({});
  RefuseSetNtp({});
  SetNtp(false);
  SetLogindPresent(true);
  SetTimedatedPresent(true);
  ClearCalls();
}

} // namespace TestSupport

#include "testbus.moc"
