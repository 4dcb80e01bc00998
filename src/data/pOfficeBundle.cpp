/*
 * Replaces the office's rows in the site's database with those of a bundle given as JSON tables,
 * and answers whether a sheet or song list came from the office. ApplyOfficeBundle first deletes
 * every row that _OfficeRows records from the previous bundle, together with the rows that hang
 * off them. It then inserts the bundle's rows parent first, mapping each bundle id to the id the
 * database gives the new row, and records the new groups, music lists and special days in
 * _OfficeRows under seq. Everything runs in one transaction, and the schedule is told of the
 * change only after the commit. IsOfficeSheet and IsOfficeSongList look up those records.
 */
#include "data/pOfficeBundle.h"

#include "data/pADOMain.h"
#include "data/pSchedule.h"

#include <QHash>
#include <QJsonArray>

namespace {
// A missing table, or one that is not an array, gives an empty list, so that table's loop below
// does nothing.
QList<QJsonObject> Rows(const QJsonObject &tables, const char *table) {
  QList<QJsonObject> rows;
  for (const QJsonValue &v : tables.value(QLatin1String(table)).toArray())
    rows << v.toObject();
  return rows;
}

// A column's value; a missing one is the column's default.
QVariant V(const QJsonObject &row, const char *column, const QVariant &otherwise = 0) {
  // A JSON null is treated like a missing key, so the default is used in its place.
  const QJsonValue v = row.value(QLatin1String(column));
  return v.isUndefined() || v.isNull() ? otherwise : v.toVariant();
}
// An empty but non-null text: a default QString is null and would bind as SQL NULL, while the int
// 0 default of V suits only the numeric columns.
const QVariant kText = QString(QLatin1String(""));

// Records a row this bundle inserted, so that the next ApplyOfficeBundle can delete it and Marked
// can recognize it.
void Mark(TQuery &q, const char *table, int id, qint64 seq) {
  q.Exec(QStringLiteral("insert into _OfficeRows(TableName, RowId, Seq) values (?,?,?)"),
         {QLatin1String(table), id, seq});
}

// Runs on its own query; count(*) returns exactly one row, and Exec leaves the select on it, so
// Value(0) can be read at once.
bool Marked(const char *table, int id) {
  TQuery q;
  q.Exec(QStringLiteral("select count(*) from _OfficeRows where TableName=? and RowId=?"),
         {QLatin1String(table), id});
  return q.Value(0).toInt() > 0;
}

// A missing or non-integer value reads as 0.
qint64 Id(const QJsonObject &row, const char *column) {
  return row.value(QLatin1String(column)).toInteger();
}

// Returns the id the database gave the new row; the loops below map the bundle's own ids to it.
int Insert(TQuery &q, const QString &sql, const QVariantList &values) {
  q.Exec(sql, values);
  return q.LastInsertId().toInt();
}
} // namespace

// The deletes read _OfficeRows through subqueries, so children go before their parents and the
// marks are cleared last; clearing the marks earlier would leave every later delete finding
// nothing.
void ApplyOfficeBundle(const QJsonObject &tables, qint64 seq) {
  {
    TTransaction t;
    TQuery q;
    // The previous bundle's rows go.
    const QString old = QStringLiteral("select RowId from _OfficeRows where TableName='_Group'");
    const QString oldLists =
        QStringLiteral("select RowId from _OfficeRows where TableName='_MList'");
    const QString oldSpecial =
        QStringLiteral("select RowId from _OfficeRows where TableName='_PlanSpecial'");
    // Voice rows are found through their _List items, so they must go while those items still
    // exist.
    q.Exec(QStringLiteral("delete from _ListVoice where uList in (select uniqid from _List where "
                          "ugroup in (%1))")
               .arg(old));
    q.Exec(QStringLiteral("delete from _List where ugroup in (%1)").arg(old));
    // Plan rows are the site's own rows, so they are not deleted: a day that named an office sheet
    // is set to 0, and the loop at the end assigns it again when the new bundle names it.
    q.Exec(QStringLiteral("update _PlanWeeks set ugroup=0 where ugroup in (%1)").arg(old));
    q.Exec(QStringLiteral("update _PlanMonths set ugroup=0 where ugroup in (%1)").arg(old));
    // A special day goes if it was marked, or if it points at one of the old sheets.
    q.Exec(QStringLiteral("delete from _PlanSpecial where uniqid in (%1) or ugroup in (%2)")
               .arg(oldSpecial, old));
    q.Exec(QStringLiteral("delete from _MList_detail where uMlist in (%1)").arg(oldLists));
    q.Exec(QStringLiteral("delete from _MList where uniqid in (%1)").arg(oldLists));
    q.Exec(QStringLiteral("delete from _Group where Uniqid in (%1)").arg(old));
    q.Exec(QStringLiteral("delete from _OfficeRows"));

    // Bundle id to new database id, for _Group (sheets), _List (items) and _MList (lists).
    QHash<qint64, int> sheets, items, lists;
    for (const QJsonObject &r : Rows(tables, "_Group")) {
      const int id = Insert(q, QStringLiteral("insert into _Group(GroupName) values (?)"),
                            {V(r, "GroupName", kText)});
      sheets.insert(Id(r, "Uniqid"), id);
      Mark(q, "_Group", id, seq);
    }
    for (const QJsonObject &r : Rows(tables, "_List")) {
      // An item whose ugroup is not a _Group of this bundle is skipped. For example, a row with
      // ugroup 7 is dropped when no _Group row had Uniqid 7. Items are not marked, because the
      // next apply finds them through their group.
      if (!sheets.contains(Id(r, "ugroup"))) continue;
      items.insert(
          Id(r, "uniqid"),
          Insert(q,
                 QStringLiteral("insert into _List(ugroup, name, stime, etime, ntype, "
                                "playmode, value, sndvolume, Isetime) values "
                                "(?,?,?,?,?,?,?,?,?)"),
                 {sheets.value(Id(r, "ugroup")), V(r, "name", kText),
                  V(r, "stime", QStringLiteral("00:00:00")),
                  V(r, "etime", QStringLiteral("00:00:00")), V(r, "ntype"), V(r, "playmode"),
                  V(r, "value", kText), V(r, "sndvolume", 100), V(r, "Isetime")}));
    }
    // Voice rows follow their items through the items map; a voice whose item was skipped is
    // skipped too.
    for (const QJsonObject &r : Rows(tables, "_ListVoice")) {
      if (!items.contains(Id(r, "uList"))) continue;
      q.Exec(QStringLiteral("insert into _ListVoice(uList, voice, VoiceVolume, VoiceSpeed, "
                            "PlayCount, IsBGSound, BGSound, BGSoundVolume, IsBGLoop, IsHintSound) "
                            "values (?,?,?,?,?,?,?,?,?,?)"),
             {items.value(Id(r, "uList")), V(r, "voice"), V(r, "VoiceVolume"), V(r, "VoiceSpeed"),
              V(r, "PlayCount"), V(r, "IsBGSound"), V(r, "BGSound", kText), V(r, "BGSoundVolume"),
              V(r, "IsBGLoop"), V(r, "IsHintSound")});
    }
    for (const QJsonObject &r : Rows(tables, "_MList")) {
      const int id =
          Insert(q, QStringLiteral("insert into _MList(name) values (?)"), {V(r, "name", kText)});
      lists.insert(Id(r, "uniqid"), id);
      Mark(q, "_MList", id, seq);
    }
    for (const QJsonObject &r : Rows(tables, "_MList_detail")) {
      if (!lists.contains(Id(r, "uMlist"))) continue;
      q.Exec(
          QStringLiteral("insert into _MList_detail(uMlist, filename, filepath, filefullname) "
                         "values (?,?,?,?)"),
          {lists.value(Id(r, "uMlist")), V(r, "filename"), V(r, "filepath"), V(r, "filefullname")});
    }
    // A special day is kept only when its sheet came in this bundle, and it is then marked under
    // its new id.
    for (const QJsonObject &r : Rows(tables, "_PlanSpecial")) {
      if (!sheets.contains(Id(r, "ugroup"))) continue;
      Mark(q, "_PlanSpecial",
           Insert(q,
                  QStringLiteral(
                      "insert into _PlanSpecial(DateFrom, DateTo, ugroup, Note) values (?,?,?,?)"),
                  {V(r, "DateFrom", kText), V(r, "DateTo", kText), sheets.value(Id(r, "ugroup")),
                   V(r, "Note", kText)}),
           seq);
    }
    // Plan rows are updated by the bundle's id, used as is, and are never inserted. A row whose id
    // does not exist changes nothing, and a day the bundle leaves out keeps the site's sheet, or
    // the 0 set above.
    for (const char *plan : {"_PlanWeeks", "_PlanMonths"})
      for (const QJsonObject &r : Rows(tables, plan))
        if (sheets.contains(Id(r, "ugroup")))
          q.Exec(QStringLiteral("update %1 set ugroup=? where id=?").arg(QLatin1String(plan)),
                 {sheets.value(Id(r, "ugroup")), Id(r, "id")});
    // If any Exec above threw, this is not reached and the transaction rolls back when t goes out
    // of scope.
    t.Commit();
  }
  // Emitted after the transaction's scope closes, so listeners read the committed rows; an
  // exception skips it.
  for (const TScheduleChange c :
       {TScheduleChange::PlaySheets, TScheduleChange::SongLists, TScheduleChange::Plan})
    emit Schedule().Changed(c);
}

bool IsOfficeSheet(int sheet) { return Marked("_Group", sheet); }

bool IsOfficeSongList(int list) { return Marked("_MList", list); }
