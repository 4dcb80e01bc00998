#pragma once
// The program's settings: one typed accessor for each row of the parameter store (_Parameter,
// integer code NM -> text ParaValue; data/schema.sql documents every code). Nothing outside
// this unit names a code by its number or reads or writes _Parameter itself.
//
// Getters read the store each time (so a value written elsewhere is seen at once); a missing
// row or a stored text that is not a valid value reads as the setting's default. A getter
// throws EDatabaseError when the database fails, as every query does. The process's settings
// (Settings()) never wait for a database that another program or connection holds locked: the
// first read waits as every query does and learns every row; after it, a read that finds the
// database busy returns the value last read or stored in this run at once.
//
// Setters write with bound values and say how it went: a TSettingWrite that is not Ok stored
// nothing. A setter that writes a value different from the stored text emits Changed(code)
// (and the typed signal of its group); writing the stored value again emits nothing.
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>
#include <utility>

// The outcome of a write. Not Ok: nothing was stored and Error says why.
struct [[nodiscard]] TSettingWrite {
  bool Ok = true;
  QString Error;
  explicit operator bool() const { return Ok; }
};

// A timed shutdown or the timed restart, stored as "switch,hh:nn:ss".
struct TShutdownTime {
  bool On = false;
  QTime Time;
  bool operator==(const TShutdownTime &) const = default;
};

// The three timed shutdowns and the timed restart.
enum class TShutdownSlot { Shutdown1, Shutdown2, Shutdown3, Restart };

// The whole stored shutdown schedule: the three daily shutdowns, the restart (shown, never
// carried out) and the shutdown after the day's play sheet.
struct TShutdownPlan {
  TShutdownTime Shutdown[3];
  TShutdownTime Restart;
  bool AfterDay = false;
};

class TSettings : public QObject {
  Q_OBJECT
public:
  // The parameter codes (NM).
  static constexpr int kPlanMode = 1;
  static constexpr int kPassword = 2;
  static constexpr int kAutoStart = 100;
  static constexpr int kStartMinimised = 101;
  static constexpr int kTimeSync = 102;
  static constexpr int kShutdown1 = 103;
  static constexpr int kShutdown2 = 104;
  static constexpr int kShutdown3 = 105;
  static constexpr int kRestart = 106;
  static constexpr int kShutdownWarning = 107;
  static constexpr int kShutdownAfterDay = 108;
  static constexpr int kServerBase = 200;
  static constexpr int kTimeServer = 201;
  static constexpr int kRemoteEnabled = 210;
  static constexpr int kRemoteListen = 211;
  static constexpr int kRemoteCertificate = 212;
  static constexpr int kRemoteKey = 213;
  static constexpr int kSiteBroker = 220;
  static constexpr int kSiteId = 221;
  static constexpr int kSiteGroups = 222;
  static constexpr int kSiteOfficeKey = 223;
  static constexpr int kSiteUser = 224;
  static constexpr int kSitePassword = 225;
  static constexpr int kPlayLogDays = 300;

  // The days the as-run log keeps when the stored value is missing or not a whole number >= 1.
  static constexpr int kPlayLogDefaultDays = 400;

  explicit TSettings(QObject *parent = nullptr);
  // Settings over the connection connectionName, which the calling thread opened (a worker
  // that saves while the window's thread goes on); it reads and writes only there, waiting as
  // that connection's busy timeout says. Its announcements are its own: the worker hands what
  // it stored to the process's settings (AnnounceStored).
  explicit TSettings(const QString &connectionName, QObject *parent = nullptr);

  // What another connection of this process stored (a batch committed on a worker): the value
  // is remembered and announced as a write here would have been.
  void AnnounceStored(int code, const QString &value);

  // 1: the plan follows the days of the month (stored "1") or of the week (anything else).
  bool MonthlyPlan() const;
  TSettingWrite SetMonthlyPlan(bool monthly);

  // 2: the stored password, an argon2id hash or, from an older build, a plain text; empty
  // means no password. std::nullopt when the row is missing (then no password can pass).
  std::optional<QString> Password() const;
  // Stores value in the existing row; fails (and stores nothing) when the row is missing,
  // unless insertMissing (a new password set where none could be read) makes the row.
  TSettingWrite SetPassword(const QString &value, bool insertMissing = false);
  // Stores value only while the row still holds expected; Ok with nothing stored otherwise.
  TSettingWrite ReplacePassword(const QString &expected, const QString &value);

  // 100, 101, 102: switches, "1" on and anything else off.
  bool AutoStart() const;
  TSettingWrite SetAutoStart(bool on);
  bool StartMinimised() const;
  TSettingWrite SetStartMinimised(bool on);
  bool TimeSync() const;
  TSettingWrite SetTimeSync(bool on);

  // 103-106: a stored text without a comma is off at the default time; a time that is not
  // "hh:mm:ss" reads as the default time of its slot (keeping the switch).
  TShutdownTime Shutdown(TShutdownSlot slot) const;
  // Fails for a time that is not valid.
  TSettingWrite SetShutdown(TShutdownSlot slot, const TShutdownTime &value);
  TShutdownTime Shutdown1() const { return Shutdown(TShutdownSlot::Shutdown1); }
  TShutdownTime Shutdown2() const { return Shutdown(TShutdownSlot::Shutdown2); }
  TShutdownTime Shutdown3() const { return Shutdown(TShutdownSlot::Shutdown3); }
  TShutdownTime Restart() const { return Shutdown(TShutdownSlot::Restart); }
  TSettingWrite SetShutdown1(const TShutdownTime &v) {
    return SetShutdown(TShutdownSlot::Shutdown1, v);
  }
  TSettingWrite SetShutdown2(const TShutdownTime &v) {
    return SetShutdown(TShutdownSlot::Shutdown2, v);
  }
  TSettingWrite SetShutdown3(const TShutdownTime &v) {
    return SetShutdown(TShutdownSlot::Shutdown3, v);
  }
  TSettingWrite SetRestart(const TShutdownTime &v) {
    return SetShutdown(TShutdownSlot::Restart, v);
  }
  // The time a slot holds in a new database and reads as when its stored time is not valid:
  // 17:30:00, 18:00:00, 22:00:00 and 06:00:00 (restart).
  static QTime DefaultShutdownTime(TShutdownSlot slot);
  static int ShutdownCode(TShutdownSlot slot);

  // 107: warn 30 seconds before shutting down. 108: shut down after the day's play sheet.
  bool ShutdownWarning() const;
  TSettingWrite SetShutdownWarning(bool on);
  bool ShutdownAfterDay() const;
  TSettingWrite SetShutdownAfterDay(bool on);
  // 103-106 and 108 together.
  TShutdownPlan ShutdownPlan() const;

  // 200: base address of the maker's web server (trimmed); empty means none.
  QString ServerBase() const;
  TSettingWrite SetServerBase(const QString &address);

  // 201: the Daytime time server, "host" or "host:port" as stored; empty means the default.
  QString TimeServer() const;
  TSettingWrite SetTimeServer(const QString &server);

  // 210: the remote control page is served (switch). Switching it on fails with "请先设置密码"
  // while no password is set (the password is the page's login).
  bool RemoteEnabled() const;
  TSettingWrite SetRemoteEnabled(bool on);
  // 211: where the page listens, "address:port" ("[v6 address]:port"); default 0.0.0.0:8750.
  // A stored text that is not valid reads as the default. Fails for a text that is not valid.
  QString RemoteListen() const;
  TSettingWrite SetRemoteListen(const QString &listen);
  static constexpr const char *kRemoteDefaultListen = "0.0.0.0:8750";
  // Splits "address:port" (brackets around an IPv6 address); false when it is not valid.
  static bool SplitListen(const QString &listen, QString *address, quint16 *port);
  // 212, 213: the certificate and key files (PEM); when both are set the page is served over
  // HTTPS only. Empty: none.
  QString RemoteCertificate() const;
  TSettingWrite SetRemoteCertificate(const QString &path);
  QString RemoteKey() const;
  TSettingWrite SetRemoteKey(const QString &path);

  // 220-225: central management from an office over an MQTT broker. 220: the broker's address
  // ("mqtt://host:port" or "mqtts://..."); empty: this computer is managed on its own.
  QString SiteBroker() const;
  TSettingWrite SetSiteBroker(const QString &url);
  // 221: this site's id; 222: the groups it belongs to (stored comma-separated). Ids and group
  // names are parts of the broker's topics: letters, digits, '-' and '_' only (1-64 of them).
  // A stored text that is not valid reads as empty (and a group that is not valid is left out);
  // the setters fail for one that is not valid.
  QString SiteId() const;
  TSettingWrite SetSiteId(const QString &id);
  QStringList SiteGroups() const;
  TSettingWrite SetSiteGroups(const QStringList &groups);
  static bool ValidSiteName(const QString &name);
  // 223: the office's public key (base64, as the office's key file holds it).
  QString SiteOfficeKey() const;
  TSettingWrite SetSiteOfficeKey(const QString &key);
  // 224: the broker user. 225: the broker password, sealed (never stored in the clear; the
  // caller seals and opens it, platform/pSecretBox.h).
  QString SiteUser() const;
  TSettingWrite SetSiteUser(const QString &user);
  QString SitePasswordSealed() const;
  TSettingWrite SetSitePasswordSealed(const QString &sealed);

  // 300: the days the as-run log keeps. Fails for a number below 1.
  int PlayLogDays() const;
  TSettingWrite SetPlayLogDays(int days);

  // A group of writes stored together. While a batch is open, the setters' writes are one
  // database transaction with whatever else runs on the connection meanwhile; their changes
  // are announced only when Commit succeeds, each changed code once. After a failed write
  // (also a value the setter refuses) the batch writes nothing more, and Commit fails and rolls
  // everything back. A batch that is not committed rolls back and announces nothing. Batches do not
  // nest.
  class TBatch {
  public:
    explicit TBatch(TSettings &settings);
    ~TBatch();
    // Ok while the transaction is open and no write in it failed.
    TSettingWrite Status() const;
    TSettingWrite Commit();
    // After a successful Commit: each code whose stored text changed, with its new text, as
    // the batch announced them.
    QList<std::pair<int, QString>> Stored() const { return FStored; }
    TBatch(const TBatch &) = delete;
    TBatch &operator=(const TBatch &) = delete;

  private:
    TSettings &FSettings;
    bool FOpen = false;
    QList<std::pair<int, QString>> FStored;
  };

signals:
  // A setter stored a value different from the one stored before.
  void Changed(int code);
  // The same, for the codes of the shutdown schedule (103-108).
  void ShutdownScheduleChanged();
  // The same, for the codes of the remote control page (210-213).
  void RemoteChanged();
  // The same, for the codes of central management (220-225).
  void SiteChanged();
  // The same, for the plan mode (1).
  void PlanModeChanged(bool monthly);

private:
  std::optional<QString> Read(int code) const;
  // The connection read and written: connectionName's, or the one of ADOMain().
  QSqlDatabase Db() const;
  bool Switch(int code) const;
  TSettingWrite SetSwitch(int code, bool on);
  // Writes value to code (inserting a missing row when insertMissing); with expected, only
  // while the row holds that text.
  TSettingWrite Write(int code, const QString &value, bool insertMissing = true,
                      const std::optional<QString> &expected = std::nullopt);
  void Announce(int code, const QString &value);
  // A failed write: also fails the open batch.
  TSettingWrite Refuse(const QString &error);

  // The open batch: its failure, and the text of each code before its first write and after
  // its last.
  bool FInBatch = false;
  TSettingWrite FBatchResult;
  QMap<int, std::optional<QString>> FBatchBefore;
  QMap<int, QString> FBatchAfter;

  // The connection of a worker's settings (empty: ADOMain()'s, with the rows known below).
  QString FConnection;
  // Of the process's settings: every row as last read or stored (a missing row: nullopt), for
  // the database file FKnownFile, and the busy timeout its connection waits otherwise.
  mutable QHash<int, std::optional<QString>> FKnown;
  mutable QString FKnownFile;
  mutable quint64 FKnownWrites = 0; // ParameterWrites() when they were read
  mutable bool FLoaded = false;
  mutable int FBusyMs = 0;
};

// The settings of the process, over the one database connection of ADOMain().
TSettings &Settings();
