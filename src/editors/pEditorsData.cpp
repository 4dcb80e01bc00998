/*
 * Keeps the window-free logic of the play-sheet, song-list and plan editors: the texts their lists
 * show and the SQL reads and writes behind them. Play sheets live in _Group, their items in _list
 * with one _listvoice row of voice settings each, song lists in _mlist with their files in
 * _mlist_detail, and plans and no-play dates in _PlanWeeks, _PlanMonths and _PlanExclude. Each
 * write that touches more than one table runs inside one TTransaction and calls Commit only after
 * its last statement. Song-list items in _list (ntype 1) refer to their list by name, so renaming
 * or deleting a list also rewrites those items.
 */
#include "editors/pEditorsData.h"

#include "common/pPublic.h"
#include "data/pADOMain.h"
#include "data/pSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>

namespace Editors {

namespace {
QString InList(const QList<int> &ids) { return JoinIds(ids); }
} // namespace

// Builds the text of an SQL "in (...)" list, so ids {4, 9, 12} become "4,9,12". Callers skip empty
// lists, because "in ()" would be an empty list.
QString JoinIds(const QList<int> &ids) {
  QStringList parts;
  for (int id : ids)
    parts << QString::number(id);
  return parts.join(QLatin1Char(','));
}

QString DeleteQuestion(int count, const QString &name, const QString &oneSuffix) {
  // The one-row form ends in oneSuffix, so the caller chooses its own closing punctuation.
  if (count == 1) return QStringLiteral("是否要删除: ") + name + oneSuffix;
  return QStringLiteral("是否要删除选中的 ") + QString::number(count) + QStringLiteral(" 个项?");
}

QString ItemDurationText(const QString &stime, const QString &etime, int ntype, bool isetime) {
  // Type 3 with isetime stops when the announcement ends, so its end time is not a duration bound.
  if (ntype == 3 && isetime) return QStringLiteral("播报完停止");
  const QTime a = QTime::fromString(stime.trimmed(), QStringLiteral("hh:mm:ss"));
  const QTime b = QTime::fromString(etime.trimmed(), QStringLiteral("hh:mm:ss"));
  if (!a.isValid() || !b.isValid()) return QString();
  // Both times are placed on the same fixed day, so only their time-of-day difference reaches
  // DurationText.
  const QDate day(2014, 1, 1);
  return DurationText(QDateTime(day, a), QDateTime(day, b));
}

QString StoredTime(const QTime &t) { return t.toString(QStringLiteral("hh:mm:ss")); }

// ---- play sheets ----

QList<TPlaySheet> PlaySheets(bool byName) {
  QList<TPlaySheet> r;
  TQuery q;
  // Sorting by name happens only when byName is set; the other query reads just the two columns
  // the loop uses.
  for (q.Exec(byName ? QStringLiteral("select * from _Group order by GroupName")
                     : QStringLiteral("select groupname,uniqid from _group"));
       !q.Eof(); q.Next())
    r.append({q.Int(QStringLiteral("Uniqid")), q.Str(QStringLiteral("GroupName")).trimmed()});
  return r;
}

int CountPlaySheetsNamed(const QString &name, int exceptId) {
  TQuery q;
  // exceptId 0 counts every sheet with this name (adding one). Otherwise the edited sheet is left
  // out, so renaming sheet 7 to its own name gives 0, not 1.
  if (exceptId == 0)
    q.Exec(QStringLiteral("select count(*) from _Group where GroupName=?"), {name});
  else
    q.Exec(QStringLiteral("select count(*) from _Group where GroupName=? and uniqid<>?"),
           {name, exceptId});
  return q.Value(0).toInt();
}

bool PlaySheetExists(int id) {
  TQuery q;
  q.Exec(QStringLiteral("select count(*) from _Group where uniqid=?"), {id});
  return q.Value(0).toInt() > 0;
}

int AddPlaySheet(const QString &name) {
  TQuery q;
  q.Exec(QStringLiteral("Insert Into _Group(GroupName) values (?)"), {name});
  return q.LastInsertId().toInt();
}

void RenamePlaySheet(int id, const QString &name) {
  TQuery q;
  q.Exec(QStringLiteral("update _Group set GroupName=? where uniqid=?"), {name, id});
}

void DeletePlaySheets(const QList<int> &ids) {
  if (ids.isEmpty()) return;
  TTransaction t;
  TQuery q;
  // Sheets and their items are deleted in one transaction, so a failure leaves neither half done.
  q.Exec(QStringLiteral("Delete From _Group where Uniqid in (") + InList(ids) + QLatin1Char(')'));
  q.Exec(QStringLiteral("Delete From _List where uGroup in (") + InList(ids) + QLatin1Char(')'));
  t.Commit();
}

int CopyPlaySheetItems(int source, int target) {
  TTransaction t;
  TQuery q;
  // Insert-select copies every item of source under target in uniqid order. The new rows get new
  // uniqids in that same order.
  q.Exec(QStringLiteral("insert into _list(ugroup,name,stime,etime,ntype,value,sndvolume,playmode) "
                        "select ?,name,stime,etime,ntype,value,sndvolume,playmode from _list "
                        "where ugroup=? order by uniqid"),
         {target, source});
  // The count is read from the insert before Commit, while the query still holds it.
  const int n = q.Raw().numRowsAffected();
  t.Commit();
  return n;
}

// ---- schedule items ----

QList<TItemRow> ItemsOf(int sheet) {
  QList<TItemRow> r;
  TQuery q;
  // b.Playcount comes first so that Value(0) reads it. The left join keeps items that have no
  // _listvoice row, with a null count.
  for (q.Exec(QStringLiteral("select b.Playcount,a.* from _list a left join _listvoice b "
                             "on a.uniqid=b.ulist where a.ugroup=? order by a.stime"),
              {sheet});
       !q.Eof(); q.Next()) {
    TItemRow it;
    it.Id = q.Int(QStringLiteral("uniqid"));
    it.Name = q.Str(QStringLiteral("name")).trimmed();
    it.STime = q.Str(QStringLiteral("stime")).trimmed();
    it.ETime = q.Str(QStringLiteral("etime")).trimmed();
    it.Type = q.Int(QStringLiteral("ntype"));
    it.Mode = q.Int(QStringLiteral("playmode"));
    it.Value = q.Str(QStringLiteral("value"));
    it.Volume = q.Int(QStringLiteral("sndvolume"));
    it.Isetime = q.Bool(QStringLiteral("Isetime"));
    const QVariant count = q.Value(0);
    // A null count (no voice row) becomes an empty string rather than "0".
    it.PlayCount = count.isNull() ? QString() : count.toString();
    r.append(it);
  }
  return r;
}

int CountItemsNamed(int sheet, const QString &name, int exceptId) {
  TQuery q;
  if (exceptId == 0)
    q.Exec(QStringLiteral("select count(*) from _list where name=? and ugroup=?"), {name, sheet});
  else
    q.Exec(QStringLiteral("select count(*) from _list where name=? and ugroup=? and uniqid<>?"),
           {name, sheet, exceptId});
  return q.Value(0).toInt();
}

void DeleteItems(const QList<int> &ids) {
  // Voice rows go first, while their items still exist.
  if (ids.isEmpty()) return;
  TTransaction t;
  TQuery q;
  q.Exec(QStringLiteral("Delete From _ListVoice where uList in (") + InList(ids) +
         QLatin1Char(')'));
  q.Exec(QStringLiteral("Delete From _List where uniqid in (") + InList(ids) + QLatin1Char(')'));
  t.Commit();
}

void DeleteAllItems(int sheet) {
  TTransaction t;
  TQuery q;
  // The subquery finds this sheet's items, so it has to run before they are deleted on the next
  // statement.
  q.Exec(QStringLiteral("delete from _listvoice where ulist in (select uniqid from _list where "
                        "ugroup=?)"),
         {sheet});
  q.Exec(QStringLiteral("delete from _list where ugroup=?"), {sheet});
  t.Commit();
}

TVoiceSettings VoiceSettingsOf(int item) {
  TVoiceSettings v;
  TQuery q;
  q.Exec(QStringLiteral("select * from _listvoice where uList=?"), {item});
  // With no _listvoice row, the defaults come back with Exists left false.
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

int SaveItem(int sheet, const TItemRow &item, const TVoiceSettings &voice) {
  TTransaction t;
  TQuery q;
  int id = item.Id;
  // Id 0 marks a new item. Its empty _listvoice row is created here so that the shared voice
  // update below always has a row to set.
  if (id == 0) {
    q.Exec(QStringLiteral("Insert Into _list(ugroup,name,stime,etime,ntype,playmode,value,"
                          "sndvolume,Isetime) values (?,?,?,?,?,?,?,?,?)"),
           {sheet, item.Name, item.STime, item.ETime, item.Type, item.Mode, item.Value, item.Volume,
            item.Isetime ? 1 : 0});
    id = q.LastInsertId().toInt();
    q.Exec(QStringLiteral("insert into _listvoice(uList) values (?)"), {id});
  } else {
    q.Exec(QStringLiteral("update _list set name=?,stime=?,etime=?,ntype=?,playmode=?,value=?,"
                          "sndvolume=?,Isetime=? where uniqid=?"),
           {item.Name, item.STime, item.ETime, item.Type, item.Mode, item.Value, item.Volume,
            item.Isetime ? 1 : 0, id});
  }
  // Both branches end here. IsBGLoop is always written as 0, whatever it held before.
  q.Exec(QStringLiteral("update _listvoice set Voice=?,VoiceVolume=?,VoiceSpeed=?,PlayCount=?,"
                        "IsBGSound=?,BGSound=?,BGSoundVolume=?,IsBGLoop=0,IsHintSound=? "
                        "where uList=?"),
         {voice.Voice, voice.VoiceVolume, voice.VoiceSpeed, voice.PlayCount,
          voice.IsBGSound ? 1 : 0, voice.BGSound, voice.BGSoundVolume, voice.IsHintSound ? 1 : 0,
          id});
  t.Commit();
  return id;
}

// ---- song lists ----

QList<TSongList> SongLists() {
  QList<TSongList> r;
  TQuery q;
  // count(b.filename) counts only joined rows, so a list with no files shows 0. Columns are read
  // by position: 0 name, 1 id, 2 count.
  for (q.Exec(QStringLiteral("select a.name,a.uniqid,count(b.filename) from _mlist a "
                             "left join _mlist_detail b on a.uniqid=b.uMlist "
                             "group by a.name,a.uniqid"));
       !q.Eof(); q.Next())
    r.append({q.Value(1).toInt(), q.Value(0).toString().trimmed(), q.Value(2).toInt()});
  return r;
}

QList<TSongEntry> SongEntries(int list) {
  QList<TSongEntry> r;
  TQuery q;
  // Ordering by uniqid gives the order in which entries were inserted, which SaveSongList uses to
  // keep the user's order.
  for (q.Exec(QStringLiteral("select * from _mlist_detail where umlist=? order by uniqid"), {list});
       !q.Eof(); q.Next())
    r.append({q.Int(QStringLiteral("uniqid")), q.Str(QStringLiteral("filename")).trimmed(),
              q.Str(QStringLiteral("filepath")).trimmed()});
  return r;
}

int CountSongListsNamed(const QString &name, int exceptId) {
  TQuery q;
  if (exceptId == 0)
    q.Exec(QStringLiteral("select count(*) from _mlist where name=?"), {name});
  else
    q.Exec(QStringLiteral("select count(*) from _mlist where name=? and uniqid<>?"),
           {name, exceptId});
  return q.Value(0).toInt();
}

void DeleteSongLists(const QList<int> &ids) {
  if (ids.isEmpty()) return;
  TTransaction t;
  TQuery q;
  // Items that play one of these lists (ntype 1) are blanked first. Their subquery looks names up
  // in _MList, so it must run before those rows are deleted.
  q.Exec(QStringLiteral("update _list set value='' where ntype=1 and value in "
                        "(select name from _MList where uniqid in (") +
         InList(ids) + QStringLiteral("))"));
  q.Exec(QStringLiteral("Delete From _MList where uniqid in (") + InList(ids) + QLatin1Char(')'));
  q.Exec(QStringLiteral("Delete From _MList_detail where uMlist in (") + InList(ids) +
         QLatin1Char(')'));
  t.Commit();
}

int SaveSongList(int id, const QString &name, QList<TSongEntry> &entries, const QList<int> &removed,
                 bool reordered) {
  TTransaction t;
  TQuery q;
  // For a new list, removed and reordered are ignored and every entry is inserted.
  if (id == 0) {
    q.Exec(QStringLiteral("Insert Into _mlist(name) values (?)"), {name});
    id = q.LastInsertId().toInt();
  } else {
    // Items are renamed before _MList itself, because this subquery still finds the list under its
    // old name.
    q.Exec(QStringLiteral("update _list set value=? where ntype=1 and value in "
                          "(select name from _MList where uniqid=?)"),
           {name, id});
    q.Exec(QStringLiteral("update _MList set name=? where uniqid=?"), {name, id});
    for (int r : removed)
      q.Exec(QStringLiteral("delete from _MList_detail where uniqid=?"), {r});
    // Reordering drops every file row and zeroes all ids, so the loop below inserts them all again
    // in the current order, giving rising uniqids.
    if (reordered) {
      q.Exec(QStringLiteral("delete from _MList_detail where uMlist=?"), {id});
      for (TSongEntry &e : entries)
        e.Id = 0;
    }
  }
  QSqlQuery &raw = q.Raw();
  raw.prepare(QStringLiteral("insert into _MList_detail(uMlist,filename,filepath,filefullname) "
                             "values (?,?,?,?)"));
  QList<int> newIds;
  for (const TSongEntry &e : entries) {
    // Entries that keep a nonzero id are already stored and keep that id.
    if (e.Id != 0) {
      newIds << e.Id;
      continue;
    }
    raw.bindValue(0, id);
    raw.bindValue(1, e.FileName);
    raw.bindValue(2, e.FilePath);
    raw.bindValue(3, e.FilePath + e.FileName);
    if (!raw.exec())
      throw EDatabaseError(raw.lastError().text() + QStringLiteral("\n") + raw.lastQuery());
    // newIds holds one id per entry in entry order, so index i matches entries[i] below.
    newIds << raw.lastInsertId().toInt();
  }
  t.Commit();
  // Ids are written back only after Commit, so on a throw the caller's entries keep their ids.
  for (int i = 0; i < entries.size(); ++i)
    entries[i].Id = newIds[i];
  return id;
}

TSongEntry EntryOfFile(const QString &path) {
  const QFileInfo fi(path);
  // The directory gets native separators and a trailing delimiter, so FilePath + FileName is the
  // full path (as stored in filefullname).
  return {0, fi.fileName(), IncludeTrailingPathDelimiter(QDir::toNativeSeparators(fi.path()))};
}

QStringList AudioFilesOf(const QStringList &paths) {
  // A name counts as audio when it matches any ';'-separated mask.
  const QStringList masks = kAudioMasks.split(QLatin1Char(';'));
  auto isAudio = [&masks](const QString &name) {
    return std::any_of(masks.begin(), masks.end(),
                       [&name](const QString &m) { return MatchesMask(name, m); });
  };
  QStringList r;
  for (const QString &p : paths) {
    const QFileInfo fi(p);
    // A dropped folder adds each of its audio files that GetFolderFiles lists under "*". Paths
    // that are neither folders nor files are skipped.
    if (fi.isDir()) {
      const QString folder = IncludeTrailingPathDelimiter(fi.absoluteFilePath());
      for (const QString &name : GetFolderFiles(folder, QStringLiteral("*")))
        if (isAudio(name)) r << folder + name;
    } else if (fi.isFile() && isAudio(fi.fileName())) {
      r << fi.absoluteFilePath();
    }
  }
  return r;
}

// ---- plans and no-play dates ----

int PlanMode() { return Settings().MonthlyPlan() ? 1 : 0; }

QList<int> PlanRows(bool monthly) {
  // One slot per weekday or per day of month, 0 when no row sets it.
  const int count = monthly ? 31 : 7;
  QList<int> r(count, 0);
  TQuery q;
  for (q.Exec(monthly ? QStringLiteral("select * from _PlanMonths order by id")
                      : QStringLiteral("select * from _PlanWeeks order by id"));
       !q.Eof(); q.Next()) {
    const int id = q.Int(QStringLiteral("id"));
    // Row id n fills slot n-1, so id 3 with ugroup 12 sets r[2] = 12. Ids outside 1..count are
    // ignored.
    if (id >= 1 && id <= count) r[id - 1] = q.Int(QStringLiteral("ugroup"));
  }
  return r;
}

void SavePlan(bool monthly, const QList<int> &ugroups) {
  TSettings::TBatch batch(Settings());
  // Plan rows and the monthly flag are written in one settings batch, and every failed step throws
  // before Commit.
  if (const TSettingWrite begun = batch.Status(); !begun) throw EDatabaseError(begun.Error);
  TQuery q;
  for (int i = 0; i < ugroups.size(); ++i)
    q.Exec(monthly ? QStringLiteral("update _PlanMonths set ugroup=? where id=?")
                   : QStringLiteral("update _PlanWeeks set ugroup=? where id=?"),
           {ugroups[i], i + 1});
  if (const TSettingWrite mode = Settings().SetMonthlyPlan(monthly); !mode)
    throw EDatabaseError(mode.Error);
  if (const TSettingWrite saved = batch.Commit(); !saved) throw EDatabaseError(saved.Error);
}

void SavePlanMode(int mode) {
  if (const TSettingWrite saved = Settings().SetMonthlyPlan(mode == 1); !saved)
    throw EDatabaseError(saved.Error);
}

QList<TNoPlayDate> NoPlayDates() {
  QList<TNoPlayDate> r;
  TQuery q;
  // ddatetime holds yyyy-MM-dd text (see DateText), so text order is date order and the newest
  // date comes first.
  for (q.Exec(QStringLiteral("select * from _PlanExclude order by ddatetime desc")); !q.Eof();
       q.Next())
    r.append({q.Int(QStringLiteral("uniqid")), q.Str(QStringLiteral("ddatetime")).trimmed()});
  return r;
}

QString DateText(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

bool NoPlayDateExists(const QDate &d) {
  TQuery q;
  q.Exec(QStringLiteral("select count(*) from _planexclude where ddatetime=?"), {DateText(d)});
  return q.Value(0).toInt() > 0;
}

int AddNoPlayDates(const QDate &from, const QDate &to) {
  // An invalid or reversed range adds nothing and leaves the database untouched.
  if (!from.isValid() || !to.isValid() || to < from) return 0;
  TTransaction t;
  TQuery q;
  int added = 0;
  // Both ends are included. Days already stored are skipped, so a three-day range whose middle day
  // exists returns 2.
  for (QDate d = from; d <= to; d = d.addDays(1)) {
    q.Exec(QStringLiteral("select count(*) from _planexclude where ddatetime=?"), {DateText(d)});
    if (q.Value(0).toInt() > 0) continue;
    q.Exec(QStringLiteral("insert into _planexclude(ddatetime) values (?)"), {DateText(d)});
    ++added;
  }
  t.Commit();
  return added;
}

void DeleteNoPlayDates(const QList<int> &ids) {
  if (ids.isEmpty()) return;
  TQuery q;
  // A single statement, so it runs without a transaction.
  q.Exec(QStringLiteral("Delete From _planexclude where uniqid in (") + InList(ids) +
         QLatin1Char(')'));
}

TVoiceTextEditor &VoiceTextEditorHook() {
  // Empty until the main window assigns it, so callers test it before calling.
  static TVoiceTextEditor hook;
  return hook;
}

} // namespace Editors
