#include "services/pShutdown.h"

#include "common/pPublic.h"
#include "data/pADOMain.h"

#include <QTime>

namespace Shutdown {

QString DefaultTime(int code) {
  switch (code) {
  case 103:
    return QStringLiteral("17:30:00");
  case 104:
    return QStringLiteral("18:00:00");
  case 105:
    return QStringLiteral("22:00:00");
  default:
    return QStringLiteral("06:00:00");
  }
}

bool IsValidTime(const QString &text) {
  return text.size() == 8 && QTime::fromString(text, QStringLiteral("HH:mm:ss")).isValid();
}

QString ValidTimeOr(int code, const QString &text) {
  return IsValidTime(text) ? text : DefaultTime(code);
}

void LoadSchedule() {
  PlayData.ShutDownAfterDay = ParameterSwitch(kAfterDayCode);
  bool *on[4] = {&PlayData.ShutDown1, &PlayData.ShutDown2, &PlayData.ShutDown3, &PlayData.Reset};
  QString *time[4] = {&PlayData.ShutDownTime1, &PlayData.ShutDownTime2, &PlayData.ShutDownTime3,
                      &PlayData.ResetTime};
  for (int i = 0; i < 4; ++i) {
    const TShutdownValue v = ParseShutdownValue(GetParameter(kTimeCodes[i]));
    *on[i] = v.On;
    *time[i] = ValidTimeOr(kTimeCodes[i], v.Time);
  }
}

bool Scheduled() {
  return PlayData.ShutDown1 || PlayData.ShutDown2 || PlayData.ShutDown3 || PlayData.Reset ||
         PlayData.ShutDownAfterDay;
}

QString Caption() {
  QString text = QStringLiteral("    [启用了定时关机]");
  const std::pair<bool, QString> shutdowns[3] = {{PlayData.ShutDown1, PlayData.ShutDownTime1},
                                                 {PlayData.ShutDown2, PlayData.ShutDownTime2},
                                                 {PlayData.ShutDown3, PlayData.ShutDownTime3}};
  for (const auto &[on, time] : shutdowns)
    if (on) text += QStringLiteral("  定时关机时间:") + time;
  if (PlayData.Reset) text += QStringLiteral("  定时重启时间:") + PlayData.ResetTime;
  if (PlayData.ShutDownAfterDay) text += QStringLiteral("  播完一天播放单后，自动关机.");
  return text;
}

QString NextTime(const QString &now) {
  QString next;
  const std::pair<bool, QString> shutdowns[3] = {{PlayData.ShutDown1, PlayData.ShutDownTime1},
                                                 {PlayData.ShutDown2, PlayData.ShutDownTime2},
                                                 {PlayData.ShutDown3, PlayData.ShutDownTime3}};
  for (const auto &[on, time] : shutdowns)
    if (on && time > now && (next.isEmpty() || next > time)) next = time;
  return next;
}

} // namespace Shutdown
