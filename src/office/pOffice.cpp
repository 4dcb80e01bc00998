/*
 * Parses the office command line into TOfficeOptions and runs one command as a TOfficeJob on the
 * Qt event loop. Start opens the local store, starts a single-shot timeout and dispatches the
 * command. Announce, publish and rollback build a JSON body; Send seals it with the secret key and
 * a sequence number from the store, publishes it with QoS 1 over a short-lived MQTT client, and
 * finishes when the broker acknowledges it. Status and log subscribe under the fixed client id,
 * store every status and as-run row that arrives, and print once their own sync marker comes back.
 * Fail, the timeout and each success path all end in Done, which acts only once.
 */
#include "office/pOffice.h"

#include "data/pPlayLog.h"
#include "mqtt/pMqttClient.h"
#include "mqtt/pSigned.h"
#include "mqtt/pSiteMessages.h"
#include "office/pOfficeStore.h"
#include "office/pPublish.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace {
// Command names, compared in the parser, in Start and in the timeout handler.
const QString kAnnounce = QStringLiteral("announce");
const QString kPublish = QStringLiteral("publish");
const QString kRollback = QStringLiteral("rollback");

// Accepts 1 to 64 characters, each an ASCII letter or digit, '-' or '_'. For example "site-01"
// passes, while "site 01" and "" fail. Groups and the client id checked here become parts of MQTT
// topic names.
bool ValidName(const QString &name) {
  for (const QChar c : name)
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') &&
        c != QLatin1Char('_'))
      return false;
  // The loop passes an empty name, so emptiness is rejected here, together with the length limit.
  return !name.isEmpty() && name.size() <= 64;
}

// A cell padded to width columns, a Chinese character counting two.
QString Cell(const QString &text, int width) {
  // Every UTF-16 unit at or above 0x1100 counts as two columns. For example, Cell of the
  // two-character header at width 16 counts 4 columns and adds 12 spaces. Text wider than width
  // gets no padding and is not cut.
  int w = 0;
  for (const QChar c : text)
    w += c.unicode() >= 0x1100 ? 2 : 1;
  return text + QString(std::max(0, width - w), QLatin1Char(' '));
}
} // namespace

QString OfficeUsage() {
  return QStringLiteral(
      "usage: SonavelOffice keygen --key FILE\n"
      "       SonavelOffice announce --group G [--repeat N] [--chime] [--voice N] TEXT\n"
      "       SonavelOffice publish --db FILE --group G --files-url URL --out DIR\n"
      "                             [--sheet NAME]... [--start \"YYYY-MM-DD hh:mm:ss\"]\n"
      "       SonavelOffice rollback --group G [--start \"YYYY-MM-DD hh:mm:ss\"]\n"
      "       SonavelOffice status\n"
      "       SonavelOffice log --site ID --date YYYY-MM-DD\n"
      "options: --broker URL  --user NAME  --password-file FILE (or SONAVEL_BROKER_PASSWORD)\n"
      "         --key FILE (the office's secret key)  --store FILE  --client-id ID\n");
}

// The first argument is the command, and options may come in any order. Any word not starting with
// "--" is gathered into rest, which only announce uses. After the loop the password and the
// default store are resolved. Then need checks each command's requirements in turn and writes the
// first one missing into *error.
bool ParseOfficeArgs(const QStringList &args, TOfficeOptions *o, QString *error) {
  if (args.isEmpty()) {
    *error = QStringLiteral("no command");
    return false;
  }
  o->Command = args.first();
  QString passwordFile;
  QStringList rest;
  for (int i = 1; i < args.size(); ++i) {
    const QString a = args[i];
    // Takes the next argument by advancing the loop index. A trailing "--group" with nothing after
    // it gives "--group needs a value".
    const auto value = [&](QString *into) {
      if (i + 1 >= args.size()) {
        *error = a + QStringLiteral(" needs a value");
        return false;
      }
      *into = args[++i];
      return true;
    };
    // Scratch text for options that are parsed further after being read.
    QString number;
    bool ok = true;
    if (a == QLatin1String("--broker"))
      ok = value(&o->Broker);
    else if (a == QLatin1String("--user"))
      ok = value(&o->User);
    else if (a == QLatin1String("--password-file"))
      ok = value(&passwordFile);
    else if (a == QLatin1String("--key"))
      ok = value(&o->Key);
    else if (a == QLatin1String("--store"))
      ok = value(&o->Store);
    else if (a == QLatin1String("--client-id"))
      ok = value(&o->ClientId);
    else if (a == QLatin1String("--group"))
      ok = value(&o->Group);
    else if (a == QLatin1String("--site"))
      ok = value(&o->Site);
    else if (a == QLatin1String("--date"))
      ok = value(&o->Date);
    else if (a == QLatin1String("--db"))
      ok = value(&o->Db);
    else if (a == QLatin1String("--files-url"))
      ok = value(&o->FilesUrl);
    else if (a == QLatin1String("--out"))
      ok = value(&o->OutDir);
    else if (a == QLatin1String("--sheet")) {
      ok = value(&number);
      o->Sheets << number;
    } else if (a == QLatin1String("--start")) {
      ok = value(&number);
      const QDateTime start = QDateTime::fromString(number, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
      ok = ok && start.isValid();
      if (!ok) *error = a + QStringLiteral(" needs \"YYYY-MM-DD hh:mm:ss\"");
      o->StartMs = start.toMSecsSinceEpoch();
    } else if (a == QLatin1String("--repeat") || a == QLatin1String("--voice")) {
      ok = value(&number);
      // toInt sets ok to false on non-numeric text, which overrides the success of value.
      const int n = number.toInt(&ok);
      if (!ok) *error = a + QStringLiteral(" needs a number");
      (a == QLatin1String("--repeat") ? o->Repeat : o->Voice) = n;
    } else if (a == QLatin1String("--timeout")) {
      ok = value(&number);
      // The value is in seconds: "--timeout 30" gives 30000 ms. Zero, negative or non-numeric
      // values are rejected. The comma expression both sets the message and clears ok.
      o->TimeoutMs = number.toInt(&ok) * 1000;
      if (!ok || o->TimeoutMs <= 0) *error = a + QStringLiteral(" needs seconds"), ok = false;
    } else if (a == QLatin1String("--chime"))
      o->Chime = true;
    else if (a.startsWith(QLatin1String("--"))) {
      *error = QStringLiteral("unknown option ") + a;
      return false;
    } else
      rest << a;
    if (!ok) return false;
  }
  // Only the first line of the password file is used, trimmed. Without a file the environment
  // variable is read, and the password is empty when that is unset too.
  if (!passwordFile.isEmpty()) {
    QFile f(passwordFile);
    if (!f.open(QIODevice::ReadOnly)) {
      *error = QStringLiteral("cannot read the password file ") + passwordFile;
      return false;
    }
    o->Password = QString::fromUtf8(f.readLine()).trimmed();
  } else {
    o->Password = qEnvironmentVariable("SONAVEL_BROKER_PASSWORD");
  }
  // With no --store, the file goes under the platform's generic data location.
  if (o->Store.isEmpty())
    o->Store = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
               QStringLiteral("/sonavel/office.db");
  const QString &c = o->Command;
  const auto need = [&](bool present, const char *what) {
    if (!present) *error = c + QStringLiteral(" needs ") + QLatin1String(what);
    return present;
  };
  // keygen returns before the broker and client-id checks, because it never connects.
  if (c == QLatin1String("keygen")) return need(!o->Key.isEmpty(), "--key FILE");
  if (c != kAnnounce && c != kPublish && c != kRollback && c != QLatin1String("status") &&
      c != QLatin1String("log")) {
    *error = QStringLiteral("unknown command ") + c;
    return false;
  }
  // Every networked command needs a broker. The default client id passes ValidName, so this check
  // fails only for an id given with --client-id.
  if (!need(!o->Broker.isEmpty(), "--broker URL") ||
      !need(ValidName(o->ClientId), "a valid --client-id"))
    return false;
  if (c == kAnnounce) {
    // The remaining words are joined with single spaces: "announce --group g hello world" sends
    // "hello world".
    o->Text = rest.join(QLatin1Char(' '));
    return need(ValidName(o->Group), "--group G (letters, digits, '-', '_')") &&
           need(!o->Key.isEmpty(), "--key FILE") && need(!o->Text.trimmed().isEmpty(), "TEXT");
  }
  if (c == kPublish) {
    // The files URL must parse strictly, use http or https, and name a host.
    const QUrl url(o->FilesUrl, QUrl::StrictMode);
    return need(ValidName(o->Group), "--group G (letters, digits, '-', '_')") &&
           need(!o->Key.isEmpty(), "--key FILE") && need(!o->Db.isEmpty(), "--db FILE") &&
           need(!o->OutDir.isEmpty(), "--out DIR") &&
           need(url.isValid() && !url.host().isEmpty() &&
                    (url.scheme() == QLatin1String("http") ||
                     url.scheme() == QLatin1String("https")),
                "--files-url http(s)://HOST/PATH");
  }
  if (c == kRollback)
    return need(ValidName(o->Group), "--group G (letters, digits, '-', '_')") &&
           need(!o->Key.isEmpty(), "--key FILE");
  if (c == QLatin1String("log"))
    return need(ValidName(o->Site), "--site ID") &&
           need(QDate::fromString(o->Date, Qt::ISODate).isValid(), "--date YYYY-MM-DD");
  // status needs nothing beyond the broker and client id.
  return true;
}

TOfficeJob::TOfficeJob(const TOfficeOptions &options, QTextStream &out, QTextStream &err,
                       QObject *parent)
    : QObject(parent), FOptions(options), FOut(out), FErr(err) {
  FTimeout = new QTimer(this);
  FTimeout->setSingleShot(true);
  FTimeout->setInterval(FOptions.TimeoutMs);
  // For the three sending commands, a timeout means the broker never acknowledged, so the job
  // fails with exit code 1. For status and log it prints whatever was stored so far, also with
  // code 1.
  connect(FTimeout, &QTimer::timeout, this, [this] {
    if (FOptions.Command == kAnnounce || FOptions.Command == kPublish ||
        FOptions.Command == kRollback)
      Fail(FOptions.Command == kAnnounce ? QStringLiteral("服务器在限定时间内没有确认播报")
                                         : QStringLiteral("服务器在限定时间内没有确认节目包"));
    else {
      FErr << "无法在限定时间内从服务器收取全部消息,以下为已收到的内容\n";
      FErr.flush();
      Collected(1);
    }
  });
}

// The job owns the MQTT client made in Connect and deletes it here.
TOfficeJob::~TOfficeJob() { delete FMqtt; }

void TOfficeJob::Fail(const QString &message) {
  FErr << message << '\n';
  FErr.flush();
  Done(1);
}

// The FDone guard makes later calls no-ops, such as a timeout firing after an acknowledgement or a
// refusal after a failure. The exit code of the first call is kept.
void TOfficeJob::Done(int code) {
  if (FDone) return;
  FDone = true;
  FTimeout->stop();
  if (FMqtt) FMqtt->Disconnect();
  FOut.flush();
  // Emitting on the next event-loop turn means Finished never fires inside Start or inside a
  // client callback.
  QTimer::singleShot(0, this, [this, code] { emit Finished(code); });
}

void TOfficeJob::Start() {
  if (FOptions.Command == QLatin1String("keygen")) {
    QString error;
    // Writes the secret key to FILE and the public key to FILE.pub, then prints the text form of
    // the public key read back from disk.
    if (!Signed::MakeKeyPair(FOptions.Key, FOptions.Key + QStringLiteral(".pub"), &error))
      return Fail(error);
    FOut << Signed::PublicKeyText(Signed::ReadPublicKey(FOptions.Key + QStringLiteral(".pub")))
         << '\n';
    return Done(0);
  }
  // OpenStore has already reported the failure through Fail.
  if (!OpenStore()) return;
  // The timer starts before connecting, so it also bounds the time taken to reach the broker.
  FTimeout->start();
  if (FOptions.Command == kAnnounce)
    Announce();
  else if (FOptions.Command == kPublish)
    Publish();
  else if (FOptions.Command == kRollback)
    Rollback();
  else
    Collect();
}

bool TOfficeJob::OpenStore() {
  FStore = std::make_unique<TOfficeStore>();
  QString error;
  if (!FStore->Open(FOptions.Store, &error)) {
    Fail(QStringLiteral("无法打开办公室数据文件 ") + FOptions.Store + QStringLiteral(": ") + error);
    return false;
  }
  return true;
}

// persistent uses the fixed client id, under which the broker keeps what was queued for the
// office. Otherwise 12 characters of a random UUID are appended, so sending runs never share that
// id.
bool TOfficeJob::Connect(bool persistent) {
  FMqtt = new TMqttClient(persistent ? FOptions.ClientId
                                     : FOptions.ClientId + QLatin1Char('-') +
                                           QUuid::createUuid().toString(QUuid::Id128).left(12),
                          !persistent);
  FMqtt->SetCredentials(FOptions.User, FOptions.Password);
  // A CONNACK refusal ends the job with the broker's reason as text.
  connect(FMqtt, &TMqttClient::Refused, this, [this](int code) {
    Fail(QStringLiteral("服务器拒绝连接: ") + TMqttClient::ConnackText(code));
  });
  QString error;
  if (!FMqtt->Connect(FOptions.Broker, &error)) {
    Fail(error);
    return false;
  }
  return true;
}

void TOfficeJob::Announce() {
  QJsonObject body{{QStringLiteral("kind"), kAnnounce},
                   {QStringLiteral("group"), FOptions.Group},
                   {QStringLiteral("text"), FOptions.Text},
                   {QStringLiteral("repetitions"), FOptions.Repeat},
                   {QStringLiteral("chime"), FOptions.Chime}};
  // The default voice of -1 leaves the field out of the body altogether.
  if (FOptions.Voice >= 0) body.insert(QStringLiteral("voice"), FOptions.Voice);
  // Announcements are not retained, so only sites connected at that moment receive them.
  Send(body, SiteMessages::GroupTopic(FOptions.Group, kAnnounce), false,
       QStringLiteral("已发送到分组 ") + FOptions.Group);
}

// BuildBundle reads the schedule database and copies the files into the out folder. The group is
// set on the manifest afterwards. The summary counts the published _Group rows and the distinct
// files.
void TOfficeJob::Publish() {
  Bundle::TManifest manifest;
  QString error;
  if (!BuildBundle(
          {FOptions.Db, FOptions.Sheets, FOptions.OutDir, FOptions.FilesUrl, FOptions.StartMs},
          &manifest, &error))
    return Fail(error);
  manifest.Group = FOptions.Group;
  // The manifest is kept by the broker (retained): a site that comes online later gets it.
  Send(Bundle::ManifestBody(manifest),
       SiteMessages::GroupTopic(FOptions.Group, QStringLiteral("bundle")), true,
       QStringLiteral("节目包已发布到分组 %1: %2 个播放表, %3 个文件")
           .arg(FOptions.Group)
           .arg(manifest.Tables.value(QStringLiteral("_Group")).toArray().size())
           .arg(manifest.Files.size()));
}

// The body is the group's second-newest stored manifest, including its old seq and time, which
// Send overwrites. Send also stores it as the newest, so rollbacks alternate. With bundles A then
// B published, a rollback sends A as C. A second rollback then finds B, because the order is now
// C, B, A.
void TOfficeJob::Rollback() {
  QJsonObject body = FStore->PreviousPublished(FOptions.Group);
  if (body.isEmpty())
    return Fail(QStringLiteral("分组 %1 没有更早发布的节目包,无法回滚").arg(FOptions.Group));
  // The old seq is read before Send replaces it, so the message can name it.
  const qint64 older = body.value(QStringLiteral("seq")).toInteger();
  // The older content applies as a new bundle: at once, or at --start.
  body.insert(QStringLiteral("start"), FOptions.StartMs);
  // Retained like a normal publish, so the rolled-back manifest replaces the one the broker keeps
  // for the group.
  Send(body, SiteMessages::GroupTopic(FOptions.Group, QStringLiteral("bundle")), true,
       QStringLiteral("分组 %1 已回滚到节目包 %2 的内容").arg(FOptions.Group).arg(older));
}

void TOfficeJob::Send(QJsonObject body, const QString &topic, bool retain, const QString &done) {
  // The key is checked before a sequence number is taken, so a bad key file uses up no number.
  const QByteArray key = Signed::ReadSecretKey(FOptions.Key);
  if (key.isEmpty()) return Fail(QStringLiteral("不是办公室的私钥文件: ") + FOptions.Key);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // The number is reserved before connecting, so a send that fails later still uses up its number.
  const qint64 seq = FStore->NextSeq(now);
  if (seq <= 0) return Fail(QStringLiteral("无法保存消息序号"));
  body.insert(QStringLiteral("seq"), seq);
  body.insert(QStringLiteral("time"), now);
  // Only publish and rollback bodies are kept for the Published table. Announcements are never
  // stored.
  if (FOptions.Command != kAnnounce) {
    FSentBody = body;
    FSentSeq = seq;
  }
  // Sealed once, so the same bytes go out whenever Connected fires.
  const QByteArray message = Signed::Seal(body, key);
  if (!Connect(false)) return;
  connect(FMqtt, &TMqttClient::Connected, this, [this, message, topic, retain] {
    // FWaitMid stays set after the first publish, so a reconnect does not publish the message
    // again.
    if (FWaitMid < 0) FWaitMid = FMqtt->Publish(topic, message, 1, retain);
    if (FWaitMid < 0) Fail(QStringLiteral("无法发送消息"));
  });
  connect(FMqtt, &TMqttClient::Published, this, [this, done](int mid) {
    // Acknowledgements for other message ids are ignored.
    if (mid != FWaitMid) return;
    // A failure to record the bundle only warns. The exit code stays 0, because the broker already
    // has the message.
    if (FSentSeq > 0 && !FStore->AddPublished(FOptions.Group, FSentSeq, FSentBody))
      FErr << "无法在办公室数据文件中记下已发布的节目包(无法据此回滚)\n";
    FOut << done << '\n';
    Done(0);
  });
}

void TOfficeJob::Collect() {
  // The sync topic is per client id, and the nonce is fresh each run, so a marker left from an
  // earlier run never ends this one.
  FSyncTopic = QStringLiteral("sonavel/office/%1/sync").arg(FOptions.ClientId);
  FSyncNonce = QUuid::createUuid().toByteArray(QUuid::Id128);
  if (!Connect(true)) return;
  connect(FMqtt, &TMqttClient::Connected, this, [this] {
    // The count is reset on every connect, so a reconnect waits for its own three
    // acknowledgements.
    FSubscribed = 0;
    for (const char *t : {"sonavel/site/+/status", "sonavel/site/+/log"})
      FMqtt->Subscribe(QString::fromLatin1(t), 1);
    FMqtt->Subscribe(FSyncTopic, 1);
  });
  // Everything the broker kept for the office (and the retained statuses) comes before the
  // marker the office sends itself after its subscriptions are in place.
  connect(FMqtt, &TMqttClient::Subscribed, this, [this] {
    // Three subscriptions: the two site wildcards plus the sync topic.
    if (++FSubscribed == 3) FMqtt->Publish(FSyncTopic, FSyncNonce, 1, false);
  });
  connect(FMqtt, &TMqttClient::MessageReceived, this,
          [this](const QString &topic, const QByteArray &payload, bool) {
            if (topic == FSyncTopic) {
              // Other payloads on the sync topic are dropped without being stored.
              if (payload == FSyncNonce) Collected(0);
              return;
            }
            // A payload that is not a JSON object becomes an empty object and is still passed on.
            const QJsonObject o = QJsonDocument::fromJson(payload).object();
            QString site = SiteMessages::SiteOfTopic(topic, QStringLiteral("status"));
            if (!site.isEmpty()) {
              // A status is stamped with the local receive time and replaces the site's previous
              // status.
              FStore->AddStatus(site, o, QDateTime::currentMSecsSinceEpoch());
              return;
            }
            site = SiteMessages::SiteOfTopic(topic, QStringLiteral("log"));
            // Rows are deduplicated by id in the store, so messages the broker delivers again add
            // nothing.
            if (!site.isEmpty()) FStore->AddRow(site, o);
          });
}

// The guard stops a late sync marker from printing again after the timeout has already printed.
void TOfficeJob::Collected(int code) {
  if (FDone) return;
  if (FOptions.Command == QLatin1String("status"))
    PrintStatus();
  else
    PrintLog();
  Done(code);
}

// The header widths match the widths used for each row below, so the columns line up.
void TOfficeJob::PrintStatus() {
  FOut << Cell(QStringLiteral("站点"), 16) << Cell(QStringLiteral("状态"), 14)
       << Cell(QStringLiteral("音频输出"), 16) << Cell(QStringLiteral("时钟偏差"), 10)
       << Cell(QStringLiteral("节目包"), 15) << Cell(QStringLiteral("更新时间"), 21)
       << QStringLiteral("正在播放") << '\n';
  for (const TOfficeStore::TStatus &s : FStore->Statuses()) {
    const QJsonObject &o = s.Status;
    // For an offline site, the state column shows the offline text, and the output and item
    // columns stay blank.
    const bool online = o.value(QStringLiteral("online")).toBool(false);
    // The time falls back to the local receive time when the status carries none.
    const qint64 time = o.value(QStringLiteral("time")).toInteger(s.ReceivedMs);
    // The offset is converted from ms to seconds with one decimal: 1234 gives "1.2s", and a
    // missing field gives "-".
    const QString offset =
        o.contains(QStringLiteral("clockOffsetMs"))
            ? QString::number(o.value(QStringLiteral("clockOffsetMs")).toInteger() / 1000.0, 'f',
                              1) +
                  QLatin1Char('s')
            : QStringLiteral("-");
    FOut << Cell(s.Site, 16)
         << Cell(online ? o.value(QStringLiteral("state")).toString() : QStringLiteral("离线"), 14)
         << Cell(online ? o.value(QStringLiteral("output")).toString() : QString(), 16)
         << Cell(offset, 10)
         << Cell(o.contains(QStringLiteral("bundle"))
                     ? QString::number(o.value(QStringLiteral("bundle")).toInteger())
                     : QStringLiteral("-"),
                 15)
         << Cell(QDateTime::fromMSecsSinceEpoch(time).toString(
                     QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                 21)
         << (online ? o.value(QStringLiteral("item")).toString() : QString()) << '\n';
  }
}

// The CSV bytes are written to stdout through a separate QFile. FOut is flushed first, so any
// earlier text comes before the CSV.
void TOfficeJob::PrintLog() {
  const QByteArray csv =
      PlayLogCsv(FStore->Rows(FOptions.Site, QDate::fromString(FOptions.Date, Qt::ISODate)));
  FOut.flush();
  QFile out;
  if (out.open(stdout, QIODevice::WriteOnly)) {
    out.write(csv);
    out.flush();
  }
}
