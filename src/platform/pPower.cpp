/*
 * Asks the login manager over the system bus to power off without waiting, and reports the outcome
 * once through Finished.
 */
#include "platform/pPower.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace {
constexpr int kCallTimeoutMs = 10000;
}

TPowerOff::TPowerOff(QObject *parent) : QObject(parent) {}

void TPowerOff::Request() {
  // Only one call at a time: a second Request while one is pending is ignored.
  if (FPending) return;
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    const QString error = QStringLiteral("没有系统总线: %1").arg(bus.lastError().message());
    // Deferred to the event loop, so Finished never fires inside Request.
    QTimer::singleShot(0, this, [this, error] { emit Finished(false, error); });
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
  call << false; // not interactive
  FPending = true;
  // Answers with a reply or a timeout; the watcher deletes itself afterwards.
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
    w->deleteLater();
    FPending = false;
    const QDBusPendingReply<> reply = *w;
    // An error with an empty message is reported by its name.
    if (reply.isError())
      emit Finished(false, reply.error().message().isEmpty() ? reply.error().name()
                                                             : reply.error().message());
    else
      emit Finished(true, QString());
  });
}
