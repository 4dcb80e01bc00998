#pragma once
// SonavelOffice: the office of central management on the command line.
//
//   SonavelOffice keygen --key FILE
//   SonavelOffice announce --group G [--repeat N] [--chime] [--voice N] TEXT
//   SonavelOffice publish --db FILE --group G --files-url URL --out DIR [--sheet NAME]...
//                         [--start "YYYY-MM-DD hh:mm:ss"]
//   SonavelOffice rollback --group G [--start "YYYY-MM-DD hh:mm:ss"]
//   SonavelOffice status
//   SonavelOffice log --site ID --date YYYY-MM-DD
// Every command but keygen takes --broker URL, --user NAME and the password from
// --password-file FILE or the environment variable SONAVEL_BROKER_PASSWORD (never on the
// command line, where every user of the machine could read it); announce, publish and rollback
// take --key FILE (the office's secret key). rollback signs again, with a new sequence number,
// the bundle published for the group before the last one (kept in the store; its files are
// still in the out folder) and publishes it as publish does. --store FILE is the office's own
// SQLite file (default $XDG_DATA_HOME/sonavel/office.db) and --client-id ID the office's fixed id
// at the broker (default sonavel-office): the broker keeps the sites' status and as-run rows for
// that id while the office is not running, and status and log collect them first.
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <memory>

class TMqttClient;
class TOfficeStore;
class QTimer;

struct TOfficeOptions {
  QString Command;
  QString Broker, User, Password, Key, Store, ClientId = QStringLiteral("sonavel-office");
  QString Group, Site, Date, Text;
  QString Db, FilesUrl, OutDir; // publish
  QStringList Sheets;           // publish: empty for every sheet of --db
  qint64 StartMs = 0;           // publish: 0 for at once
  int Repeat = 1, Voice = -1;   // -1: the site's first Chinese voice
  bool Chime = false;
  int TimeoutMs = 20000;
};

// Parses the command line (without the program's name); false with the reason in *error.
bool ParseOfficeArgs(const QStringList &args, TOfficeOptions *options, QString *error);
QString OfficeUsage();

// Runs one command on the event loop; Finished(exit code) when it is done.
class TOfficeJob : public QObject {
  Q_OBJECT
public:
  TOfficeJob(const TOfficeOptions &options, QTextStream &out, QTextStream &err,
             QObject *parent = nullptr);
  ~TOfficeJob() override;
  void Start();

signals:
  void Finished(int exitCode);

private:
  void Fail(const QString &message);
  void Done(int code);
  bool OpenStore();
  bool Connect(bool persistent);
  void Announce();
  void Publish();
  void Rollback();
  // Signs body and sends it on topic; prints done when the broker has it.
  void Send(QJsonObject body, const QString &topic, bool retain, const QString &done);
  void Collect();
  // Everything was collected (0), or the time ran out (1): prints what is stored.
  void Collected(int code);
  void PrintStatus();
  void PrintLog();

  TOfficeOptions FOptions;
  QTextStream &FOut;
  QTextStream &FErr;
  std::unique_ptr<TOfficeStore> FStore;
  TMqttClient *FMqtt = nullptr;
  QTimer *FTimeout = nullptr;
  QString FSyncTopic;
  QByteArray FSyncNonce;
  int FWaitMid = -1;
  QJsonObject FSentBody; // a bundle's manifest as sent, stored once the broker has it
  qint64 FSentSeq = 0;
  int FSubscribed = 0;
  bool FDone = false;
};
