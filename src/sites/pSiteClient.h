#pragma once
// TSiteClient: this computer as one site of an office (central management, parameters
// 220-225). Over the MQTT broker it
//   - hears its groups' signed announcements and speaks them (TSiteAnnouncer);
//   - publishes its status, retained, with a retained last will "离线" the broker sends when
//     the site goes away;
//   - sends every as-run row (QoS 1) from an outbox table that keeps each row until the broker
//     has acknowledged it, so a broker or network outage (or a restart) loses none; the office
//     keeps each row once by its id;
//   - takes its groups' bundles (the office's play sheets with their files; mqtt/pBundle.h):
//     the manifest is checked as an announcement is (a retained one already taken is no news,
//     and one may be applied long after it was sent but never comes from the future), its
//     files fetched into a staging folder beside the state file (TBundleFetcher), and at the
//     bundle's start time the office's previous rows are replaced (data/pOfficeBundle.h). The
//     bundle waiting for its start is kept in the state file, so that after a restart it is
//     fetched (or found fetched) and applied when due, and one applied is not applied again.
//     The staged files of the current and the previous bundle stay; older ones are removed.
//     A rollback is the office publishing the older bundle again, with a new sequence number:
//     it applies like any bundle.
// A message that is not signed by the office's key, is older than or the same as the last one
// accepted from that key (the last sequence number per key and kind is kept in the site's own
// file), or whose time is far from this computer's clock changes nothing and is written in the
// as-run log with the reason.
//
// The topics and the row's JSON are in mqtt/pSiteMessages.h.
//
// The site's own state (sequence numbers, the outbox) is a SQLite file of its own beside the
// program's database (Sites.db), on a connection of its own.
#include "common/pPlayEvent.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

class TBundleFetcher;
class TMqttClient;
class TSiteAnnouncer;
struct TOfficeAnnouncement;

struct TSiteConfig {
  QString Broker;
  QString SiteId;
  QStringList Groups;
  QByteArray OfficeKey; // 32 bytes
  QString User;
  QString Password;
  QString StateFile; // the site's own SQLite file
};

class TSiteClient : public QObject {
  Q_OBJECT
public:
  explicit TSiteClient(const TSiteConfig &config, QObject *parent = nullptr);
  ~TSiteClient() override;

  // The configuration from the settings (220-225, the password opened with the installation's
  // key); std::nullopt when central management is off (no broker), or with *error when it is
  // set but not usable.
  static std::optional<TSiteConfig> FromSettings(const QString &stateFile, QString *error);

  // Opens the state file and connects (then reconnects by itself). False with the reason.
  bool Start(QString *error = nullptr);
  bool Connected() const;

  // What the status message says besides the site's own values: "state", "item", "output"...
  // (read whenever the status is sent).
  void SetStatusSource(std::function<QJsonObject()> source) { FStatusSource = std::move(source); }
  // The status changed: it is sent a moment later (the changes of one moment together).
  void StatusChanged();

  // Rows waiting in the outbox for the broker's acknowledgement.
  int Outbox() const;
  // The sequence number of the bundle applied last (0: none).
  qint64 AppliedBundle() const { return FAppliedSeq; }
  // The folder of the staged bundles, <state file's folder>/Bundles.
  QString BundleRoot() const;

public slots:
  // One as-run row for the office (kept until the broker has it).
  void AddPlayEvent(const TPlayEvent &event);

signals:
  // For this site's own as-run log: an office announcement spoken, a message refused.
  void PlayEvent(const TPlayEvent &event);
  // Connected to the broker, or lost it: the words for the faces.
  void ConnectionChanged(bool connected, const QString &text);

private:
  void Connected_();
  void Received(const QString &topic, const QByteArray &payload, bool retained);
  void Announce(const QJsonObject &body, const QString &group);
  void NewBundle(const QJsonObject &body, const QString &group, bool retained);
  // Fetches the accepted bundle (or finds its files fetched) and arms its start.
  void TakeBundle(const QJsonObject &body);
  // Puts the fetched bundle in place once its start time has come; else arms the timer.
  void ApplyWhenDue();
  void ApplyBundle();
  // Removes the staged bundles other than the current, the previous and the one waiting.
  void PruneBundles();
  void Refuse(const QString &what, const QString &reason);
  void SendStatus();
  void SendOutbox();
  qint64 LastSeq(const QString &kind) const;
  void StoreSeq(const QString &kind, qint64 seq);
  void Log(TPlayEventKind kind, const QString &name, const QString &what, const QString &detail);

  TSiteConfig FConfig;
  QString FConnection; // the state file's connection name
  TMqttClient *FMqtt = nullptr;
  TSiteAnnouncer *FAnnouncer = nullptr;
  std::function<QJsonObject()> FStatusSource;
  QTimer FStatusTimer;
  TBundleFetcher *FFetcher = nullptr;
  // The bundle accepted and not yet applied: its manifest and, once fetched, its folder.
  QJsonObject FPending;
  qint64 FPendingSeq = 0, FPendingStartMs = 0;
  QString FPendingFolder;
  bool FPendingWaitSaid = false; // the wait for the file server is logged once per bundle
  QTimer FApplyTimer;
  qint64 FAppliedSeq = 0;
  QHash<int, QString> FInFlight; // message id -> outbox row id
  std::optional<qint64> FClockOffsetMs;
  bool FRefusedLogin = false;
};
