/*
 * Builds the topic names and converts as-run rows to and from JSON. Site topics have the form
 * sonavel/site/<id>/<kind>, which SiteOfTopic splits back into the id. RowJson and RowEvent use
 * the same keys, but RowEvent does not read "id" or "site".
 */
#include "mqtt/pSiteMessages.h"

#include <QStringList>

namespace SiteMessages {
QString GroupTopic(const QString &group, const QString &kind) {
  // group and kind are inserted as given; a '/' in either adds topic levels.
  return QStringLiteral("sonavel/group/%1/%2").arg(group, kind);
}
QString StatusTopic(const QString &site) {
  return QStringLiteral("sonavel/site/%1/status").arg(site);
}
QString LogTopic(const QString &site) { return QStringLiteral("sonavel/site/%1/log").arg(site); }

QString SiteOfTopic(const QString &topic, const QString &kind) {
  // There must be exactly four levels. For example, "sonavel/site/s1/log" with kind "log" gives
  // "s1", while "sonavel/site/a/b/log" gives empty.
  const QStringList parts = topic.split(QLatin1Char('/'));
  if (parts.size() != 4 || parts[0] != QLatin1String("sonavel") ||
      parts[1] != QLatin1String("site") || parts[3] != kind)
    return {};
  return parts[2];
}

QJsonObject RowJson(const QString &id, const QString &site, const TPlayEvent &e) {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("site"), site},
          {QStringLiteral("at"), e.AtMs},
          {QStringLiteral("itemId"), e.ItemId},
          {QStringLiteral("item"), e.ItemName},
          {QStringLiteral("what"), e.What},
          {QStringLiteral("kind"), int(e.Kind)},
          {QStringLiteral("reason"), int(e.Reason)},
          {QStringLiteral("detail"), e.Detail}};
}

TPlayEvent RowEvent(const QJsonObject &row) {
  TPlayEvent e;
  e.AtMs = row.value(QStringLiteral("at")).toInteger();
  e.ItemId = row.value(QStringLiteral("itemId")).toInt();
  e.ItemName = row.value(QStringLiteral("item")).toString();
  e.What = row.value(QStringLiteral("what")).toString();
  // Kind and Reason travel as their integer values, so both sides must number the enums the same
  // way. A missing field reads as 0.
  e.Kind = TPlayEventKind(row.value(QStringLiteral("kind")).toInt());
  e.Reason = TPlayEventReason(row.value(QStringLiteral("reason")).toInt());
  e.Detail = row.value(QStringLiteral("detail")).toString();
  return e;
}
} // namespace SiteMessages
