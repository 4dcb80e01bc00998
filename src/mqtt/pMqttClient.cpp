/*
 * Wraps a libmosquitto handle in a QObject. The constructor creates the handle and registers the
 * callbacks. Connect parses the address, sets up TLS and starts a thread running Run, which
 * connects, drives mosquitto_loop and waits a doubling delay before reconnecting, until Disconnect
 * sets FStop. The callbacks run on that thread; each copies what it needs and uses Post to hand a
 * lambda to the object's thread, where the signal is emitted and FConnected is updated. FAccepted
 * is the one flag set on the network thread and read by Run: it resets the delay.
 */
#include "mqtt/pMqttClient.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <chrono>
#include <mosquitto.h>
#include <mutex>

namespace {
void InitLibrary() {
  static std::once_flag once;
  // call_once runs mosquitto_lib_init exactly once, even when clients are created on several
  // threads at the same time.
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// Runs f on the client's thread, unless the client is gone by then.
template <typename F> void Post(void *self, F &&f) {
  // The QPointer is taken when the call is posted. If the client is deleted before the queued call
  // runs, the pointer is null and f is skipped.
  QPointer<TMqttClient> client(static_cast<TMqttClient *>(self));
  QMetaObject::invokeMethod(
      static_cast<TMqttClient *>(self),
      [client, f = std::forward<F>(f)] {
        if (client) f(client.data());
      },
      Qt::QueuedConnection);
}

constexpr int kKeepAliveSeconds = 20;
constexpr unsigned kReconnectMinSeconds = 1;
constexpr unsigned kReconnectMaxSeconds = 30;
} // namespace

TMqttClient::TMqttClient(const QString &clientId, bool cleanSession, QObject *parent)
    : QObject(parent) {
  InitLibrary();
  const QByteArray id = clientId.toUtf8();
  FMosq =
      mosquitto_new(id.isEmpty() ? nullptr : id.constData(), cleanSession || id.isEmpty(), this);
  mosquitto_int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(FMosq, &TMqttClient::OnConnect);
  mosquitto_disconnect_callback_set(FMosq, &TMqttClient::OnDisconnect);
  mosquitto_message_callback_set(FMosq, &TMqttClient::OnMessage);
  mosquitto_publish_callback_set(FMosq, &TMqttClient::OnPublish);
  mosquitto_subscribe_callback_set(FMosq, &TMqttClient::OnSubscribe);
  // Publish and Subscribe are called from the owner's thread while Run drives the loop on its own
  // thread, so libmosquitto is told it is used from threads.
  mosquitto_threaded_set(FMosq, true);
}

TMqttClient::~TMqttClient() {
  // The network thread must stop using FMosq before the handle is freed.
  Disconnect();
  mosquitto_destroy(FMosq);
}

bool TMqttClient::ParseAddress(const QString &url, TMqttAddress *address) {
  const QUrl u(url.trimmed(), QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty() || (!u.path().isEmpty() && u.path() != QLatin1String("/")))
    return false;
  TMqttAddress a;
  if (u.scheme() == QLatin1String("mqtts"))
    a.Tls = true;
  else if (u.scheme() != QLatin1String("mqtt"))
    return false;
  a.Host = u.host();
  a.Port = u.port(a.Tls ? 8883 : 1883);
  // When no cafile is given this is empty, and Connect then uses the system's certificate folder.
  a.CaFile = QUrlQuery(u).queryItemValue(QStringLiteral("cafile"), QUrl::FullyDecoded);
  if (a.Port <= 0 || a.Port > 65535) return false;
  // address may be null, so callers can use this only to validate a URL.
  if (address) *address = a;
  return true;
}

void TMqttClient::SetCredentials(const QString &user, const QString &password) {
  QByteArray u = user.toUtf8(), p = password.toUtf8();
  mosquitto_username_pw_set(FMosq, u.isEmpty() ? nullptr : u.constData(),
                            p.isEmpty() ? nullptr : p.constData());
  // libmosquitto keeps its own copy of the password, so the local UTF-8 copy is overwritten with
  // zeros here.
  p.fill('\0');
}

void TMqttClient::SetWill(const QString &topic, const QByteArray &payload, int qos, bool retain) {
  mosquitto_will_set(FMosq, topic.toUtf8().constData(), int(payload.size()), payload.constData(),
                     qos, retain);
}

bool TMqttClient::Connect(const QString &url, QString *error) {
  TMqttAddress a;
  if (!ParseAddress(url, &a)) {
    if (error) *error = QStringLiteral("服务器地址无效: ") + url;
    return false;
  }
  if (a.Tls) {
    const QByteArray ca = a.CaFile.toUtf8();
    // With a cafile, only that file is used; without one, only /etc/ssl/certs is used. A TLS
    // failure is reported before any thread starts.
    const int rc =
        mosquitto_tls_set(FMosq, ca.isEmpty() ? nullptr : ca.constData(),
                          ca.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
      if (error) *error = QStringLiteral("TLS 设置失败: ") + ErrorText(rc);
      return false;
    }
  }
  // A second Connect while the thread runs keeps the old host and port; only the TLS settings
  // above were applied again.
  if (FThread.joinable()) return true; // connected or connecting already
  // FHost and FPort are stored before the thread starts because Run reads them there.
  FHost = a.Host.toUtf8();
  FPort = a.Port;
  FStop = false;
  FThread = std::thread([this] { Run(); });
  return true;
}

void TMqttClient::Run() {
  // The network thread: connects, runs the connection until it is lost, waits (1 s doubling up
  // to 30 s, from the start again after a connection the broker took) and connects again,
  // until Disconnect. A broker that is not there at the start is no different from one lost.
  int delayMs = kReconnectMinSeconds * 1000;
  bool first = true;
  while (!FStop) {
    // Not blocking: the connection is made by the loop below, which Disconnect can end.
    const int rc = first
                       ? mosquitto_connect_async(FMosq, FHost.constData(), FPort, kKeepAliveSeconds)
                       : mosquitto_reconnect_async(FMosq);
    first = false;
    if (rc == MOSQ_ERR_SUCCESS) {
      // After Disconnect a few more rounds send what is queued (the DISCONNECT last).
      for (int drain = 0;; drain += FStop ? 1 : 0) {
        if (mosquitto_loop(FMosq, 200, 1) != MOSQ_ERR_SUCCESS || drain > 10) break;
      }
    }
    // When the broker refuses or is absent, the waits are 1, 2, 4, 8, 16, 30, 30 s. A connection
    // the broker accepted resets the next wait to 1 s.
    if (FAccepted.exchange(false)) delayMs = kReconnectMinSeconds * 1000;
    std::unique_lock<std::mutex> lock(FWaitMutex);
    // The predicate ends the wait early once FStop is set. Disconnect sets FStop under the same
    // mutex, so the stop cannot fall between the check and the wait.
    FWake.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return FStop.load(); });
    delayMs = std::min<int>(delayMs * 2, kReconnectMaxSeconds * 1000);
  }
}

void TMqttClient::Disconnect() {
  if (!FThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(FWaitMutex);
    FStop = true;
  }
  // Sends DISCONNECT through the running loop, so the broker does not publish the will. The join
  // below waits for the drain rounds in Run.
  mosquitto_disconnect(FMosq);
  FWake.notify_all();
  FThread.join();
  FConnected = false;
}

int TMqttClient::Publish(const QString &topic, const QByteArray &payload, int qos, bool retain) {
  int mid = 0;
  const int rc = mosquitto_publish(FMosq, &mid, topic.toUtf8().constData(), int(payload.size()),
                                   payload.constData(), qos, retain);
  // With MOSQ_ERR_NO_CONN the message is still queued and mid is set, so it counts as success; any
  // other error gives -1.
  if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) return -1;
  return mid;
}

bool TMqttClient::Subscribe(const QString &topic, int qos) {
  return mosquitto_subscribe(FMosq, nullptr, topic.toUtf8().constData(), qos) == MOSQ_ERR_SUCCESS;
}

QString TMqttClient::ErrorText(int rc) { return QString::fromUtf8(mosquitto_strerror(rc)); }

QString TMqttClient::ConnackText(int rc) {
  switch (rc) {
  // The CONNACK codes 1 to 5 of MQTT 3.1.1 are worded in Chinese; any other code falls back to
  // libmosquitto's text.
  case 1:
    return QStringLiteral("服务器不支持此协议版本");
  case 2:
    return QStringLiteral("客户端标识被拒绝");
  case 3:
    return QStringLiteral("服务器暂不可用");
  case 4:
    return QStringLiteral("用户名或密码错误");
  case 5:
    return QStringLiteral("未获授权");
  default:
    return QString::fromUtf8(mosquitto_connack_string(rc));
  }
}

void TMqttClient::OnConnect(mosquitto *, void *self, int rc) {
  // Set directly on the network thread, not posted, so Run sees it as soon as the loop ends, even
  // before the posted lambda has run.
  if (rc == 0) static_cast<TMqttClient *>(self)->FAccepted = true;
  Post(self, [rc](TMqttClient *c) {
    if (rc != 0) {
      emit c->Refused(rc);
      return;
    }
    c->FConnected = true;
    emit c->Connected();
  });
}

void TMqttClient::OnDisconnect(mosquitto *, void *self, int rc) {
  Post(self, [rc](TMqttClient *c) {
    const bool was = c->FConnected;
    c->FConnected = false;
    // Nothing is emitted for an attempt that never connected, so retrying an absent broker stays
    // quiet. A clean disconnect (rc 0) is always reported.
    if (was || rc == 0) emit c->Disconnected(rc);
  });
}

void TMqttClient::OnMessage(mosquitto *, void *self, const mosquitto_message *m) {
  const QString topic = QString::fromUtf8(m->topic);
  // The topic and payload are copied here because libmosquitto frees the message once the callback
  // returns.
  const QByteArray payload(static_cast<const char *>(m->payload), m->payloadlen);
  const bool retained = m->retain;
  Post(self, [topic, payload, retained](TMqttClient *c) {
    emit c->MessageReceived(topic, payload, retained);
  });
}

void TMqttClient::OnPublish(mosquitto *, void *self, int mid) {
  Post(self, [mid](TMqttClient *c) { emit c->Published(mid); });
}

void TMqttClient::OnSubscribe(mosquitto *, void *self, int mid, int, const int *) {
  Post(self, [mid](TMqttClient *c) { emit c->Subscribed(mid); });
}
