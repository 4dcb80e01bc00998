#pragma once
// The schedule repository: play sheets, their items and voice settings, song lists, the
// weekly and monthly plan and the no-play dates, read into records and written back. The
// broadcast engine and the editing windows both go through it. Every statement binds its
// values; every change of more than one row runs in one transaction, so it happens whole or
// not at all. A write that stored something reports it by Changed, so that whoever plays the
// day reads it again at once, whichever window made the change.
#include "common/pPublic.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

// The play sheet in force on a date.
struct TTodaySheet {
  int Id = 0;            // 0: no play sheet that day
  QString Name;          // the play sheet's name (empty also when the sheet was deleted)
  bool Excluded = false; // the date is a no-play date
  bool Special = false;  // the sheet comes from a special day
};

// One item of a play sheet (a _List row with the repetitions of its voice settings), with
// the texts the lists show.
struct TScheduleItem {
  int Id = 0;           // _List.uniqid
  int Number = 0;       // place in the play sheet by start time, from 1
  QString Name;         // trimmed
  QString StartTime;    // "hh:nn:ss", trimmed
  QString EndTime;      // "hh:nn:ss", trimmed
  QString Duration;     // "45分钟", or "播报完停止" for an announcement that ends by itself
  int Volume = 100;     // percent
  int Type = 0;         // 0 file, 1 song list, 2 folder, 3 announcement
  int Mode = 0;         // play mode
  QString Value;        // file, song list name, folder or text file
  QString PlayCount;    // repetitions of an announcement (text as stored; empty without settings)
  bool Isetime = false; // the "stop when done" switch as stored, whatever the type
  bool StopAfterSpeech = false; // an announcement ends when its repetitions are done
  bool Valid = true;            // false: a time of the row is malformed; the row is skipped
  QString Problem;              // why the row is not valid
  QString TypeText() const { return ItemTypeText(Type); }
  QString ModeText() const { return PlayModeText(Type, Mode, PlayCount); }
};

// The voice settings of an announcement item (_ListVoice), as stored.
struct TItemVoice {
  bool Exists = false; // the item has a voice settings row
  int Voice = -1, VoiceVolume = 0, VoiceSpeed = 0, PlayCount = 0, BGSoundVolume = 0;
  bool IsBGSound = false, IsHintSound = false;
  QString BGSound;
};

struct TPlaySheet {
  int Id = 0;
  QString Name;
};

struct TSongList {
  int Id = 0;
  QString Name;
  int Count = 0;
};

// One track of a song list.
struct TSongEntry {
  int Id = 0;       // 0: not stored yet
  QString FileName; // "b.mp3"
  QString FilePath; // its folder with a trailing delimiter, "/a/"
  QString FullPath; // as stored with the entry (FilePath + FileName when it was saved)
};

// A special day or a range of them: every date From..To plays the play sheet Sheet.
struct TSpecialDay {
  int Id = 0;
  QDate From, To;
  int Sheet = 0;
  QString SheetName; // empty when the play sheet is gone
  QString Note;
};

struct TNoPlayDate {
  int Id = 0;
  QString Date; // "yyyy-mm-dd"
};

// What a write changed.
enum class TScheduleChange {
  PlaySheets,  // play sheets added, renamed or deleted (with their items)
  Items,       // items of a play sheet saved, copied or deleted
  Plan,        // the weekly or monthly plan, the plan mode, or the special days
  NoPlayDates, // no-play dates added or deleted
  SongLists    // song lists saved or deleted (items that name them follow)
};
Q_DECLARE_METATYPE(TScheduleChange)

class TScheduleRepository : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  // The day's reads (Items, PlaySheets, PlanMode, PlanRows, NoPlayDateExists, SpecialDaysOn) on
  // another connection: a worker reads the day through its own read-only connection, off the
  // thread of the data module's.
  explicit TScheduleRepository(const QSqlDatabase &db, QObject *parent = nullptr);

  // ---- the day ----
  // (The play sheet in force on a date is the engine's choice: ChooseTodaySheet.)
  // The items of a play sheet by start time, numbered from 1. A row whose time is malformed
  // (the database edited by hand) is returned with Valid false and its Problem.
  // cancelled, when given, is asked now and then: true ends the read early (what was read so
  // far is returned, and the caller drops it).
  QList<TScheduleItem> Items(int sheet, const std::function<bool()> &cancelled = {}) const;
  TItemVoice Voice(int item) const;
  // The tracks of the song list of that name, in stored order.
  QList<TSongEntry> SongListTracks(const QString &name) const;

  // ---- play sheets ----
  QList<TPlaySheet> PlaySheets(bool byName = true) const;
  // Play sheets other than exceptId that bear the name (exceptId 0: all).
  int CountPlaySheetsNamed(const QString &name, int exceptId) const;
  bool PlaySheetExists(int id) const;
  int AddPlaySheet(const QString &name);
  void RenamePlaySheet(int id, const QString &name);
  // The play sheets with all their items and special days.
  void DeletePlaySheets(const QList<int> &ids);
  // Copies the seven item columns of every item of source into target; the copies keep the
  // column default of Isetime and have no voice settings. Returns the number copied.
  int CopyPlaySheetItems(int source, int target);

  // ---- items ----
  int CountItemsNamed(int sheet, const QString &name, int exceptId) const;
  // Inserts (item.Id 0) or updates the item (its name, times, type, mode, value, volume and
  // Isetime) and writes its voice settings. A new item gets a voice settings row; an old one
  // without a row is not given one. Returns the item's id.
  int SaveItem(int sheet, const TScheduleItem &item, const TItemVoice &voice);
  // The items with their voice settings.
  void DeleteItems(const QList<int> &ids);
  void DeleteAllItems(int sheet);

  // ---- song lists ----
  QList<TSongList> SongLists() const;
  QList<TSongEntry> SongEntries(int list) const;
  int CountSongListsNamed(const QString &name, int exceptId) const;
  // Items of type 1 that used the lists lose their value; the lists and their entries go.
  void DeleteSongLists(const QList<int> &ids);
  // Saves a song list: a new one (id 0) is inserted, an old one renamed with the items that
  // name it; the removed entries are deleted and the entries with id 0 inserted (their ids
  // are filled in). When the entries were reordered, the stored entries are written again in
  // the new order. Returns the list's id.
  int SaveSongList(int id, const QString &name, QList<TSongEntry> &entries,
                   const QList<int> &removed, bool reordered = false);

  // ---- plans and no-play dates ----
  int PlanMode() const; // 1 monthly, 0 weekly (any other value)
  // ugroup of rows 1..count of _PlanWeeks (weekly, 7) or _PlanMonths (31).
  QList<int> PlanRows(bool monthly) const;
  // Writes the rows (index 0 = id 1) and the plan mode.
  void SavePlan(bool monthly, const QList<int> &ugroups);
  void SavePlanMode(int mode);
  QList<TNoPlayDate> NoPlayDates() const; // latest first
  bool NoPlayDateExists(const QDate &d) const;
  // Adds the dates from..to (inclusive) that are not listed yet; returns how many were added.
  int AddNoPlayDates(const QDate &from, const QDate &to);
  void DeleteNoPlayDates(const QList<int> &ids);
  // Special days, latest first by their first date (ties: added last first).
  QList<TSpecialDay> SpecialDays() const;
  // The special days that cover date, added last first.
  QList<TSpecialDay> SpecialDaysOn(const QDate &date) const;
  // Adds the range from..to (inclusive) playing sheet; returns its id (0: refused, the dates
  // are not a range or the sheet does not exist).
  int AddSpecialDays(const QDate &from, const QDate &to, int sheet, const QString &note);
  void DeleteSpecialDays(const QList<int> &ids);

private:
  class TQuery Query() const;
  std::optional<QSqlDatabase> FDb; // the connection of the day's reads (none: the data module's)

signals:
  // Something of the given kind was stored (emitted after the commit, never for a write that
  // failed or changed nothing).
  void Changed(TScheduleChange kind);
};

// The schedule repository of the process, on the data module's connection.
TScheduleRepository &Schedule();

// The tracks of the song list of that name, in stored order (as SongListTracks), read on a
// read-only connection of its own to the database file dbFile, so that a worker may read a
// song list of many thousand files. Empty with the reason in *error when it cannot be read.
QList<TSongEntry> ReadSongListTracks(const QString &dbFile, const QString &name,
                                     QString *error = nullptr);
// The entries of the song list of that id (as SongEntries), read likewise.
QList<TSongEntry> ReadSongEntries(const QString &dbFile, int list, QString *error = nullptr);
