#pragma once
// TMqttClient: one connection to an MQTT broker (3.1.1) through libmosquitto, the broker's
// own C client. Its network runs on a thread of its own (libmosquitto in threaded mode), which
// also reconnects with a growing delay (1 s doubling up to 30 s) after a lost connection or a
// broker that is not there yet; every callback is posted to the owner's thread and reported
// by a signal there, so its users never see another thread.
//
// The broker's address is "mqtt://host:port" (default port 1883) or "mqtts://host:port"
// (TLS, default port 8883; the broker's certificate is checked against the system's
// certificates in /etc/ssl/certs, or against the file named by "?cafile=/path").
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct mosquitto;

struct TMqttAddress {
  QString Host;
  int Port = 1883;
  bool Tls = false;
  QString CaFile; // empty: the system's certificates
};

class TMqttClient : public QObject {
  Q_OBJECT
public:
  // cleanSession false: the broker keeps the subscriptions and the QoS 1 messages for this
  // client id while it is away (the id must then be fixed and unique).
  TMqttClient(const QString &clientId, bool cleanSession, QObject *parent = nullptr);
  ~TMqttClient() override;

  // Parses an address; false when it is not "mqtt[s]://host[:port][?cafile=path]".
  static bool ParseAddress(const QString &url, TMqttAddress *address);

  // Before Connect.
  void SetCredentials(const QString &user, const QString &password);
  void SetWill(const QString &topic, const QByteArray &payload, int qos, bool retain);

  // Starts the network thread and connects (then reconnects by itself); false with the reason
  // when the address or the TLS setup is not valid.
  bool Connect(const QString &url, QString *error = nullptr);
  // Ends the connection cleanly (the will is not sent) and the network thread.
  void Disconnect();
  bool IsConnected() const { return FConnected; }

  // Queues a message; the message id (> 0) or -1 when it cannot be queued (not connected is
  // no failure for QoS 1: libmosquitto sends it after the next connect only while this
  // process lives, so callers that must not lose messages keep their own outbox).
  int Publish(const QString &topic, const QByteArray &payload, int qos, bool retain);
  bool Subscribe(const QString &topic, int qos);

  // The words of a libmosquitto result or CONNACK code.
  static QString ErrorText(int rc);
  static QString ConnackText(int rc);

signals:
  void Connected();
  // rc: 0 after Disconnect, else the reason the connection was lost.
  void Disconnected(int rc);
  // The broker refused the connection (bad user or password, not authorised): the code.
  void Refused(int code);
  void MessageReceived(const QString &topic, const QByteArray &payload, bool retained);
  // A QoS 1 message was acknowledged by the broker (or a QoS 0 message was written).
  void Published(int messageId);
  void Subscribed(int messageId);

private:
  static void OnConnect(mosquitto *, void *self, int rc);
  static void OnDisconnect(mosquitto *, void *self, int rc);
  static void OnMessage(mosquitto *, void *self, const struct mosquitto_message *message);
  static void OnPublish(mosquitto *, void *self, int mid);
  static void OnSubscribe(mosquitto *, void *self, int mid, int count, const int *granted);

  void Run();

  mosquitto *FMosq = nullptr;
  QByteArray FHost;
  int FPort = 0;
  std::thread FThread;
  std::mutex FWaitMutex;
  std::condition_variable FWake;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FAccepted{false}; // the broker took the connection (the delay starts anew)
  bool FConnected = false;
};
