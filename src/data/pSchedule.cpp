/*
 * Stores and reads the station's schedule in an SQLite database: play sheets (_Group), their items
 * (_List, with voice settings in _ListVoice), song lists (_MList and _MList_detail), the weekly or
 * monthly plan, no-play dates and special days. Reads go through TQuery, either on the
 * repository's own database when it was built with one (Query()) or through a TQuery made without
 * one. Each write that changes several rows runs in one TTransaction, and each write that goes
 * through emits Changed with the kind of data touched, so views can reload. Song list tracks can
 * also be read from any thread by ReadEntries, on a read-only connection opened and removed within
 * each call. ItemOf turns an item row into a TScheduleItem and marks a row with a malformed time
 * invalid instead of failing the whole day.
 */
#include "data/pSchedule.h"

#include "data/pADOMain.h"
#include "data/pSettings.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

namespace {
// A well-formed time of day as the schedule stores it: "hh:nn:ss".
int SecondsOfDay(const QString &t) {
  // Read by hand: a day of 100,000 rows has 200,000 times.
  if (t.size() != 8 || t[2] != QLatin1Char(':') || t[5] != QLatin1Char(':')) return -1;
  // Hours, minutes and seconds sit at offsets 0-1, 3-4 and 6-7; for example "07:30:05" gives
  // 7*3600 + 30*60 + 5 = 27005.
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    const char16_t a = t[i * 3].unicode(), b = t[i * 3 + 1].unicode();
    // Any character other than an ASCII digit (a sign, a blank, a full-width digit) makes the
    // whole time invalid.
    if (a < u'0' || a > u'9' || b < u'0' || b > u'9') return -1;
    parts[i] = (a - u'0') * 10 + (b - u'0');
  }
  // The result lies in 0..86399, so "24:00:00" or "12:60:00" is rejected.
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return -1;
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// The yyyy-MM-dd text sorts and compares as strings in date order, which the "order by ddatetime"
// and "DateFrom<=?" clauses below depend on.
QString DateText(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

// At most this many ids are bound to one statement (SQLite's limit of bound values is far
// above it).
constexpr int kIdsPerStatement = 500;

// Runs sql once for every slice of ids, with "%1" in sql replaced by one "?" per id of the
// slice and the ids bound to them after the values given first.
void ExecForIds(TQuery &q, const QString &sql, const QList<int> &ids,
                const QVariantList &first = {}) {
  // An empty ids list runs no statement; 1200 ids run three, with slices of 500, 500 and 200.
  for (qsizetype from = 0; from < ids.size(); from += kIdsPerStatement) {
    const QList<int> slice = ids.mid(from, kIdsPerStatement);
    QStringList marks;
    // The values given first are bound before the ids, so any "?" of sql's own must come before
    // "%1", as in DeleteSongLists.
    QVariantList values = first;
    for (int id : slice) {
      marks << QStringLiteral("?");
      values << id;
    }
    // Every statement of the loop uses the same TQuery, so it belongs to the caller's transaction.
    q.Exec(sql.arg(marks.join(QLatin1Char(','))), values);
  }
}

// The columns of an item's row, looked up once for all the rows of a result.
struct TItemColumns {
  // Column indexes, looked up by name once per result so each row is read by index.
  int Id, Name, Start, End, Type, Mode, Value, Volume, PlayCount, Isetime;
  explicit TItemColumns(const TQuery &q)
      : Id(q.Column(QStringLiteral("uniqid"))), Name(q.Column(QStringLiteral("name"))),
        Start(q.Column(QStringLiteral("stime"))), End(q.Column(QStringLiteral("etime"))),
        Type(q.Column(QStringLiteral("ntype"))), Mode(q.Column(QStringLiteral("playmode"))),
        Value(q.Column(QStringLiteral("value"))), Volume(q.Column(QStringLiteral("sndvolume"))),
        PlayCount(q.Column(QStringLiteral("Playcount"))),
        Isetime(q.Column(QStringLiteral("Isetime"))) {}
};

// number is the row's 1-based position in the result, so it follows the order by stime.
TScheduleItem ItemOf(const TQuery &q, const TItemColumns &c, int number) {
  TScheduleItem item;
  item.Number = number;
  item.Id = q.Int(c.Id);
  item.Name = q.Str(c.Name).trimmed();
  item.StartTime = q.Str(c.Start).trimmed();
  item.EndTime = q.Str(c.End).trimmed();
  item.Type = q.Int(c.Type);
  item.Mode = q.Int(c.Mode);
  item.Value = q.Str(c.Value);
  item.Volume = q.Int(c.Volume);
  item.PlayCount = q.Str(c.PlayCount);
  item.Isetime = q.Bool(c.Isetime);
  // An item of type 3 with Isetime set stops when its speech ends, so its end time is neither
  // checked nor used.
  item.StopAfterSpeech = item.Type == 3 && item.Isetime;
  // A malformed time (the database edited by hand) costs its row, not the day.
  const bool endUsed = !item.StopAfterSpeech;
  const int start = SecondsOfDay(item.StartTime);
  const int end = SecondsOfDay(item.EndTime);
  // Problem quotes the first bad time: the start time when it is malformed, otherwise the end
  // time.
  if (start < 0 || (endUsed && end < 0)) {
    item.Valid = false;
    item.Problem =
        QStringLiteral("'%1' is not a valid time").arg(start >= 0 ? item.EndTime : item.StartTime);
  } else if (item.StopAfterSpeech) {
    // A fixed text stands in for a length here, since such an item has no end time.
    item.Duration = QStringLiteral("播报完停止");
  } else {
    // Times of one day without a time zone (a local date and time asks the zone each time,
    // which a sheet of 100,000 items feels).
    item.Duration = DurationText(QDateTime::fromMSecsSinceEpoch(end * 1000LL, Qt::UTC),
                                 QDateTime::fromMSecsSinceEpoch(start * 1000LL, Qt::UTC));
  }
  return item;
}

// Reads from the query's current row to its end, so the caller must already have executed it.
QList<TSongEntry> EntriesOf(TQuery &q) {
  QList<TSongEntry> r;
  for (; !q.Eof(); q.Next())
    r.append({q.Int(QStringLiteral("uniqid")), q.Str(QStringLiteral("filename")).trimmed(),
              q.Str(QStringLiteral("filepath")).trimmed(), q.Str(QStringLiteral("filefullname"))});
  return r;
}
} // namespace

TScheduleRepository::TScheduleRepository(const QSqlDatabase &db, QObject *parent)
    : QObject(parent), FDb(db) {}

// Without a database of its own the repository falls back to a TQuery made with no database.
TQuery TScheduleRepository::Query() const { return FDb ? TQuery(*FDb) : TQuery(); }

// One repository for the whole program, made with no arguments on first use; C++ makes that first
// construction safe when several threads call at once.
TScheduleRepository &Schedule() {
  static TScheduleRepository repository;
  return repository;
}

// ---- the day ----

QList<TScheduleItem> TScheduleRepository::Items(int sheet,
                                                const std::function<bool()> &cancelled) const {
  QList<TScheduleItem> r;
  TQuery q = Query();
  q.Exec(QStringLiteral("select b.Playcount,a.* from _List a left join _ListVoice b "
                        "on a.uniqid=b.uList where a.ugroup=? order by a.stime"),
         {sheet});
  // An empty sheet returns before the column indexes are looked up.
  if (q.Eof()) return r;
  // The left join keeps items without a _ListVoice row; their Playcount is then null.
  const TItemColumns columns(q);
  for (; !q.Eof(); q.Next()) {
    r.append(ItemOf(q, columns, int(r.size()) + 1));
    // cancelled is asked only every 1024 rows to keep its cost low; when it answers true, the rows
    // read so far are returned, for example 2048 of 100,000.
    if (cancelled && r.size() % 1024 == 0 && cancelled()) break;
  }
  return r;
}

// Reads through a TQuery with no database, not Query(); without a _ListVoice row the result has
// Exists false and its default values.
TItemVoice TScheduleRepository::Voice(int item) const {
  TItemVoice v;
  TQuery q;
  q.Exec(QStringLiteral("select * from _ListVoice where uList=?"), {item});
  if (q.IsEmpty()) return v;
  v.Exists = true;
  v.Voice = q.Int(QStringLiteral("Voice"));
  v.VoiceVolume = q.Int(QStringLiteral("VoiceVolume"));
  v.VoiceSpeed = q.Int(QStringLiteral("VoiceSpeed"));
  v.PlayCount = q.Int(QStringLiteral("PlayCount"));
  v.BGSound = q.Str(QStringLiteral("BGSound"));
  v.BGSoundVolume = q.Int(QStringLiteral("BGSoundVolume"));
  v.IsHintSound = q.Bool(QStringLiteral("IsHintSound"));
  v.IsBGSound = q.Bool(QStringLiteral("IsBGSound"));
  return v;
}

namespace {
// Shared by SongEntries and ReadSongEntries, so both give the entries in the same uniqid order.
const QString kSongEntriesSql =
    QStringLiteral("select * from _mlist_detail where umlist=? order by uniqid");
const QString kSongListTracksSql =
    QStringLiteral("select * from _MList_detail where uMlist in "
                   "(select uniqid from _MList where name=?) order by uniqid");

// Each call gets a new connection name, so readers on different threads never share one; a relaxed
// atomic is enough because only uniqueness matters.
QString NextSongListReader() {
  static QAtomicInteger<quint64> counter;
  return QStringLiteral("SongListReader%1").arg(counter.fetchAndAddRelaxed(1));
}
} // namespace

// Lists the tracks of every _MList row with that name, so two lists with the same name come back
// merged in uniqid order.
QList<TSongEntry> TScheduleRepository::SongListTracks(const QString &name) const {
  TQuery q;
  q.Exec(kSongListTracksSql, {name});
  return EntriesOf(q);
}

namespace {
// The song list entries sql selects with value bound, on a read-only connection of its own.
QList<TSongEntry> ReadEntries(const QString &dbFile, const QString &sql, const QVariant &value,
                              QString *error) {
  QList<TSongEntry> r;
  // The inner block destroys db and the query before removeDatabase runs, since Qt warns when a
  // connection is removed while still in use.
  const QString connection = NextSongListReader();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    // Read-only, and a writer's lock is waited on for up to 5000 ms before the query fails.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    db.setDatabaseName(dbFile);
    // A missing file and a failed open give the same message; on any failure r stays empty, so
    // only *error tells a failure from an empty list, and error is left untouched on success.
    if (!QFileInfo(dbFile).isFile() || !db.open()) {
      if (error) *error = QStringLiteral("无法打开数据库: ") + dbFile;
    } else {
      QSqlQuery q(db);
      // Forward-only because the rows are read once, in order.
      q.setForwardOnly(true);
      if (!q.prepare(sql)) {
        if (error) *error = q.lastError().text();
      } else {
        q.addBindValue(value);
        if (!q.exec()) {
          if (error) *error = q.lastError().text();
        } else {
          const QSqlRecord rec = q.record();
          const int id = rec.indexOf(QStringLiteral("uniqid")),
                    file = rec.indexOf(QStringLiteral("filename")),
                    path = rec.indexOf(QStringLiteral("filepath")),
                    full = rec.indexOf(QStringLiteral("filefullname"));
          while (q.next())
            r.append({q.value(id).toInt(), q.value(file).toString().trimmed(),
                      q.value(path).toString().trimmed(), q.value(full).toString()});
        }
      }
      // Only an opened database is closed; a failed open leaves nothing to close.
      db.close();
    }
  }
  QSqlDatabase::removeDatabase(connection);
  return r;
}
} // namespace

QList<TSongEntry> ReadSongListTracks(const QString &dbFile, const QString &name, QString *error) {
  return ReadEntries(dbFile, kSongListTracksSql, name, error);
}

QList<TSongEntry> ReadSongEntries(const QString &dbFile, int list, QString *error) {
  return ReadEntries(dbFile, kSongEntriesSql, list, error);
}

// ---- play sheets ----

QList<TPlaySheet> TScheduleRepository::PlaySheets(bool byName) const {
  QList<TPlaySheet> r;
  TQuery q = Query();
  // The byName query selects every column sorted by name, the other only the two used here in
  // table order; both read Uniqid and GroupName.
  for (q.Exec(byName ? QStringLiteral("select * from _Group order by GroupName")
                     : QStringLiteral("select groupname,uniqid from _group"));
       !q.Eof(); q.Next())
    r.append({q.Int(QStringLiteral("Uniqid")), q.Str(QStringLiteral("GroupName")).trimmed()});
  return r;
}

// exceptId 0 counts every sheet with the name; any other id leaves that sheet out, so renaming a
// sheet to its own name counts 0.
int TScheduleRepository::CountPlaySheetsNamed(const QString &name, int exceptId) const {
  TQuery q;
  if (exceptId == 0)
    q.Exec(QStringLiteral("select count(*) from _Group where GroupName=?"), {name});
  else
    q.Exec(QStringLiteral("select count(*) from _Group where GroupName=? and uniqid<>?"),
           {name, exceptId});
  // count(*) always returns one row, so Value(0) exists.
  return q.Value(0).toInt();
}

bool TScheduleRepository::PlaySheetExists(int id) const {
  TQuery q;
  q.Exec(QStringLiteral("select count(*) from _Group where uniqid=?"), {id});
  return q.Value(0).toInt() > 0;
}

int TScheduleRepository::AddPlaySheet(const QString &name) {
  TQuery q;
  q.Exec(QStringLiteral("Insert Into _Group(GroupName) values (?)"), {name});
  // The new id is read before Changed is emitted, so slots see the row already stored.
  const int id = q.LastInsertId().toInt();
  emit Changed(TScheduleChange::PlaySheets);
  return id;
}

void TScheduleRepository::RenamePlaySheet(int id, const QString &name) {
  TQuery q;
  q.Exec(QStringLiteral("update _Group set GroupName=? where uniqid=?"), {name, id});
  emit Changed(TScheduleChange::PlaySheets);
}

void TScheduleRepository::DeletePlaySheets(const QList<int> &ids) {
  if (ids.isEmpty()) return;
  TTransaction t;
  TQuery q;
  // The sheets, their items and their special days go in one transaction: all or none.
  ExecForIds(q, QStringLiteral("Delete From _Group where Uniqid in (%1)"), ids);
  ExecForIds(q, QStringLiteral("Delete From _List where uGroup in (%1)"), ids);
  ExecForIds(q, QStringLiteral("Delete From _PlanSpecial where ugroup in (%1)"), ids);
  t.Commit();
  emit Changed(TScheduleChange::PlaySheets);
}

// Copies the source sheet's items into target, in the source's insertion order; only the listed
// columns are copied, not voice rows or Isetime.
int TScheduleRepository::CopyPlaySheetItems(int source, int target) {
  TTransaction t;
  TQuery q;
  q.Exec(QStringLiteral("insert into _list(ugroup,name,stime,etime,ntype,value,sndvolume,playmode) "
                        "select ?,name,stime,etime,ntype,value,sndvolume,playmode from _list "
                        "where ugroup=? order by uniqid"),
         {target, source});
  // The count is read from the insert itself, before the commit; Changed is emitted only when at
  // least one row was copied.
  const int n = q.Raw().numRowsAffected();
  t.Commit();
  if (n > 0) emit Changed(TScheduleChange::Items);
  return n;
}

// ---- items ----

int TScheduleRepository::CountItemsNamed(int sheet, const QString &name, int exceptId) const {
  TQuery q;
  if (exceptId == 0)
    q.Exec(QStringLiteral("select count(*) from _list where name=? and ugroup=?"), {name, sheet});
  else
    q.Exec(QStringLiteral("select count(*) from _list where name=? and ugroup=? and uniqid<>?"),
           {name, sheet, exceptId});
  return q.Value(0).toInt();
}

int TScheduleRepository::SaveItem(int sheet, const TScheduleItem &item, const TItemVoice &voice) {
  TTransaction t;
  TQuery q;
  int id = item.Id;
  // Id 0 means a new item: an empty _listvoice row is inserted with it so that the voice update
  // below finds a row.
  if (id == 0) {
    q.Exec(QStringLiteral("Insert Into _list(ugroup,name,stime,etime,ntype,playmode,value,"
                          "sndvolume,Isetime) values (?,?,?,?,?,?,?,?,?)"),
           {sheet, item.Name, item.StartTime, item.EndTime, item.Type, item.Mode, item.Value,
            item.Volume, item.Isetime ? 1 : 0});
    id = q.LastInsertId().toInt();
    q.Exec(QStringLiteral("insert into _listvoice(uList) values (?)"), {id});
  } else {
    q.Exec(QStringLiteral("update _list set name=?,stime=?,etime=?,ntype=?,playmode=?,value=?,"
                          "sndvolume=?,Isetime=? where uniqid=?"),
           {item.Name, item.StartTime, item.EndTime, item.Type, item.Mode, item.Value, item.Volume,
            item.Isetime ? 1 : 0, id});
  }
  // IsBGLoop is reset to 0 on every save; the other voice fields come from voice.
  q.Exec(QStringLiteral("update _listvoice set Voice=?,VoiceVolume=?,VoiceSpeed=?,PlayCount=?,"
                        "IsBGSound=?,BGSound=?,BGSoundVolume=?,IsBGLoop=0,IsHintSound=? "
                        "where uList=?"),
         {voice.Voice, voice.VoiceVolume, voice.VoiceSpeed, voice.PlayCount,
          voice.IsBGSound ? 1 : 0, voice.BGSound, voice.BGSoundVolume, voice.IsHintSound ? 1 : 0,
          id});
  t.Commit();
  emit Changed(TScheduleChange::Items);
  return id;
}

void TScheduleRepository::DeleteItems(const QList<int> &ids) {
  if (ids.isEmpty()) return;
  TTransaction t;
  TQuery q;
  // Voice rows go first, and both deletes share one transaction.
  ExecForIds(q, QStringLiteral("Delete From _ListVoice where uList in (%1)"), ids);
  ExecForIds(q, QStringLiteral("Delete From _List where uniqid in (%1)"), ids);
  t.Commit();
  emit Changed(TScheduleChange::Items);
}

void TScheduleRepository::DeleteAllItems(int sheet) {
  TTransaction t;
  TQuery q;
  // The subquery picks the voice rows of this sheet's items before those items are deleted by the
  // next statement.
  q.Exec(QStringLiteral("delete from _listvoice where ulist in (select uniqid from _list where "
                        "ugroup=?)"),
         {sheet});
  q.Exec(QStringLiteral("delete from _list where ugroup=?"), {sheet});
  t.Commit();
  emit Changed(TScheduleChange::Items);
}

// ---- song lists ----

QList<TSongList> TScheduleRepository::SongLists() const {
  QList<TSongList> r;
  TQuery q;
  // The left join keeps empty lists, and count(b.filename) then gives 0; the columns are read by
  // position: name, uniqid, count.
  for (q.Exec(QStringLiteral("select a.name,a.uniqid,count(b.filename) from _mlist a "
                             "left join _mlist_detail b on a.uniqid=b.uMlist "
                             "group by a.name,a.uniqid"));
       !q.Eof(); q.Next())
    r.append({q.Value(1).toInt(), q.Value(0).toString().trimmed(), q.Value(2).toInt()});
  return r;
}

QList<TSongEntry> TScheduleRepository::SongEntries(int list) const {
  TQuery q;
  q.Exec(kSongEntriesSql, {list});
  return EntriesOf(q);
}

int TScheduleRepository::CountSongListsNamed(const QString &name, int exceptId) const {
  TQuery q;
  if (exceptId == 0)
    q.Exec(QStringLiteral("select count(*) from _mlist where name=?"), {name});
  else
    q.Exec(QStringLiteral("select count(*) from _mlist where name=? and uniqid<>?"),
           {name, exceptId});
  return q.Value(0).toInt();
}

void TScheduleRepository::DeleteSongLists(const QList<int> &ids) {
  if (ids.isEmpty()) return;
  TTransaction t;
  TQuery q;
  // Items of type 1 whose value names a deleted list get an empty value; this must run before the
  // _MList rows go, because the subquery reads their names.
  ExecForIds(q,
             QStringLiteral("update _list set value=? where ntype=1 and value in "
                            "(select name from _MList where uniqid in (%1))"),
             ids, {QStringLiteral("")});
  ExecForIds(q, QStringLiteral("Delete From _MList where uniqid in (%1)"), ids);
  ExecForIds(q, QStringLiteral("Delete From _MList_detail where uMlist in (%1)"), ids);
  t.Commit();
  emit Changed(TScheduleChange::SongLists);
}

// entries is updated in place: after a successful save each entry's Id holds its stored row id.
int TScheduleRepository::SaveSongList(int id, const QString &name, QList<TSongEntry> &entries,
                                      const QList<int> &removed, bool reordered) {
  TTransaction t;
  TQuery q;
  if (id == 0) {
    q.Exec(QStringLiteral("Insert Into _mlist(name) values (?)"), {name});
    id = q.LastInsertId().toInt();
  } else {
    // Items naming the list by its old name get the new one; this must precede the rename of
    // _MList, since the subquery finds the old name there.
    q.Exec(QStringLiteral("update _list set value=? where ntype=1 and value in "
                          "(select name from _MList where uniqid=?)"),
           {name, id});
    q.Exec(QStringLiteral("update _MList set name=? where uniqid=?"), {name, id});
    for (int r : removed)
      q.Exec(QStringLiteral("delete from _MList_detail where uniqid=?"), {r});
    // A new order is stored by deleting all entries and inserting them again, because entries are
    // read back in uniqid order.
    if (reordered) {
      q.Exec(QStringLiteral("delete from _MList_detail where uMlist=?"), {id});
      for (TSongEntry &e : entries)
        e.Id = 0;
    }
  }
  // The insert is prepared once and reused for every new entry.
  QSqlQuery &raw = q.Raw();
  raw.prepare(QStringLiteral("insert into _MList_detail(uMlist,filename,filepath,filefullname) "
                             "values (?,?,?,?)"));
  QList<int> newIds;
  for (TSongEntry &e : entries) {
    if (e.Id != 0) {
      newIds << e.Id;
      continue;
    }
    // FullPath is plain concatenation, so FilePath has to end with its separator.
    e.FullPath = e.FilePath + e.FileName;
    raw.bindValue(0, id);
    raw.bindValue(1, e.FileName);
    raw.bindValue(2, e.FilePath);
    raw.bindValue(3, e.FullPath);
    // Throwing skips Commit and the write-back of ids below; entries may already have Ids zeroed
    // and FullPath set.
    if (!raw.exec())
      throw EDatabaseError(raw.lastError().text() + QStringLiteral("\n") + raw.lastQuery());
    newIds << raw.lastInsertId().toInt();
  }
  t.Commit();
  // newIds follows entries one to one: existing entries keep their id and new ones get theirs.
  for (int i = 0; i < entries.size(); ++i)
    entries[i].Id = newIds[i];
  emit Changed(TScheduleChange::SongLists);
  return id;
}

// ---- plans and no-play dates ----

int TScheduleRepository::PlanMode() const {
  // Without a database of its own the typed settings answer instead.
  if (!FDb) return Settings().MonthlyPlan() ? 1 : 0;
  // On a connection of its own: the plan mode's parameter as the typed settings read it.
  TQuery q = Query();
  q.Exec(QStringLiteral("select ParaValue from _Parameter where NM=?"), {TSettings::kPlanMode});
  // A missing parameter row, or any value other than 1 after trimming, means the weekly plan (0).
  return !q.Eof() && q.Value(0).toString().trimmed().toInt() == 1 ? 1 : 0;
}

QList<int> TScheduleRepository::PlanRows(bool monthly) const {
  // One row per weekday or per day of the month; days without a row stay 0, and ids outside
  // 1..count are ignored.
  const int count = monthly ? 31 : 7;
  QList<int> r(count, 0);
  TQuery q = Query();
  for (q.Exec(monthly ? QStringLiteral("select * from _PlanMonths order by id")
                      : QStringLiteral("select * from _PlanWeeks order by id"));
       !q.Eof(); q.Next()) {
    const int id = q.Int(QStringLiteral("id"));
    if (id >= 1 && id <= count) r[id - 1] = q.Int(QStringLiteral("ugroup"));
  }
  return r;
}

void TScheduleRepository::SavePlan(bool monthly, const QList<int> &ugroups) {
  {
    // The plan rows and the plan mode are stored together or not at all.
    TSettings::TBatch batch(Settings());
    // A batch that could not begin throws before anything is written.
    if (const TSettingWrite begun = batch.Status(); !begun) throw EDatabaseError(begun.Error);
    TQuery q;
    // ugroups[i] goes to the plan row with id i+1; an index with no such row changes nothing.
    for (int i = 0; i < ugroups.size(); ++i)
      q.Exec(monthly ? QStringLiteral("update _PlanMonths set ugroup=? where id=?")
                     : QStringLiteral("update _PlanWeeks set ugroup=? where id=?"),
             {ugroups[i], i + 1});
    if (const TSettingWrite mode = Settings().SetMonthlyPlan(monthly); !mode)
      throw EDatabaseError(mode.Error);
    if (const TSettingWrite saved = batch.Commit(); !saved) throw EDatabaseError(saved.Error);
  }
  // Changed is emitted only after the batch has committed and left its scope.
  emit Changed(TScheduleChange::Plan);
}

void TScheduleRepository::SavePlanMode(int mode) {
  // Mode 1 selects the monthly plan; any other value selects the weekly one.
  if (const TSettingWrite saved = Settings().SetMonthlyPlan(mode == 1); !saved)
    throw EDatabaseError(saved.Error);
  emit Changed(TScheduleChange::Plan);
}

QList<TNoPlayDate> TScheduleRepository::NoPlayDates() const {
  QList<TNoPlayDate> r;
  TQuery q;
  // The descending text order is newest first when dates are stored as yyyy-MM-dd.
  for (q.Exec(QStringLiteral("select * from _PlanExclude order by ddatetime desc")); !q.Eof();
       q.Next())
    r.append({q.Int(QStringLiteral("uniqid")), q.Str(QStringLiteral("ddatetime")).trimmed()});
  return r;
}

bool TScheduleRepository::NoPlayDateExists(const QDate &d) const {
  TQuery q = Query();
  q.Exec(QStringLiteral("select count(*) from _planexclude where ddatetime=?"), {DateText(d)});
  return q.Value(0).toInt() > 0;
}

int TScheduleRepository::AddNoPlayDates(const QDate &from, const QDate &to) {
  // An invalid or reversed range adds nothing and opens no transaction.
  if (!from.isValid() || !to.isValid() || to < from) return 0;
  TTransaction t;
  TQuery q;
  int added = 0;
  // Each day of the range inclusive, skipping dates already stored; for example Jan 30 to Feb 2 is
  // four days, and with Feb 1 already present three are added.
  for (QDate d = from; d <= to; d = d.addDays(1)) {
    q.Exec(QStringLiteral("select count(*) from _planexclude where ddatetime=?"), {DateText(d)});
    if (q.Value(0).toInt() > 0) continue;
    q.Exec(QStringLiteral("insert into _planexclude(ddatetime) values (?)"), {DateText(d)});
    ++added;
  }
  t.Commit();
  if (added > 0) emit Changed(TScheduleChange::NoPlayDates);
  return added;
}

void TScheduleRepository::DeleteNoPlayDates(const QList<int> &ids) {
  if (ids.isEmpty()) return;
  TTransaction t;
  TQuery q;
  ExecForIds(q, QStringLiteral("Delete From _planexclude where uniqid in (%1)"), ids);
  t.Commit();
  emit Changed(TScheduleChange::NoPlayDates);
}

// ---- special days ----

namespace {
QList<TSpecialDay> SpecialDaysOf(TQuery &q) {
  QList<TSpecialDay> r;
  for (; !q.Eof(); q.Next()) {
    TSpecialDay d;
    d.Id = q.Int(QStringLiteral("uniqid"));
    // A date not in ISO form reads as an invalid QDate.
    d.From = QDate::fromString(q.Str(QStringLiteral("DateFrom")), Qt::ISODate);
    d.To = QDate::fromString(q.Str(QStringLiteral("DateTo")), Qt::ISODate);
    d.Sheet = q.Int(QStringLiteral("ugroup"));
    d.SheetName = q.Str(QStringLiteral("GroupName"));
    d.Note = q.Str(QStringLiteral("Note"));
    r.append(d);
  }
  return r;
}
// The left join with coalesce keeps special days whose sheet is gone, with an empty sheet name;
// the trailing blank lets clauses be appended.
const QString kSpecialSelect =
    QStringLiteral("select s.uniqid,s.DateFrom,s.DateTo,s.ugroup,s.Note,"
                   "coalesce(g.GroupName,'') as GroupName from _PlanSpecial s "
                   "left join _Group g on g.Uniqid=s.ugroup ");
} // namespace

QList<TSpecialDay> TScheduleRepository::SpecialDays() const {
  TQuery q;
  q.Exec(kSpecialSelect + QStringLiteral("order by s.DateFrom desc, s.uniqid desc"));
  return SpecialDaysOf(q);
}

QList<TSpecialDay> TScheduleRepository::SpecialDaysOn(const QDate &date) const {
  TQuery q = Query();
  // Matches every special day whose range holds the date, ends included, newest id first; the
  // string comparison works because DateText writes yyyy-MM-dd.
  q.Exec(kSpecialSelect +
             QStringLiteral("where s.DateFrom<=? and s.DateTo>=? order by s.uniqid desc"),
         {DateText(date), DateText(date)});
  return SpecialDaysOf(q);
}

int TScheduleRepository::AddSpecialDays(const QDate &from, const QDate &to, int sheet,
                                        const QString &note) {
  // An invalid or reversed range, or a sheet that does not exist, returns 0 without writing.
  if (!from.isValid() || !to.isValid() || to < from || !PlaySheetExists(sheet)) return 0;
  TTransaction t;
  TQuery q;
  q.Exec(QStringLiteral("insert into _PlanSpecial(DateFrom,DateTo,ugroup,Note) values (?,?,?,?)"),
         {DateText(from), DateText(to), sheet, note.trimmed()});
  const int id = q.Raw().lastInsertId().toInt();
  t.Commit();
  emit Changed(TScheduleChange::Plan);
  return id;
}

void TScheduleRepository::DeleteSpecialDays(const QList<int> &ids) {
  if (ids.isEmpty()) return;
  TTransaction t;
  TQuery q;
  // Only the special-day rows go; the sheets they name stay.
  ExecForIds(q, QStringLiteral("Delete From _PlanSpecial where uniqid in (%1)"), ids);
  t.Commit();
  emit Changed(TScheduleChange::Plan);
}
