/*
 * Talks to timedated through one blocking helper, Call, which sends a method call on the system
 * bus and turns a missing bus or an error reply into a TReply with the reason.
 */
#include "platform/pTimeDate.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace TimeDate {

namespace {
const QString kService = QStringLiteral("org.freedesktop.timedate1");
const QString kPath = QStringLiteral("/org/freedesktop/timedate1");

TReply Call(const QString &interface, const QString &method, const QVariantList &args,
            QDBusMessage *answer = nullptr) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected())
    return {false, QStringLiteral("没有系统总线: %1").arg(bus.lastError().message())};
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
  call.setArguments(args);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage)
    return {false, reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()};
  if (answer) *answer = reply;
  return {true, {}};
}
} // namespace

TReply NtpEnabled(bool *on) {
  QDBusMessage answer;
  TReply r = Call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                  {kService, QStringLiteral("NTP")}, &answer);
  if (!r.Ok) return r;
  const QVariant v = answer.arguments().value(0);
  // Properties.Get answers with a variant wrapped in a QDBusVariant; it is unwrapped before its
  // type is checked, and *on is left untouched on any failure.
  const QVariant inner =
      v.canConvert<QDBusVariant>() ? qvariant_cast<QDBusVariant>(v).variant() : v;
  if (inner.typeId() != QMetaType::Bool) return {false, QStringLiteral("NTP 属性的类型不对")};
  *on = inner.toBool();
  return r;
}

TReply SetNtp(bool on) {
  // The second argument is timedated's interactive flag, false so that no password prompt is
  // raised.
  return Call(QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetNTP"), {on, false});
}

TReply SetTime(qint64 usecUtc) {
  // The arguments are the time, relative false (an absolute time, not an offset) and interactive
  // false.
  return Call(QStringLiteral("org.freedesktop.timedate1"), QStringLiteral("SetTime"),
              {QVariant::fromValue<qlonglong>(usecUtc), false, false});
}

} // namespace TimeDate
