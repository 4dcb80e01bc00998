#pragma once
// The shutdown schedule: three daily shutdown times, a restart time that is shown but never
// carried out, and the shutdown after the day's play sheet. Kept in PlayData (loaded from
// parameters 103-106 and 108) and compared as "hh:mm:ss" texts.
#include <QString>

namespace Shutdown {
inline constexpr int kAfterDayCode = 108;
inline constexpr int kWarnCode = 107;
// Codes of shutdowns 1, 2, 3 and the restart.
inline constexpr int kTimeCodes[4] = {103, 104, 105, 106};
// The countdown before the power-off, in seconds.
inline constexpr int kCountdown = 30;

// The time each row holds in a new database; a stored time that is not a valid "hh:mm:ss"
// loads as this.
QString DefaultTime(int code);
// True for a 24-hour time of the form hh:mm:ss (two digits each).
bool IsValidTime(const QString &text);
// text when it is a valid time, otherwise the default of code.
QString ValidTimeOr(int code, const QString &text);

// Reads 108 and 103-106 into PlayData (invalid times as their defaults).
void LoadSchedule();
// True when any shutdown, the restart or the shutdown after the day is on.
bool Scheduled();
// The banner text.
QString Caption();
// The earliest enabled shutdown time strictly after now, or empty.
QString NextTime(const QString &now);
} // namespace Shutdown
