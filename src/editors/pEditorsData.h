#pragma once
// The window-free part of the editing windows: what they read and write in the database and
// the texts they show. Every statement binds the operator's values; every change of more than
// one row runs in one transaction, so it happens whole or not at all.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace Editors {

// ---- texts ----
// "1,2,3": the ids as the lists carry them.
QString JoinIds(const QList<int> &ids);
// The delete question: "是否要删除: name" + oneSuffix for one row, else
// "是否要删除选中的 n 个项?".
QString DeleteQuestion(int count, const QString &name, const QString &oneSuffix);
// The duration column of an item: "播报完停止" for a voice item that stops when it is done,
// else DurationText between the two "hh:mm:ss" times (empty when either is not a time).
QString ItemDurationText(const QString &stime, const QString &etime, int ntype, bool isetime);
// A time of day as stored: "hh:mm:ss", 24-hour, two digits each.
QString StoredTime(const QTime &t);

// ---- play sheets ----
struct TPlaySheet {
  int Id = 0;
  QString Name;
};
QList<TPlaySheet> PlaySheets(bool byName = true);
// Play sheets other than exceptId that bear the name (exceptId 0: all).
int CountPlaySheetsNamed(const QString &name, int exceptId);
bool PlaySheetExists(int id);
int AddPlaySheet(const QString &name);
void RenamePlaySheet(int id, const QString &name);
// The play sheets and all their items, in one transaction.
void DeletePlaySheets(const QList<int> &ids);
// Copies the seven item columns of every item of source into target; the copies keep the
// column default of Isetime and have no voice settings. Returns the number copied.
int CopyPlaySheetItems(int source, int target);

// ---- schedule items ----
struct TItemRow {
  int Id = 0;
  QString Name, STime, ETime, Value;
  int Type = 0, Mode = 0, Volume = 100;
  bool Isetime = false;
  QString PlayCount; // of the voice settings; empty without a voice settings row
};
QList<TItemRow> ItemsOf(int sheet);
int CountItemsNamed(int sheet, const QString &name, int exceptId);
void DeleteItems(const QList<int> &ids);
void DeleteAllItems(int sheet);

struct TVoiceSettings {
  bool Exists = false;
  int Voice = -1, VoiceVolume = 0, VoiceSpeed = 0, PlayCount = 0, BGSoundVolume = 0;
  bool IsBGSound = false, IsHintSound = false;
  QString BGSound;
};
TVoiceSettings VoiceSettingsOf(int item);
// Inserts (item.Id 0) or updates the item and writes its voice settings, in one transaction.
// A new item gets a voice settings row; an old one without a row is not given one. Returns
// the item's id.
int SaveItem(int sheet, const TItemRow &item, const TVoiceSettings &voice);

// ---- song lists ----
struct TSongList {
  int Id = 0;
  QString Name;
  int Count = 0;
};
QList<TSongList> SongLists();
struct TSongEntry {
  int Id = 0; // 0: not stored yet
  QString FileName, FilePath;
};
QList<TSongEntry> SongEntries(int list);
int CountSongListsNamed(const QString &name, int exceptId);
// Items of type 1 that used the lists lose their value; the lists and their entries go.
void DeleteSongLists(const QList<int> &ids);
// Saves a song list in one transaction: a new one (id 0) is inserted, an old one renamed
// with the items that name it; the removed entries are deleted and the entries with id 0
// inserted (their ids are filled in). When the entries were reordered, the stored entries
// are written again in the new order. Returns the list's id.
int SaveSongList(int id, const QString &name, QList<TSongEntry> &entries, const QList<int> &removed,
                 bool reordered = false);
// "C:/a/b.mp3" -> {"b.mp3", "C:/a/"}.
TSongEntry EntryOfFile(const QString &path);
// Audio files among dropped paths: files that match the audio masks, and the audio files of
// dropped folders (in their listing order).
QStringList AudioFilesOf(const QStringList &paths);

// ---- plans and no-play dates ----
int PlanMode(); // 1 monthly, 0 weekly (any other value)
// ugroup of rows 1..count of _PlanWeeks (weekly) or _PlanMonths.
QList<int> PlanRows(bool monthly);
// Writes the rows (index 0 = id 1) and the plan mode in one transaction.
void SavePlan(bool monthly, const QList<int> &ugroups);
void SavePlanMode(int mode);
struct TNoPlayDate {
  int Id = 0;
  QString Date; // "yyyy-mm-dd"
};
QList<TNoPlayDate> NoPlayDates(); // latest first
QString DateText(const QDate &d);
bool NoPlayDateExists(const QDate &d);
// Adds the dates from..to (inclusive) that are not listed yet, in one transaction; returns
// how many were added.
int AddNoPlayDates(const QDate &from, const QDate &to);
void DeleteNoPlayDates(const QList<int> &ids);

// ---- what the editors take from above ----
// Opens the announcement text editor on a file (installed by the main window).
using TVoiceTextEditor = std::function<void(QWidget *parent, const QString &path)>;
TVoiceTextEditor &VoiceTextEditorHook();

} // namespace Editors
