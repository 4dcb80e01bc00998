#pragma once
// Setting the system clock through systemd-timedated on the system bus. Each call blocks
// its thread for at most kCallTimeoutMs: call them from a worker, never the window thread.
// None is interactive: without the right, timedated refuses at once.
#include <QString>

namespace TimeDate {
inline constexpr int kCallTimeoutMs = 5000;

struct TReply {
  bool Ok = false;
  QString Error; // timedated's (or the bus's) message when not Ok
};

// Whether network time synchronisation (NTP) is on.
TReply NtpEnabled(bool *on);
// Switches network time synchronisation on or off.
TReply SetNtp(bool on);
// Sets the clock to usecUtc, microseconds since 1970-01-01 00:00 UTC.
TReply SetTime(qint64 usecUtc);
} // namespace TimeDate
