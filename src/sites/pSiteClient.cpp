/*
 * Connects a site to the office's MQTT broker and acts on what the office publishes to the site's
 * groups. Signed announcements go to the announcer; signed bundle manifests are fetched by the
 * bundle fetcher and applied to the database once their start time has come. A SQLite state file,
 * on a named connection of its own, keeps the last sequence number for each office key and kind,
 * the bundles received and applied, and an outbox of play events whose rows are deleted as the
 * broker acknowledges each publish. Start must run before the database or the MQTT client is used;
 * status goes out through a short debounce timer.
 */
#include "sites/pSiteClient.h"

#include "common/pLog.h"
#include "data/pADOMain.h"
#include "data/pOfficeBundle.h"
#include "data/pSettings.h"
#include "mqtt/pBundle.h"
#include "mqtt/pMqttClient.h"
#include "mqtt/pSigned.h"
#include "mqtt/pSiteMessages.h"
#include "platform/pClock.h"
#include "platform/pSecretBox.h"
#include "sites/pBundleFetcher.h"
#include "sites/pSiteAnnouncer.h"
#include "voice/pVoice.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {
// StatusChanged calls within this delay collapse into one status publish.
constexpr int kStatusDelayMs = 200;
const QString kAnnounceKind = QStringLiteral("announce");
const QString kBundleKind = QStringLiteral("bundle");
// The longest wait before the start time of a fetched bundle is looked at again (the clock
// may be set meanwhile).
constexpr qint64 kApplyCheckMs = 60 * 1000;
const QString kCentral = QStringLiteral("集中管理");

qint64 NowMs() { return Clock::now().toMSecsSinceEpoch(); }

// Without a voice named: the first Chinese one (as the remote page's announcement).
int FirstChineseVoice() {
  const QList<TVoiceToken> voices = AnnouncementVoice().GetVoices();
  for (qsizetype i = 0; i < voices.size(); ++i)
    if (voices[i].Chinese) return int(i);
  // Falls back to voice 0 when no voice is Chinese or the list is empty.
  return 0;
}
} // namespace

TSiteClient::TSiteClient(const TSiteConfig &config, QObject *parent)
    : QObject(parent), FConfig(config) {
  setObjectName(QStringLiteral("SiteClient"));
  // The connection name includes this object's address, so two clients in one process each get
  // their own named SQLite connection.
  FConnection = QStringLiteral("sonavel_sites_%1").arg(quintptr(this));
  FStatusTimer.setSingleShot(true);
  FStatusTimer.setInterval(kStatusDelayMs);
  connect(&FStatusTimer, &QTimer::timeout, this, &TSiteClient::SendStatus);
  FApplyTimer.setSingleShot(true);
  connect(&FApplyTimer, &QTimer::timeout, this, &TSiteClient::ApplyWhenDue);
  // The fetcher stages under the state file's folder. Each handler below compares seq with
  // FPendingSeq, so a late Ready, Refused or Waiting from a bundle that has been replaced is
  // ignored.
  FFetcher = new TBundleFetcher(BundleRoot(), this);
  connect(FFetcher, &TBundleFetcher::Refused, this, [this](qint64 seq, const QString &why) {
    if (seq != FPendingSeq) return;
    Refuse(QStringLiteral("节目包 %1").arg(seq), why);
    FPending = {};
    FPendingSeq = 0;
    // The refused bundle's row is deleted only while it is unapplied, so the next Start does not
    // fetch it again. With FPendingSeq now 0, PruneBundles no longer keeps its staging folder and
    // removes it.
    QSqlQuery q(QSqlDatabase::database(FConnection));
    q.prepare(QStringLiteral("delete from Bundle where Seq=? and Applied=0"));
    q.addBindValue(seq);
    if (!q.exec()) EngineLog(QStringLiteral("central management: bundle: ") + q.lastError().text());
    PruneBundles();
  });
  connect(FFetcher, &TBundleFetcher::Waiting, this,
          [this](qint64 seq, const QString &why, int retryMs) {
            EngineLog(QStringLiteral("central management: bundle %1: %2; again in %3 s")
                          .arg(seq)
                          .arg(why)
                          .arg(retryMs / 1000));
            // Every retry reaches the engine log, but only the first wait of the current bundle
            // becomes a play event; TakeBundle resets FPendingWaitSaid for the next bundle.
            if (seq != FPendingSeq || FPendingWaitSaid) return;
            FPendingWaitSaid = true;
            Log(TPlayEventKind::Error, kCentral, QStringLiteral("节目包 %1").arg(seq),
                QStringLiteral("正在等待文件服务器: ") + why);
          });
  connect(FFetcher, &TBundleFetcher::Ready, this, [this](qint64 seq, const QString &folder) {
    if (seq != FPendingSeq) return;
    FPendingFolder = folder;
    // The later start is logged only while it still lies ahead; ApplyWhenDue then either applies
    // now or arms the timer.
    if (FPendingStartMs > NowMs())
      Log(TPlayEventKind::Remote, kCentral, QStringLiteral("节目包 %1").arg(seq),
          QStringLiteral("已下载,将于 %1 应用")
              .arg(QDateTime::fromMSecsSinceEpoch(FPendingStartMs)
                       .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))));
    ApplyWhenDue();
  });
  FAnnouncer = new TSiteAnnouncer(this);
  connect(FAnnouncer, &TSiteAnnouncer::Started, this, [this](const TOfficeAnnouncement &a) {
    Log(TPlayEventKind::Remote, QStringLiteral("集中播报"), a.Text,
        QStringLiteral("办公室 #%1").arg(a.Seq));
    StatusChanged();
  });
  connect(FAnnouncer, &TSiteAnnouncer::Finished, this, &TSiteClient::StatusChanged);
}

TSiteClient::~TSiteClient() {
  if (FMqtt) {
    // A clean end: the office is told, and the will is not sent.
    if (FMqtt->IsConnected()) {
      QJsonObject off{{QStringLiteral("site"), FConfig.SiteId},
                      {QStringLiteral("online"), false},
                      {QStringLiteral("state"), QStringLiteral("离线")},
                      {QStringLiteral("time"), NowMs()}};
      FMqtt->Publish(SiteMessages::StatusTopic(FConfig.SiteId),
                     QJsonDocument(off).toJson(QJsonDocument::Compact), 1, true);
    }
    delete FMqtt;
    FMqtt = nullptr;
  }
  // database(FConnection, false) gets the handle without opening it; that temporary is gone before
  // removeDatabase runs.
  if (QSqlDatabase::contains(FConnection)) {
    QSqlDatabase::database(FConnection, false).close();
    QSqlDatabase::removeDatabase(FConnection);
  }
}

std::optional<TSiteConfig> TSiteClient::FromSettings(const QString &stateFile, QString *error) {
  const TSettings &s = Settings();
  TSiteConfig c;
  c.Broker = s.SiteBroker();
  // An empty broker means central management is off: nullopt with error left untouched, unlike the
  // failures below, which fill error.
  if (c.Broker.isEmpty()) return std::nullopt;
  c.SiteId = s.SiteId();
  c.Groups = s.SiteGroups();
  c.OfficeKey = Signed::PublicKeyFromText(s.SiteOfficeKey());
  c.User = s.SiteUser();
  c.StateFile = stateFile;
  const std::optional<QString> password = SecretBox::Open(s.SitePasswordSealed());
  QString why;
  // Checks run in order and only the first failure is reported; for example, an empty site id
  // combined with a bad office key reports the site id.
  if (!TMqttClient::ParseAddress(c.Broker, nullptr))
    why = QStringLiteral("服务器地址无效");
  else if (c.SiteId.isEmpty())
    why = QStringLiteral("未设置站点编号");
  else if (c.OfficeKey.isEmpty())
    why = QStringLiteral("办公室公钥无效");
  else if (!password)
    why = QStringLiteral("无法解开保存的服务器密码,请重新输入");
  if (!why.isEmpty()) {
    if (error) *error = why;
    return std::nullopt;
  }
  c.Password = *password;
  return c;
}

bool TSiteClient::Start(QString *error) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FConnection);
    db.setDatabaseName(FConfig.StateFile);
    if (!db.open()) {
      if (error) *error = QStringLiteral("无法打开集中管理数据文件: ") + db.lastError().text();
      return false;
    }
    QSqlQuery q(db);
    // synchronous=full makes each commit wait for the disk; tables are created only when absent,
    // so an existing state file keeps its rows.
    for (const char *sql :
         {"pragma journal_mode=wal", "pragma synchronous=full",
          "create table if not exists OfficeSeq (OfficeKey text not null, Kind text not null, "
          "Seq integer not null, primary key (OfficeKey, Kind))",
          "create table if not exists Outbox (Id text primary key, AtMs integer not null, "
          "Payload blob not null)",
          "create table if not exists Bundle (Seq integer primary key, Body text not null, "
          "Applied integer not null default 0)"}) {
      if (!q.exec(QString::fromLatin1(sql))) {
        if (error) *error = QStringLiteral("集中管理数据文件无法使用: ") + q.lastError().text();
        return false;
      }
    }
  }
  FMqtt = new TMqttClient(QStringLiteral("sonavel-site-") + FConfig.SiteId, true, this);
  FMqtt->SetCredentials(FConfig.User, FConfig.Password);
  const QJsonObject will{{QStringLiteral("site"), FConfig.SiteId},
                         {QStringLiteral("online"), false},
                         {QStringLiteral("state"), QStringLiteral("离线")}};
  // Unlike the destructor's offline message, the will carries no time field.
  FMqtt->SetWill(SiteMessages::StatusTopic(FConfig.SiteId),
                 QJsonDocument(will).toJson(QJsonDocument::Compact), 1, true);
  connect(FMqtt, &TMqttClient::Connected, this, &TSiteClient::Connected_);
  connect(FMqtt, &TMqttClient::Disconnected, this, [this](int rc) {
    // A zero code is not reported as a lost connection.
    if (rc == 0) return;
    EngineLog(QStringLiteral("central management: connection lost: ") + TMqttClient::ErrorText(rc));
    emit ConnectionChanged(false, QStringLiteral("与集中管理服务器的连接已断开,正在重连"));
  });
  connect(FMqtt, &TMqttClient::Refused, this, [this](int code) {
    if (FRefusedLogin) return; // said once; the network thread keeps trying
    FRefusedLogin = true;
    const QString why = TMqttClient::ConnackText(code);
    EngineLog(QStringLiteral("central management: refused: ") + why);
    Log(TPlayEventKind::Error, kCentral, FConfig.Broker,
        QStringLiteral("集中管理服务器拒绝连接: ") + why);
    emit ConnectionChanged(false, QStringLiteral("集中管理服务器拒绝连接: ") + why);
  });
  connect(FMqtt, &TMqttClient::MessageReceived, this, &TSiteClient::Received);
  connect(FMqtt, &TMqttClient::Published, this, [this](int mid) {
    // take removes the entry, so an acknowledgement for an unknown id, or one cleared by
    // SendOutbox, deletes nothing.
    const QString id = FInFlight.take(mid);
    if (id.isEmpty()) return;
    QSqlQuery q(QSqlDatabase::database(FConnection));
    q.prepare(QStringLiteral("delete from Outbox where Id=?"));
    q.addBindValue(id);
    if (!q.exec()) EngineLog(QStringLiteral("central management: outbox: ") + q.lastError().text());
  });
  // The bundle applied last, and the one accepted but not yet applied (fetched again or found
  // fetched, then applied when due).
  {
    QSqlQuery q(QSqlDatabase::database(FConnection));
    // max(Seq) over no rows is NULL, which toLongLong turns into 0, so a fresh state file starts
    // with FAppliedSeq 0.
    if (q.exec(QStringLiteral("select max(Seq) from Bundle where Applied=1")) && q.next())
      FAppliedSeq = q.value(0).toLongLong();
    q.prepare(QStringLiteral("select Body from Bundle where Applied=0 and Seq>? order by Seq desc "
                             "limit 1"));
    q.addBindValue(FAppliedSeq);
    if (q.exec() && q.next()) {
      const QJsonObject body = QJsonDocument::fromJson(q.value(0).toByteArray()).object();
      // Runs from the event loop after Start has returned; only the newest unapplied bundle that
      // is newer than the applied one is taken up again.
      QTimer::singleShot(0, this, [this, body] { TakeBundle(body); });
    }
  }
  QString why;
  // When Connect fails, the database stays open and FMqtt stays allocated; the destructor closes
  // and deletes both.
  if (!FMqtt->Connect(FConfig.Broker, &why)) {
    if (error) *error = why;
    return false;
  }
  return true;
}

bool TSiteClient::Connected() const { return FMqtt && FMqtt->IsConnected(); }

void TSiteClient::Connected_() {
  // A successful connect re-arms the refused-login report, so a later refusal is logged again.
  FRefusedLogin = false;
  EngineLog(QStringLiteral("central management: connected to ") + FConfig.Broker);
  // Subscriptions are made again on every connect, for both kinds in each configured group.
  for (const QString &g : FConfig.Groups) {
    FMqtt->Subscribe(SiteMessages::GroupTopic(g, kAnnounceKind), 1);
    FMqtt->Subscribe(SiteMessages::GroupTopic(g, kBundleKind), 1);
  }
  emit ConnectionChanged(true, QStringLiteral("已连接集中管理服务器"));
  // Status goes first, then every log row not yet acknowledged.
  SendStatus();
  SendOutbox();
}

void TSiteClient::Received(const QString &topic, const QByteArray &payload, bool retained) {
  const QStringList parts = topic.split(QLatin1Char('/'));
  // sonavel/group/<group>/<kind>
  if (parts.size() != 4 || parts[1] != QLatin1String("group") || !FConfig.Groups.contains(parts[2]))
    return;
  const QString group = parts[2], kind = parts[3];
  QJsonObject body;
  // Only a payload that opens under the office key goes on, and the signed kind and group must
  // also match the topic, so a signed body published on another group's or kind's topic is
  // refused.
  switch (Signed::Open(payload, FConfig.OfficeKey, &body)) {
  case Signed::TOpened::Malformed:
    Refuse(topic, QStringLiteral("消息格式无效"));
    return;
  case Signed::TOpened::BadSignature:
    Refuse(topic, QStringLiteral("签名无效(不是本办公室的密钥签发的)"));
    return;
  case Signed::TOpened::Ok:
    break;
  }
  if (body.value(QStringLiteral("kind")).toString() != kind ||
      body.value(QStringLiteral("group")).toString() != group) {
    Refuse(topic, QStringLiteral("消息的类型或分组与主题不符"));
    return;
  }
  // Both checks run on the same kind; any other kind passes the checks above and is dropped.
  if (kind == kAnnounceKind) Announce(body, group);
  if (kind == kBundleKind) NewBundle(body, group, retained);
}

QString TSiteClient::BundleRoot() const {
  return QDir(QFileInfo(FConfig.StateFile).path()).filePath(QStringLiteral("Bundles"));
}

void TSiteClient::NewBundle(const QJsonObject &body, const QString &group, bool retained) {
  const qint64 now = NowMs();
  // A missing seq reads as -1, which never takes the retained shortcut below and goes on to the
  // checks.
  const qint64 seq = body.value(QStringLiteral("seq")).toInteger(-1);
  const qint64 last = LastSeq(kBundleKind);
  // The broker hands its retained manifest over at every connection: one taken already (or
  // followed by a newer one) is no news.
  if (retained && seq > 0 && seq <= last) {
    // For example, with last at 7, a retained manifest with seq 7 or 5 is skipped, while seq 8
    // goes on; a manifest that is not retained always goes on.
    EngineLog(QStringLiteral("central management: bundle %1 taken already").arg(seq));
    return;
  }
  const QString what = QStringLiteral("节目包(%1)").arg(group);
  // A bundle may be applied long after it was published, but it never comes from the future.
  QString refusal = Signed::Refusal(body, now, last, -1);
  // A time more than the announcement window past now is refused, and the message names the gap in
  // whole seconds.
  if (refusal.isEmpty() &&
      body.value(QStringLiteral("time")).toInteger() > now + Signed::kAnnounceWindowMs)
    refusal = QStringLiteral("消息时间晚于本机时钟 %1 秒,超出允许范围")
                  .arg((body.value(QStringLiteral("time")).toInteger() - now) / 1000);
  Bundle::TManifest manifest;
  // The manifest is parsed only when the checks above passed; a failing parse fills refusal.
  if (refusal.isEmpty()) Bundle::ParseManifest(body, &manifest, &refusal);
  if (!refusal.isEmpty()) {
    Refuse(what, refusal);
    return;
  }
  // The sequence is used up whatever follows: the same manifest never counts twice.
  StoreSeq(kBundleKind, manifest.Seq);
  QSqlQuery q(QSqlDatabase::database(FConnection));
  // A newer bundle replaces one still waiting for its start.
  if (!q.exec(QStringLiteral("delete from Bundle where Applied=0")))
    EngineLog(QStringLiteral("central management: bundle: ") + q.lastError().text());
  // Insert or replace lets the same Seq be written again; after the delete above, this is the only
  // unapplied row.
  q.prepare(QStringLiteral("insert or replace into Bundle (Seq, Body, Applied) values (?, ?, 0)"));
  q.addBindValue(manifest.Seq);
  q.addBindValue(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
  if (!q.exec()) EngineLog(QStringLiteral("central management: bundle: ") + q.lastError().text());
  Log(TPlayEventKind::Remote, kCentral, QStringLiteral("节目包 %1").arg(manifest.Seq),
      QStringLiteral("已收到办公室下发的节目包(%1 个文件),正在下载").arg(manifest.Files.size()));
  // TakeBundle parses the body again; Start uses the same path for a bundle left unapplied.
  TakeBundle(body);
}

void TSiteClient::TakeBundle(const QJsonObject &body) {
  Bundle::TManifest manifest;
  QString error;
  // A body that no longer parses is dropped silently. Otherwise every pending field is replaced
  // and the apply timer of the bundle it replaces is stopped.
  if (!Bundle::ParseManifest(body, &manifest, &error)) return;
  FApplyTimer.stop();
  FPending = manifest.Tables;
  FPendingSeq = manifest.Seq;
  FPendingStartMs = manifest.StartMs;
  FPendingFolder.clear();
  FPendingWaitSaid = false;
  EngineLog(QStringLiteral("central management: bundle %1 of %2 files from %3")
                .arg(manifest.Seq)
                .arg(manifest.Files.size())
                .arg(manifest.BaseUrl));
  FFetcher->Fetch(manifest);
}

void TSiteClient::ApplyWhenDue() {
  // Both a pending bundle and its fetched folder are needed; Ready supplies the folder.
  if (FPendingSeq <= 0 || FPendingFolder.isEmpty()) return;
  const qint64 wait = FPendingStartMs - NowMs();
  if (wait > 0) {
    // The wait is capped at kApplyCheckMs, so a start 150 s ahead arms 60 s, then 60 s, then 30 s,
    // and then applies; the cap also keeps the int cast in range.
    FApplyTimer.start(int(std::min(wait, kApplyCheckMs)));
    return;
  }
  ApplyBundle();
}

void TSiteClient::ApplyBundle() {
  const qint64 seq = FPendingSeq;
  const QString what = QStringLiteral("节目包 %1").arg(seq);
  // The rows name the staged files.
  QJsonObject tables;
  for (auto t = FPending.begin(); t != FPending.end(); ++t) {
    QJsonArray rows;
    for (const QJsonValue &v : t.value().toArray()) {
      QJsonObject row = v.toObject();
      // Each file column's relative name is replaced by its full staged path. A name leading
      // outside the folder refuses the whole bundle and clears FPendingSeq, so later fetcher
      // signals for it are ignored, while its Bundle row stays unapplied.
      for (const QString &column : Bundle::FileColumns(t.key(), row)) {
        const QString name = row.value(column).toString();
        if (name.isEmpty()) continue;
        const QString path = TBundleFetcher::StagedPath(FPendingFolder, name);
        if (path.isEmpty()) {
          Refuse(what, QStringLiteral("文件名指向暂存文件夹之外: ") + name);
          FPendingSeq = 0;
          return;
        }
        row.insert(column, path);
      }
      rows.append(row);
    }
    tables.insert(t.key(), rows);
  }
  // Pending state is cleared before applying, so after a throw nothing is pending in memory; the
  // row stays Applied=0, and Start takes it up again.
  FPendingSeq = 0;
  FPending = {};
  FPendingFolder.clear();
  try {
    ApplyOfficeBundle(tables, seq);
  } catch (const EDatabaseError &e) {
    // Kept waiting in the state file: tried again at the next start.
    Refuse(what, QStringLiteral("无法写入数据库: ") + QString::fromStdString(e.what()));
    return;
  }
  QSqlQuery q(QSqlDatabase::database(FConnection));
  // The row is marked applied only after ApplyOfficeBundle returned; FAppliedSeq then goes out in
  // each status.
  q.prepare(QStringLiteral("update Bundle set Applied=1 where Seq=?"));
  q.addBindValue(seq);
  if (!q.exec()) EngineLog(QStringLiteral("central management: bundle: ") + q.lastError().text());
  FAppliedSeq = seq;
  Log(TPlayEventKind::Remote, kCentral, what, QStringLiteral("已应用办公室下发的节目包"));
  PruneBundles();
  StatusChanged();
}

void TSiteClient::PruneBundles() {
  QSqlQuery q(QSqlDatabase::database(FConnection));
  // The current and the previous applied bundle, and the one waiting, stay.
  QSet<qint64> keep;
  // For example, with applied 3, 5 and 8 and 9 pending, the kept set is {8, 5, 9}: row 3 and
  // folder 3 are removed, along with any other numeric folder not kept, such as a refused
  // bundle's.
  if (q.exec(QStringLiteral("select Seq from Bundle where Applied=1 order by Seq desc limit 2")))
    while (q.next())
      keep.insert(q.value(0).toLongLong());
  if (FPendingSeq > 0) keep.insert(FPendingSeq);
  QStringList kept;
  for (const qint64 seq : keep)
    kept << QString::number(seq);
  // An empty kept set is written as 0, so the list in the statement is never empty.
  if (!q.exec(QStringLiteral("delete from Bundle where Applied=1 and Seq not in (%1)")
                  .arg(kept.isEmpty() ? QStringLiteral("0") : kept.join(QLatin1Char(',')))))
    EngineLog(QStringLiteral("central management: bundle: ") + q.lastError().text());
  QDir root(BundleRoot());
  // Only folders whose names parse as numbers are touched.
  for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool number = false;
    const qint64 seq = name.toLongLong(&number);
    if (!number || keep.contains(seq)) continue;
    if (!QDir(root.filePath(name)).removeRecursively())
      EngineLog(QStringLiteral("central management: cannot remove ") + root.filePath(name));
  }
}

void TSiteClient::Announce(const QJsonObject &body, const QString &group) {
  const qint64 now = NowMs();
  // Announcements must fall within the announcement window, unlike bundles, which pass -1.
  const QString refusal =
      Signed::Refusal(body, now, LastSeq(kAnnounceKind), Signed::kAnnounceWindowMs);
  const QString what = QStringLiteral("集中播报(%1)").arg(group);
  if (!refusal.isEmpty()) {
    Refuse(what, refusal);
    return;
  }
  TOfficeAnnouncement a;
  a.Text = body.value(QStringLiteral("text")).toString();
  // Missing fields take defaults: the first Chinese voice, one repetition and no chime.
  a.Voice = body.value(QStringLiteral("voice")).toInt(FirstChineseVoice());
  a.Repetitions = body.value(QStringLiteral("repetitions")).toInt(1);
  a.Chime = body.value(QStringLiteral("chime")).toBool(false);
  a.Seq = body.value(QStringLiteral("seq")).toInteger();
  // The sequence is used up whatever follows: the same message never counts twice.
  StoreSeq(kAnnounceKind, a.Seq);
  // The offset is local now minus the signed message time: arriving at 10000 with a time of 9200
  // gives 800, which every later status reports.
  FClockOffsetMs = now - body.value(QStringLiteral("time")).toInteger();
  QString why = TSiteAnnouncer::Refusal(a);
  // Add's false return shows up only through why; a content refusal or a full queue is logged as
  // refused, while an announcement that was queued or started is not.
  if (why.isEmpty()) (void)FAnnouncer->Add(a, &why);
  if (!why.isEmpty()) Refuse(what, why);
}

void TSiteClient::Refuse(const QString &what, const QString &reason) {
  EngineLog(QStringLiteral("central management: refused ") + what + QStringLiteral(": ") + reason);
  Log(TPlayEventKind::Error, kCentral, what, QStringLiteral("已拒绝: ") + reason);
}

void TSiteClient::Log(TPlayEventKind kind, const QString &name, const QString &what,
                      const QString &detail) {
  TPlayEvent e;
  e.AtMs = NowMs();
  e.ItemName = name;
  e.What = what;
  e.Kind = kind;
  e.Detail = detail;
  emit PlayEvent(e);
}

void TSiteClient::StatusChanged() {
  // The timer is started only when idle, so a burst of changes within 200 ms sends one status.
  if (!FStatusTimer.isActive()) FStatusTimer.start();
}

void TSiteClient::SendStatus() {
  if (!Connected()) return;
  // The status source's fields come first, and the fixed keys below overwrite any of the same
  // name.
  QJsonObject status = FStatusSource ? FStatusSource() : QJsonObject();
  status.insert(QStringLiteral("site"), FConfig.SiteId);
  status.insert(QStringLiteral("online"), true);
  status.insert(QStringLiteral("groups"), FConfig.Groups.join(QLatin1Char(',')));
  status.insert(QStringLiteral("time"), NowMs());
  if (FAnnouncer->Active()) status.insert(QStringLiteral("announcing"), true);
  // clockOffsetMs appears only after an announcement has been accepted.
  if (FClockOffsetMs) status.insert(QStringLiteral("clockOffsetMs"), *FClockOffsetMs);
  if (FAppliedSeq > 0) status.insert(QStringLiteral("bundle"), FAppliedSeq);
  FMqtt->Publish(SiteMessages::StatusTopic(FConfig.SiteId),
                 QJsonDocument(status).toJson(QJsonDocument::Compact), 1, true);
}

void TSiteClient::AddPlayEvent(const TPlayEvent &event) {
  // Each event gets a fresh id and is stored in the outbox before any publish, so it survives
  // being offline or a restart.
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QByteArray payload = QJsonDocument(SiteMessages::RowJson(id, FConfig.SiteId, event))
                                 .toJson(QJsonDocument::Compact);
  QSqlQuery q(QSqlDatabase::database(FConnection));
  q.prepare(QStringLiteral("insert into Outbox (Id, AtMs, Payload) values (?, ?, ?)"));
  q.addBindValue(id);
  q.addBindValue(event.AtMs);
  q.addBindValue(payload);
  if (!q.exec()) EngineLog(QStringLiteral("central management: outbox: ") + q.lastError().text());
  if (!Connected()) return; // sent after the next connect
  const int mid = FMqtt->Publish(SiteMessages::LogTopic(FConfig.SiteId), payload, 1, false);
  // A publish that returns no positive id leaves the row for SendOutbox at the next connect.
  if (mid > 0) FInFlight.insert(mid, id);
}

void TSiteClient::SendOutbox() {
  // Everything not yet acknowledged goes again (the office keeps each row once).
  FInFlight.clear();
  QSqlQuery q(QSqlDatabase::database(FConnection));
  // Oldest first by time, then by insertion order for equal times.
  if (!q.exec(QStringLiteral("select Id, Payload from Outbox order by AtMs, rowid"))) return;
  const QString topic = SiteMessages::LogTopic(FConfig.SiteId);
  while (q.next()) {
    const int mid = FMqtt->Publish(topic, q.value(1).toByteArray(), 1, false);
    if (mid > 0) FInFlight.insert(mid, q.value(0).toString());
  }
}

int TSiteClient::Outbox() const {
  QSqlQuery q(QSqlDatabase::database(FConnection));
  // -1 tells a failed query apart from an empty outbox.
  return q.exec(QStringLiteral("select count(*) from Outbox")) && q.next() ? q.value(0).toInt()
                                                                           : -1;
}

qint64 TSiteClient::LastSeq(const QString &kind) const {
  QSqlQuery q(QSqlDatabase::database(FConnection));
  q.prepare(QStringLiteral("select Seq from OfficeSeq where OfficeKey=? and Kind=?"));
  // Sequences are kept for each office key, so a new office key starts again from 0.
  q.addBindValue(Signed::PublicKeyText(FConfig.OfficeKey));
  q.addBindValue(kind);
  return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

void TSiteClient::StoreSeq(const QString &kind, qint64 seq) {
  QSqlQuery q(QSqlDatabase::database(FConnection));
  q.prepare(
      QStringLiteral("insert or replace into OfficeSeq (OfficeKey, Kind, Seq) values (?, ?, ?)"));
  q.addBindValue(Signed::PublicKeyText(FConfig.OfficeKey));
  q.addBindValue(kind);
  q.addBindValue(seq);
  if (!q.exec()) EngineLog(QStringLiteral("central management: sequence: ") + q.lastError().text());
}
