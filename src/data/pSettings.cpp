/*
 * Implements every TSettings accessor over the _Parameter table: getters go through Read and
 * setters through Write. Write checks the stored text, updates only a row that still holds it, and
 * then either announces the change at once or, inside a TBatch, records the text before and after
 * so that Commit can announce it. The process instance keeps every row in FKnown, loaded afresh
 * per database file and per ParameterWrites() count. Its later reads use a zero busy timeout and
 * fall back to FKnown when SQLite reports busy or locked. A worker instance, made with a
 * connection name, reads straight through its own connection and keeps no cache.
 */
#include "data/pSettings.h"

#include "data/pADOMain.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Shutdown times are stored and parsed as 24-hour two-digit fields, e.g. "06:00:00".
const QString kTimeFormat = QStringLiteral("HH:mm:ss");

QString Digit(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// " 1 " reads as monthly; "", "0", "2" or "x" (toInt gives 0 on failure) read as weekly.
bool IsMonthly(const QString &text) { return text.trimmed().toInt() == 1; }

// Relies on codes 103..108 being consecutive, so the restart (106), the warning (107) and
// after-day (108) codes also count.
bool IsShutdownCode(int code) {
  return code >= TSettings::kShutdown1 && code <= TSettings::kShutdownAfterDay;
}

TSettingWrite Failed(const QString &error) { return {false, error}; }
} // namespace

// Recording the failure in the open batch makes every later Write return it without touching the
// database, and makes Commit roll back.
TSettingWrite TSettings::Refuse(const QString &error) {
  const TSettingWrite result = Failed(error);
  if (FInBatch) FBatchResult = result;
  return result;
}

TSettings &Settings() {
  static TSettings settings;
  return settings;
}

TSettings::TSettings(QObject *parent) : QObject(parent) {}

TSettings::TSettings(const QString &connectionName, QObject *parent)
    : QObject(parent), FConnection(connectionName) {}

// ---- the store ----

QSqlDatabase TSettings::Db() const {
  // The named connection is looked up without being opened (open = false); an empty name selects
  // ADOMain's connection.
  return FConnection.isEmpty() ? ADOMain().ADOConn : QSqlDatabase::database(FConnection, false);
}

namespace {
const QString kReadSql = QStringLiteral("select ParaValue from _Parameter where NM=?");

// SQLite's result code of a failed statement: busy (5) or locked (6), the extended codes
// keeping it in their low byte.
bool IsBusy(const QSqlError &error) {
  // An extended code such as 517 gives 517 & 0xff = 5, busy; an empty native code converts to 0
  // and is not busy.
  const int code = error.nativeErrorCode().toInt() & 0xff;
  return code == 5 || code == 6;
}

// The connection's busy timeout set to ms while it lives, then back to restoreMs.
class TBusyTimeout {
public:
  TBusyTimeout(const QSqlDatabase &db, int ms, int restoreMs) : FDb(db), FRestoreMs(restoreMs) {
    // The destructor restores restoreMs even when the guarded query throws, so the connection does
    // not keep a zero timeout after an exception.
    QSqlQuery(FDb).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(ms));
  }
  ~TBusyTimeout() { QSqlQuery(FDb).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(FRestoreMs)); }
  TBusyTimeout(const TBusyTimeout &) = delete;
  TBusyTimeout &operator=(const TBusyTimeout &) = delete;

private:
  QSqlDatabase FDb;
  int FRestoreMs;
};
} // namespace

std::optional<QString> TSettings::Read(int code) const {
  // A worker instance reads its own connection every time, waits by that connection's timeout, and
  // caches nothing; a missing row is nullopt.
  if (!FConnection.isEmpty()) {
    TQuery q(Db());
    q.Exec(kReadSql, {code});
    if (q.Eof()) return std::nullopt;
    return q.Value(0).toString();
  }
  const QString file = ADOMain().FilePath;
  // Reload all rows on the first read, after another database file is opened, or when
  // ParameterWrites() has moved since the last load.
  if (!FLoaded || file != FKnownFile || FKnownWrites != ParameterWrites()) {
    // The first read of a database waits as every query does, and learns every row.
    QHash<int, std::optional<QString>> known;
    TQuery q;
    for (q.Exec(QStringLiteral("select NM, ParaValue from _Parameter")); !q.Eof(); q.Next())
      known.insert(q.Value(0).toInt(), q.Value(1).toString());
    QSqlQuery timeout(ADOMain().ADOConn);
    FBusyMs = timeout.exec(QStringLiteral("PRAGMA busy_timeout")) && timeout.next()
                  ? timeout.value(0).toInt()
                  : 0;
    FKnown = known;
    FKnownFile = file;
    FKnownWrites = ParameterWrites();
    FLoaded = true;
    // A code absent from the table comes back as nullopt.
    return FKnown.value(code, std::nullopt);
  }
  // Later reads do not wait: a busy database answers with the value known.
  std::optional<QString> value;
  // Declared outside the try so that the catch can still inspect the query's last error.
  TQuery q;
  try {
    const TBusyTimeout noWait(ADOMain().ADOConn, 0, FBusyMs);
    q.Exec(kReadSql, {code});
    if (!q.Eof()) value = q.Value(0).toString();
  } catch (const EDatabaseError &) {
    // Only busy or locked falls back to the known value (nullopt if never seen); any other
    // database error propagates.
    if (IsBusy(q.Raw().lastError())) return FKnown.value(code, std::nullopt);
    throw;
  }
  // What a batch reads back may yet be rolled back: it is known once committed.
  if (!FInBatch) FKnown.insert(code, value);
  return value;
}

TSettingWrite TSettings::Write(int code, const QString &value, bool insertMissing,
                               const std::optional<QString> &expected) {
  // Once a batch has failed, every later write returns that same failure.
  if (FInBatch && !FBatchResult.Ok) return FBatchResult;
  std::optional<QString> before;
  try {
    // Read may throw; the catch below turns any std::exception from it or from Exec into a refusal
    // carrying its text.
    before = Read(code);
    // With expected set and a missing row, before is nullopt and differs, so the result is Ok with
    // nothing stored and no refusal.
    if (expected && before != expected) return {}; // no longer what the caller replaces
    if (!before && !insertMissing) return Refuse(QStringLiteral("参数 %1 不存在").arg(code));
    // Writing the stored text again stores and announces nothing.
    if (before == value) return {};
    TQuery q(Db());
    // The update also matches the old text, so a row changed since the read affects 0 rows instead
    // of being overwritten.
    if (before)
      q.Exec(QStringLiteral("update _Parameter set ParaValue=? where NM=? and ParaValue=?"),
             {value, code, *before});
    else
      q.Exec(QStringLiteral("insert into _Parameter (NM, ParaValue) values (?, ?)"), {code, value});
    if (q.Raw().numRowsAffected() != 1) {
      if (expected) return {}; // changed by someone else in between: not replaced
      return Refuse(QStringLiteral("参数 %1 未能保存").arg(code));
    }
  } catch (const std::exception &e) {
    return Refuse(QString::fromUtf8(e.what()));
  }
  if (FInBatch) {
    // Only the text before a code's first write is kept, so writing A→B→A in one batch leaves
    // before = after = A and Commit announces nothing.
    if (!FBatchBefore.contains(code)) FBatchBefore.insert(code, before);
    FBatchAfter.insert(code, value);
  } else {
    Announce(code, value);
  }
  return {};
}

void TSettings::AnnounceStored(int code, const QString &value) { Announce(code, value); }

void TSettings::Announce(int code, const QString &value) {
  // Before the first load there is nothing to keep current, since the load reads every row.
  if (FConnection.isEmpty() && FLoaded) FKnown.insert(code, value);
  emit Changed(code);
  if (IsShutdownCode(code)) emit ShutdownScheduleChanged();
  if (code == kPlanMode) emit PlanModeChanged(IsMonthly(value));
  // Codes 210..213 are the remote page and 220..225 central management, both ranges inclusive.
  if (code >= kRemoteEnabled && code <= kRemoteKey) emit RemoteChanged();
  if (code >= kSiteBroker && code <= kSitePassword) emit SiteChanged();
}

// A missing row, or any text other than exactly "1" (" 1" included), is off.
bool TSettings::Switch(int code) const { return Read(code) == QStringLiteral("1"); }

TSettingWrite TSettings::SetSwitch(int code, bool on) { return Write(code, Digit(on)); }

// ---- batches ----

TSettings::TBatch::TBatch(TSettings &settings) : FSettings(settings) {
  // FOpen stays false here, so this object's destructor rolls nothing back, and its Status and
  // Commit report the batch as ended.
  if (FSettings.FInBatch) {
    // Not a batch of its own: the open batch fails, and so does this one's Commit.
    FSettings.FBatchResult = Failed(QStringLiteral("设置的批量保存不能嵌套"));
    return;
  }
  FSettings.FInBatch = true;
  FOpen = true;
  FSettings.FBatchResult = {};
  FSettings.FBatchBefore.clear();
  FSettings.FBatchAfter.clear();
  QSqlDatabase db = FSettings.Db();
  // A failed begin marks the batch failed but keeps it open, so the destructor still rolls back
  // and resets the state.
  if (!db.transaction()) FSettings.FBatchResult = Failed(db.lastError().text());
}

TSettings::TBatch::~TBatch() {
  // After Commit, or for a nested batch, FOpen is false and nothing is undone.
  if (!FOpen) return;
  FSettings.Db().rollback();
  FSettings.FInBatch = false;
  FSettings.FBatchBefore.clear();
  FSettings.FBatchAfter.clear();
}

TSettingWrite TSettings::TBatch::Status() const {
  return FOpen ? FSettings.FBatchResult : Failed(QStringLiteral("设置的批量保存已结束"));
}

TSettingWrite TSettings::TBatch::Commit() {
  if (!FOpen) return Status();
  QSqlDatabase db = FSettings.Db();
  TSettingWrite result = FSettings.FBatchResult;
  // The commit is tried only when no write failed; a failed commit is rolled back like a failed
  // batch.
  if (result.Ok && !db.commit()) result = Failed(db.lastError().text());
  if (!result.Ok) db.rollback();
  FOpen = false;
  FSettings.FInBatch = false;
  // FInBatch is cleared and the maps emptied before any signal, so a slot that writes again writes
  // outside this batch.
  const auto before = std::exchange(FSettings.FBatchBefore, {});
  const auto after = std::exchange(FSettings.FBatchAfter, {});
  if (result.Ok)
    for (auto i = after.cbegin(); i != after.cend(); ++i)
      if (before.value(i.key()) != i.value()) {
        FStored.append({i.key(), i.value()});
        FSettings.Announce(i.key(), i.value());
      }
  return result;
}

// ---- the settings ----

bool TSettings::MonthlyPlan() const { return IsMonthly(Read(kPlanMode).value_or(QString())); }

TSettingWrite TSettings::SetMonthlyPlan(bool monthly) { return Write(kPlanMode, Digit(monthly)); }

std::optional<QString> TSettings::Password() const { return Read(kPassword); }

TSettingWrite TSettings::SetPassword(const QString &value, bool insertMissing) {
  return Write(kPassword, value, insertMissing);
}

TSettingWrite TSettings::ReplacePassword(const QString &expected, const QString &value) {
  return Write(kPassword, value, false, expected);
}

bool TSettings::AutoStart() const { return Switch(kAutoStart); }
TSettingWrite TSettings::SetAutoStart(bool on) { return SetSwitch(kAutoStart, on); }
bool TSettings::StartMinimised() const { return Switch(kStartMinimised); }
TSettingWrite TSettings::SetStartMinimised(bool on) { return SetSwitch(kStartMinimised, on); }
bool TSettings::TimeSync() const { return Switch(kTimeSync); }
TSettingWrite TSettings::SetTimeSync(bool on) { return SetSwitch(kTimeSync, on); }

// Restart breaks out of the switch, so every slot returns a code.
int TSettings::ShutdownCode(TShutdownSlot slot) {
  switch (slot) {
  case TShutdownSlot::Shutdown1:
    return kShutdown1;
  case TShutdownSlot::Shutdown2:
    return kShutdown2;
  case TShutdownSlot::Shutdown3:
    return kShutdown3;
  case TShutdownSlot::Restart:
    break;
  }
  return kRestart;
}

QTime TSettings::DefaultShutdownTime(TShutdownSlot slot) {
  switch (slot) {
  case TShutdownSlot::Shutdown1:
    return QTime(17, 30);
  case TShutdownSlot::Shutdown2:
    return QTime(18, 0);
  case TShutdownSlot::Shutdown3:
    return QTime(22, 0);
  case TShutdownSlot::Restart:
    break;
  }
  return QTime(6, 0);
}

TShutdownTime TSettings::Shutdown(TShutdownSlot slot) const {
  const QString text = Read(ShutdownCode(slot)).value_or(QString());
  // The stored text "1,07:15:00" gives On with 07:15; "1,7:15" gives On at the slot's default; ""
  // or text without a comma gives off at the default.
  TShutdownTime r{false, DefaultShutdownTime(slot)};
  const qsizetype comma = text.indexOf(QLatin1Char(','));
  if (comma < 0) return r;
  r.On = text.left(comma) == QLatin1String("1");
  const QString time = text.mid(comma + 1);
  const QTime parsed = QTime::fromString(time, kTimeFormat);
  // The 8-character check rejects a time with extra text, e.g. "07:15:00x".
  if (time.size() == 8 && parsed.isValid()) r.Time = parsed;
  return r;
}

TSettingWrite TSettings::SetShutdown(TShutdownSlot slot, const TShutdownTime &value) {
  if (!value.Time.isValid()) return Refuse(QStringLiteral("关机时间无效"));
  // On false at 18:00 is stored as "0,18:00:00".
  return Write(ShutdownCode(slot),
               Digit(value.On) + QLatin1Char(',') + value.Time.toString(kTimeFormat));
}

bool TSettings::ShutdownWarning() const { return Switch(kShutdownWarning); }
TSettingWrite TSettings::SetShutdownWarning(bool on) { return SetSwitch(kShutdownWarning, on); }
bool TSettings::ShutdownAfterDay() const { return Switch(kShutdownAfterDay); }
TSettingWrite TSettings::SetShutdownAfterDay(bool on) { return SetSwitch(kShutdownAfterDay, on); }

TShutdownPlan TSettings::ShutdownPlan() const {
  TShutdownPlan plan;
  plan.Shutdown[0] = Shutdown1();
  plan.Shutdown[1] = Shutdown2();
  plan.Shutdown[2] = Shutdown3();
  plan.Restart = Restart();
  plan.AfterDay = ShutdownAfterDay();
  return plan;
}

QString TSettings::ServerBase() const { return Read(kServerBase).value_or(QString()).trimmed(); }

TSettingWrite TSettings::SetServerBase(const QString &address) {
  return Write(kServerBase, address.trimmed());
}

QString TSettings::TimeServer() const { return Read(kTimeServer).value_or(QString()); }

TSettingWrite TSettings::SetTimeServer(const QString &server) { return Write(kTimeServer, server); }

int TSettings::PlayLogDays() const {
  bool ok = false;
  const int days = Read(kPlayLogDays).value_or(QString()).trimmed().toInt(&ok);
  // " 30 " gives 30; a missing row, "0" or "abc" gives 400.
  return ok && days >= 1 ? days : kPlayLogDefaultDays;
}

TSettingWrite TSettings::SetPlayLogDays(int days) {
  if (days < 1) return Refuse(QStringLiteral("日志保留天数须至少为 1"));
  return Write(kPlayLogDays, QString::number(days));
}

bool TSettings::RemoteEnabled() const { return Switch(kRemoteEnabled); }

TSettingWrite TSettings::SetRemoteEnabled(bool on) {
  // A missing or empty password blocks only switching on; switching off is never checked.
  if (on && Password().value_or(QString()).isEmpty()) return Refuse(QStringLiteral("请先设置密码"));
  return SetSwitch(kRemoteEnabled, on);
}

// "[::1]:8750" splits at the last colon into host "::1" and port 8750. "::1:80" fails for lacking
// brackets, ":80" fails with an empty host, and "[]:80" fails as too short. The character check
// uses isLetterOrNumber, so non-ASCII letters also pass.
bool TSettings::SplitListen(const QString &listen, QString *address, quint16 *port) {
  const QString text = listen.trimmed();
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0) return false;
  QString host = text.left(colon);
  if (host.startsWith(QLatin1Char('['))) {
    if (!host.endsWith(QLatin1Char(']')) || host.size() < 3) return false;
    host = host.mid(1, host.size() - 2);
  } else if (host.contains(QLatin1Char(':'))) {
    return false; // an IPv6 address needs its brackets
  }
  bool ok = false;
  const uint number = text.mid(colon + 1).toUInt(&ok);
  if (!ok || number < 1 || number > 65535) return false;
  for (const QChar c : host)
    if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char(':') ||
          c == QLatin1Char('-')))
      return false;
  if (address) *address = host;
  if (port) *port = quint16(number);
  return true;
}

QString TSettings::RemoteListen() const {
  const QString stored = Read(kRemoteListen).value_or(QString()).trimmed();
  // A valid stored text is returned as stored (trimmed), not rebuilt from its parts.
  return SplitListen(stored, nullptr, nullptr) ? stored : QString::fromLatin1(kRemoteDefaultListen);
}

TSettingWrite TSettings::SetRemoteListen(const QString &listen) {
  if (!SplitListen(listen, nullptr, nullptr))
    return Refuse(QStringLiteral("监听地址无效(格式: 地址:端口)"));
  return Write(kRemoteListen, listen.trimmed());
}

QString TSettings::RemoteCertificate() const {
  return Read(kRemoteCertificate).value_or(QString()).trimmed();
}

TSettingWrite TSettings::SetRemoteCertificate(const QString &path) {
  return Write(kRemoteCertificate, path.trimmed());
}

QString TSettings::RemoteKey() const { return Read(kRemoteKey).value_or(QString()).trimmed(); }

TSettingWrite TSettings::SetRemoteKey(const QString &path) {
  return Write(kRemoteKey, path.trimmed());
}

// ---- central management ----

QString TSettings::SiteBroker() const { return Read(kSiteBroker).value_or(QString()).trimmed(); }

TSettingWrite TSettings::SetSiteBroker(const QString &url) {
  return Write(kSiteBroker, url.trimmed());
}

bool TSettings::ValidSiteName(const QString &name) {
  // Anchored at both ends, so a valid name has 1 to 64 characters and nothing else.
  static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return valid.match(name).hasMatch();
}

QString TSettings::SiteId() const {
  const QString id = Read(kSiteId).value_or(QString()).trimmed();
  return ValidSiteName(id) ? id : QString();
}

TSettingWrite TSettings::SetSiteId(const QString &id) {
  const QString trimmed = id.trimmed();
  // An empty id is allowed and clears the stored id.
  if (!trimmed.isEmpty() && !ValidSiteName(trimmed))
    return Refuse(QStringLiteral("站点编号只能由字母、数字、'-'和'_'组成"));
  return Write(kSiteId, trimmed);
}

QStringList TSettings::SiteGroups() const {
  QStringList groups;
  // " a, b,a,bad!" reads as [a, b]; an empty row splits into one empty name, which is invalid,
  // giving [].
  for (const QString &g : Read(kSiteGroups).value_or(QString()).split(QLatin1Char(','))) {
    const QString name = g.trimmed();
    if (ValidSiteName(name) && !groups.contains(name)) groups << name;
  }
  return groups;
}

TSettingWrite TSettings::SetSiteGroups(const QStringList &groups) {
  QStringList names;
  for (const QString &g : groups) {
    const QString name = g.trimmed();
    if (name.isEmpty()) continue;
    // One invalid name refuses the whole list before anything is written.
    if (!ValidSiteName(name)) return Refuse(QStringLiteral("分组名只能由字母、数字、'-'和'_'组成"));
    if (!names.contains(name)) names << name;
  }
  // Blank names are skipped and duplicates dropped in first-seen order: ["x", " y ", "x"] is
  // stored as "x,y".
  return Write(kSiteGroups, names.join(QLatin1Char(',')));
}

QString TSettings::SiteOfficeKey() const {
  return Read(kSiteOfficeKey).value_or(QString()).trimmed();
}

TSettingWrite TSettings::SetSiteOfficeKey(const QString &key) {
  return Write(kSiteOfficeKey, key.trimmed());
}

QString TSettings::SiteUser() const { return Read(kSiteUser).value_or(QString()).trimmed(); }

TSettingWrite TSettings::SetSiteUser(const QString &user) {
  return Write(kSiteUser, user.trimmed());
}

QString TSettings::SitePasswordSealed() const {
  return Read(kSitePassword).value_or(QString()).trimmed();
}

TSettingWrite TSettings::SetSitePasswordSealed(const QString &sealed) {
  return Write(kSitePassword, sealed.trimmed());
}
