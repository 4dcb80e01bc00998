/*
 * Logs each engine line in its category, then hands it to the hook if one is set.
 */
#include "common/pLog.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcEngine, "sonavel.engine")

TEngineLogHook &EngineLogHook() {
  static TEngineLogHook hook;
  return hook;
}

void EngineLog(const QString &line) {
  qCInfo(lcEngine).noquote() << line;
  if (EngineLogHook()) EngineLogHook()(line);
}
