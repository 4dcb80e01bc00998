#pragma once
// A private D-Bus system bus for the tests: a dbus-daemon of its own (its own config in a
// temporary folder; DBUS_SYSTEM_BUS_ADDRESS points at it) with stand-ins for logind and
// timedated that record every call and can refuse. Nothing reaches the machine's own bus:
// no power-off, no clock set.
//
// Start it before anything uses the system bus (the process keeps its first connection).
#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

namespace TestSupport {

struct TBusCall {
  QString Member;
  QVariantList Args;
};

class TTestBus {
public:
  // Starts the daemon and the stand-ins; one per test program, owned by the test and
  // destroyed before the application.
  TTestBus();
  ~TTestBus();
  bool Ok() const;
  QString Address() const;

  // What the stand-ins were asked, in order.
  QList<TBusCall> LoginCalls() const;
  QList<TBusCall> TimeCalls() const;
  void ClearCalls();

  // Refusals: an empty error name answers normally.
  void RefusePowerOff(const QString &errorName, const QString &message = {});
  void RefuseSetTime(const QString &errorName, const QString &message = {});
  // onlyTo: refuse only switching NTP to that state (on or off); unset: both.
  void RefuseSetNtp(const QString &errorName, const QString &message = {},
                    std::optional<bool> onlyTo = std::nullopt);
  // The NTP property timedated reports (SetNTP changes it too).
  void SetNtp(bool on);
  bool Ntp() const;
  // Takes a stand-in off the bus (false) or puts it back.
  void SetLogindPresent(bool present);
  void SetTimedatedPresent(bool present);
  // Back to: both present, nothing refused, NTP off, no calls recorded.
  void Reset();

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace TestSupport
