#pragma once
// What the office and its sites say to each other over the broker, besides the signed messages
// (mqtt/pSigned.h): the topics and the as-run row as JSON.
//
//   sonavel/group/<group>/announce   office → sites   signed announcement (QoS 1)
//   sonavel/site/<id>/status         site → office    status, retained; will "离线"
//   sonavel/site/<id>/log            site → office    one as-run row (QoS 1), unique "id"
#include "common/pPlayEvent.h"

#include <QJsonObject>
#include <QString>

namespace SiteMessages {
QString GroupTopic(const QString &group, const QString &kind);
QString StatusTopic(const QString &site);
QString LogTopic(const QString &site);
// The site's id in a status or log topic; empty for any other topic.
QString SiteOfTopic(const QString &topic, const QString &kind);

// The as-run row as the office receives it, and back.
QJsonObject RowJson(const QString &id, const QString &site, const TPlayEvent &event);
TPlayEvent RowEvent(const QJsonObject &row);
} // namespace SiteMessages
