/*
 * Replaces the four date and time placeholders of an announcement text, in any letter case, with
 * the given moment in 24-hour digits.
 */
#include "voice/pPlaceholders.h"

QString FillPlaceholders(const QString &text, const QDateTime &now) {
  // "<datetime>" goes first, so "<date>" never takes the front part of it.
  QString result = text;
  result.replace(QStringLiteral("<datetime>"), now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                 Qt::CaseInsensitive);
  result.replace(QStringLiteral("<date>"), now.toString(QStringLiteral("yyyy-MM-dd")),
                 Qt::CaseInsensitive);
  result.replace(QStringLiteral("<time>"), now.toString(QStringLiteral("hh:mm:ss")),
                 Qt::CaseInsensitive);
  // Coming last does no harm: "<time>" includes its closing bracket, so it never matched inside
  // "<timehhnn>".
  result.replace(QStringLiteral("<timehhnn>"), now.toString(QStringLiteral("hh:mm")),
                 Qt::CaseInsensitive);
  return result;
}
